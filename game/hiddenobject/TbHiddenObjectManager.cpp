/*
 * Runs a hidden-object round, ordinary, tutorial or challenge, from setup to reward. The scene
 * record chosen in setSceneName feeds resetGame, which builds the objects, draws the word list and
 * fills the display slots from it. HiddenObjClicked then scores finds and refills the slots, while
 * update moves the clock, combo, hint refill and challenge time. Both endings pass finishRound, so
 * rewards are given once, and then post the result. Scene and tutorial flag must be set before
 * resetGame, and update does nothing until the state is set to running.
 */
#include "game/hiddenobject/TbHiddenObjectManager.h"

#include <algorithm>
#include <cstdlib>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/random.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbSkillManager.h"
#include "game/core/TbTutorialManager.h"
#include "game/tasks/TbTaskManager.h"
#include "platform/VantorWrapper.h"

const char* const TbHiddenObjectManager::kTbHOManager_ShowHintsNotification =
    "kTbHOManager_ShowHintsNotification";
const char* const TbHiddenObjectManager::kTbHOManager_updateHintsNode = "kTbHOManager_updateHintsNode";
const char* const TbHiddenObjectManager::kTbHOManager_ChallengeGoNextRound =
    "kTbHOManager_ChallengeGoNextRound";
const char* const TbHiddenObjectManager::kTbHOManager_GameEndNotification =
    "kTbHOManager_GameEndNotification";
const char* const TbHiddenObjectManager::kTbHOManager_ObjectDataKey = "kTbHOManager_ObjectDataKey";
const char* const TbHiddenObjectManager::kTbHOManager_ObjectIDKey = "kTbHOManager_ObjectIDKey";
// The objects of the tutorial round, in the order in which they fill the display. The scripted
// steps find the first three by their index, so the order matters.
const char* const TbHiddenObjectManager::kTutorialObjectIDs[6] = {"24", "36", "44", "41", "33", "37"};

namespace {

const char* const kPassedSound = "sfx_passed";
const char* const kComboGoneSound = "sfx_scoreComboGone";
const char* const kNormalResultEvent = "Hidden Object: Normal Mode Result";
const char* const kChallengeResultEvent = "Hidden Object: Challenge Mode Result";

void playSound(const char* name) {
    if (QfSoundEventManager* sounds = QfSoundEventManager::sharedManager()) sounds->playSoundEvent(name);
}

// Seconds added to each challenge countdown; 0 without a skill manager.
float skillTimeBonus() {
    TbSkillManager* skills = TbSkillManager::sharedManager();
    return skills ? skills->freeModeTimeBonus : 0;
}

// "kind:value[:value]" split at ":", empty pieces dropped.
std::vector<std::string> splitCondition(const std::string& text) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    // The loop also runs with begin at the end of the text, which the last step then passes.
    // "star:2" gives "star" and "2", "star::2" gives the same, and an empty text gives no pieces.
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) pieces.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return pieces;
}

}  // namespace

// The steps rise in time and the first one not yet passed decides, limits included: 20 seconds
// give 7000, 20.1 give 5500, and anything above 40 gives 0.
int TbHiddenObjectManager::timeBonusFor(float elapsedSeconds) {
    static const struct {
        float upTo;
        int bonus;
    } kSteps[] = {{10, 10000}, {20, 7000}, {25, 5500}, {30, 4000}, {35, 2500}, {40, 1000}};
    for (const auto& step : kSteps)
        if (elapsedSeconds <= step.upTo) return step.bonus;
    return 0;
}

// Each starting hint left unused is worth 8000. Refilled hints can push the number used past the
// starting number; the bonus then stays at 0 and does not turn negative.
int TbHiddenObjectManager::hintsBonusFor(int hintsUsed) {
    return hintsUsed < kStartHints ? (kStartHints - hintsUsed) * 8000 : 0;
}

// Seconds a combo level lasts before it drops by one; higher levels leave less time. Level 1 is
// the resting level and needs no time, so it falls under the default.
float TbHiddenObjectManager::comboWindowFor(int combo) {
    switch (combo) {
        case 2:
            return 11;
        case 3:
            return 8;
        case 4:
            return 7;
        default:
            return 0;
    }
}

// A find is worth 10000, plus 2000 for each combo level above 1, plus the skill's share of 10000.
// Combo 3 with a ratio of 0.25 gives 10000 + 4000 + 2500 = 16500. Any fraction is cut off.
int TbHiddenObjectManager::findScoreFor(int combo, float skillRatio) {
    const double score =
        10000.0 + 0.2 * (combo * 10000.0 - 10000.0) + 10000.0 * static_cast<double>(skillRatio);
    return static_cast<int>(score);
}

// Rounds count from 0, so the first gets 20 seconds and the sixth 4. A round outside the table
// gets 20.
float TbHiddenObjectManager::challengeRoundSeconds(int round) {
    static const float kSeconds[] = {20, 16, 12, 8, 6, 4};
    return round >= 0 && round < 6 ? kSeconds[round] : 20;
}

