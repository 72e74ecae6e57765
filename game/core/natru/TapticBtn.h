#pragma once

#include "foundation/QfMap.h"
#include "toolkit/ui/QfUIButton.h"

namespace natru {

// A button that shrinks while pressed and asks for haptic feedback on press and release. Scene files
// create it for the class "TapticBtn" (a "CCButton" node).
//
// Rendering thread only.
class TapticBtn : public QfUIButton {
  public:
    // The highlighted look's background colour.
    static const engine::Color3B kHighlightedColour;  // (230, 230, 230)
    // How far the content diagonal shrinks while pressed, in points: 4.8 * sqrt(2).
    static constexpr float kPressShrink = 6.788225f;

    // Autoreleased, or null.
    static TapticBtn* create();
    // The scene loader's after-load hook: setCCBProps on a TapticBtn, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);
    // The press scale factor for a content size: 1 - kPressShrink / diagonal; 0 for a zero size.
    static float pressScaleFor(const engine::Size& contentSize);

    // The colour cascades to the title and other children.
    TapticBtn();

    // After the scene file has set it up: the highlighted look takes kHighlightedColour and the normal
    // look's title colour; the other looks stay as the file set them.
    virtual void setCCBProps(QfMap* properties);
    // Entering the highlighted state scales by the press factor (worked out on the first press from the
    // content size, and only used when positive) and plays kQfTapticPress and prepares kQfTapticRelease;
    // leaving it undoes the scale and plays kQfTapticRelease.
    void stateOnSwitched(State newState, State oldState) override;

    // 0 until the first press with a content size.
    float getPressScale() const { return _pressScale; }

  protected:
    // The haptic requests, through QfTapticKit.
    virtual void playTaptic(int kind);
    virtual void prepareTaptic(int kind);

  private:
    float _pressScale = 0.0f;
};

}  // namespace natru
