/*
 * Keeps the state of a shader program as plain data: its sources, attribute bindings, uniform
 * names found by scanning the GLSL text, and the uniform values last set. initWithByteArrays
 * stores the sources and takes a program number, then link collects the uniforms;
 * createWithByteArrays does both through initLinked. A uniform's location is its index in the
 * collected list, so it must be looked up again after another init, link or reset. The setters all
 * end in storeFloats or storeInts, and the getters read the same map. The last part creates and
 * destroys the shared GLProgramCache.
 */
#include "engine/gl_program.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <new>

#include "engine/gl_program_cache.h"

namespace engine {

namespace {

// Starts at 1 because 0 marks a program without sources, which link refuses. It is atomic so that
// programs set up on different threads get different numbers.
std::atomic<unsigned int> g_nextProgramName{1};

// Identifiers and single punctuation characters of GLSL text, comments left out.
std::vector<std::string> tokenize(const std::string& source) {
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t n = source.size();
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < n) {
        char c = source[i];
        if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            while (i < n && source[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            // A block comment that is never closed swallows the rest of the source.
            size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (isIdent(c)) {
            // "u_a[16]" becomes the four tokens u_a, [, 16 and ].
            size_t start = i;
            while (i < n && isIdent(source[i])) ++i;
            tokens.push_back(source.substr(start, i - start));
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

bool isPrecision(const std::string& t) {
    return t == "lowp" || t == "mediump" || t == "highp";
}

// "uniform [precision] type name[, name...];" with optional array sizes.
void collectUniforms(const std::string& source, std::vector<std::string>& names) {
    // For "uniform mediump vec4 a, b[2];" the precision and the type are skipped, then a and b are
    // added and the array size is passed over. Preprocessor conditions are not evaluated, so a
    // uniform inside an #ifdef is collected whatever the defines say.
    std::vector<std::string> t = tokenize(source);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != "uniform") continue;
        size_t k = i + 1;
        while (k < t.size() && isPrecision(t[k])) ++k;
        ++k;  // the type
        while (k < t.size() && t[k] != ";") {
            const std::string& name = t[k];
            // Punctuation and numbers are not names. A name already listed is not added again, so
            // a uniform declared in both shaders has one location.
            if (!name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            ++k;
            // An array takes one entry in the list, however many elements it has.
            if (k < t.size() && t[k] == "[") {
                while (k < t.size() && t[k] != "]") ++k;
                if (k < t.size()) ++k;
            }
            if (k < t.size() && t[k] == ",")
                ++k;
            else
                break;
        }
        // Resumes after the declaration. In cut-off text k may lie past the end, which the loop
        // condition handles.
        i = k;
    }
}

}  // namespace

GLProgram* GLProgram::createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                           const std::string& compileTimeDefines) {
    return initAutoreleased(new (std::nothrow) GLProgram(), [&](GLProgram* program) {
        return program->initLinked(vShaderByteArray, fShaderByteArray, compileTimeDefines);
    });
}

bool GLProgram::initLinked(const char* vShaderByteArray, const char* fShaderByteArray,
                           const std::string& compileTimeDefines) {
    // The order is fixed: link needs the program number set here, and getUniformLocation answers
    // -1 until link has run, so updateUniforms comes last.
    if (!initWithByteArrays(vShaderByteArray, fShaderByteArray, compileTimeDefines)) return false;
    link();
    updateUniforms();
    return true;
}

bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray) {
    return initWithByteArrays(vShaderByteArray, fShaderByteArray, std::string());
}

bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                   const std::string& compileTimeDefines) {
    // Refused before anything changes, so a failed call leaves an earlier program as it was.
    if (!vShaderByteArray || !*vShaderByteArray || !fShaderByteArray || !*fShaderByteArray) return false;
    ++_initCount;
    _vertexSource = vShaderByteArray;
    _fragmentSource = fShaderByteArray;
    _compileTimeDefines = compileTimeDefines;
    // Relaxed order is enough, since the number only has to be unique and guards no other data.
    _program = g_nextProgramName.fetch_add(1, std::memory_order_relaxed);
    _linked = false;
    // Attribute bindings are not cleared here; they survive a new init and go only with reset.
    _uniformNames.clear();
    _uniformValues.clear();
    return true;
}

bool GLProgram::link() {
    if (_program == 0) return false;
    ++_linkCount;
    _uniformNames.clear();
    _uniformValues.clear();
    // Vertex uniforms come first: if the vertex shader declares A and the fragment shader A and B,
    // A gets location 0 and B gets 1.
    collectUniforms(_vertexSource, _uniformNames);
    collectUniforms(_fragmentSource, _uniformNames);
    _linked = true;
    return true;
}

// The init, link and reset counters are kept, so they count over the object's whole life.
// Afterwards link fails until initWithByteArrays succeeds again.
void GLProgram::reset() {
    ++_resetCount;
    _program = 0;
    _linked = false;
    _vertexSource.clear();
    _fragmentSource.clear();
    _compileTimeDefines.clear();
    _uniformNames.clear();
    _uniformValues.clear();
    _attributes.clear();
}

// Takes effect at once, without linking, and a second call for the same name replaces the index.
void GLProgram::bindAttribLocation(const std::string& attributeName, unsigned int index) {
    _attributes[attributeName] = index;
}

// Knows only names that were bound; an attribute that merely appears in the source gives -1.
int GLProgram::getAttribLocation(const std::string& attributeName) const {
    auto it = _attributes.find(attributeName);
    return it == _attributes.end() ? -1 : static_cast<int>(it->second);
}

int GLProgram::getUniformLocation(const std::string& name) const {
    if (!_linked) return -1;
    auto it = std::find(_uniformNames.begin(), _uniformNames.end(), name);
    return it == _uniformNames.end() ? -1 : static_cast<int>(it - _uniformNames.begin());
}

void GLProgram::storeFloats(int location, const float* values, size_t n) {
    // A null pointer is accepted only with a count of 0, which stores an empty value.
    if (!knownLocation(location) || (!values && n)) return;
    UniformValue& v = _uniformValues[location];
    // A location holds either floats or ints, so after this getUniformInts returns an empty list
    // for it.
    v.ints.clear();
    v.floats.assign(values, values + n);
}

void GLProgram::storeInts(int location, const int* values, size_t n) {
    if (!knownLocation(location)) return;
    UniformValue& v = _uniformValues[location];
    v.floats.clear();
    v.ints.assign(values, values + n);
}

void GLProgram::setUniformLocationWith1i(int location, int i1) {
    storeInts(location, &i1, 1);
}

void GLProgram::setUniformLocationWith2i(int location, int i1, int i2) {
    const int v[] = {i1, i2};
    storeInts(location, v, 2);
}

void GLProgram::setUniformLocationWith1f(int location, float f1) {
    storeFloats(location, &f1, 1);
}

void GLProgram::setUniformLocationWith2f(int location, float f1, float f2) {
    const float v[] = {f1, f2};
    storeFloats(location, v, 2);
}

void GLProgram::setUniformLocationWith3f(int location, float f1, float f2, float f3) {
    const float v[] = {f1, f2, f3};
    storeFloats(location, v, 3);
}

void GLProgram::setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4) {
    const float v[] = {f1, f2, f3, f4};
    storeFloats(location, v, 4);
}

