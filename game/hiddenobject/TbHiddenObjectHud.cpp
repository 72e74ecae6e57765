/*
 * Copies the state of a round into the named nodes of the HUD. The drawing methods find their
 * nodes below the given root on each call, so they can be called in any order and skip parts a
 * layout lacks. Values come from the round's manager, the star progress from the save manager. The
 * rules at the top turn numbers into texts and widths without touching a node. Animations carry
 * tags, which lets a later call stop the one an earlier call started.
 */
#include "game/hiddenobject/TbHiddenObjectHud.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/action_ease.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "game/core/TbGameSaveManager.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "ndk/android_log.h"
#include "toolkit/actions/QfLabelActions.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbHiddenObjectHud::kEmptyIcon = "empty.png";

namespace {

const char* const kTag = "TbHiddenObjectLayer";
// Tags of the HUD's own running animations, so that a new find replaces the previous one's.
constexpr int kComboPopTag = 0x7b50;
// The score's pop and its counting run on the same label at the same time, so they need separate
// tags to be stopped one by one.
constexpr int kScorePopTag = 0x7b51;
constexpr int kScoreCountTag = 0x7b52;

// The named node below the root. Per-frame callers would repeat the same warning every frame, so a
// missing node is logged once per root.
engine::Node* hudNode(engine::Node* root, const std::string& name) {
    if (!root) return nullptr;
    engine::Node* node = QfNodeKit::getChildByName(root, name, true);
    if (!node) {
        // Remembers, per name, the last root that lacked the node, so a new root is logged again.
        // The stored pointer is only compared, never followed, so it may outlive its node.
        static std::map<std::string, const engine::Node*> warned;
        auto found = warned.find(name);
        if (found == warned.end() || found->second != root) {
            warned[name] = root;
            __android_log_print(ANDROID_LOG_WARN, kTag, "HUD node \"%s\" not found: its part is skipped",
                                name.c_str());
        }
    }
    return node;
}

// Accepts a null parent, so lookups can be chained: a missing star simply yields a null label and
// bar. Unlike hudNode it logs nothing.
engine::Node* childNamed(engine::Node* parent, const std::string& name) {
    return parent ? QfNodeKit::getChildByName(parent, name, true) : nullptr;
}

void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) {
        // Unchanged text is not set again, which spares the label needless work when an updater
        // runs every frame.
        if (label->getString() != text) label->setString(text);
    }
}

std::string numbered(const char* format, int n) {
    // Fills in node names as well as texts: "wordNode_%d" with 3 gives "wordNode_3".
    return QfTextFormat::format(format, {n});
}

// Scale to 1.2 and back, 0.1 s each.
engine::FiniteTimeAction* pop(bool bounce) {
    engine::ActionInterval* up =
        engine::ScaleTo::create(TbHiddenObjectHud::kPopDuration, TbHiddenObjectHud::kPopScale);
    engine::ActionInterval* down = engine::ScaleTo::create(TbHiddenObjectHud::kPopDuration, 1.0f);
    // Easing changes the course of the two steps, not their length, so both variants take the same
    // time and end at scale 1.
    if (bounce) {
        up = engine::EaseBounceIn::create(up);
        down = engine::EaseBounceOut::create(down);
    }
    return engine::Sequence::create(up, down, nullptr);
}

}  // namespace

// ---- Rules ----

