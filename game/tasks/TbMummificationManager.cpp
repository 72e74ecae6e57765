/*
 * Keeps the books of one run of the mummification mode on top of the task manager. Starting the
 * mode clears the sums and faults, the mini-games then add score, maximum score and faults, and
 * the ending scene is picked from those totals. A finished game moves its task on, starts the next
 * queued task or switches the mode off. The rules for percentage and ending take their input as
 * arguments, so they work without a manager.
 */
#include "game/tasks/TbMummificationManager.h"

#include <climits>
#include <cmath>

#include "game/tasks/TbMiniGameAction.h"

const char* const TbMummificationManager::kEndingFat = "ani_mummification_ending_fat.ccb";
const char* const TbMummificationManager::kEndingBad = "ani_mummification_ending_bad.ccb";
const char* const TbMummificationManager::kEndingGood = "ani_mummification_ending_good.ccb";

TbMummificationManager* TbMummificationManager::createInstance() {
    return qfCreateInstance<TbMummificationManager>();
}

int TbMummificationManager::scorePercentage(int score, int maxScore) {
    // Nothing to measure against: no percentage, which the ending reads as a failed embalming.
    if (maxScore <= 0) return 0;
    // The division is done in double because score * 100 in int would overflow above about 21
    // million. The clamps come before the cast, since casting a double outside the int range is
    // undefined.
    const double percentage = static_cast<double>(score) / static_cast<double>(maxScore) * 100.0;
    if (percentage >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (percentage <= static_cast<double>(INT_MIN)) return INT_MIN;
    // The cast drops the fraction: 139 of 200 is 69.5 and becomes 69, still under the 70 a good
    // ending needs.
    return static_cast<int>(percentage);
}

const char* TbMummificationManager::endingCCB(int score, int maxScore, const TbMummificationFaults& faults) {
    // Tested first, so over-wrapping decides the ending even when other faults are set or the
    // score is full.
    if (faults.overWrapped) return kEndingFat;
    if (faults.removedHeart || faults.mismatchedJar || faults.wrongDehydration || faults.wrongAmuletsOrder ||
        scorePercentage(score, maxScore) < kGoodPercentage)
        return kEndingBad;
    return kEndingGood;
}

bool TbMummificationManager::isModeOn() {
    return hasInstance() && sharedManager()->getIsMummificationMode();
}

TbMummificationManager::TbMummificationManager() = default;

TbMummificationManager::~TbMummificationManager() = default;

bool TbMummificationManager::init() {
    if (!TbTaskManager::init()) return false;
    // One test for both: screens and dialogues of the mode must agree on whether it runs.
    TbTaskManager::setMummificationModeQuery(&TbMummificationManager::isModeOn);
    TbMiniGameAction::setMummificationModeQuery(&TbMummificationManager::isModeOn);
    return true;
}

void TbMummificationManager::startMummification(float usedTime) {
    _mummificationMode = true;
    // NaN would already fail the comparison; isfinite keeps infinity out, which no later addition
    // could bring down again.
    _usedTime = std::isfinite(usedTime) && usedTime > 0.0f ? usedTime : 0.0f;
    _score = 0;
    _maxScore = 0;
    _faults = TbMummificationFaults();
}

void TbMummificationManager::updateMummification(float delta) {
    // Unusable steps are dropped, so an update cannot turn the clock back, and a single NaN cannot
    // stick in the sum.
    if (std::isfinite(delta) && delta > 0.0f) _usedTime += delta;
}

float TbMummificationManager::getMummificationUsedTime() {
    return _usedTime;
}

bool TbMummificationManager::getIsMummificationMode() {
    return _mummificationMode;
}

void TbMummificationManager::addMummificationScore(int score) {
    _score += score;
}

int TbMummificationManager::getMummificationScore() {
    return _score;
}

void TbMummificationManager::addMummificationMaxScore(int score) {
    _maxScore += score;
}

int TbMummificationManager::getMummificationMaxScore() {
    return _maxScore;
}

void TbMummificationManager::setMummificationOverWrapped(bool fault) {
    _faults.overWrapped = fault;
}

bool TbMummificationManager::getMummificationOverWrapped() {
    return _faults.overWrapped;
}

void TbMummificationManager::setMummificationRemovedHeart(bool fault) {
    _faults.removedHeart = fault;
}

bool TbMummificationManager::getMummificationRemovedHeart() {
    return _faults.removedHeart;
}

void TbMummificationManager::setMummificationMismatchedJar(bool fault) {
    _faults.mismatchedJar = fault;
}

bool TbMummificationManager::getMummificationMismatchedJar() {
    return _faults.mismatchedJar;
}

void TbMummificationManager::setMummificationWrongDehydration(bool fault) {
    _faults.wrongDehydration = fault;
}

bool TbMummificationManager::getMummificationWrongDehydration() {
    return _faults.wrongDehydration;
}

void TbMummificationManager::setMummificationWrongAmuletsOrder(bool fault) {
    _faults.wrongAmuletsOrder = fault;
}

bool TbMummificationManager::getMummificationWrongAmuletsOrder() {
    return _faults.wrongAmuletsOrder;
}

std::string TbMummificationManager::getMummificationEndCCB() {
    return endingCCB(_score, _maxScore, _faults);
}

void TbMummificationManager::gameCompleted(const std::string& taskID, int gameIndex, float usedTime) {
    // The screen calling may be the last holder of itself and of this manager's work.
    const engine::RefPtr<TbMummificationManager> keep(this);
    const engine::RefPtr<TbMiniGameScreen> keepMenu(_currentGameMenu);
    const engine::RefPtr<TbTaskObject> task(getTaskObject(taskID));
    if (!task) return;
    // Only a report for the game the task stands at counts. A repeated or late one adds no time
    // and no step and just hides the menu. With 3 games, index 2 moves the task to 3, which
    // finishes it.
    if (gameIndex == task->getCurrentGameIndex()) {
        task->setCurrentGameIndex(gameIndex + 1);
        task->addUsedTime(usedTime);
        if (task->getCurrentGameIndex() >= task->getGameCount()) {
            _currentTaskID.clear();
            _taskObjects->erase(taskID);
            if (!_taskQueue->empty()) {
                // The finished task is already erased here, so the next one starts without it. The
                // return skips both the flag and the hide below: the mode stays on while queued
                // tasks follow, and the hide would come after the next task has begun.
                startNextTask();
                return;
            }
            _mummificationMode = false;
        }
    }
    hideCurrentGameMenu();
}

void TbMummificationManager::gameQuited(const std::string& taskID) {
    const engine::RefPtr<TbMummificationManager> keep(this);
    // The base quit runs before the flag falls, so a question to isModeOn during the quit still
    // gets the running mode's answer. The reference above keeps this object alive for the write
    // that follows.
    TbTaskManager::gameQuited(taskID);
    _mummificationMode = false;
}
