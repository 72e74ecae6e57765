/*
 * Presents the result of a finished round and handles what follows it. The round-end handler
 * passes the result map to a callback for the kind of round; the numbers read from such a map
 * drive both the preparation of the nodes and the building of seven action lists. The lists become
 * a queue whose front entry is the running sequence, and each finished entry has to be reported
 * for the next to start. Nodes must be prepared before the lists play, because later steps flip
 * visibility and fade from zero opacity. Round, save and tutorial state is read from shared
 * managers.
 */
#include "game/hiddenobject/TbHiddenObjectResult.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLevelUpMenu.h"
#include "game/core/TbTopBar.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/natru/StreakTo.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfLabelActions.h"
#include "toolkit/actions/QfSequence.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/ui/QfUIButton.h"

// Used both for the label's first text and for its count down in the sixth list, so the two always
// look alike. Both pass one integer, so the format must keep exactly one integer placeholder.
const char* const TbHiddenObjectResult::kExpFormat = "XP+ %d";

namespace {

const char* const kTag = "TbHiddenObjectLayer";
const char* const kCountdownTutorialStep = "countdownTask";
const char* const kRoundEndTutorialScene = "TbTutorialSelectScene_5.ccb";
const char* const kResultTutorialScene = "TbTutorialSelectScene_6.ccb";
const char* const kReplayEvent = "Hidden Object: Replay";
// A step that does not move on when finished must not hold the round end forever.
constexpr int kMaxRoundEndSteps = 8;
// In the space of the parent of "topBarNode", unlike the other targets, which come from marker
// nodes in the layout.
const engine::Vec2 kTopBarResultPosition(0, 360);

TbHiddenObjectManager* manager() {
    return TbHiddenObjectManager::sharedManager();
}

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

// Gives null for a null root without logging; only a name missing below a real root is logged.
// Callers pass the null on, and the helpers below turn it into a skipped step.
engine::Node* find(engine::Node* root, const std::string& name) {
    engine::Node* node = root ? QfNodeKit::getChildByName(root, name, true) : nullptr;
    if (!node && root)
        __android_log_print(ANDROID_LOG_WARN, kTag, "result node \"%s\" not found: its part is skipped",
                            name.c_str());
    return node;
}

// A null node or one of another type is ignored, since the cast then gives null. Callers can
// therefore pass the result of a lookup unchecked.
void setButtonEnabled(engine::Node* node, bool enabled) {
    if (auto* button = dynamic_cast<QfUIButton*>(node)) button->setEnabled(enabled);
}

void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

// Where `marker` sits, in the space of `node`'s parent (the markers need not share the node's parent).
engine::Vec2 placeOf(engine::Node* marker, engine::Node* node) {
    // Goes through world space. With unscaled, unrotated parents, a marker at (10, 20) under a
    // parent at world (100, 0) is at world (110, 20); for a node whose parent is at world (50, 0)
    // the answer is (60, 20). A parentless marker's position is taken as world space already.
    engine::Vec2 world = marker->getParent() ? marker->getParent()->convertToWorldSpace(marker->getPosition())
                                             : marker->getPosition();
    return node->getParent() ? node->getParent()->convertToNodeSpace(world) : world;
}

// The list being built: null steps (from missing nodes) are left out.
class Steps {
  public:
    // The list is held by a counted reference from the start, and list() hands out another, so it
    // outlives this builder.
    Steps() : _list(QfVector::create()) {}
    Steps& add(engine::FiniteTimeAction* action) {
        if (action) _list->pushBack(action);
        return *this;
    }
    Steps& wait(float seconds) { return add(engine::DelayTime::create(seconds)); }
    Steps& call(std::function<void()> function) { return add(engine::CallFunc::create(std::move(function))); }
    // The sequence runs on the root, so an action meant for another node has to be wrapped to name
    // its target. With either part missing the step is dropped and takes no time.
    Steps& on(engine::Node* node, engine::FiniteTimeAction* action) {
        return node && action ? add(engine::TargetedAction::create(node, action)) : *this;
    }
    // All at once, lasting `seconds` (the group waits out the longest).
    Steps& together(float seconds, std::vector<engine::FiniteTimeAction*> actions) {
        // The added delay sets a minimum length and keeps the group from being empty when all the
        // nodes are missing. A 0.4 s move in a 0.5 s group leaves a 0.1 s rest; an action longer
        // than `seconds` would stretch the group instead.
        actions.push_back(engine::DelayTime::create(seconds));
        std::vector<engine::FiniteTimeAction*> present;
        for (engine::FiniteTimeAction* action : actions)
            if (action) present.push_back(action);
        return add(engine::Spawn::create(present));
    }
    engine::RefPtr<QfVector> list() const { return _list; }

