#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Node;
class ProgressTimer;
class Ref;
class Touch;
}  // namespace engine
class QfSprite;

// One cell of the hidden-object screen's word panel: the name of a sought object and its silhouette.
// Pressing and holding the cell for kHoldSeconds fills a ring, then shows the silhouette in its true
// colours: a free hint that touches no round rule. Releasing (or the screen, when the game goes to the
// background) turns it black again.
//
// Children, found by name anywhere below the cell (each may be missing; a missing one is logged and its
// part skipped): "wordBtn" (the press button), "wordLabel", "hintsNode" (shown while pressed) with
// "progressTimerContainer" (where the ring goes), "hintsIcon" (a QfSprite, the silhouette).
//
// Scene files create it for the class "TbHiddenGameWordNode"; the loader's after-load hook runs init.
// Rendering thread only.
class TbHiddenGameWordNode : public QfNode {
  public:
    static const char* const kRingImage;  // "gameplay_hidden_o_panel_silhouette_mask.webp"
    static constexpr float kIdleHoldValue = 100.0f;
    static constexpr float kHoldDrainPerSecond = 40.0f;  // 100 drains in 2.5 s
    static constexpr float kIconBox = 125.0f;
    static constexpr float kIdleIconScale = 0.8f;
    static constexpr float kPopDuration = 0.1f;

    // The icon's base scale: fits a content larger than kIconBox on either side into kIconBox, else 1.
    static float baseScaleFor(float width, float height);

    // Autoreleased and not yet initialised, or null when allocation fails.
    static TbHiddenGameWordNode* node();
    // Built from the scene file and initialised; null when the file cannot be built.
    static TbHiddenGameWordNode* nodeWithCCBFile(const std::string& file);
    // The loader's after-load hook: init on a TbHiddenGameWordNode, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    TbHiddenGameWordNode();
    // Drops the button's observers and the per-frame update.
    ~TbHiddenGameWordNode() override;

    // Finds the children, wires the button, hides the hint and blackens the icon, makes the ring once.
    // Safe to run again.
    bool init() override;

    // Builds the scene file into the cell and initialises it; true when both succeed.
    virtual bool initWithCCB(const std::string& file);
    virtual void setWordLabel(const std::string& text);
    // The silhouette: a sprite sheet played as its "Play" animation, or an image (file or frame name).
    virtual void setHintsIcon(const std::string& file, bool isSpriteSheet);
    virtual void setButtonEnable(bool enabled);
    // The press began: show the hint and start draining the hold value.
    virtual void hintsButtonOnClicked(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // The press ended (or the game left the foreground): back to idle, the icon black.
    virtual void hintsButtonOnLeaved(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    void update(float dt) override;

    bool isHolding() const { return _holding; }
    float getHoldValue() const { return _hintsValue; }
    float getBaseScale() const { return _baseScale; }
    bool isRevealed() const { return _revealed; }
    engine::ProgressTimer* getProgressTimer() const { return _progressTimer.get(); }
    QfSprite* getHintsIcon() const { return _hintsIcon.get(); }
    engine::Node* getWordButton() const { return _wordBtn.get(); }

  protected:
    void forgetButton();
    void reveal();

    engine::RefPtr<engine::Node> _wordBtn;
    engine::RefPtr<engine::Node> _wordLabel;
    engine::RefPtr<engine::Node> _hintsNode;
    engine::RefPtr<QfSprite> _hintsIcon;
    engine::RefPtr<engine::ProgressTimer> _progressTimer;
    bool _holding = false;
    bool _revealed = false;
    float _hintsValue = kIdleHoldValue;
    float _baseScale = 1.0f;
};