// With a maximum of 6, one or two rounds give "Lv1", three to five "Lv2" and six "Lv3". The
// maximum is tested before the middle level, so a shorter challenge can still reach the top. No
// completed round means no level, and so no chest.
std::string TbHiddenObjectManager::challengeBoxLevel(int roundsCompleted, int maxRounds) {
    if (roundsCompleted <= 0) return "";
    if (roundsCompleted >= maxRounds) return "Lv3";
    return roundsCompleted >= 3 ? "Lv2" : "Lv1";
}

// The containers are allocated without exceptions, so a failed allocation leaves a null member;
// this is why the methods test them before use.
TbHiddenObjectManager::TbHiddenObjectManager()
    : _allObjects(engine::RefPtr<QfTMap<std::string, TbHiddenGameObject*>>::adopt(
          new (std::nothrow) QfTMap<std::string, TbHiddenGameObject*>())),
      _wordList(engine::RefPtr<QfTVector<TbHiddenGameObject*>>::adopt(new (std::nothrow)
                                                                          QfTVector<TbHiddenGameObject*>())),
      _displayList(engine::RefPtr<QfTMap<std::string, TbHiddenGameObject*>>::adopt(
          new (std::nothrow) QfTMap<std::string, TbHiddenGameObject*>())),
      _foundObjects(engine::RefPtr<QfTVector<TbHiddenGameObject*>>::adopt(
          new (std::nothrow) QfTVector<TbHiddenGameObject*>())) {}

// The notification protocol base drops the tutorial subscription.
TbHiddenObjectManager::~TbHiddenObjectManager() = default;

bool TbHiddenObjectManager::init() {
    return true;
}

void TbHiddenObjectManager::setChapterID(const std::string& chapter) {
    _chapterID = chapter;
}

std::string TbHiddenObjectManager::getChapterID() {
    return _chapterID;
}

// The old record is dropped before the lookup, so an unknown scene does not keep the data of the
// one before. Set the chapter ID first, because the second attempt needs it.
void TbHiddenObjectManager::setSceneName(const std::string& scene) {
    _sceneName = scene;
    _sceneData = engine::RefPtr<QfMap>();
    // Only the game's player state knows scenes; under the framework's own there is no record.
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (!data) return;
    QfMap* record = data->getSceneData(scene);
    // Scenes become known as their chapter's file is read: the round's chapter is read on demand.
    if (!record && !_chapterID.empty() && data->getChapterDataWithChapterID(_chapterID))
        record = data->getSceneData(scene);
    _sceneData = engine::RefPtr<QfMap>(record);
}

std::string TbHiddenObjectManager::getSceneName() {
    return _sceneName;
}

// Call this before resetGame, since the word draw uses the fixed tutorial objects only when the
// flag is already set.
void TbHiddenObjectManager::setIsTutorial(bool isTutorial) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // Dropped first, so that setting true twice still leaves one registration.
    center->removeObserver(this, TbTutorialManager::kTutoStepCallbackNotification, nullptr);
    _isTutorial = isTutorial;
    if (isTutorial) {
        center->addObserver(
            this,
            [this](QfNotification* notification) { handleTutorialStepDidFinishedNotification(notification); },
            TbTutorialManager::kTutoStepCallbackNotification, nullptr);
    }
}

bool TbHiddenObjectManager::getIsTutorial() {
    return _isTutorial;
}

void TbHiddenObjectManager::setShouldShowHints(bool show) {
    _shouldShowHints = show;
}

bool TbHiddenObjectManager::getShouldShowHints() {
    return _shouldShowHints;
}

void TbHiddenObjectManager::handleTutorialStepDidFinishedNotification(QfNotification*) {}

// ---- The round ----

const std::string& TbHiddenObjectManager::slotKey(int slot) {
    static const std::string kKeys[kDisplaySlots + 1] = {"", "1", "2", "3", "4", "5", "6"};
    // A slot outside the range falls back to index 0, so the table is never read beyond its ends.
    return kKeys[slot >= 1 && slot <= kDisplaySlots ? slot : 0];
}

// A challenge shows fewer or other slots by its own constant; filling and index lookups both ask
// here, so they agree on the range.
int TbHiddenObjectManager::displaySlots() const {
    return _isChallenge ? kChallengeDisplaySlots : kDisplaySlots;
}

bool TbHiddenObjectManager::isDisplayed(TbHiddenGameObject* object) const {
    if (!object || !_displayList) return false;
    for (const auto& entry : *_displayList)
        if (entry.second == object) return true;
    return false;
}

TbHiddenGameObject* TbHiddenObjectManager::getObjectByID(const std::string& id) const {
    return _allObjects ? _allObjects->at(id) : nullptr;
}

