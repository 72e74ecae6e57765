#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

namespace engine {
class Node;
}
class QfNotification;
class QfSequence;
class TbGameSaveManager;

// The normal round's result on the playing screen (TbHiddenObjectLayer, whose result members call
// these): the round manager's result map presented as a queue of seven action sequences (scores counted
// up and merged into the total, the scene's stars, the experience with the top bar, the buttons), each of
// which the player can speed up; then leaving to the chapter home or playing the scene again.
//
// Everything works on a root (the screen: nodes are found by name below it, sequences and streaks run on
// it) and the screen's queue of sequences; a missing node is logged and its part skipped.
// Rendering thread only.
class TbHiddenObjectResult {
  public:
    using Queue = std::vector<engine::RefPtr<QfSequence>>;

    static constexpr int kSequenceCount = 7;
    static constexpr float kSequenceGap = 0.2f;
    static constexpr float kSkipSpeed = 5.0f;
    static constexpr float kCountDuration = 1.0f;
    static constexpr float kStreakDuration = 0.8f;
    static constexpr float kStreakRate = 50.0f;
    static constexpr int kChapterHomeState = 4;
    static constexpr int kRoundState = 7;
    // The chapter home's menus a finished round leads to.
    static constexpr int kNextStepMenu = 4;
    static constexpr int kLootBoxMenu = 6;
    static const char* const kExpFormat;  // "XP+ %d"

    // The result map's numbers (each 0 when missing).
    struct Values {
        int stageScore = 0;
        int timeBonus = 0;
        int hintsBonus = 0;
        int totalScore = 0;
        int oldScore = 0;
        int newScore = 0;
        int oldExp = 0;
        int newExp = 0;
        int oldEnergy = 0;
        int newEnergy = 0;
        int expGain() const { return newExp - oldExp; }
    };

    TbHiddenObjectResult() = delete;

    // ---- Rules ----
    static Values readValues(QfMap* result);
    // "XP+ %d" of the gain.
    static std::string expText(int gain);
    // The chapter home's menu after the round: the next-step menu while no loot box is held, the
    // loot-box menu once one is.
    static int leaveMenuState(TbGameSaveManager* save);
    // Whether the new score earns more of the scene's stars than the old one.
    static bool earnsNewStar(const std::string& scene, int oldScore, int newScore);

    // ---- The round end ----
    // Round state 4; without a result map reports it, else the tutorial's round-end step and the result
    // of the round's kind; then "sfx_endGame".
    static void roundEnded(QfNotification* notification, const std::function<void(QfMap*)>& normalResult,
                           const std::function<void(QfMap*)>& challengeResult);
    // The nodes made ready for the presentation (labels, visibility, opacity; the result buttons disabled
    // until it ends).
    static void prepare(engine::Node* root, const Values& values);
    // The seven lists of actions, built against the nodes below root.
    static std::vector<engine::RefPtr<QfVector>> buildSequences(engine::Node* root, const Values& values);

    // ---- The sequence queue ----
    // Empties the queue, queues one sequence per list (each followed by onSequenceEnd and a 0.2 s pause)
    // and plays the first on the runner.
    static void playActions(engine::Node* runner, Queue& queue, const std::vector<QfVector*>& lists,
                            const std::function<void()>& onSequenceEnd);
    // The first queued sequence runs on the runner with the skip button shown and enabled; an empty queue
    // hides the button.
    static void playNextSequence(engine::Node* runner, Queue& queue);
    // The running sequence plays five times faster; the skip button is disabled until the next one.
    static void skipCurrentSequence(engine::Node* runner, Queue& queue);
    static void handleCurrentSequenceEnd(engine::Node* runner, Queue& queue);

    // ---- Leaving and playing again ----
    // To the chapter home (program state 4) on the menu leaveMenuState gives; with the loot-box menu, its
    // notification dot is set unless a box was handled on this screen.
    static void leave(bool boxHandled);
    // Pays the scene's energy for a replay. False, changing nothing, without enough. Paid: the result
    // buttons are disabled and `start` runs when the top bar has shown the energy change, or at once
    // without a top bar (or with nothing for it to animate).
    static bool payReplay(engine::Node* root, const std::function<void()>& start);
    // Program state 7 again (a new screen and round of the scene) and the analytics event.
    static void startReplay();
};
