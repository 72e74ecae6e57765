/*
 * Shows a scene's score as three star bars and animates the change from one score to another.
 * setProgressWithScore asks the save for the star count and the next star's progress, and starLook
 * turns these into visibility, width and text for one star. updateProgressWithAnim first sets the
 * old score that way, then queues steps for the unfinished stars in one sequence. The sequence
 * carries kAnimationTag, by which a later setProgressWithScore stops it.
 */
#include "game/hiddenobject/TbSceneStarNode.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "ndk/android_log.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/actions/QfLabelActions.h"
#include "toolkit/actions/QfSequence.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace {

const char* const kTag = "TbSceneStarNode";
const char* const kCountFormat = "%d%%";

// Rounds instead of truncating: 0.346 gives 35, not 34. The counting label uses it too, so its
// last number agrees with percentText.
int percentOf(float progress) {
    return static_cast<int>(std::lround(progress * 100.0f));
}

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

}  // namespace

// With 1 star and progress 0.4, star 0 gets a bar of 50, star 1 a bar of 20 and "40%", and star 2
// keeps the hidden defaults. With 3 stars no k from 0 to 2 equals stars, so no percentage appears.
TbSceneStarNode::StarLook TbSceneStarNode::starLook(int k, int stars, float progress, bool showLabel) {
    StarLook look;
    if (k < stars) {
        look.barVisible = true;
        look.barWidth = kBarSize;
    } else if (k == stars) {
        look.labelVisible = showLabel;
        look.barVisible = true;
        look.barWidth = progress * kBarSize;
        // Filled in even while labels are off, so the label already holds the right text when it
        // is shown later.
        look.labelText = percentText(progress);
    }
    return look;
}

std::string TbSceneStarNode::percentText(float progress) {
    return std::to_string(percentOf(progress)) + "%";
}

TbSceneStarNode* TbSceneStarNode::node() {
    return engine::initAutoreleased(new (std::nothrow) TbSceneStarNode(),
                                    [](TbSceneStarNode* node) { return node->init(); });
}

TbSceneStarNode* TbSceneStarNode::nodeWithCCBFile(const std::string& file) {
    return engine::initAutoreleased(new (std::nothrow) TbSceneStarNode(),
                                    [&](TbSceneStarNode* node) { return node->initWithCCBFile(file); });
}

void TbSceneStarNode::onCCBCreated(engine::Node* node, QfMap* /*properties*/) {
    if (auto* stars = dynamic_cast<TbSceneStarNode*>(node)) stars->init();
}

bool TbSceneStarNode::init() {
    return QfNode::init();
}

bool TbSceneStarNode::initWithCCBFile(const std::string& file) {
    // The node passes itself to the loader instead of adding a result as its child. A failed load
    // returns before init.
    if (!RapidCCB::node(file, this)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "the star file %s did not load", file.c_str());
        return false;
    }
    return init();
}

engine::Node* TbSceneStarNode::starNode(int k) const {
    return QfNodeKit::getChildByName(this, "star_" + std::to_string(k + 1), true);
}

// Searches below star k, not below the whole node, because the stars' labels share one name.
// starBar does the same for the bars.
engine::Node* TbSceneStarNode::starLabel(int k) const {
    engine::Node* star = starNode(k);
    return star ? QfNodeKit::getChildByName(star, "progressLabel", true) : nullptr;
}

engine::Node* TbSceneStarNode::starBar(int k) const {
    engine::Node* star = starNode(k);
    return star ? QfNodeKit::getChildByName(star, "progressBar", true) : nullptr;
}

void TbSceneStarNode::setProgressWithScore(int score) {
    // A running animation would go on changing the sizes and texts set below.
    stopActionByTag(kAnimationTag);
    const int stars = save()->getSceneStarWithScore(_sceneName, score);
    // Only the star being earned has a progress; asking for a fourth star would read no threshold.
    const float progress =
        stars < kStarCount ? save()->getSceneStarProgressWithScore(_sceneName, stars, score) : 0.0f;
    for (int k = 0; k < kStarCount; ++k) {
        engine::Node* label = starLabel(k);
        engine::Node* bar = starBar(k);
        if (!label || !bar) {
            if (!starNode(k))
                __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"star_%d\"", k + 1);
            else
                __android_log_print(ANDROID_LOG_WARN, kTag, "star_%d has no progressLabel or progressBar",
                                    k + 1);
            continue;
        }
        const StarLook look = starLook(k, stars, progress, _showProgressLabel);
        label->setVisible(look.labelVisible);
        bar->setVisible(look.barVisible);
        // Hidden bars are emptied too: an animation grows a later star's bar from the size it has, which
        // must be its progress at the old score (0), not the full size of the scene file.
        bar->setContentSize(engine::Size(look.barWidth, kBarSize));
        if (!look.labelText.empty()) setText(label, look.labelText);
    }
}