  private:
    engine::RefPtr<QfVector> _list;
};

// The same wrapping as Steps::on, but as a value, for use inside a group passed to together(),
// which drops nulls.
engine::FiniteTimeAction* targeted(engine::Node* node, engine::FiniteTimeAction* action) {
    return node && action ? engine::TargetedAction::create(node, action) : nullptr;
}

// The destination is worked out when the action is built, not when it runs. The marker and both
// parents must already be in place by then; moving them later does not change where the node goes.
engine::FiniteTimeAction* moveToMarker(engine::Node* node, engine::Node* marker, float seconds) {
    if (!node || !marker) return nullptr;
    return engine::TargetedAction::create(node, engine::MoveTo::create(seconds, placeOf(marker, node)));
}

engine::FiniteTimeAction* countUp(engine::Node* label, int value) {
    return targeted(label, LabelDigit::create(TbHiddenObjectResult::kCountDuration, 0, value));
}

// The trail from one node to another, drawn on the root.
std::function<void()> streak(engine::Node* root, engine::Node* from, engine::Node* to,
                             const char* particles) {
    // The end nodes are held by the closure because it runs long after the list is built. The root
    // is captured as a bare pointer, so it must still exist when the step runs, and `particles`
    // must point to text that lives as long, such as a literal.
    engine::RefPtr<engine::Node> start(from), end(to);
    return [root, start, end, particles] {
        if (start && end)
            natru::StreakTo::fire(TbHiddenObjectResult::kStreakDuration, particles,
                                  TbHiddenObjectResult::kStreakRate, start.get(), end.get(), root);
    };
}

// A particle effect at the node's place in "scoreParticleNode", with its sound.
std::function<void()> burst(engine::Node* layer, engine::Node* at, const char* particles, const char* sound) {
    engine::RefPtr<engine::Node> target(at), holder(layer);
    return [target, holder, particles, sound] {
        if (target && holder) {
            // The position is read when the step runs, so the effect appears where the node is at
            // that moment, even if an earlier step moved it.
            const engine::Vec2 world = target->getParent()
                                           ? target->getParent()->convertToWorldSpace(target->getPosition())
                                           : target->getPosition();
            if (!QfParticleGroup::create(particles, holder.get(), holder->convertToNodeSpace(world), true))
                __android_log_print(ANDROID_LOG_WARN, kTag, "particles \"%s\" cannot be built", particles);
        }
        // Outside the node check, so the sound is heard even when the node or the particle holder
        // is missing.
        play(sound);
    };
}

// Gives the current tutorial step only if the saved progress is at the countdown task and the step
// belongs to the given scene. Outside that part of the tutorial it is null, and the callers do
// nothing.
TbTutorialStep* runningTutorialStep(const char* scene) {
    if (TbGameSaveManager::sharedManager()->getCurTutorialStep() != kCountdownTutorialStep) return nullptr;
    TbTutorialStep* step = TbTutorialManager::sharedManager()->getCurTutorialStep();
    return step && step->getCCBName() == scene ? step : nullptr;
}

// Without a state manager every amount of experience gives level 0, so a comparison of two levels
// finds no rise.
int levelOf(int exp) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    return data ? data->getLevelByExp(exp) : 0;
}

}  // namespace