// Slots count from 0 for callers but from 1 in the display map, so slot 0 reads the key "1".
// getDisplayWordListHiddenObjIndex converts the other way.
TbHiddenGameObject* TbHiddenObjectManager::getDisplayedObject(int slot) const {
    return _displayList ? _displayList->at(slotKey(slot + 1)) : nullptr;
}

// Starts a fresh round from the scene record. The mode flags are read from the record and
// overwrite anything set earlier through their setters, setIsChallenge included. If a container is
// missing, it returns before changing anything.
void TbHiddenObjectManager::resetGame() {
    if (!_allObjects || !_wordList || !_displayList || !_foundObjects) return;
    _allObjects->clear();
    _wordList->clear();
    _displayList->clear();
    _foundObjects->clear();

    QfMap* record = _sceneData.get();
    _isMirror = QfMapKit::getBool(record, "isMirror", false);
    _isChallenge = QfMapKit::getBool(record, "isChallenge", false);
    _isLightningMode = QfMapKit::getBool(record, "isLightningMode", false);
    _isTorchMode = QfMapKit::getBool(record, "isTorchMode", false);

    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    auto* objectList = dynamic_cast<QfMap*>(QfMapKit::getObject(record, "ObjectList"));
    if (!objectList) {
        // The round still starts afresh; with nothing to seek it ends at its first frame.
        TbCommon::showErrorAlertPopup(
            QfStringKit::stringWithFormat("objectListNotFound (%s)", _sceneName.c_str()));
    } else {
        for (const auto& entry : *objectList) {
            if (entry.first.empty()) break;
            TbHiddenGameObject* object =
                TbHiddenGameObject::objectWithUserInfo(dynamic_cast<QfMap*>(entry.second));
            if (!object) continue;
            object->setIsMirror(_isMirror);
            // Objects start disabled, and updateDisplayWordList enables them when they reach a
            // display slot.
            object->setEnabled(false);
            _allObjects->insert(object->getID(), object);
        }
        if (auto* keyList = dynamic_cast<QfMap*>(QfMapKit::getObject(record, "KeyObjectList"))) {
            for (const auto& entry : *keyList) {
                if (entry.first.empty()) break;
                TbHiddenGameObject* object =
                    TbHiddenGameObject::objectWithUserInfo(dynamic_cast<QfMap*>(entry.second));
                if (!object) continue;
                object->setEnabled(false);
                object->setIsMirror(_isMirror);
                const std::string id = object->getID();
                // Key objects that are not to be shown, or that the save already holds as
                // unlocked, are left out for good. This comes before the duplicate test, so an
                // object that is not used raises no alert about its ID.
                if (!object->getShouldShowKeyObj() ||
                    (save && save->getSceneKeyObjectUnlocked(_sceneName, id)))
                    continue;
                // The object added first keeps the ID; the later one is reported and dropped.
                if (_allObjects->contains(id)) {
                    TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
                        "Duplicat Object ID (%s): %s", _sceneName.c_str(), id.c_str()));
                    continue;
                }
                _allObjects->insert(id, object);
            }
        }
    }

    _elapsedTime = 0;
    // Level 1 means no combo: findScoreFor adds nothing for it and update does not let it run
    // down.
    _combo = 1;
    _comboTimeLeft = 0;
    _stageScore = 0;
    _pauseCount = 0;
    _idleTime = 0;
    _hints = kStartHints;
    _hintRefillTime = 0;
    _hintsUsed = 0;
    _enableGameObjectTouch = true;
    _goToNextRoundAnimating = false;
    _curChallengeRound = 0;
    _maxChallengeRound = kChallengeRounds;
    // Sets the first round's limit here, as challengeGoToNextRound only sets those of later
    // rounds.
    _maxChallengeCountDownTime = getCountDownTimeWithChallengeRound(0);
    _curChallengeCountDownTime = 0;
    _challengeRewardLootBoxSlot = -1;
    _challengeRewardLootBoxID.clear();
    _gameState = kTbHOGameStatePrepared;

    TbSkillManager* skills = TbSkillManager::sharedManager();
    // A challenge needs enough objects to fill all its slots in each round: 3 slots over 6 rounds
    // would take 18. An ordinary round takes the scene's number plus the skill bonus.
    _targetObjectNumber = _isChallenge ? kChallengeDisplaySlots * _maxChallengeRound
                                       : QfMapKit::getInt(record, "targetObjectNumber", 0) +
                                             (skills ? skills->maxHiddenObjectItemCountBonus : 0);
    // The draw needs the objects, the mode and the target set above, and the display is filled
    // from the list it leaves.
    generateWordList();
    updateDisplayWordList(false);
    // Counted from what was drawn: the target may have been lowered, and the draw may have found nothing.
    _remainingObjects = static_cast<int>(_displayList->size() + _wordList->size());
    // Stays unchanged during the round, so a round that had nothing to find can be told from one
    // where everything was found.
    _roundObjectCount = _remainingObjects;
}

bool TbHiddenObjectManager::getIsMirror() {
    return _isMirror;
}

