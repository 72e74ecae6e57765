#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "engine/vec3.h"

namespace engine {

class GLProgram;

// Names the renderer's shaders share (engine/shader_sources.h): vertex attributes, the model-view-projection
// matrix and the texture unit.
struct ShaderNames {
    static constexpr const char* ATTRIBUTE_POSITION = "a_position";
    static constexpr const char* ATTRIBUTE_COLOR = "a_color";
    static constexpr const char* ATTRIBUTE_TEX_COORD = "a_texCoord";
    static constexpr const char* UNIFORM_MVP_MATRIX = "u_MVPMatrix";
    static constexpr const char* UNIFORM_TEXTURE = "u_texture";
    // The program-cache key of the program textured sprites draw with.
    static constexpr const char* PROGRAM_POSITION_TEXTURE_COLOR = "position_texture_color";
};

// The renderer's program for textured, vertex-coloured quads (the built-in position-texture-colour shaders),
// from the program cache; it is made, linked and cached under ShaderNames::PROGRAM_POSITION_TEXTURE_COLOR
// when the cache has none.
GLProgram* getDefaultTexturedProgram();

// A program and the uniform values one node draws it with. Values are kept by name, whether or not the
// program declares them, and can be read back; apply() (run when the node's draw is rendered) uses the
// program and hands it the values of the uniforms it declares.
//
// Rendering thread only.
class GLProgramState : public Ref {
  public:
    // Autoreleased; null without a program.
    static GLProgramState* create(GLProgram* program);
    // The program of that key in the program cache; null when there is none.
    static GLProgramState* createWithGLProgramName(const std::string& name);
    ~GLProgramState() override;

    GLProgram* getGLProgram() const { return _program.get(); }
    // Uniform values stay. Null is ignored.
    void setGLProgram(GLProgram* program);

    void setUniformInt(const std::string& name, int value);
    void setUniformFloat(const std::string& name, float value);
    void setUniformVec2(const std::string& name, const Vec2& value);
    void setUniformVec3(const std::string& name, const Vec3& value);
    void setUniformVec4(const std::string& name, const Vec4& value);

    bool hasUniform(const std::string& name) const { return find(name) != nullptr; }
    // The floats of a float or vector uniform (1 to 4), the value of an int one; empty / 0 otherwise.
    std::vector<float> getUniformFloats(const std::string& name) const;
    int getUniformInt(const std::string& name) const;
    // Names in the order they were first set.
    std::vector<std::string> getUniformNames() const;

    void apply();
    unsigned int getApplyCount() const { return _applyCount; }
    // The director's frame count when apply last ran.
    unsigned int getLastAppliedFrame() const { return _lastAppliedFrame; }

  private:
    struct Uniform {
        std::string name;
        bool isInt = false;
        int intValue = 0;
        std::vector<float> floats;
    };
    GLProgramState() = default;
    const Uniform* find(const std::string& name) const;
    Uniform& slot(const std::string& name);
    void setFloats(const std::string& name, std::vector<float> floats);

    RefPtr<GLProgram> _program;
    std::vector<Uniform> _uniforms;
    unsigned int _applyCount = 0;
    unsigned int _lastAppliedFrame = 0;
};

}  // namespace engine
