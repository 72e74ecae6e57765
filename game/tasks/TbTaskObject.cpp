/*
 * Turns one design-data record into a playable task. The factory looks the record up, sets the
 * identifier, then reads the fields and builds the games in record order; if a countdown is
 * already saved as started, the current index moves to the countdown game. The getters by index
 * share the range check in getGameObject, and the header's current-game getters pass them the
 * current index, so an index past the last game yields null or the unknown type.
 */
#include "game/tasks/TbTaskObject.h"

#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"

const char* const TbTaskObject::kDefaultThumbnail = "empty.png";
const char* const TbTaskObject::kSelectedMaskImageKey = "SelectedMaskImage";
const char* const TbTaskObject::kFinalLinenImageKey = "FinalLinenImage";

namespace {
const char* const kNameKey = "name";
const char* const kThumbnailKey = "thumbnail";
const char* const kRequireStarKey = "requireStar";
const char* const kMiniGamesKey = "miniGames";
const char* const kRewardKey = "reward";
const char* const kEnergyKey = "energy";
const char* const kMinKey = "min";
const char* const kMaxKey = "max";
}  // namespace

TbTaskObject* TbTaskObject::taskObjectWithTaskID(const std::string& taskID) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    QfMap* record = data ? data->getTaskData(taskID) : nullptr;
    if (!record) return nullptr;
    return createWithRecord(taskID, record);
}

TbTaskObject* TbTaskObject::createWithRecord(const std::string& taskID, QfMap* record) {
    return engine::initAutoreleased(new (std::nothrow) TbTaskObject(), [&](TbTaskObject* task) {
        // The identifier first: the countdown resume looks up the save by it.
        task->setTaskID(taskID);
        return task->initWithDict(record);
    });
}

// Both containers are created here, so their getters return a usable object even when no record is
// ever read.
TbTaskObject::TbTaskObject()
    : _thumbnail(kDefaultThumbnail),
      _miniGames(engine::RefPtr<QfVector>(QfVector::create())),
      _sharedGameData(engine::RefPtr<QfMap>(QfMap::create())) {}

TbTaskObject::~TbTaskObject() = default;

bool TbTaskObject::initWithDict(QfMap* record) {
    // Returning true counts a null record as success, so createWithRecord still hands out a task
    // with its identifier and default values.
    if (!record) return true;
    const std::string owner = "task " + _taskID;
    _name = tbdata::textField(record, kNameKey, _name, owner);
    _thumbnail = tbdata::textField(record, kThumbnailKey, _thumbnail, owner);
    _requireStar = tbdata::intField(record, kRequireStarKey, _requireStar, owner);

    if (QfVector* games = tbdata::vectorField(record, kMiniGamesKey, owner)) {
        // A running countdown is saved; a rebuilt object resumes at it.
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        // A saved start time of 0 means the countdown has not started; the index then stays as it
        // was.
        const bool countDownStarted = save && save->getTaskCountDownStartTime(_taskID) >= 1;
        _miniGames->clear();
        for (engine::Ref* element : *games) {
            // A null element ends the reading, so entries after it are not built, whereas an entry
            // of the wrong type is only skipped.
            if (!element) break;
            QfMap* gameRecord = tbdata::asMap(element);
            if (!gameRecord) {
                TbCommon::showErrorAlertPopup("[TbTaskObject] " + owner +
                                              ": a mini-game that is not a dictionary is left out");
                continue;
            }
            TbMiniGameObject* game = TbMiniGameObject::miniGameObjectWithDict(gameRecord);
            if (!game) continue;
            // The size before pushBack is the index this game is about to get. With a screen game,
            // a countdown and another screen game, a started countdown gives index 1. Left-out
            // entries do not count, so the index fits the built list and not the record.
            if (game->getGameType() == kMiniGameTypeCountDown && countDownStarted)
                _currentGameIndex = static_cast<int>(_miniGames->size());
            _miniGames->pushBack(game);
        }
        // Counts the games built, not the record's entries, because hasCurrentGame compares the
        // index with it.
        _gameCount = static_cast<int>(_miniGames->size());
    }

    const std::string rewardOwner = owner + " reward";
    // Either level may be absent: a missing reward passes null to the inner lookup, and both
    // limits then keep their defaults.
    QfMap* energy = tbdata::mapField(tbdata::mapField(record, kRewardKey, owner), kEnergyKey, rewardOwner);
    _minEnergyReward = tbdata::intField(energy, kMinKey, _minEnergyReward, rewardOwner);
    _maxEnergyReward = tbdata::intField(energy, kMaxKey, _maxEnergyReward, rewardOwner);
    return true;
}

TbMiniGameObject* TbTaskObject::getGameObject(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= _miniGames->size()) return nullptr;
    // The cast is unchecked and relies on initWithDict storing only TbMiniGameObject; anything
    // added through getMiniGames must keep to that.
    return static_cast<TbMiniGameObject*>(_miniGames->at(static_cast<size_t>(index)));
}

int TbTaskObject::getGameType(int index) const {
    TbMiniGameObject* game = getGameObject(index);
    return game ? game->getGameType() : kMiniGameTypeUnknown;
}

QfMap* TbTaskObject::getGameConfig(int index) const {
    TbMiniGameObject* game = getGameObject(index);
    return game ? game->getGameConfig() : nullptr;
}

QfVector* TbTaskObject::getGameStartActions(int index) const {
    TbMiniGameObject* game = getGameObject(index);
    return game ? game->getStartActions() : nullptr;
}

QfVector* TbTaskObject::getGameEndActions(int index) const {
    TbMiniGameObject* game = getGameObject(index);
    return game ? game->getEndActions() : nullptr;
}
