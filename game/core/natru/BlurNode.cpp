/*
 * Blurs a screen-sized node through a shader and animates the blur's radius. init sizes the render
 * targets, gets the program from the shared cache and sets the uniforms on a program state that
 * the node keeps. blur and clear start a tween on the node; while it runs, the tween hands each
 * new radius to updateTweenAction, which writes it into that state for later draws. Without a
 * program state the tweens still run but change nothing.
 */
#include "game/core/natru/BlurNode.h"

#include <new>

#include "engine/director.h"
#include "engine/gl_program.h"
#include "engine/gl_program_cache.h"
#include "engine/render_texture.h"
#include "engine/shaded_sprite.h"
#include "ndk/android_log.h"

namespace natru {

const char* const BlurNode::kProgramName = "NatruBlurNode";
const char* const BlurNode::kBlurRadiusKey = "blurRadius";
const char* const BlurNode::kSampleNumKey = "sampleNum";
const char* const BlurNode::kResolutionKey = "resolution";

// The sprite's quad comes already placed; only the projection applies.
const char* const BlurNode::kVertexShader = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

uniform mat4 u_PMatrix;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main() {
    gl_Position = u_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Tent weights (r - |x|) (r - |y|) over a square of sampleNum steps a side; the weights sum above 0
// whenever a step lies inside the radius, which sampleNum > 1 guarantees.
const char* const BlurNode::kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform sampler2D u_texture;
uniform vec2 resolution;
uniform float blurRadius;
uniform float sampleNum;

vec4 blur(vec2 p) {
    if (blurRadius > 0.0 && sampleNum > 1.0) {
        float r = blurRadius;
        float sampleStep = r / sampleNum;
        vec4 sum = vec4(0.0);
        float weights = 0.0;
        for (float x = -r; x < r; x += sampleStep) {
            for (float y = -r; y < r; y += sampleStep) {
                float w = (r - abs(x)) * (r - abs(y));
                sum += texture2D(u_texture, p + vec2(x / resolution.x, y / resolution.y)) * w;
                weights += w;
            }
        }
        return sum / weights;
    }
    return texture2D(u_texture, p);
}

void main() {
    gl_FragColor = blur(v_texCoord) * v_fragmentColor;
}
)";

BlurNode* BlurNode::create() {
    return engine::initAutoreleased(new (std::nothrow) BlurNode(),
                                    [](BlurNode* node) { return node->init(); });
}

bool BlurNode::init() {
    engine::Director* director = engine::Director::getInstance();
    const engine::Size visible = director->getVisibleSize();
    // The casts drop fractions, so a visible width of 375.5 makes a target 375 wide. The targets
    // must exist before the lines below use them.
    if (!initWithWidthAndHeight(static_cast<int>(visible.width), static_cast<int>(visible.height)))
        return false;
    if (!_sceneTarget->getTexture() || !_outputTarget->getTexture()) return false;

    // The visible area need not begin at (0, 0): with origin (0, 60) and size 640 x 1136 the
    // centre is (320, 628).
    const engine::Vec2 centre =
        director->getVisibleOrigin() + engine::Vec2(visible.width / 2, visible.height / 2);
    setContentSize(visible);
    setAnchorPoint(engine::Vec2::ANCHOR_MIDDLE);
    setPosition(centre);
    _sceneTarget->getSprite()->setPosition(centre);
    _outputTarget->getSprite()->setPosition(centre);

    // The lambda runs when the cache holds nothing under this name, so later nodes reuse the built
    // program.
    engine::GLProgram* program = engine::GLProgramCache::getInstance()->getOrAddGLProgram(
        kProgramName, [] { return engine::GLProgram::createWithByteArrays(kVertexShader, kFragmentShader); });
    if (!program) {
        __android_log_print(ANDROID_LOG_WARN, "BlurNode", "the program \"%s\" cannot be built: no blur",
                            kProgramName);
        return true;
    }
    _programState.reset(engine::GLProgramState::create(program));
    if (!_programState) return true;
    setGLProgramState(_programState.get());
    // Radius 0 takes the shader's plain texture branch, so the node starts sharp.
    _programState->setUniformFloat(kBlurRadiusKey, 0.0f);
    // The cost grows with the square of this number: at radius 5 the step is 5 / 8 = 0.625, giving
    // 16 steps per axis and 256 texture reads per pixel.
    _programState->setUniformFloat(kSampleNumKey, kDefaultSampleNum);
    // The shader divides its offsets by this size to get texture coordinates: 5 units across a
    // width of 640 become about 0.0078.
    _programState->setUniformVec2(kResolutionKey, engine::Vec2(visible.width, visible.height));
    return true;
}

void BlurNode::updateTweenAction(float value, const std::string& key) {
    if (key == kBlurRadiusKey && _programState) _programState->setUniformFloat(kBlurRadiusKey, value);
}

void BlurNode::blur() {
    tweenRadius(0.0f, kBlurredRadius);
}

void BlurNode::clear() {
    // The start is fixed, not read from the current radius: after a finished blur the radius goes
    // from 5 to 20 at once, then falls to 0.
    tweenRadius(kClearFromRadius, 0.0f);
}

void BlurNode::tweenRadius(float from, float to) {
    // Two tweens running together would overwrite each other's radius. This also ends other
    // actions running on the node.
    stopAllActions();
    runAction(engine::ActionTween::create(kTweenDuration, kBlurRadiusKey, from, to));
}

}  // namespace natru