std::string TbHiddenObjectManager::getSceneBgName() {
    return QfMapKit::getString(_sceneData.get(), "bgFileName", TbHiddenGameObject::kEmptyFileName);
}

int TbHiddenObjectManager::getTargetTime() {
    return QfMapKit::getInt(_sceneData.get(), "targetTime", 0);
}

int TbHiddenObjectManager::getTimeBonus() {
    return timeBonusFor(_elapsedTime);
}

int TbHiddenObjectManager::getHintsBonus() {
    return hintsBonusFor(_hintsUsed);
}

float TbHiddenObjectManager::getMaxComboTime() {
    return comboWindowFor(_combo);
}

// Puts the eligible key objects in first and then draws ordinary objects at random up to the
// target. With a target of 10 and 2 key objects, 8 others are drawn.
void TbHiddenObjectManager::generateWordList() {
    if (!_allObjects || !_wordList) return;
    _wordList->clear();
    const int available = static_cast<int>(_allObjects->size());
    if (_targetObjectNumber > available) {
        // A scene smaller than its target is played with what it has (lowered below, by eligibility).
        TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
            "[TbHiddenObjectManager] targetObjectNumber(%d) > objects in objectList(%d) sceneName:%s",
            _targetObjectNumber, available, _sceneName.c_str()));
        _targetObjectNumber = available;
    }
    if (_targetObjectNumber < 0) _targetObjectNumber = 0;

    if (_isTutorial) {
        // An ID missing from the scene is skipped, and the target becomes the number actually
        // found. Nothing is drawn at random in the tutorial.
        for (const char* id : kTutorialObjectIDs)
            if (TbHiddenGameObject* object = _allObjects->at(id)) _wordList->pushBack(object);
        _targetObjectNumber = static_cast<int>(_wordList->size());
        return;
    }

    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    std::vector<TbHiddenGameObject*> candidates;
    candidates.reserve(_allObjects->size());
    for (const auto& entry : *_allObjects) {
        TbHiddenGameObject* object = entry.second;
        // Key objects go straight into the list, so an eligible one appears in the round whatever
        // the draw does. Ordinary objects become candidates only if they have no related knowledge
        // ID and their conditions hold.
        if (object->getIsKeyObj()) {
            if (object->getShouldShowKeyObj() && isPrerequisiteFulfilled(object->getPrerequisiteArray()) &&
                !(save && save->getSceneKeyObjectUnlocked(_sceneName, object->getID())))
                _wordList->pushBack(object);
        } else if (object->getRelatedKnowledgeID().empty() &&
                   isPrerequisiteFulfilled(object->getPrerequisiteArray())) {
            candidates.push_back(object);
        }
    }
    // A target of 12 with 2 key objects and 7 candidates is reported and lowered to 9, so the
    // round can still be completed.
    const int eligible = static_cast<int>(_wordList->size() + candidates.size());
    if (eligible < _targetObjectNumber) {
        TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
            "[TbHiddenObjectManager] Not Enough Oject Fulfill Prerequisite (MaxCount %d -> %d)",
            _targetObjectNumber, eligible));
        _targetObjectNumber = eligible;
    }
    // Drawn without replacement, so the loop takes one draw per place whatever the luck.
    std::mt19937& random = engine::sharedRandomEngine();
    while (static_cast<int>(_wordList->size()) < _targetObjectNumber && !candidates.empty()) {
        const size_t pick = engine::uniformBelow(random, static_cast<uint32_t>(candidates.size()));
        _wordList->pushBack(candidates[pick]);
        // The last candidate takes the place of the one picked and the list gets shorter, so no
        // object is drawn twice and nothing else has to move.
        candidates[pick] = candidates.back();
        candidates.pop_back();
    }
}

// Moves words from the front of the list into free slots, lowest slot first. Taken slots are left
// alone, so after a find in slot 3 the next word appears in slot 3 and the others stay where the
// player saw them.
void TbHiddenObjectManager::updateDisplayWordList(bool playSoundNow) {
    if (playSoundNow) playSound(kPassedSound);
    if (!_wordList || !_displayList) return;
    for (int slot = 1; slot <= displaySlots(); ++slot) {
        if (_wordList->empty()) break;
        const std::string& key = slotKey(slot);
        if (_displayList->contains(key)) continue;
        TbHiddenGameObject* object = _wordList->front();
        _displayList->insert(key, object);
        object->setEnabled(true);
        _wordList->erase(size_t(0));
    }
}

