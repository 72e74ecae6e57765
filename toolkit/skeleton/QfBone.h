#pragma once

#include <cstdint>
#include <string>

#include "engine/gl_program_state.h"
#include "engine/ref_ptr.h"
#include "foundation/QfGeometry.h"
#include "toolkit/nodes/QfSprite.h"

namespace engine {
class GLProgramState;
}

// One bone of a QfSkeleton: a sprite showing the bone's current image, tinted by a colour transform.
//
// Its tag is kBoneTag and its name the bone's; colour and opacity cascade to its children. An identity
// colour transform draws with the program state the bone had when it was made; any other draws through
// the shared program "QfSkeletonShader" with the transform's weights and offsets as "u_weights" and
// "u_offsets". A bone whose alpha weight or either scale is 0 is not drawn, nor are its children.
//
// Rotation-skew: the bone turns its x axis by the y value and its y axis by the x value (degrees,
// clockwise), so equal values are a plain rotation. The engine node has one rotation and shears only,
// so unequal values are shown as a rotation by y plus a shear of x by (x - y): the axes point the right
// way for equal scales, the y axis stretched by 1 / cos(x - y).
class QfBone : public QfSprite {
  public:
    static constexpr int kBoneTag = 1623;
    static const char* const kShaderName;  // "QfSkeletonShader"

    // Autoreleased; null when the image gives no texture.
    static QfBone* create(const std::string& name, const std::string& image);

    ~QfBone() override;

    using engine::Sprite::init;
    // Fails for an empty image, or one that gives no texture.
    virtual bool init(const std::string& image);
    virtual const QfColorTransform& getColorTransform() const { return _colorTransform; }
    virtual void setColorTransform(const QfColorTransform& transform) { _colorTransform = transform; }
    // Picks the program state for the colour transform.
    virtual void configGLProgram();

    // Nothing when the name is the one set last.
    void setTextureWithFileOrFrame(const std::string& name) override;
    const std::string& getImageName() const { return _imageName; }

    float getRotationSkewX() const { return _rotationSkewX; }
    float getRotationSkewY() const { return _rotationSkewY; }
    void setRotationSkewX(float degrees);
    void setRotationSkewY(float degrees);

    // The state the bone draws with (null: the engine's standard sprite program), and the one it was
    // made with.
    engine::GLProgramState* getGLProgramState() const { return _glProgramState.get(); }
    engine::GLProgramState* getDefaultGLProgramState() const { return _defaultGLProgramState.get(); }

    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;
    void draw(engine::Renderer* renderer, const engine::AffineTransform& transform) override;

  protected:
    QfBone() = default;

  private:
    void applyRotationSkew();

    std::string _imageName;
    engine::RefPtr<engine::GLProgramState> _glProgramState;
    engine::RefPtr<engine::GLProgramState> _defaultGLProgramState;
    engine::RefPtr<engine::GLProgramState> _colorGLProgramState;  // made on demand
    QfColorTransform _colorTransform;
    float _rotationSkewX = 0.0f;
    float _rotationSkewY = 0.0f;
};
