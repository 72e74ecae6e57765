/*
 * Pairs a program with uniform values stored under their names and replays them on the program
 * each time apply() runs. The setters funnel into slot(), which finds or appends the entry for a
 * name, so a name has one entry holding either an int or floats. Locations are looked up only
 * during apply(), so values may be set before a program that declares them is in place. The
 * default textured program is also built here, on demand, through the program cache.
 */
#include "engine/gl_program_state.h"

#include <new>

#include "engine/director.h"
#include "engine/gl_program.h"
#include "engine/gl_program_cache.h"
#include "engine/shader_sources.h"

namespace engine {

// A failed build returns null and is not cached, so the next call tries again.
GLProgram* getDefaultTexturedProgram() {
    return GLProgramCache::getInstance()->getOrAddGLProgram(ShaderNames::PROGRAM_POSITION_TEXTURE_COLOR, [] {
        GLProgram* program =
            GLProgram::createWithByteArrays(kShaderPositionTextureColorVert, kShaderPositionTextureColorFrag);
        if (!program) return program;
        // OpenGL takes attribute bindings into account at link time, so these come before link().
        program->bindAttribLocation(ShaderNames::ATTRIBUTE_POSITION, 0);
        program->bindAttribLocation(ShaderNames::ATTRIBUTE_COLOR, 1);
        program->bindAttribLocation(ShaderNames::ATTRIBUTE_TEX_COORD, 2);
        program->link();
        return program;
    });
}

GLProgramState* GLProgramState::create(GLProgram* program) {
    if (!program) return nullptr;
    return initAutoreleased(new (std::nothrow) GLProgramState(), [&](GLProgramState* state) {
        state->setGLProgram(program);
        return true;
    });
}

// Only looks the key up and builds nothing; for an unknown key create() receives null and returns
// null.
GLProgramState* GLProgramState::createWithGLProgramName(const std::string& name) {
    return create(GLProgramCache::getInstance()->getGLProgram(name));
}

GLProgramState::~GLProgramState() = default;

// Stored values carry over to the new program because they are keyed by name, not by location.
void GLProgramState::setGLProgram(GLProgram* program) {
    if (program) _program.reset(program);
}

const GLProgramState::Uniform* GLProgramState::find(const std::string& name) const {
    for (const Uniform& u : _uniforms)
        if (u.name == name) return &u;
    return nullptr;
}

// The reference holds only until another name is added, since push_back may move the entries.
GLProgramState::Uniform& GLProgramState::slot(const std::string& name) {
    for (Uniform& u : _uniforms)
        if (u.name == name) return u;
    _uniforms.push_back(Uniform{name, false, 0, {}});
    return _uniforms.back();
}

// Resets the int side, so a name last set as an int now reads back as floats and getUniformInt()
// gives 0 for it.
void GLProgramState::setFloats(const std::string& name, std::vector<float> floats) {
    Uniform& u = slot(name);
    u.isInt = false;
    u.intValue = 0;
    u.floats = std::move(floats);
}

void GLProgramState::setUniformInt(const std::string& name, int value) {
    Uniform& u = slot(name);
    u.isInt = true;
    u.intValue = value;
    u.floats.clear();
}

void GLProgramState::setUniformFloat(const std::string& name, float value) {
    setFloats(name, {value});
}

void GLProgramState::setUniformVec2(const std::string& name, const Vec2& value) {
    setFloats(name, {value.x, value.y});
}

void GLProgramState::setUniformVec3(const std::string& name, const Vec3& value) {
    setFloats(name, {value.x, value.y, value.z});
}

void GLProgramState::setUniformVec4(const std::string& name, const Vec4& value) {
    setFloats(name, {value.x, value.y, value.z, value.w});
}

std::vector<float> GLProgramState::getUniformFloats(const std::string& name) const {
    const Uniform* u = find(name);
    if (!u) return {};
    // An int 3 reads back as {3.0f}; there is no conversion the other way.
    if (u->isInt) return {static_cast<float>(u->intValue)};
    return u->floats;
}

int GLProgramState::getUniformInt(const std::string& name) const {
    const Uniform* u = find(name);
    return u && u->isInt ? u->intValue : 0;
}

std::vector<std::string> GLProgramState::getUniformNames() const {
    std::vector<std::string> names;
    names.reserve(_uniforms.size());
    for (const Uniform& u : _uniforms) names.push_back(u.name);
    return names;
}

void GLProgramState::apply() {
    if (!_program) return;
    _program->use();
    _program->updateUniforms();
    for (const Uniform& u : _uniforms) {
        // Looked up afresh on each run, because setGLProgram() may have swapped the program; an
        // unlinked one gives -1 for every name.
        const int location = _program->getUniformLocation(u.name);
        if (location < 0) continue;  // not declared by this program
        if (u.isInt) {
            _program->setUniformLocationWith1i(location, u.intValue);
            continue;
        }
        const std::vector<float>& f = u.floats;
        // The number of floats picks the setter: a Vec3 was stored as three floats and goes out
        // through the 3f call.
        switch (f.size()) {
            case 1:
                _program->setUniformLocationWith1f(location, f[0]);
                break;
            case 2:
                _program->setUniformLocationWith2f(location, f[0], f[1]);
                break;
            case 3:
                _program->setUniformLocationWith3f(location, f[0], f[1], f[2]);
                break;
            case 4:
                _program->setUniformLocationWith4f(location, f[0], f[1], f[2], f[3]);
                break;
            default:
                break;
        }
    }
    // Reached only with a program, so a run without one leaves both the count and the frame as
    // they were.
    ++_applyCount;
    _lastAppliedFrame = Director::hasInstance() ? Director::getInstance()->getTotalFrames() : 0;
}

}  // namespace engine