// All conditions must hold, and the first that fails decides. Malformed entries are reported and
// unknown kinds passed over; neither blocks the object. Without a save, the conditions that ask
// the save fail.
bool TbHiddenObjectManager::isPrerequisiteFulfilled(QfVector* prerequisites) {
    if (!prerequisites) return true;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    for (engine::Ref* item : *prerequisites) {
        auto* value = dynamic_cast<QfValue*>(item);
        if (!value || value->value().getType() != engine::Value::Type::STRING) {
            TbCommon::showErrorAlertPopup("Wrong prerequisite format (not a text)");
            continue;
        }
        const std::string text = value->value().asString();
        const std::vector<std::string> pieces = splitCondition(text);
        if (pieces.size() < 2) {
            // Without a value the condition says nothing: ignored, like any unknown kind.
            TbCommon::showErrorAlertPopup(
                QfStringKit::stringWithFormat("Wrong prerequisite format %s", text.c_str()));
            continue;
        }
        const std::string& kind = pieces[0];
        bool holds = true;
        if (kind == "star") {
            const int star = std::atoi(pieces[1].c_str());
            // Stars count from 1 in the text but from 0 in the save: "star:2" asks for index 1,
            // and a progress of 1 or more fulfils it.
            holds = save && save->getSceneStarProcess(_sceneName, star - 1) >= 1.0f;
        } else if (kind == "ObjectFound") {
            // This kind needs two values, the scene and the object ID, as in
            // "ObjectFound:scene:id".
            if (pieces.size() != 3) {
                TbCommon::showErrorAlertPopup(
                    QfStringKit::stringWithFormat("Wrong prerequisite format %s", text.c_str()));
                continue;
            }
            holds = save && save->getSceneKeyObjectUnlocked(pieces[1], pieces[2]);
        } else if (kind == "TaskCompleted") {
            holds = save && save->getTaskState(pieces[1]) == 2;
        } else if (kind == "ChapterCompleted") {
            holds = data && data->getChapterFinished(pieces[1]);
        }
        if (!holds) return false;
    }
    return true;
}

// Returns true only for a find that counted. It scores, raises the combo, and then either refills
// the slot or, in a challenge, checks whether the round is complete.
bool TbHiddenObjectManager::HiddenObjClicked(TbHiddenGameObject* object) {
    if (!_displayList || !object) return false;
    // Only a shown object counts, and only while the round is on: a repeated find, or one of an object
    // still waiting or of another round, scores nothing.
    if (_gameState == kTbHOGameStateFinished || _gameState == kTbHOGameStateResultShown) return false;
    std::string slot;
    for (const auto& entry : *_displayList)
        if (entry.second == object) {
            slot = entry.first;
            break;
        }
    if (slot.empty()) return false;

    // Keeps the object alive while it moves from the display to the found list and is used below.
    engine::RefPtr<TbHiddenGameObject> found(object);
    _displayList->erase(slot);
    _foundObjects->pushBack(object);
    TbSkillManager* skills = TbSkillManager::sharedManager();
    // Scored with the combo as it stood before this find. The first find, at level 1, gets the
    // plain 10000 plus the skill's share; a second one within the combo time gets 2000 more.
    _stageScore += findScoreFor(_combo, skills ? skills->hiddenObjectGameScoreBonus : 0);
    _combo = std::min(_combo + 1, kMaxCombo);
    // Must follow the raise, because the time depends on the new level: going from 1 to 2 starts
    // 11 seconds.
    _comboTimeLeft = getMaxComboTime();
    _idleTime = 0;
    object->setEnabled(false);
    // An ordinary round refills the slot at once. A challenge leaves it empty, and only when the
    // last shown object is found does the next round bring a new set.
    if (!_isChallenge) {
        updateDisplayWordList(false);
        _remainingObjects = static_cast<int>(_displayList->size() + _wordList->size());
    } else {
        _remainingObjects = static_cast<int>(_displayList->size() + _wordList->size());
        // Last: the next round may end the challenge and announce it.
        if (_displayList->empty()) challengeGoToNextRound();
    }
    return true;
}

// Gives the slot counted from 0, or -1 when the object is not on display.
int TbHiddenObjectManager::getDisplayWordListHiddenObjIndex(TbHiddenGameObject* object) {
    if (!_displayList || !object) return -1;
    for (int slot = 1; slot <= displaySlots(); ++slot)
        if (_displayList->at(slotKey(slot)) == object) return slot - 1;
    return -1;
}

// This class sets the prepared and finished states itself; the running state, without which update
// does nothing, comes in through here.
void TbHiddenObjectManager::setGameState(TbHiddenObjectGameState state) {
    _gameState = state;
}

void TbHiddenObjectManager::showHints(TbHiddenGameObject::HintType type) {
    if (!_displayList) return;
    // Slot order: a fixed choice over the shown objects.
    TbHiddenGameObject* object = nullptr;
    for (int slot = 1; slot <= kDisplaySlots && !object; ++slot) object = _displayList->at(slotKey(slot));
    // A tutorial finger counts too: the object cannot take another hint, so none is announced.
    if (!object || object->isShowingHints() || object->getCurrentHintType() != TbHiddenGameObject::kHintNone)
        return;
    object->showHintsAnim(type);
    // Observers may let go of the manager or the object while the notification is being delivered,
    // so both are held.
    engine::RefPtr<TbHiddenObjectManager> guard(this);
    engine::RefPtr<TbHiddenGameObject> hinted(object);
    QfMap* info = QfMap::create();
    if (info) info->insert(kTbHOManager_ObjectDataKey, object);
    QfNotificationCenter::sharedManager()->postNotification(kTbHOManager_ShowHintsNotification, nullptr,
                                                            info);
}

