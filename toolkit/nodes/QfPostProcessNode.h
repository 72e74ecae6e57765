#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "engine/render_texture.h"
#include "engine/vec3.h"

namespace engine {
class GLProgram;
class GLProgramState;
class RenderTexture;
}  // namespace engine

// Renders its children through a full-screen shader pass. Each frame the children are drawn into the
// scene target (off-screen, never shown itself), the scene target's sprite is drawn through its program
// into the output target, and the output target is what shows, in the node's place. The program and its
// uniforms are the scene target's sprite's: the renderer's textured program (the children unchanged)
// until a subclass or the game sets another.
//
// Two full-screen targets per node, both re-rendered every frame.
//
// Rendering thread only.
class QfPostProcessNode : public engine::Node {
  public:
    // Autoreleased, or null: as large as the director's visible size (targets truncated to whole points),
    // centred on it (anchor in the middle, at visible width / 2, visible height / 2, so children keep
    // their screen positions); both targets' sprites sit at that point too.
    static QfPostProcessNode* create();
    // Releases both targets.
    ~QfPostProcessNode() override;

    // Makes both targets (the scene target hidden); false when either fails.
    virtual bool initWithWidthAndHeight(int width, int height);

    // Applied to the scene target's sprite, the one drawn through the shader (nothing before init).
    virtual void setGLProgram(engine::GLProgram* program);
    virtual void setGLProgramState(engine::GLProgramState* state);
    engine::GLProgramState* getGLProgramState() const;

    // On the program state of the scene target's sprite.
    virtual void setUniformFloat(const std::string& name, float value);
    virtual void setUniformVec2(const std::string& name, const engine::Vec2& value);
    virtual void setUniformVec3(const std::string& name, const engine::Vec3& value);
    virtual void setUniformVec4(const std::string& name, const engine::Vec4& value);

    engine::RenderTexture* getSceneTarget() const { return _sceneTarget.get(); }
    engine::RenderTexture* getOutputTarget() const { return _outputTarget.get(); }

    // Both targets first, then the node itself.
    void onEnter() override;
    void onExit() override;
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;

  protected:
    QfPostProcessNode() = default;

    engine::RefPtr<engine::RenderTexture> _sceneTarget;
    engine::RefPtr<engine::RenderTexture> _outputTarget;
};
