#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ref.h"

namespace engine {

// A shader program. Nothing is compiled; the program keeps what the game gives it and asks of it: both
// source texts and the compile-time defines, whether it is linked, its uniforms (located from the
// "uniform" declarations of the sources at link time, numbered from 0 in order of appearance) and the
// values set on them, and how often each step ran.
class GLProgram : public Ref {
  public:
    // Null when initialisation fails.
    static GLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                           const std::string& compileTimeDefines = std::string());

    GLProgram() = default;
    ~GLProgram() override = default;
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    // False for a null or empty source, which no compiler accepts; the program is left as it was.
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                            const std::string& compileTimeDefines);
    // False when not initialised.
    bool link();
    void use() { ++_useCount; }
    // Sets the engine's built-in uniforms; only counted.
    void updateUniforms() { ++_updateUniformsCount; }
    // Forgets the program: sources, link state, uniforms and values, as after a lost GL context.
    void reset();

    void bindAttribLocation(const std::string& attributeName, unsigned int index);
    // -1 when unbound.
    int getAttribLocation(const std::string& attributeName) const;
    // -1 when not linked or not declared.
    int getUniformLocation(const std::string& name) const;

    // Values on a location of this linked program are stored; -1 and unknown locations are ignored.
    void setUniformLocationWith1i(int location, int i1);
    void setUniformLocationWith2i(int location, int i1, int i2);
    void setUniformLocationWith1f(int location, float f1);
    void setUniformLocationWith2f(int location, float f1, float f2);
    void setUniformLocationWith3f(int location, float f1, float f2, float f3);
    void setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4);
    // count vectors or matrices of n floats each.
    void setUniformLocationWith2fv(int location, const float* floats, unsigned int count);
    void setUniformLocationWith4fv(int location, const float* floats, unsigned int count);
    void setUniformLocationWithMatrix4fv(int location, const float* matrices, unsigned int count);
    // The last values set on a location; empty when none.
    std::vector<float> getUniformFloats(int location) const;
    std::vector<int> getUniformInts(int location) const;

    // Nonzero while initialised (a unique number standing in for the GL program).
    unsigned int getProgram() const { return _program; }
    bool isLinked() const { return _linked; }
    const std::string& getVertexShaderSource() const { return _vertexSource; }
    const std::string& getFragmentShaderSource() const { return _fragmentSource; }
    const std::string& getCompileTimeDefines() const { return _compileTimeDefines; }
    // Declared uniform names in location order.
    const std::vector<std::string>& getUniformNames() const { return _uniformNames; }

    unsigned int getInitCount() const { return _initCount; }
    unsigned int getLinkCount() const { return _linkCount; }
    unsigned int getUpdateUniformsCount() const { return _updateUniformsCount; }
    unsigned int getResetCount() const { return _resetCount; }
    unsigned int getUseCount() const { return _useCount; }

  protected:
    // initWithByteArrays, then link and updateUniforms: the program as the create functions hand it out.
    // False, with the program left as it was, when the sources are refused.
    bool initLinked(const char* vShaderByteArray, const char* fShaderByteArray,
                    const std::string& compileTimeDefines);

  private:
    struct UniformValue {
        std::vector<float> floats;
        std::vector<int> ints;
    };
    bool knownLocation(int location) const {
        return _linked && location >= 0 && static_cast<size_t>(location) < _uniformNames.size();
    }
    void storeFloats(int location, const float* values, size_t n);
    void storeInts(int location, const int* values, size_t n);

    unsigned int _program = 0;
    bool _linked = false;
    std::string _vertexSource;
    std::string _fragmentSource;
    std::string _compileTimeDefines;
    std::vector<std::string> _uniformNames;
    std::unordered_map<std::string, unsigned int> _attributes;
    std::map<int, UniformValue> _uniformValues;
    unsigned int _initCount = 0;
    unsigned int _linkCount = 0;
    unsigned int _updateUniformsCount = 0;
    unsigned int _resetCount = 0;
    unsigned int _useCount = 0;
};

}  // namespace engine