// ---- Rules ----

TbHiddenObjectResult::Values TbHiddenObjectResult::readValues(QfMap* result) {
    Values values;
    auto read = [result](const char* key) { return QfMapKit::getInt(result, key, 0); };
    values.stageScore = read("stageScore");
    values.timeBonus = read("timeBonus");
    values.hintsBonus = read("hintsBonus");
    values.totalScore = read("totalScore");
    values.oldScore = read("oldScore");
    values.newScore = read("newScore");
    values.oldExp = read("oldExp");
    values.newExp = read("newExp");
    values.oldEnergy = read("oldEnergy");
    values.newEnergy = read("newEnergy");
    return values;
}

// The gain is new minus old experience: from 120 to 150 the text is "XP+ 30".
std::string TbHiddenObjectResult::expText(int gain) {
    return QfTextFormat::format(kExpFormat, {gain});
}

int TbHiddenObjectResult::leaveMenuState(TbGameSaveManager* save) {
    // Any held box counts, not only one in the first slot: a box left in slot 2 after slot 1 was opened
    // still wants the loot-box menu.
    for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
        if (!save->getLootBoxIDForSlot(slot).empty()) return kLootBoxMenu;
    return kNextStepMenu;
}

bool TbHiddenObjectResult::earnsNewStar(const std::string& scene, int oldScore, int newScore) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // Compares star counts, not scores: a better score that stays within the same number of stars
    // gives false, and so does an equal or lower one.
    return save->getSceneStarWithScore(scene, newScore) > save->getSceneStarWithScore(scene, oldScore);
}

// ---- The round end ----

void TbHiddenObjectResult::roundEnded(QfNotification* notification,
                                      const std::function<void(QfMap*)>& normalResult,
                                      const std::function<void(QfMap*)>& challengeResult) {
    TbHiddenObjectManager* round = manager();
    round->setGameState(kTbHOGameStateFinished);
    QfMap* result = notification ? notification->userInfo : nullptr;
    if (!result) {
        TbCommon::showErrorAlertPopup("[TbHiddenObjectLayer] result info not found");
    } else {
        // Holds the map for the whole branch, because the tutorial steps and callbacks below run
        // other code that might drop the notification's reference.
        const engine::RefPtr<QfMap> keep(result);
        // Each pass finishes one local step and then looks the tutorial step up again, so the loop
        // ends once the tutorial leaves this scene.
        for (int i = 0; i < kMaxRoundEndSteps; ++i) {
            TbTutorialStep* step = runningTutorialStep(kRoundEndTutorialScene);
            if (!step) break;
            // Finishing a local step may make the tutorial manager move on and let go of this one.
            // The reference keeps it valid for the comparison below.
            const engine::RefPtr<TbTutorialStep> hold(step);
            const int before = step->getLocalStep();
            step->localStepFinished();
            // No progress means the same step is still current with the same local number. Going
            // from local step 0 to 1 continues the loop; staying at 0 leaves it at once.
            if (TbTutorialManager::sharedManager()->getCurTutorialStep() == step &&
                step->getLocalStep() == before)
                break;
        }
        // Exactly one kind of result is presented, and an empty callback is skipped. The end sound
        // follows in each case, also after the error popup.
        if (round->getIsChallenge()) {
            if (challengeResult) challengeResult(result);
        } else if (normalResult) {
            normalResult(result);
        }
    }
    play("sfx_endGame");
}

