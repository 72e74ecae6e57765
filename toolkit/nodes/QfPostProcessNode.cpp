/*
 * Draws a subtree through a shader in two off-screen passes and then shows the result.
 * Initialisation makes both targets, and the program setters act on the scene target's sprite,
 * which is what the second pass draws. The visit fills the scene target, then the output target
 * from it, then draws the output, and this order matters because each step reads what the one
 * before it rendered.
 */
#include "toolkit/nodes/QfPostProcessNode.h"

#include <new>

#include "engine/director.h"
#include "engine/gl_program_state.h"
#include "engine/render_texture.h"
#include "engine/shaded_sprite.h"

QfPostProcessNode* QfPostProcessNode::create() {
    return engine::initAutoreleased(new (std::nothrow) QfPostProcessNode(), [&](QfPostProcessNode* node) {
        const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
        // The casts drop fractions for the targets only: a visible width of 1136.5 gives a target
        // 1136 wide, while the content size below stays 1136.5.
        if (!node->initWithWidthAndHeight(static_cast<int>(visible.width), static_cast<int>(visible.height)))
            return false;
        const engine::Vec2 centre(visible.width / 2, visible.height / 2);
        node->setContentSize(visible);
        node->setAnchorPoint(engine::Vec2::ANCHOR_MIDDLE);
        node->setPosition(centre);
        // With a visible size of 960 x 640 the node sits at (480, 320) and its middle anchor takes
        // the same amount off again, so its space starts at the parent's origin. That is why one
        // centre suits both sprites, although the visit draws one in the parent's space and the
        // other in the node's.
        node->_sceneTarget->getSprite()->setPosition(centre);
        node->_outputTarget->getSprite()->setPosition(centre);
        return true;
    });
}

QfPostProcessNode::~QfPostProcessNode() = default;

bool QfPostProcessNode::initWithWidthAndHeight(int width, int height) {
    if (!engine::Node::init()) return false;
    engine::RenderTexture* scene = engine::RenderTexture::create(width, height);
    engine::RenderTexture* output = engine::RenderTexture::create(width, height);
    // Tested before either member is set, so a failure leaves both targets null and the visit
    // falls back to drawing the children directly.
    if (!scene || !output) return false;
    scene->setVisible(false);
    output->setVisible(true);
    _sceneTarget.reset(scene);
    _outputTarget.reset(output);
    return true;
}

void QfPostProcessNode::setGLProgram(engine::GLProgram* program) {
    if (_sceneTarget) _sceneTarget->getSprite()->setGLProgram(program);
}

void QfPostProcessNode::setGLProgramState(engine::GLProgramState* state) {
    if (_sceneTarget) _sceneTarget->getSprite()->setGLProgramState(state);
}

engine::GLProgramState* QfPostProcessNode::getGLProgramState() const {
    return _sceneTarget ? _sceneTarget->getSprite()->getGLProgramState() : nullptr;
}

void QfPostProcessNode::setUniformFloat(const std::string& name, float value) {
    // With no targets yet there is no program state, and the value is dropped, not kept for later.
    if (engine::GLProgramState* state = getGLProgramState()) state->setUniformFloat(name, value);
}

void QfPostProcessNode::setUniformVec2(const std::string& name, const engine::Vec2& value) {
    if (engine::GLProgramState* state = getGLProgramState()) state->setUniformVec2(name, value);
}

void QfPostProcessNode::setUniformVec3(const std::string& name, const engine::Vec3& value) {
    if (engine::GLProgramState* state = getGLProgramState()) state->setUniformVec3(name, value);
}

void QfPostProcessNode::setUniformVec4(const std::string& name, const engine::Vec4& value) {
    if (engine::GLProgramState* state = getGLProgramState()) state->setUniformVec4(name, value);
}

void QfPostProcessNode::onEnter() {
    // The targets are held as members and not added as children, so entering and leaving the scene
    // must be passed on to them by hand.
    if (_sceneTarget) _sceneTarget->onEnter();
    if (_outputTarget) _outputTarget->onEnter();
    engine::Node::onEnter();
}

void QfPostProcessNode::onExit() {
    if (_sceneTarget) _sceneTarget->onExit();
    if (_outputTarget) _outputTarget->onExit();
    engine::Node::onExit();
}

void QfPostProcessNode::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                              uint32_t parentFlags) {
    if (!_sceneTarget || !_outputTarget) {
        engine::Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    if (!isVisible()) {
        deferParentFlags(parentFlags);
        return;
    }
    const uint32_t flags = processParentFlags(parentFlags);
    // The output target is not a child, so it needs the node's full transform worked out here. The
    // children's pass takes the parent's transform instead, because the engine's visit applies
    // this node's own.
    const engine::AffineTransform transform = parentTransform * getNodeToParentTransform();

    // The children, into the scene target.
    _sceneTarget->beginWithClear(0, 0, 0, 0);
    // The dirty flag is passed whatever came in, so transforms are worked out afresh for the
    // target on every visit.
    engine::Node::visit(renderer, parentTransform, FLAGS_TRANSFORM_DIRTY);
    _sceneTarget->end();

    // The scene through the program, into the output target.
    _outputTarget->beginWithClear(0, 0, 0, 0);
    // The sprite is visited directly, so the scene target being hidden does not stop this pass.
    _sceneTarget->getSprite()->visit(renderer, parentTransform, FLAGS_TRANSFORM_DIRTY);
    _outputTarget->end();

    _outputTarget->visit(renderer, transform, flags);
}