int TbHiddenObjectHud::shownScore(const std::string& text) {
    // Thousands separators are removed first, because the parser would stop at a comma: "1,250"
    // would otherwise read as 1 instead of 1250.
    std::string digits;
    for (char c : text)
        if (c != ',') digits += c;
    if (digits.empty()) return 0;
    char* end = nullptr;
    // Text too large even for long long is clamped by strtoll, and the return line then clamps to
    // the range of int, so a long number gives INT_MAX rather than a wrapped value. Text that does
    // not start with a number gives 0.
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (end == digits.c_str()) return 0;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

std::string TbHiddenObjectHud::comboText(int combo) {
    return numbered("x%d", combo);
}

float TbHiddenObjectHud::starBarWidth(float progress) {
    // Written as a negated test so that NaN also gives an empty bar. Otherwise 0.25 gives a
    // quarter of kStarBarSize, and 1.4 is cut to the full size.
    if (!(progress > 0)) return 0;
    return std::min(progress, 1.0f) * kStarBarSize;
}

float TbHiddenObjectHud::challengeBarWidth(float currentSeconds, float maximumSeconds) {
    // A round without time (broken design data) shows the bar as run out rather than dividing by zero.
    if (!(maximumSeconds > 0) || !std::isfinite(currentSeconds)) return kMinChallengeBarWidth;
    // The bar shrinks as currentSeconds grows: 15 of 60 seconds leave 0.75 of the full width. At
    // 60 of 60 the result is 0, which the next line raises to the minimum; a negative time would
    // exceed the full width and is cut back to it.
    const float width = (1.0f - currentSeconds / maximumSeconds) * kChallengeBarWidth;
    return std::min(kChallengeBarWidth, std::max(kMinChallengeBarWidth, width));
}

// ---- Drawing ----

void TbHiddenObjectHud::updateDisplayWordLabel(engine::Node* root, TbHiddenObjectManager* round) {
    if (!round || !round->getDisplayList()) return;
    engine::Node* bottom = hudNode(root, "bottomNode");
    if (!bottom) return;
    // Cells are named from 1 while the round counts its displayed objects from 0, hence slot - 1
    // below. A cell missing from the layout is skipped without affecting the others.
    for (int slot = 1; slot <= kWordCells; ++slot) {
        auto* cell = dynamic_cast<TbHiddenGameWordNode*>(childNamed(bottom, numbered("wordNode_%d", slot)));
        if (!cell) continue;
        TbHiddenGameObject* object = round->getDisplayedObject(slot - 1);
        // An empty slot has to be cleared actively, or the cell would go on showing the object it
        // held before. Its button is disabled too, so that the empty cell cannot be pressed.
        if (!object) {
            cell->setWordLabel("");
            cell->setHintsIcon(kEmptyIcon, false);
            cell->setButtonEnable(false);
            continue;
        }
        cell->setWordLabel(object->getObjectName());
        // The sheet takes precedence over the image, the same choice TbHiddenGameObject makes for
        // its own icon, so the silhouette matches the object in the scene.
        const std::string sheet = object->getCustomSpriteSheetFileName();
        if (!sheet.empty())
            cell->setHintsIcon(sheet, true);
        else
            cell->setHintsIcon(object->getCustomFileName(), false);
        // Needed for a cell that an empty slot disabled earlier.
        cell->setButtonEnable(true);
    }
}

void TbHiddenObjectHud::updateComboNode(engine::Node* root, TbHiddenObjectManager* round, bool animate) {
    if (!round || round->getIsChallenge()) return;
    engine::Node* combo = hudNode(root, "comboNode");
    const int count = round->getCombo();
    // A combo starts to show at 2. Below that the node is hidden and the method returns, leaving
    // the old text on the hidden label.
    if (combo) combo->setVisible(count > 1);
    if (count < 2) return;
    if (engine::Node* label = hudNode(root, "comboLabel")) {
        if (animate) {
            // Stopping a pop halfway leaves the label at an in-between scale; the new pop heads
            // for absolute scales and so still ends at 1.
            label->stopActionByTag(kComboPopTag);
            engine::Action* action = pop(true);
            action->setTag(kComboPopTag);
            label->runAction(action);
        }
        setText(label, comboText(count));
    }
    // Runs with or without animate, so repeated calls let the effect follow the remaining combo
    // time.
    if (engine::Node* vfx = hudNode(root, "comboVfx"))
        vfx->setScale(
            TbHiddenObjectLayer::comboVfxScale(round->getComboTimeLeft(), round->getMaxComboTime()));
}

void TbHiddenObjectHud::updateScoreLabel(engine::Node* root, TbHiddenObjectManager* round, bool animate) {
    if (!round) return;
    auto* label = dynamic_cast<engine::Label*>(hudNode(root, "scoreLabel"));
    if (!label) return;
    const int score = round->getStageScore();
    if (!animate) {
        // Both animations are stopped before the text is set, since a count still running would
        // write its own number over the final score.
        label->stopActionByTag(kScorePopTag);
        label->stopActionByTag(kScoreCountTag);
        setText(label, std::to_string(score));
        return;
    }
    // Counting starts from the number on screen, not from the previous score. If a new score of
    // 300 arrives while the label has reached 120, it goes on from 120 without a jump.
    const int shown = shownScore(label->getString());
    label->stopActionByTag(kScorePopTag);
    label->stopActionByTag(kScoreCountTag);
    // A pop stopped halfway leaves the label enlarged, so the next one starts from the normal
    // size.
    label->setScale(1.0f);
    engine::Action* popAction = pop(false);
    popAction->setTag(kScorePopTag);
    label->runAction(popAction);
    if (LabelDigit* count = LabelDigit::create(kScoreCountDuration, shown, score)) {
        count->setTag(kScoreCountTag);
        label->runAction(count);
    }
}

void TbHiddenObjectHud::updateStageStarNode(engine::Node* root, TbHiddenObjectManager* round) {
    if (!round) return;
    engine::Node* stars = hudNode(root, "stageStarNode");
    if (!stars) return;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const std::string scene = round->getSceneName();
    const int earned = save->getSceneLastStar(scene);
    // With one star earned, star_1 has a full bar and no text, star_2 shows its percentage and a
    // partial bar, and later stars show neither. Once the earned count reaches kStarCount, the
    // middle case no longer occurs.
    for (int k = 0; k < TbSceneStarNode::kStarCount; ++k) {
        engine::Node* star = childNamed(stars, numbered("star_%d", k + 1));
        engine::Node* label = childNamed(star, "progressLabel");
        engine::Node* bar = childNamed(star, "progressBar");
        if (!label || !bar) continue;
        if (k < earned) {
            label->setVisible(false);
            bar->setVisible(true);
            bar->setContentSize(engine::Size(kStarBarSize, kStarBarSize));
        } else if (k == earned) {
            const float progress = save->getSceneStarProcess(scene, earned);
            label->setVisible(true);
            bar->setVisible(true);
            setText(label, TbSceneStarNode::percentText(progress));
            // Only the width follows the progress; the height stays at the full size.
            bar->setContentSize(engine::Size(starBarWidth(progress), kStarBarSize));
        } else {
            label->setVisible(false);
            bar->setVisible(false);
        }
    }
}

void TbHiddenObjectHud::updateHintsNode(engine::Node* root, TbHiddenObjectManager* round) {
    if (!round) return;
    engine::Node* hints = hudNode(root, "hintsNode");
    if (!hints) return;
    for (int i = 1; i <= kHintIndicators; ++i) {
        engine::Node* indicator = childNamed(hints, numbered("hint_indicator_%d", i));
        if (!indicator) continue;
        // Indicators count from 1, so with 2 hints left the first two are visible and the rest are
        // hidden.
        const bool shown = i <= round->getHints();
        indicator->setVisible(shown);
        if (shown) {
            // Undoes the hint button's fade of a spent indicator.
            indicator->setScale(1.0f);
            indicator->setOpacity(255);
        }
    }
}

void TbHiddenObjectHud::updateRefillHintsNode(engine::Node* root, TbHiddenObjectManager* round) {
    if (!round) return;
    engine::Node* refill = hudNode(root, "refillNode");
    if (!refill) return;
    const float time = round->getHintRefillTime();
    // The negated test also hides the node when the time is NaN.
    if (!(time >= kMinRefillTime)) {
        refill->setVisible(false);
        return;
    }
    refill->setVisible(true);
    // Pieces are numbered from 0, unlike the hint indicators. Each gets its own opacity for the
    // same time value.
    for (int piece = 0; piece < kRefillPieces; ++piece)
        if (engine::Node* sprite = childNamed(refill, numbered("refillSprite_%d", piece)))
            sprite->setOpacity(TbHiddenObjectLayer::refillPieceOpacity(piece, time));
}

void TbHiddenObjectHud::updateChallengeCountBar(engine::Node* root, TbHiddenObjectManager* round) {
    // The counterpart of updateComboNode, which does nothing in a challenge: each touches its
    // nodes in just one kind of round.
    if (!round || !round->getIsChallenge()) return;
    engine::Node* bar = hudNode(root, "challengeCounterBar");
    if (!bar) return;
    bar->setContentSize(engine::Size(
        challengeBarWidth(round->getCurChallengeCountDownTime(), round->getMaxChallengeCountDownTime()),
        kChallengeBarHeight));
}