void TbHiddenObjectResult::prepare(engine::Node* root, const Values& values) {
    // These two are visible but fully transparent, since the first list only fades them in.
    // Cascading makes the children fade with them.
    for (const char* name : {"resultNode", "resultScoreNode"})
        if (engine::Node* node = find(root, name)) {
            node->setVisible(true);
            node->setCascadeOpacityEnabled(true);
            node->setOpacity(0);
        }
    // These three are hidden as well as transparent. The fourth list flips their visibility and
    // later lists fade them in, so they must be hidden here: a flip of a visible node would hide
    // it.
    for (const char* name : {"starRewardNode", "expRewardNode", "buttonNode"})
        if (engine::Node* node = find(root, name)) {
            node->setVisible(false);
            node->setCascadeOpacityEnabled(true);
            node->setOpacity(0);
        }
    setText(find(root, "expRewardLabel"), expText(values.expGain()));
    // Hidden or see-through buttons still take taps: they wait for the presentation's end.
    setButtonEnabled(find(root, "nextBtn"), false);
    setButtonEnabled(find(root, "playAgainBtn"), false);
    if (auto* stars = dynamic_cast<TbSceneStarNode*>(find(root, "stageStarNode")))
        if (stars->getSceneName().empty()) stars->setSceneName(manager()->getSceneName());
}

