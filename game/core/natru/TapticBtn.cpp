/*
 * Gives a button its pressed look, scale and haptics. setCCBProps prepares the highlighted look
 * after loading; stateOnSwitched then scales the button and requests feedback as the highlighted
 * state begins and ends.
 */
#include "game/core/natru/TapticBtn.h"

#include <cmath>
#include <new>

#include "foundation/QfTapticKit.h"

namespace natru {

const engine::Color3B TapticBtn::kHighlightedColour(230, 230, 230);

TapticBtn* TapticBtn::create() {
    return engine::initAutoreleased(new (std::nothrow) TapticBtn(),
                                    [](TapticBtn* button) { return button->init(); });
}

void TapticBtn::onCCBCreated(engine::Node* node, QfMap* properties) {
    if (auto* button = dynamic_cast<TapticBtn*>(node)) button->setCCBProps(properties);
}

// A 60 x 80 button has a diagonal of 100 and gets about 0.932. Diagonals below kPressShrink give a
// negative factor, which stateOnSwitched does not apply.
float TapticBtn::pressScaleFor(const engine::Size& contentSize) {
    if (contentSize.width == 0.0f && contentSize.height == 0.0f) return 0.0f;
    return 1.0f - kPressShrink / std::hypot(contentSize.width, contentSize.height);
}

TapticBtn::TapticBtn() {
    setCascadeColorEnabled(true);
}

void TapticBtn::setCCBProps(QfMap*) {
    Look highlighted = getLookForState(State::Highlighted);
    highlighted.colour = kHighlightedColour;
    highlighted.titleColour = getLookForState(State::Normal).titleColour;
    setLookForState(highlighted, State::Highlighted, true);
}

void TapticBtn::stateOnSwitched(State newState, State oldState) {
    // States are tested as bits, so a switch between two combinations that both contain
    // Highlighted does nothing.
    const bool wasHighlighted = oldState & State::Highlighted;
    const bool isHighlighted = newState & State::Highlighted;
    if (isHighlighted && !wasHighlighted) {
        // Kept after the first press, so the release divides by the factor the press used even if
        // the content size has changed.
        if (_pressScale <= 0.0f) _pressScale = pressScaleFor(getContentSize());
        if (_pressScale > 0.0f) {
            // Multiplying keeps a scale or mirroring set elsewhere.
            setScaleX(getScaleX() * _pressScale);
            setScaleY(getScaleY() * _pressScale);
        }
        playTaptic(kQfTapticPress);
        prepareTaptic(kQfTapticRelease);
    } else if (wasHighlighted && !isHighlighted) {
        if (_pressScale > 0.0f) {
            setScaleX(getScaleX() / _pressScale);
            setScaleY(getScaleY() / _pressScale);
        }
        playTaptic(kQfTapticRelease);
    }
}

void TapticBtn::playTaptic(int kind) {
    QfTapticKit::play(kind);
}

void TapticBtn::prepareTaptic(int kind) {
    QfTapticKit::prepare(kind);
}

}  // namespace natru