// Time passes only while the round is running and not paused. A challenge also stands still during
// the change between rounds, so the animation costs the player no time.
void TbHiddenObjectManager::update(float dt) {
    if (_gameState != kTbHOGameStateRunning || _pauseCount > 0) return;
    if (_isChallenge && _goToNextRoundAnimating) return;
    engine::RefPtr<TbHiddenObjectManager> guard(this);

    if (_shouldShowHints) _idleTime += dt;
    // Refilling starts only when no hint is left, and it gives a single one. The time is set back
    // so that the next wait begins at zero.
    if (_hints == 0) {
        _hintRefillTime += dt;
        if (_hintRefillTime >= kHintRefillSeconds) {
            _hints = 1;
            _hintRefillTime = 0;
            QfNotificationCenter::sharedManager()->postNotification(kTbHOManager_updateHintsNode, nullptr,
                                                                    nullptr);
        }
    }
    _elapsedTime += dt;
    if (_combo >= 2) {
        _comboTimeLeft -= dt;
        // A combo that runs out drops by one level and gets that level's full time: 4 falls to 3
        // with 8 seconds, then to 2 with 11, then to 1, where it rests.
        if (_comboTimeLeft <= 0) {
            playSound(kComboGoneSound);
            _combo = std::max(_combo - 1, 1);
            _comboTimeLeft = getMaxComboTime();
        }
    }
    if (_isChallenge) {
        // With nothing to find, the challenge ends on its first frame and does not wait for the
        // time limit.
        if (_roundObjectCount == 0 || _displayList->empty())
            challengeGameEnd();
        else
            updateChallengeTime(dt);
        return;
    }
    // Past the limit this is called on each frame until a find sets the idle time back to 0.
    // showHints ignores the repeats while the object still shows its hint.
    if (_idleTime > kAutoHintIdleSeconds) showHints(TbHiddenGameObject::kHintAuto);
    // The state is tested again, because observers of a hint notification may have ended the round
    // in the meantime.
    if (_gameState == kTbHOGameStateRunning && _remainingObjects <= 0) normalGameEnd();
}

// Pauses are counted, so two pauses need two resumes before time moves again. Each call must be
// matched by one gameResume.
void TbHiddenObjectManager::gamePause() {
    ++_pauseCount;
}

void TbHiddenObjectManager::gameResume() {
    --_pauseCount;
}

bool TbHiddenObjectManager::getIsGamePaused() {
    return _pauseCount > 0;
}

bool TbHiddenObjectManager::getEnableGameObjectTouch() {
    return _enableGameObjectTouch;
}

void TbHiddenObjectManager::setEnableGameObjectTouch(bool enable) {
    _enableGameObjectTouch = enable;
}

void TbHiddenObjectManager::gameStart() {}

// Both endings start here. The first caller moves the state to finished and gets true; a later one
// gets false and must stop, so no reward is given twice.
bool TbHiddenObjectManager::finishRound() {
    if (_gameState == kTbHOGameStateFinished || _gameState == kTbHOGameStateResultShown) return false;
    _gameState = kTbHOGameStateFinished;
    return true;
}