void GLProgram::setUniformLocationWith2fv(int location, const float* floats, unsigned int count) {
    // The count is in vectors, so 3 means 6 floats. Widening before the multiplication keeps a
    // large count from wrapping in unsigned int.
    storeFloats(location, floats, static_cast<size_t>(count) * 2);
}

void GLProgram::setUniformLocationWith4fv(int location, const float* floats, unsigned int count) {
    storeFloats(location, floats, static_cast<size_t>(count) * 4);
}

void GLProgram::setUniformLocationWithMatrix4fv(int location, const float* matrices, unsigned int count) {
    // 16 floats a matrix, so 2 matrices store 32.
    storeFloats(location, matrices, static_cast<size_t>(count) * 16);
}

std::vector<float> GLProgram::getUniformFloats(int location) const {
    auto it = _uniformValues.find(location);
    return it == _uniformValues.end() ? std::vector<float>() : it->second.floats;
}

std::vector<int> GLProgram::getUniformInts(int location) const {
    auto it = _uniformValues.find(location);
    return it == _uniformValues.end() ? std::vector<int>() : it->second.ints;
}

// GLProgramCache

namespace {
GLProgramCache* g_programCache = nullptr;
}

// Built on first use and without a lock, so first calls must not run at the same time.
GLProgramCache* GLProgramCache::getInstance() {
    if (!g_programCache) g_programCache = new GLProgramCache();
    return g_programCache;
}

void GLProgramCache::destroyInstance() {
    delete g_programCache;
    // Cleared so that the next getInstance builds a new cache; pointers obtained earlier are
    // dangling from here on.
    g_programCache = nullptr;
}

}  // namespace engine