// Only builds; nothing runs here. Nodes, move targets and the choice of some steps are fixed now,
// while the callbacks read the managers when they run. The lists are returned in playing order,
// and a missing node removes steps from a list but never a whole list.
std::vector<engine::RefPtr<QfVector>> TbHiddenObjectResult::buildSequences(engine::Node* root,
                                                                           const Values& values) {
    std::vector<engine::RefPtr<QfVector>> lists;
    engine::Node* particles = find(root, "scoreParticleNode");
    engine::Node* stageScoreNode = find(root, "stageScoreNode");
    engine::Node* hintsBonusNode = find(root, "hintsBonusNode");
    engine::Node* timeBonusNode = find(root, "timeBonusNode");
    engine::Node* totalScoreNode = find(root, "totalScoreNode");
    engine::Node* starRewardNode = find(root, "starRewardNode");
    engine::Node* expRewardNode = find(root, "expRewardNode");
    engine::Node* buttonNode = find(root, "buttonNode");
    auto* topBar = dynamic_cast<TbTopBar*>(find(root, "topBar"));
    // The callbacks of the sixth list run later, so they hold the bar by reference count.
    const engine::RefPtr<TbTopBar> bar(topBar);

    // 1: the banner, then the stage score.
    {
        Steps steps;
        engine::Node* banner = find(root, "resultNode");
        engine::Node* label = find(root, "stageScoreLabel");
        // With all nodes present this list takes 0.2 + 2.0 + 0.2 + 0.5 + 0.8 + 1.0 + 0.2 = 4.9 s,
        // the 1.0 s being the count; the calls take no time. The wait after the streak lets the
        // trail reach the label before the burst and the count start.
        steps.on(banner, engine::FadeIn::create(0.2f))
            .wait(2.0f)
            .on(banner, engine::FadeOut::create(0.2f))
            .on(find(root, "resultScoreNode"), engine::FadeIn::create(0.5f))
            .call(streak(root, find(root, "scoreLabel"), label, "px_streak_score"))
            .wait(kStreakDuration)
            .call(burst(particles, stageScoreNode, "px_score_result", "sfx_scorePerType"))
            .add(countUp(label, values.stageScore))
            .wait(0.2f);
        lists.push_back(steps.list());
    }
    // 2 and 3: the hints and time bonuses.
    struct Bonus {
        const char* from;
        const char* label;
        engine::Node* node;
        int value;
    };
    // Both lists are built even for a bonus of 0, which then counts from 0 to 0. The number of
    // lists therefore does not depend on the score.
    for (const Bonus& bonus : {Bonus{"hintsButton", "hintsScoreLabel", hintsBonusNode, values.hintsBonus},
                               Bonus{"timeLabel", "timeScoreLabel", timeBonusNode, values.timeBonus}}) {
        Steps steps;
        engine::Node* label = find(root, bonus.label);
        steps.call(streak(root, find(root, bonus.from), label, "px_streak_score"))
            .wait(kStreakDuration)
            .call(burst(particles, bonus.node, "px_score_result", "sfx_scorePerType"))
            .add(countUp(label, bonus.value))
            .wait(0.2f);
        lists.push_back(steps.list());
    }
    // 4: the panel goes, the scores merge into the total.
    {
        Steps steps;
        engine::Node* topBarNode = find(root, "topBarNode");
        const engine::RefPtr<engine::Node> topBarHolder(topBarNode);
        // The top bar's move is started on its own node from a callback, so it runs alongside the
        // steps that follow instead of delaying them. As it is no part of the sequence, speeding
        // up the sequence does not shorten it.
        steps.add(moveToMarker(find(root, "bottomNode"), find(root, "bottomNodeHidePos"), 0.5f))
            .call([topBarHolder] {
                if (topBarHolder)
                    topBarHolder->runAction(engine::MoveTo::create(1.0f, kTopBarResultPosition));
            });
        // Both nodes go to where the total stands at building time, which is before the last step
        // of this list moves the total away. Without a total node there is no place to merge, and
        // the group is just its 0.3 s delay.
        std::vector<engine::FiniteTimeAction*> merge;
        if (totalScoreNode)
            for (engine::Node* node : {stageScoreNode, timeBonusNode})
                if (node)
                    merge.push_back(engine::TargetedAction::create(
                        node, engine::MoveTo::create(0.2f, placeOf(totalScoreNode, node))));
        steps.together(0.3f, merge)
            .call(burst(particles, totalScoreNode, "px_score_result_combine", "sfx_finalScore"));
        // The action flips visibility rather than setting it, so these nodes are expected to be
        // visible here.
        for (const char* name : {"stageScoreNode", "timeBonusNode", "hintsBonusNode", "rewardNodeContainer"})
            steps.on(find(root, name), engine::ToggleVisibility::create());
        steps.add(countUp(find(root, "totalScoreLabel"), values.totalScore)).wait(0.2f);
        // Turns the three nodes hidden by prepare visible again. Their opacity is still 0, so
        // nothing appears until the fades in the next three lists.
        for (engine::Node* node : {starRewardNode, expRewardNode, buttonNode})
            steps.on(node, engine::ToggleVisibility::create());
        steps.add(moveToMarker(totalScoreNode, find(root, "totalScorePos"), 0.4f));
        lists.push_back(steps.list());
    }
    // 5: the scene's stars from the old score to the new.
    {
        Steps steps;
        const engine::RefPtr<TbSceneStarNode> stars(
            dynamic_cast<TbSceneStarNode*>(find(root, "stageStarNode")));
        const engine::RefPtr<engine::Node> starLabel(find(root, "resultTotalStarLabel"));
        const int oldScore = values.oldScore;
        const int newScore = values.newScore;
        // Puts the stars at the old score first, so that the animation below starts from there and
        // not from whatever the node showed before.
        steps.call([stars, oldScore] {
            if (stars) stars->setProgressWithScore(oldScore);
        });
        steps.together(0.5f, {moveToMarker(starRewardNode, find(root, "starRewardPos"), 0.4f),
                              targeted(starRewardNode, engine::FadeIn::create(0.4f))});
        steps.wait(0.2f).call([stars, starLabel, oldScore, newScore] {
            if (stars) stars->updateProgressWithAnim(oldScore, newScore);
            TbHiddenObjectManager* round = manager();
            // The label is rewritten only when the star count rises; otherwise it keeps its text.
            // The chapter's usable stars are read when the step runs, not when the list is built.
            if (starLabel && earnsNewStar(round->getSceneName(), oldScore, newScore))
                setText(starLabel.get(),
                        std::to_string(
                            TbGameSaveManager::sharedManager()->getChapterUsableStar(round->getChapterID())));
        });
        lists.push_back(steps.list());
    }
    // 6: the experience, with the top bar's level and energy.
    {
        Steps steps;
        // Copied because `values` is a reference to the caller's object, which may be gone when
        // the callback runs.
        const Values v = values;
        steps.together(1.0f, {moveToMarker(expRewardNode, find(root, "expRewardPos"), 0.4f),
                              targeted(expRewardNode, engine::FadeIn::create(0.4f))});
        steps.call([bar] {
            if (bar) bar->setFixStatus(false);
        });
        // The gain counts down to 0 while the top bar's level and energy animate, as if flowing
        // from one to the other. The count takes 1.0 s, so the group's 1.1 s leaves a short rest.
        steps.together(1.1f, {targeted(find(root, "expRewardLabel"),
                                       LabelCount::create(kCountDuration, values.expGain(), 0, kExpFormat)),
                              engine::CallFunc::create([bar, v] {
                                  if (bar) {
                                      bar->updateLevelNodeWithAnim(v.oldExp, v.newExp);
                                      bar->updateEnergyNodeWithAnim(v.oldEnergy, v.newEnergy);
                                  }
                                  play("sfx_hoReward");
                              })});
        lists.push_back(steps.list());
    }
    // 7: the buttons, and the round's result counts as shown.
    {
        Steps steps;
        steps.together(0.5f, {moveToMarker(buttonNode, find(root, "buttonPos"), 0.4f),
                              targeted(buttonNode, engine::FadeIn::create(0.4f))});
        // In a tutorial round the buttons disabled by prepare are left that way and the tutorial's
        // own overlay is shown instead. The choice is made while building.
        if (manager()->getIsTutorial()) {
            steps.call([] {
                TbTutorialStep* step = TbTutorialManager::sharedManager()->getCurTutorialStep();
                if (engine::Node* overlay = step ? step->getRootNode() : nullptr) overlay->setVisible(true);
            });
        } else {
            engine::RefPtr<engine::Node> next(find(root, "nextBtn")), again(find(root, "playAgainBtn")),
                result(find(root, "resultButton"));
            steps.call([next, again, result] {
                for (engine::Node* button : {next.get(), again.get(), result.get()})
                    setButtonEnabled(button, true);
            });
        }
        steps.call([] {
            TbTutorialStep* step = runningTutorialStep(kResultTutorialScene);
            engine::Node* overlay = step ? step->getRootNode() : nullptr;
            if (engine::Node* child = overlay ? QfNodeKit::getChildByName(overlay, "node", true) : nullptr)
                child->setVisible(true);
        });
        // Decided while building, from the levels of the old and new experience: a rise from level
        // 4 to 5 adds the step, a gain within level 4 does not.
        if (levelOf(values.newExp) > levelOf(values.oldExp))
            steps.call([] {
                if (TbLevelUpMenu* menu = TbLevelUpMenu::sharedManager()) menu->showMenu(true);
            });
        // The last step of the last list, so the round counts as shown only after the whole queue
        // has played.
        steps.wait(1.0f).call([] { manager()->setGameState(kTbHOGameStateResultShown); });
        lists.push_back(steps.list());
    }
    return lists;
}

