/*
 * Works out which nodes were drawn into which target by bracketing the renderer's growing list of
 * draws. At visit time begin and end queue two callbacks; when the renderer runs them, startPass
 * pushes the target on a stack shared by all targets and finishPass pops it. At each bracket met
 * while a pass is running, the draws recorded since the previous one go to the innermost target,
 * so a nested target takes its own draws and the outer one resumes after it.
 */
#include "engine/render_texture.h"

#include <cmath>
#include <new>

#include "engine/director.h"
#include "engine/frame_buffer.h"
#include "engine/shaded_sprite.h"
#include "engine/texture2d.h"

namespace engine {

namespace {

// Render time: the targets whose passes are running, innermost last, and how far the renderer's draw
// records have been handed out to them.
struct ActivePasses {
    // An entry turns null when its target is destroyed during a pass; it keeps its place, so the
    // targets around it stay in order.
    std::vector<RenderTexture*> targets;
    const Renderer* renderer = nullptr;
    unsigned int frame = 0;
    size_t handedOut = 0;
};
ActivePasses g_active;

}  // namespace

RenderTexture* RenderTexture::create(int width, int height) {
    return initAutoreleased(new (std::nothrow) RenderTexture(), [&](RenderTexture* target) {
        return target->initWithWidthAndHeight(width, height);
    });
}

RenderTexture::~RenderTexture() {
    // A pass left open (its end never rendered) must not point here.
    for (RenderTexture*& t : g_active.targets)
        if (t == this) t = nullptr;
}

bool RenderTexture::initWithWidthAndHeight(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (!Node::init()) return false;
    const float scale = Director::getInstance()->getContentScaleFactor();
    const int pixelsWide = static_cast<int>(std::lround(width * scale));
    const int pixelsHigh = static_cast<int>(std::lround(height * scale));
    // Rounding can bring a small side to 0: one point at a scale of 0.4 gives no pixel.
    if (pixelsWide <= 0 || pixelsHigh <= 0) return false;

    RefPtr<Texture2D> texture = RefPtr<Texture2D>::adopt(new (std::nothrow) Texture2D());
    if (!texture) return false;
    // A cleared target: the pixels only size the texture, they are not kept.
    const std::vector<unsigned char> pixels(static_cast<size_t>(pixelsWide) *
                                            static_cast<size_t>(pixelsHigh) * 4);
    if (!texture->initWithData(pixels.data(), pixels.size(), Texture2D::PixelFormat::RGBA8888, pixelsWide,
                               pixelsHigh))
        return false;
    ShadedSprite* sprite = ShadedSprite::createWithTexture(texture.get());
    if (!sprite) return false;
    sprite->setFlippedY(true);
    auto frameBuffer = RefPtr<FrameBuffer>::adopt(new (std::nothrow) FrameBuffer(
        static_cast<unsigned int>(pixelsWide), static_cast<unsigned int>(pixelsHigh), false));
    if (!frameBuffer) return false;
    // The members are set after the last step that can fail, so a failed call leaves them as they
    // were. The sprite is retained here, while the texture and frame buffer hand over the
    // reference they were created with.
    _sprite.reset(sprite);
    _texture = std::move(texture);
    _frameBuffer = std::move(frameBuffer);
    setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
    return true;
}

void RenderTexture::begin() {
    queue(false, Color4F(0, 0, 0, 0));
}

void RenderTexture::beginWithClear(float r, float g, float b, float a) {
    queue(true, Color4F(r, g, b, a));
}

void RenderTexture::queue(bool clear, const Color4F& colour) {
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (!renderer) return;
    _begun = true;
    _beginCommand.init(getGlobalZOrder());
    _beginCommand.func = [this, clear, colour]() { startPass(clear, colour); };
    renderer->addCommand(&_beginCommand, this);
}

void RenderTexture::end() {
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (!renderer || !_begun) return;
    _begun = false;
    _endCommand.init(getGlobalZOrder());
    _endCommand.func = [this]() { finishPass(); };
    renderer->addCommand(&_endCommand, this);
}

void RenderTexture::handOutDraws(const Renderer* renderer) {
    const std::vector<Renderer::DrawRecord>& draws = renderer->getDraws();
    // A different renderer, or a list shorter than the count, means the index no longer fits these
    // records. Counting restarts at the current end and nothing is handed out.
    if (g_active.renderer != renderer || g_active.handedOut > draws.size()) {
        g_active.renderer = renderer;
        g_active.handedOut = draws.size();
        return;
    }
    RenderTexture* top = g_active.targets.empty() ? nullptr : g_active.targets.back();
    if (top && !top->_passes.empty()) {
        // With 3 handed out and 5 recorded, draws 3 and 4 go to the innermost pass. If that target
        // is gone they go to none, but the count still moves past them.
        for (size_t i = g_active.handedOut; i < draws.size(); ++i)
            top->_passes.back().drawnNodes.push_back(draws[i].node);
    }
    g_active.handedOut = draws.size();
}

void RenderTexture::startPass(bool clear, const Color4F& colour) {
    const Renderer* renderer = Director::getInstance()->getRenderer();
    const unsigned int frame = Director::getInstance()->getTotalFrames();
    // Passes whose end never ran (their commands were dropped) end with their frame.
    if (!g_active.targets.empty() && (g_active.frame != frame || g_active.renderer != renderer))
        g_active.targets.clear();
    if (g_active.targets.empty()) {
        g_active.renderer = renderer;
        g_active.frame = frame;
        // Draws recorded before the outermost pass belong to no target, so counting starts behind
        // them.
        g_active.handedOut = renderer->getDraws().size();
    } else {
        // This must come before the push below, or the outer target's draws so far would be
        // credited to the new pass.
        handOutDraws(renderer);
    }
    // Several passes in one frame pile up; the first pass of a later frame drops the old ones.
    if (!_passes.empty() && _passes.back().frame != frame) _passes.clear();
    Pass pass;
    pass.frame = frame;
    pass.cleared = clear;
    pass.clearColor = colour;
    _passes.push_back(pass);
    if (clear) _frameBuffer->setClearColor(colour);
    g_active.targets.push_back(this);
}

void RenderTexture::finishPass() {
    if (g_active.targets.empty() || g_active.targets.back() != this) return;  // no pass of ours is running
    // The last draws are handed out while this target is still on top; after the pop they would go
    // to the outer one.
    handOutDraws(Director::getInstance()->getRenderer());
    g_active.targets.pop_back();
    // Counted at the end, so a pass that was started but never finished is listed in _passes
    // without being counted.
    ++_passCount;
}

void RenderTexture::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) {
        deferParentFlags(parentFlags);
        return;
    }
    const uint32_t flags = processParentFlags(parentFlags);
    const AffineTransform transform = parentTransform * getNodeToParentTransform();
    sortAllChildren();
    // Held for the walk: a visit may detach one.
    const std::vector<RefPtr<Node>> children(_children.begin(), _children.end());
    size_t i = 0;
    // The sprite is drawn between the children with a negative local z and the rest, which relies
    // on the sorting above.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        children[i]->visit(renderer, transform, flags);
    _sprite->visit(renderer, transform, flags);
    for (; i < children.size(); ++i) children[i]->visit(renderer, transform, flags);
}

void RenderTexture::onEnter() {
    Node::onEnter();
    // The sprite is not in _children, so these events are passed on by hand: after the node on
    // entering, before it on exit and cleanup.
    if (_sprite) _sprite->onEnter();
}

void RenderTexture::onExit() {
    if (_sprite) _sprite->onExit();
    Node::onExit();
}

void RenderTexture::cleanup() {
    if (_sprite) _sprite->cleanup();
    Node::cleanup();
}

}  // namespace engine
