/*
 * Assembles a slider from a cap, a flipped twin of it and a stretchable body, then turns the
 * scroll node's state into a place and a length for it. Each visit of a visible bar runs
 * needsLayout before drawing; that method also decides between showing and fading, and passes its
 * results to locateSlider and resizeSlider. _lastOffset carries the offset from one visit to the
 * next so that rest can be recognised.
 */
#include "toolkit/ui/QfUIScrollBar.h"

#include <algorithm>
#include <new>

#include "engine/action_interval.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfUIScrollNode.h"

namespace {

// A 6 x 3 white cap, rounded by its alpha (top row 26, 128, 213, 213, 128, 26; middle row 128, 255 x 4,
// 128; bottom row 213, 255 x 4, 213), and a 6 x 1 opaque white body.
const char* const kDefaultCapImage =
    "iVBORw0KGgoAAAANSUhEUgAAAAYAAAADCAYAAACwAX77AAAAIklEQVR42mP4//+/FBA3APFVKAaxpRigDHTQwABVhQ6uAgCdRkNLHkuo"
    "CAAAAABJRU5ErkJggg==";
const char* const kDefaultBodyImage =
    "iVBORw0KGgoAAAANSUhEUgAAAAYAAAABCAYAAAD9yd/wAAAADElEQVR42mP4jwMAACr8F+mGA+mEAAAAAElFTkSuQmCC";

}  // namespace

const engine::Color3B QfUIScrollBar::DEFAULT_SLIDER_COLOR(52, 65, 87);

QfUIScrollBar* QfUIScrollBar::create(QfUIScrollNode* scrollNode, bool horizontal, bool autoHide) {
    return engine::initAutoreleased(new (std::nothrow) QfUIScrollBar(), [&](QfUIScrollBar* bar) {
        return bar->init(scrollNode, horizontal, autoHide);
    });
}

QfUIScrollBar::~QfUIScrollBar() = default;

bool QfUIScrollBar::init(QfUIScrollNode* scrollNode, bool horizontal, bool autoHide) {
    if (!Node::init() || !scrollNode) return false;
    _scrollNode = scrollNode;
    _horizontal = horizontal;
    _autoHide = autoHide;

    _topCap = QfSprite::createWithBase64(kDefaultCapImage);
    _body = QfSprite::createWithBase64(kDefaultBodyImage);
    if (!_topCap || !_body) return false;
    // The second cap reuses the first one's texture and rectangle, so the image is decoded once
    // for both.
    _bottomCap = QfSprite::createWithTexture(_topCap->getTexture(), _topCap->getTextureRect());
    if (!_bottomCap) return false;
    // The 90 degree turn swaps the axes, so a horizontal bar anchors its parts by their right edge
    // to keep the turned slider on the inner side of the bar's baseline.
    const engine::Vec2 anchor = horizontal ? engine::Vec2(1.0f, 0.0f) : engine::Vec2::ZERO;
    _topCap->setAnchorPoint(anchor);
    _bottomCap->setAnchorPoint(anchor);
    _body->setAnchorPoint(anchor);
    _capHeight = _topCap->getContentSize().height;
    placeSliderParts();

    _slider = engine::Node::create();
    // Both cascades are needed: colour and fade are set on the slider node alone and must reach
    // the three sprites.
    _slider->setCascadeColorEnabled(true);
    _slider->setCascadeOpacityEnabled(true);
    _slider->addChild(_bottomCap);
    _slider->addChild(_body);
    _slider->addChild(_topCap);
    if (horizontal) _slider->setRotation(90.0f);
    _slider->setColor(DEFAULT_SLIDER_COLOR);
    if (autoHide) _slider->setOpacity(0);
    addChild(_slider, 1);

    const engine::Size view = scrollNode->getViewSize();
    // The parts are built upright in both cases, so the body's width is the thickness even of a
    // horizontal bar.
    const float thickness = _body->getContentSize().width;
    if (horizontal) {
        setContentSize(engine::Size(view.width, thickness));
        setAnchorPoint(engine::Vec2(0.5f, 0.0f));
    } else {
        setContentSize(engine::Size(thickness, view.height));
        setAnchorPoint(engine::Vec2(1.0f, 0.5f));
    }
    return true;
}

// With the default 3-high caps and 1-high body, the bottom cap fills 0 to 3, the body 3 to 4 and
// the top cap 4 to 7.
void QfUIScrollBar::placeSliderParts() {
    // The bottom cap is flipped so that it draws from 0 up to the cap height.
    _bottomCap->setScaleY(-1.0f);
    _bottomCap->setPositionY(_capHeight);
    _body->setPositionY(_capHeight);
    _topCap->setPositionY(_capHeight + _body->getContentSize().height);
}

