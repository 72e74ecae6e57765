#pragma once

#include <string>

namespace engine {
class Node;
}
class TbHiddenObjectManager;

// The hidden-object round's HUD, drawn from the round manager onto the nodes below a root (the playing
// screen, TbHiddenObjectLayer, whose HUD members call these): the word panel, score and combo, the
// scene's star progress, the hint indicators with the refill meter and the challenge time bar. They read
// the round and change nothing in it.
//
// Nodes are found by name anywhere below the root; a missing one is logged and its part skipped.
// Rendering thread only.
class TbHiddenObjectHud {
  public:
    static constexpr int kWordCells = 6;
    static constexpr int kHintIndicators = 5;
    static constexpr int kRefillPieces = 7;
    // The HUD's star bars are drawn larger than the star node's own (TbSceneStarNode::kBarSize).
    static constexpr float kStarBarSize = 55.0f;
    static constexpr float kChallengeBarWidth = 581.0f;
    static constexpr float kChallengeBarHeight = 21.0f;
    static constexpr float kMinChallengeBarWidth = 0.1f;
    static constexpr float kPopScale = 1.2f;
    static constexpr float kPopDuration = 0.1f;
    static constexpr float kScoreCountDuration = 0.2f;
    // A refill below this is no refill: the meter hides.
    static constexpr float kMinRefillTime = 0.01f;
    static const char* const kEmptyIcon;  // "empty.png"

    TbHiddenObjectHud() = delete;

    // ---- Rules ----
    // The value a score label shows: its text without "," read as an int; 0 for a text that is no
    // number (a label fresh from the scene file), the int's bound for one too large.
    static int shownScore(const std::string& text);
    // "x%d" of the combo.
    static std::string comboText(int combo);
    // The width of the HUD's star bar at a progress (held within 0..1; NaN is 0).
    static float starBarWidth(float progress);
    // max(0.1, (1 − current / maximum) × 581), within 0.1..581; the bar is gone without a maximum.
    static float challengeBarWidth(float currentSeconds, float maximumSeconds);

    // ---- Drawing, each from the manager's state onto the nodes below root ----
    static void updateDisplayWordLabel(engine::Node* root, TbHiddenObjectManager* round);
    static void updateComboNode(engine::Node* root, TbHiddenObjectManager* round, bool animate);
    static void updateScoreLabel(engine::Node* root, TbHiddenObjectManager* round, bool animate);
    static void updateStageStarNode(engine::Node* root, TbHiddenObjectManager* round);
    static void updateHintsNode(engine::Node* root, TbHiddenObjectManager* round);
    static void updateRefillHintsNode(engine::Node* root, TbHiddenObjectManager* round);
    static void updateChallengeCountBar(engine::Node* root, TbHiddenObjectManager* round);
};