// Reads the old values, stores the finds and the score, and posts the result last, so that
// observers find the save already updated.
void TbHiddenObjectManager::normalGameEnd() {
    if (!finishRound()) return;
    engine::RefPtr<TbHiddenObjectManager> guard(this);
    if (_isTutorial) {
        if (TbTutorialStep* step = TbTutorialManager::sharedManager()->getCurTutorialStep()) {
            // Finishing the step may make the tutorial drop it, so it is held during the call.
            engine::RefPtr<TbTutorialStep> keep(step);
            step->localStepFinished();
        }
    }
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    GameStateManager* player = GameStateManager::sharedManager();
    if (!save) return;

    // Read before anything is added, because the result needs both the old and the new value.
    const int oldScore = save->getSceneTotalScore(_sceneName);
    const bool empty = _roundObjectCount == 0;
    // Nothing sought, nothing earned: an empty round ends without bonuses.
    const int stageScore = empty ? 0 : _stageScore;
    const int timeBonus = empty ? 0 : getTimeBonus();
    const int hintsBonus = empty ? 0 : getHintsBonus();
    const int oldExp = save->getPlayerExp();
    const int level = save->getPlayerLevel();
    // Without a player state the current level counts as the highest, and the reported experience
    // does not rise.
    const int maxLevel = player ? player->getMaxLevel() : level;
    const int oldEnergy = save->getEnergy();
    const int gain = empty ? 0 : kRoundExp;
    const int newExp = level >= maxLevel ? oldExp : oldExp + gain;
    const int maxEnergy = save->getMaxEnergy();
    // Reports a full energy bar when the new experience reaches a higher level. Energy at or above
    // the maximum is kept: with a maximum of 5, 3 becomes 5 and 7 stays 7.
    const int newEnergy =
        data && data->getLevelByExp(newExp) > data->getLevelByExp(oldExp) && oldEnergy < maxEnergy
            ? maxEnergy
            : oldEnergy;

    // Stored before the task list is updated further down, so tasks that depend on finds can see
    // them.
    for (TbHiddenGameObject* object : *_foundObjects) {
        save->setIsSceneCollectionItemUnlocked(_sceneName, object->getID(), true);
        if (object->getIsKeyObj()) save->setSceneKeyObjectUnlocked(_sceneName, object->getID());
    }

    QfMap* result = QfMap::create();
    auto put = [result](const char* key, int value) {
        if (result) result->insert(key, QfValue::create(value));
    };
    // The tutorial adds and reports fixed scores, starting from 0 whatever the player did, and
    // sends no analytics event.
    if (_isTutorial && !empty) {
        const int newScore = save->addSceneTotalScore(_sceneName, kTutorialScore);
        (void)newScore;
        put("oldScore", 0);
        put("newScore", kTutorialScore);
        put("stageScore", kTutorialStageScore);
        put("timeBonus", 0);
        put("hintsBonus", kTutorialHintsBonus);
        put("totalScore", kTutorialScore);
    } else {
        const int totalScore = timeBonus + stageScore + hintsBonus;
        // An empty round adds nothing and reports the old total as the new one.
        const int newScore = empty ? oldScore : save->addSceneTotalScore(_sceneName, totalScore);
        put("oldScore", oldScore);
        put("newScore", newScore);
        put("stageScore", stageScore);
        put("timeBonus", timeBonus);
        put("hintsBonus", hintsBonus);
        put("totalScore", totalScore);
        if (!empty) reportNormalResult(stageScore, timeBonus, hintsBonus, totalScore);
    }
    put("oldExp", oldExp);
    put("newExp", newExp);
    put("oldEnergy", oldEnergy);
    put("newEnergy", newEnergy);
    if (gain > 0) save->addPlayerExp(gain);
    if (TbTaskManager* tasks = TbTaskManager::sharedManager())
        tasks->updateChapterActivatedTaskList(_chapterID);
    QfNotificationCenter::sharedManager()->postNotification(kTbHOManager_GameEndNotification, nullptr,
                                                            result);
}

void TbHiddenObjectManager::reportNormalResult(int stageScore, int timeBonus, int hintsBonus,
                                               int totalScore) {
    QfMap* params = QfMap::create();
    if (!params) return;
    params->insert("scene", QfValue::create(_sceneName));
    params->insert("stage score", QfValue::create(stageScore));
    params->insert("time bonus", QfValue::create(timeBonus));
    params->insert("hints bonus", QfValue::create(hintsBonus));
    params->insert("total score", QfValue::create(totalScore));
    params->insert("game time", QfValue::create(_elapsedTime));
    params->insert("hints used", QfValue::create(_hintsUsed));
    VantorWrapper::reportAppEvent(kNormalResultEvent, params);
}

// ---- Challenge ----

bool TbHiddenObjectManager::getIsChallenge() {
    return _isChallenge;
}
void TbHiddenObjectManager::setIsChallenge(bool challenge) {
    _isChallenge = challenge;
}
// The number of rounds completed, which is also the number, counted from 0, of the round being
// played.
int TbHiddenObjectManager::getCurChallengeRound() {
    return _curChallengeRound;
}
void TbHiddenObjectManager::setCurChallengeRound(int round) {
    _curChallengeRound = round;
}
int TbHiddenObjectManager::getMaxChallengeRound() {
    return _maxChallengeRound;
}
void TbHiddenObjectManager::setMaxChallengeRound(int rounds) {
    _maxChallengeRound = rounds;
}
float TbHiddenObjectManager::getCurChallengeCountDownTime() {
    return _curChallengeCountDownTime;
}
void TbHiddenObjectManager::setCurChallengeCountDownTime(float seconds) {
    _curChallengeCountDownTime = seconds;
}
float TbHiddenObjectManager::getMaxChallengeCountDownTime() {
    return _maxChallengeCountDownTime;
}
void TbHiddenObjectManager::setMaxChallengeCountDownTime(float seconds) {
    _maxChallengeCountDownTime = seconds;
}
int TbHiddenObjectManager::getChallengeRewardLootBoxSlot() {
    return _challengeRewardLootBoxSlot;
}
void TbHiddenObjectManager::setChallengeRewardLootBoxSlot(int slot) {
    _challengeRewardLootBoxSlot = slot;
}
std::string TbHiddenObjectManager::getChallengeRewardLootBoxID() {
    return _challengeRewardLootBoxID;
}
void TbHiddenObjectManager::setChallengeRewardLootBoxID(const std::string& box) {
    _challengeRewardLootBoxID = box;
}
bool TbHiddenObjectManager::getGoToNextRoundAnimating() {
    return _goToNextRoundAnimating;
}
// Set this back to false when the change between rounds is over; until then update skips the
// challenge's clock.
void TbHiddenObjectManager::setGoToNextRoundAnimating(bool animating) {
    _goToNextRoundAnimating = animating;
}