void QfUIScrollBar::setSliderImage(const std::string& capImage, const std::string& bodyImage) {
    if (capImage.empty() || bodyImage.empty() || !_topCap) return;
    _topCap->setTextureWithFileOrFrame(capImage);
    if (!_topCap->getTexture()) return;
    _bottomCap->setTextureWithFileOrFrame(capImage);
    if (!_bottomCap->getTexture()) return;
    _body->setTextureWithFileOrFrame(bodyImage);
    if (!_body->getTexture()) return;
    // The new cap height has to be read before the parts are placed, since their positions derive
    // from it.
    _capHeight = _topCap->getContentSize().height;
    placeSliderParts();
    const float thickness = _body->getContentSize().width;
    const engine::Size size = getContentSize();
    setContentSize(_horizontal ? engine::Size(size.width, thickness) : engine::Size(thickness, size.height));
}

void QfUIScrollBar::setSliderColor(const engine::Color3B& color) {
    if (_slider) _slider->setColor(color);
}

void QfUIScrollBar::locateSlider(float position) {
    if (!_slider) return;
    _slider->setPosition(_horizontal ? engine::Vec2(position, 0.0f) : engine::Vec2(0.0f, position));
}

// Only the body stretches; the caps keep their shape. For length 60 with caps of 3 and a body of
// 1, the body is scaled by 54 to fill 3 to 57 and the top cap sits at 57. The body never goes
// below its natural height, so the slider stops shrinking at 7.
void QfUIScrollBar::resizeSlider(float length) {
    if (!_body || !_topCap) return;
    const float bodyHeight = _body->getContentSize().height;
    if (bodyHeight > 0.0f) _body->setScaleY(std::max(1.0f, (length - 2.0f * _capHeight) / bodyHeight));
    _topCap->setPositionY(std::max(length - _capHeight, _capHeight + bodyHeight));
}

void QfUIScrollBar::needsLayout() {
    if (!_slider || !_scrollNode) return;
    engine::Node* container = _scrollNode->getContainer();
    if (!container) return;
    const engine::Size view = _scrollNode->getViewSize();
    const QfEdgeInsets insets = _scrollNode->getContentInsets();
    const engine::Size content =
        container->getContentSize() + engine::Size(insets.left + insets.right, insets.top + insets.bottom);
    // Written as negated comparisons so that NaN is turned away too; past this point the division
    // by e is sound.
    if (!(content.width > 0.0f) || !(content.height > 0.0f)) return;

    const float g = _horizontal ? view.width : view.height;
    const float e = _horizontal ? content.width : content.height;
    if (g >= e) {
        _slider->setVisible(false);
        return;
    }
    _slider->setVisible(true);

    const engine::Vec2 offset = _scrollNode->getContentOffset();
    // Taking the inset off makes in-range offsets run from g - e to 0; anything outside means the
    // content is pulled past an end.
    const float m = _horizontal ? offset.x - insets.left : offset.y - insets.bottom;
    const float o = g / e;
    // For a view of 100 and content of 400, o is 0.25 and the slider 25 long; m = -200 gives p =
    // 50, and p is capped at 75.
    float p = std::min(std::max(0.0f, -o * m), g - g * o);
    float t = 0.0f;
    if (m > 0.0f) {
        t = o * m;
    } else if (m < g - e) {
        // Here the slider shrinks towards the far end: with the same sizes, m = -340 gives t = 10,
        // so it starts at 85, is 15 long and still ends at 100.
        t = o * (g - e - m);
        p += t;
    }

    if (!_autoHide || _scrollNode->isDragging()) {
        // A fade still running would go on lowering the opacity set on the next line.
        _slider->stopAllActions();
        _slider->setOpacity(_shownOpacity);
    } else {
        // Fades only once the offset held still for a frame, so a moving list keeps its bar.
        if (t == 0.0f && m == _lastOffset && _slider->getNumberOfRunningActions() == 0 &&
            _slider->getOpacity() == _shownOpacity) {
            // A count above 1 means something besides this bar still holds the action, so a fresh
            // one is made rather than running it twice.
            if (!_fadeOut || _fadeOut->getReferenceCount() > 1)
                _fadeOut.reset(engine::FadeOut::create(FADE_DURATION));
            if (_fadeOut) _slider->runAction(_fadeOut.get());
        }
        // Stored after the comparison above; stored before it, every offset would look unchanged.
        _lastOffset = m;
        // A fully transparent slider need not be placed, as a visit that shows it again also lays
        // it out.
        if (_slider->getOpacity() == 0) return;
    }
    locateSlider(p);
    resizeSlider(g * o - t);
}

void QfUIScrollBar::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                          uint32_t parentFlags) {
    if (isVisible()) needsLayout();
    Node::visit(renderer, parentTransform, parentFlags);
}