// ---- The sequence queue ----

void TbHiddenObjectResult::playActions(engine::Node* runner, Queue& queue,
                                       const std::vector<QfVector*>& lists,
                                       const std::function<void()>& onSequenceEnd) {
    // The raw list pointers are used only during this call, but the caller must keep the lists
    // alive until it returns.
    queue.clear();
    for (QfVector* list : lists) {
        if (!list) continue;
        QfActionVector* actions = QfActionVector::create();
        // Entries that are not finite actions are dropped, since a sequence needs steps that end.
        for (engine::Ref* item : *list)
            if (auto* action = dynamic_cast<engine::FiniteTimeAction*>(item)) actions->pushBack(action);
        // The only signal that a sequence is over: the queue does not advance by itself, so the
        // callback has to lead to handleCurrentSequenceEnd.
        actions->pushBack(engine::CallFunc::create(onSequenceEnd));
        actions->pushBack(engine::DelayTime::create(kSequenceGap));
        if (QfSequence* sequence = QfSequence::create(actions)) queue.emplace_back(sequence);
    }
    playNextSequence(runner, queue);
}

void TbHiddenObjectResult::playNextSequence(engine::Node* runner, Queue& queue) {
    engine::Node* skip = find(runner, "skipAnimButton");
    if (queue.empty()) {
        if (skip) skip->setVisible(false);
        return;
    }
    // The running sequence stays at the front of the queue until its end is handled; skipping
    // relies on that to find it.
    if (runner) runner->runAction(queue.front().get());
    if (skip) skip->setVisible(true);
    setButtonEnabled(skip, true);
}