// The time counts upwards to the limit, and only going past it ends the challenge: with a limit of
// 20, exactly 20 still plays on.
void TbHiddenObjectManager::updateChallengeTime(float dt) {
    _curChallengeCountDownTime += dt;
    if (_curChallengeCountDownTime > _maxChallengeCountDownTime) challengeGameEnd();
}

// The round is raised first, so it already includes the one just completed. With a maximum of 6,
// clearing the sixth makes it 6 and ends the challenge without filling the display again.
void TbHiddenObjectManager::challengeGoToNextRound() {
    _curChallengeRound += 1;
    if (_curChallengeRound >= _maxChallengeRound) {
        challengeGameEnd();
        return;
    }
    // Stops the clock before the new round is announced. It is set before the display is filled
    // and cleared again if there was nothing left to show.
    _goToNextRoundAnimating = true;
    _maxChallengeCountDownTime = getCountDownTimeWithChallengeRound(_curChallengeRound);
    _curChallengeCountDownTime = 0;
    updateDisplayWordList(true);
    // A scene too small for every round ends when it runs out, with the rounds completed.
    if (_displayList->empty()) {
        _goToNextRoundAnimating = false;
        challengeGameEnd();
        return;
    }
    engine::RefPtr<TbHiddenObjectManager> guard(this);
    QfNotificationCenter::sharedManager()->postNotification(kTbHOManager_ChallengeGoNextRound, nullptr,
                                                            nullptr);
}

// Reached when time runs out, when the last round is cleared and when there are no objects left.
// The reward depends on the rounds completed: 3 of 6 give the "Lv2" chest, and none gives no
// chest.
void TbHiddenObjectManager::challengeGameEnd() {
    if (!finishRound()) return;
    engine::RefPtr<TbHiddenObjectManager> guard(this);
    const int rounds = std::min(_curChallengeRound, _maxChallengeRound);
    const std::string level = challengeBoxLevel(rounds, _maxChallengeRound);
    QfMap* params = QfMap::create();
    if (params) {
        params->insert("scene", QfValue::create(_sceneName));
        params->insert("rounds", QfValue::create(rounds));
    }
    VantorWrapper::reportAppEvent(kChallengeResultEvent, params);

    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    // Chest and slot must be stored before the notification goes out. Its map is empty, and the
    // result screen reads both from this manager.
    _challengeRewardLootBoxID =
        data && !level.empty() ? data->getChallengeSceneLootBoxID(_sceneName, level) : "";
    // Stays -1 when there is no chest or no free slot; the chest ID is kept even without a slot,
    // so that the chest can still be opened at once.
    _challengeRewardLootBoxSlot = -1;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // A slot is named only when a box went into it.
    if (save && !_challengeRewardLootBoxID.empty()) {
        const int slot = save->getLootBoxEmptySlot();
        if (slot != -1) {
            save->setLootBoxIDForSlot(slot, _challengeRewardLootBoxID);
            _challengeRewardLootBoxSlot = slot;
        }
    }
    QfNotificationCenter::sharedManager()->postNotification(kTbHOManager_GameEndNotification, nullptr,
                                                            QfMap::create());
}

// Round 2 with a bonus of 3 seconds gives 12 + 3 = 15.
float TbHiddenObjectManager::getCountDownTimeWithChallengeRound(int round) {
    return challengeRoundSeconds(round) + skillTimeBonus();
}

bool TbHiddenObjectManager::getIsLightningMode() {
    return _isLightningMode;
}
void TbHiddenObjectManager::setIsLightningMode(bool on) {
    _isLightningMode = on;
}
bool TbHiddenObjectManager::getIsTorchMode() {
    return _isTorchMode;
}
void TbHiddenObjectManager::setIsTorchMode(bool on) {
    _isTorchMode = on;
}

// ---- The screen's share ----

void TbHiddenObjectManager::wrongTap() {
    // A wrong tap costs a second, which can lower the time bonus: 19.5 seconds become 20.5, and
    // 7000 becomes 5500. The challenge's own clock is not touched.
    _elapsedTime += 1;
    // Stops at 0; the drop to the next lower level follows in update.
    _comboTimeLeft = std::max(0.0f, _comboTimeLeft - 1);
}

// Returns false and changes nothing when no hint is left. Each hint used counts against the hints
// bonus, and reaching 0 is what lets update begin the refill.
bool TbHiddenObjectManager::useHint() {
    if (_hints <= 0) return false;
    --_hints;
    ++_hintsUsed;
    showHints(TbHiddenGameObject::kHintButton);
    return true;
}