void TbSceneStarNode::updateProgress() {
    setProgressWithScore(save()->getSceneTotalScore(_sceneName));
}

void TbSceneStarNode::setShouldShowProgressLabel(bool show) {
    // Kept for later calls: setProgressWithScore passes it to starLook, and updateProgressWithAnim
    // copies it into its callback.
    _showProgressLabel = show;
    for (int k = 0; k < kStarCount; ++k)
        if (engine::Node* label = starLabel(k)) label->setVisible(show);
}

void TbSceneStarNode::updateProgressWithAnim(int oldScore, int newScore) {
    // This also stops an earlier animation, so two sequences do not drive the same bars.
    setProgressWithScore(oldScore);
    TbGameSaveManager* saved = save();
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    const int lastStar = saved->getSceneLastStar(_sceneName);

    std::vector<engine::FiniteTimeAction*> steps;
    steps.push_back(engine::DelayTime::create(kStartDelay));
    for (int k = 0; k < kStarCount; ++k) {
        engine::Node* star = starNode(k);
        if (!star) {
            steps.push_back(engine::DelayTime::create(kStepPause));
            continue;
        }
        // Without the state manager the requirement is -2, so a score of zero or more passes the
        // next test and the star is skipped.
        const int required = data ? data->getSceneStarRequireScore(_sceneName, k) : -2;
        // Stars the old score had earned add neither a step nor a pause. With requirements of 100,
        // 200 and 300 and an old score of 150, the steps start at star 1.
        if (oldScore >= required) continue;
        const float to = saved->getSceneStarProcess(_sceneName, k);
        const float from = saved->getSceneStarProgressWithScore(_sceneName, k, oldScore);
        // Raw pointers: the nodes are the star node's descendants, alive while its actions run.
        engine::Node* label = starLabel(k);
        engine::Node* bar = starBar(k);
        if (k == lastStar) {
            // The star that becomes the one being earned shows as setProgressWithScore would show it:
            // its bar too, which the old score had hidden, and its label only while labels are on.
            const bool showLabel = _showProgressLabel;
            // Queued as a step instead of done at once, so the star appears only when its turn
            // comes.
            steps.push_back(engine::CallFunc::create([label, bar, showLabel] {
                if (label) label->setVisible(showLabel);
                if (bar) bar->setVisible(true);
            }));
        }
        if (label && bar) {
            // Bar and label change together: from 0.2 to 0.6 the width grows from 10 to 30 while
            // the label counts from 20 to 60. TargetedAction is needed because the sequence runs
            // on this node, not on the bar or label.
            steps.push_back(QfSpawn::create(
                engine::TargetedAction::create(
                    bar, SizeTo::create(kStepDuration, engine::Size(to * kBarSize, kBarSize))),
                engine::TargetedAction::create(
                    label, LabelCount::create(kStepDuration, percentOf(from), percentOf(to), kCountFormat)),
                nullptr));
        }
        // Queued after the counting, so the label reaches its final number before it disappears.
        if (newScore >= required && label)
            steps.push_back(engine::CallFunc::create([label] { label->setVisible(false); }));
        // Three unfinished stars with complete nodes take 0.2 + 3 x (1.0 + 0.5) = 4.7 seconds.
        steps.push_back(engine::DelayTime::create(kStepPause));
    }

    QfActionVector* list = QfActionVector::create();
    // A step whose creation returned null is dropped here, and the others still play.
    for (engine::FiniteTimeAction* step : steps)
        if (step) list->pushBack(step);
    QfSequence* sequence = QfSequence::create(list);
    if (!sequence) return;
    // Without the tag, setProgressWithScore could not find this sequence to stop it.
    sequence->setTag(kAnimationTag);
    runAction(sequence);
}