void TbHiddenObjectResult::skipCurrentSequence(engine::Node* runner, Queue& queue) {
    if (queue.empty()) return;
    // Speeding up, rather than stopping, still runs every remaining step, so counts, visibility
    // flips and callbacks all take effect. A 4.9 s list skipped at its start lasts about 1 s.
    queue.front()->setSpeed(kSkipSpeed);
    setButtonEnabled(find(runner, "skipAnimButton"), false);
}

void TbHiddenObjectResult::handleCurrentSequenceEnd(engine::Node* runner, Queue& queue) {
    // Removes the sequence that has just ended before starting the next; otherwise the same one
    // would be started again. After the last one the queue is empty and the skip button
    // disappears.
    if (!queue.empty()) queue.erase(queue.begin());
    playNextSequence(runner, queue);
}

// ---- Leaving and playing again ----

void TbHiddenObjectResult::leave(bool boxHandled) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const int menu = leaveMenuState(save);
    // The flag is set before the state change below, so it is already in place when the chapter
    // home is entered.
    if (menu == kLootBoxMenu && !boxHandled) save->setShouldShowLootboxMenuNotification(true);
    QfMap* target = QfMap::create();
    target->insert("targetMenuState", QfValue::create(menu));
    target->insert("curChapterID", QfValue::create(manager()->getChapterID()));
    RootScene::sharedManager()->goToProgramState(kChapterHomeState, target);
}

bool TbHiddenObjectResult::payReplay(engine::Node* root, const std::function<void()>& start) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // Without a state manager the cost is 0, which is handled like a free scene.
    const int cost = data ? data->getSceneEnergyRequirement(manager()->getSceneName()) : 0;
    // Must be read before spending: comparing it with the energy afterwards tells whether the bar
    // has a change to show. With 30 energy and a cost of 10 it is 30 against 20; at no cost both
    // are 30.
    const int before = save->getEnergy();
    // A negative cost is refused before any spending is tried. The buttons are disabled only after
    // this line, so a refused replay leaves them usable.
    if (cost < 0 || !save->spendEnergy(cost)) return false;
    engine::Node* again = find(root, "playAgainBtn");
    setButtonEnabled(again, false);
    setButtonEnabled(find(root, "nextBtn"), false);
    auto* bar = dynamic_cast<TbTopBar*>(find(root, "topBar"));
    // Without a top bar, or with no change for it to show (a free scene), nothing would ever call back:
    // the energy is paid, so the round starts now.
    if (!bar || save->getEnergy() == before) {
        start();
        return true;
    }
    engine::Node* icon = QfNodeKit::getChildByName(bar, "energyIcon", true);
    engine::Node* costIcon = again ? QfNodeKit::getChildByName(again, "costIcon", true) : nullptr;
    // The trail is only decoration: with either icon missing it is left out, and the start still
    // waits for the bar's callback.
    if (icon && costIcon)
        natru::StreakTo::fire(kStreakDuration, "px_streak_energy", kStreakRate, icon, costIcon, root);
    bar->setAnimationEndCallback(start);
    return true;
}

void TbHiddenObjectResult::startReplay() {
    // Copied before the state change, so the event names the scene being replayed whatever the
    // change does to the round manager. With an empty name the round still starts, but no event is
    // reported.
    const std::string scene = manager()->getSceneName();
    RootScene::sharedManager()->goToProgramState(kRoundState, nullptr);
    if (!scene.empty()) {
        QfMap* params = QfMap::create();
        params->insert("scene", QfValue::create(scene));
        VantorWrapper::reportAppEvent(kReplayEvent, params);
    }
}
