#pragma once

#include <array>
#include <string>

#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNode.h"

namespace engine {
class Node;
}

// A scene's three stars as three bars: the stars already earned full, the star being earned filled by its
// progress with a percentage below it, the later ones hidden. The star rules are the save's, for the
// node's scene (setSceneName comes first).
//
// Children, found by name anywhere below the node: "star_1" to "star_3", each with a "progressLabel" and a
// "progressBar" whose full size is kBarSize x kBarSize; a star node without both is left alone.
//
// Scene files create it for the class "TbSceneStarNode"; the loader's after-load hook runs init.
// Rendering thread only.
class TbSceneStarNode : public QfNode {
  public:
    static constexpr int kStarCount = 3;
    static constexpr float kBarSize = 50.0f;
    static constexpr float kStartDelay = 0.2f;
    static constexpr float kStepDuration = 1.0f;
    static constexpr float kStepPause = 0.5f;
    static constexpr int kAnimationTag = 0x7b20;

    // How one star shows.
    struct StarLook {
        bool labelVisible = false;
        bool barVisible = false;
        float barWidth = 0.0f;  // 0 for a hidden bar; the height stays kBarSize
        std::string labelText;  // set only for the star being earned
    };
    // Star k (0-based) of a score that earns `stars` stars and `progress` (0..1) of the next one.
    static StarLook starLook(int k, int stars, float progress, bool showLabel);
    // "N%" of progress x 100, rounded to the nearest integer.
    static std::string percentText(float progress);

    // Autoreleased and initialised, or null when that fails.
    static TbSceneStarNode* node();
    // Built from the scene file and initialised; null when the file cannot be built.
    static TbSceneStarNode* nodeWithCCBFile(const std::string& file);
    // The loader's after-load hook: init on a TbSceneStarNode, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    bool init() override;

    virtual bool initWithCCBFile(const std::string& file);
    virtual void setSceneName(const std::string& scene) { _sceneName = scene; }
    // Shows the stars of that score at once (stopping a running animation).
    virtual void setProgressWithScore(int score);
    // The stars of the scene's saved total score.
    virtual void updateProgress();
    // From the old score's stars to the saved total's, one star after the other; the new score is
    // expected to be the saved total already.
    virtual void updateProgressWithAnim(int oldScore, int newScore);
    virtual void setShouldShowProgressLabel(bool show);

    const std::string& getSceneName() const { return _sceneName; }
    bool shouldShowProgressLabel() const { return _showProgressLabel; }
    // Star node k (0-based) and its parts; null when missing.
    engine::Node* starNode(int k) const;
    engine::Node* starLabel(int k) const;
    engine::Node* starBar(int k) const;

  protected:
    std::string _sceneName;
    bool _showProgressLabel = true;
};
