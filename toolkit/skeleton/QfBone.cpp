/*
 * Draws one part of a skeleton as a sprite whose colour can be multiplied by weights and shifted
 * by offsets. create() loads the image and remembers the sprite's normal shader state. On each
 * visit the bone picks that state or its own colour state, passes its alpha on to its children and
 * lets the sprite visit itself; draw() then applies the chosen state.
 */
#include "toolkit/skeleton/QfBone.h"

#include <cmath>
#include <new>

#include "engine/gl_program_cache.h"
#include "engine/gl_program_state.h"
#include "engine/shader_sources.h"
#include "foundation/QfGLProgram.h"

const char* const QfBone::kShaderName = "QfSkeletonShader";

namespace {

// Nearly transparent texels pass as they are; the others are tinted in straight (un-premultiplied)
// colour and premultiplied again.
const char* const kSkeletonFrag = R"(
#ifdef GL_ES
precision mediump float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform sampler2D u_texture;
uniform vec4 u_weights;
uniform vec4 u_offsets;

void main() {
    vec4 texel = texture2D(u_texture, v_texCoord);
    if (texel.a < 0.004) {
        gl_FragColor = texel;
        return;
    }
    vec4 color = vec4(texel.rgb / texel.a, texel.a) * v_fragmentColor;
    color = color * u_weights + u_offsets;
    gl_FragColor = vec4(color.rgb * color.a, color.a);
}
)";

// The program is built on first use and then shared through the cache under the shader name.
engine::GLProgram* skeletonProgram() {
    return engine::GLProgramCache::getInstance()->getOrAddGLProgram(QfBone::kShaderName, [] {
        return QfGLProgram::createWithByteArrays(engine::kShaderPositionTextureColorVert, kSkeletonFrag);
    });
}

}  // namespace

QfBone* QfBone::create(const std::string& name, const std::string& image) {
    return engine::initAutoreleased(new (std::nothrow) QfBone(), [&](QfBone* bone) {
        // The plain init comes first because the image step works on an initialised sprite; if
        // either fails, creation fails.
        if (!bone->init() || !bone->init(image)) return false;
        bone->setName(name);
        return true;
    });
}

QfBone::~QfBone() = default;

bool QfBone::init(const std::string& image) {
    if (image.empty()) return false;
    setTag(kBoneTag);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    setTextureWithFileOrFrame(image);
    if (!getTexture()) return false;
    // Saved after the texture is set, so that configGLProgram can return to the state the sprite
    // ended up with.
    _defaultGLProgramState = _glProgramState;
    return true;
}

void QfBone::setTextureWithFileOrFrame(const std::string& name) {
    // Setting the same image again returns at once without touching the texture.
    if (name == _imageName) return;
    _imageName = name;
    QfSprite::setTextureWithFileOrFrame(name);
}

void QfBone::configGLProgram() {
    if (_colorTransform.isZero()) {
        _glProgramState = _defaultGLProgramState;
        return;
    }
    engine::GLProgram* program = skeletonProgram();
    if (!program) return;
    // The program is shared but the state belongs to this bone, because its uniforms hold this
    // bone's colours. It is made again if the cache hands out a different program.
    if (!_colorGLProgramState || _colorGLProgramState->getGLProgram() != program)
        _colorGLProgramState.reset(engine::GLProgramState::create(program));
    if (!_colorGLProgramState) return;
    _colorGLProgramState->setUniformVec4("u_weights", _colorTransform.weights());
    _colorGLProgramState->setUniformVec4("u_offsets", _colorTransform.offsets());
    _glProgramState = _colorGLProgramState;
}

void QfBone::setRotationSkewX(float degrees) {
    _rotationSkewX = degrees;
    applyRotationSkew();
}

void QfBone::setRotationSkewY(float degrees) {
    _rotationSkewY = degrees;
    applyRotationSkew();
}

// Two separate axis rotations are expressed as one rotation plus a skew: X 30 and Y 10 give a
// rotation of 10 and a skew of 20. Equal angles give a plain rotation, so both setters have to
// come through here.
void QfBone::applyRotationSkew() {
    setRotation(_rotationSkewY);
    setSkewX(_rotationSkewX - _rotationSkewY);
}

void QfBone::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                   uint32_t parentFlags) {
    // A bone with no alpha or no extent is skipped along with its children. The parent's flags are
    // put aside so that a later visit still learns of the changes.
    if (_colorTransform.alphaWeight == 0.0f || _scaleX == 0.0f || _scaleY == 0.0f) {
        deferParentFlags(parentFlags);
        return;
    }
    configGLProgram();
    // A weight of 0.5 gives 127.5, passed to the children as 127. The clamping below matters
    // because converting an out-of-range float to a byte is undefined.
    float alpha = _colorTransform.alphaWeight * 255.0f;
    if (!(alpha > 0.0f)) alpha = 0.0f;  // also NaN
    if (alpha > 255.0f) alpha = 255.0f;
    for (engine::Node* child : _children) child->updateDisplayedOpacity(static_cast<uint8_t>(alpha));
    QfSprite::visit(renderer, parentTransform, parentFlags);
}

void QfBone::draw(engine::Renderer* renderer, const engine::AffineTransform& transform) {
    if (_glProgramState) _glProgramState->apply();
    QfSprite::draw(renderer, transform);
}
