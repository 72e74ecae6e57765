#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameObject.h"

// One task of the design data's task table, the games it is made of and the progress of one play of it.
// Record keys (each optional): "name" (localisation key of the title), "thumbnail", "requireStar" (int),
// "miniGames" (array of mini-game records, played in order), "reward" {"energy": {"min", "max"}}.
// "prerequisite", "oneoff" and "nextStepTips" are read by the save and the design data, not here.
//
// A task object rebuilt while its countdown runs (a start time is saved) resumes at its countdown game.
//
// Rendering thread only.
class TbTaskObject : public engine::Ref {
  public:
    static const char* const kDefaultThumbnail;  // "empty.png"
    // Keys of the shared game data that one game leaves for a later one.
    static const char* const kSelectedMaskImageKey;  // "SelectedMaskImage"
    static const char* const kFinalLinenImageKey;    // "FinalLinenImage"

    // Autoreleased, or null when the design data has no record for the identifier.
    static TbTaskObject* taskObjectWithTaskID(const std::string& taskID);
    // Autoreleased, with the defaults and the given identifier (tests build records by hand).
    static TbTaskObject* createWithRecord(const std::string& taskID, QfMap* record);

    TbTaskObject();
    ~TbTaskObject() override;

    // Fills the fields from the record (absent keys keep the current values); a null record leaves
    // everything as it is. Mistyped fields are logged and read as absent.
    virtual bool initWithDict(QfMap* record);

    // The game at the index and its parts; null (-1 for the type) out of range.
    TbMiniGameObject* getGameObject(int index) const;
    int getGameType(int index) const;
    QfMap* getGameConfig(int index) const;
    QfVector* getGameStartActions(int index) const;
    QfVector* getGameEndActions(int index) const;
    // The same for the current game index.
    int getCurrentGameType() const { return getGameType(_currentGameIndex); }
    QfMap* getCurrentGameConfig() const { return getGameConfig(_currentGameIndex); }
    QfVector* getCurrentGameStartActions() const { return getGameStartActions(_currentGameIndex); }
    QfVector* getCurrentGameEndActions() const { return getGameEndActions(_currentGameIndex); }

    const std::string& getTaskID() const { return _taskID; }
    void setTaskID(const std::string& taskID) { _taskID = taskID; }
    const std::string& getName() const { return _name; }
    const std::string& getThumbnail() const { return _thumbnail; }
    int getRequireStar() const { return _requireStar; }
    int getCurrentGameIndex() const { return _currentGameIndex; }
    void setCurrentGameIndex(int index) { _currentGameIndex = index; }
    int getGameCount() const { return _gameCount; }
    // True while the current index names a game.
    bool hasCurrentGame() const { return _currentGameIndex >= 0 && _currentGameIndex < _gameCount; }
    int getMinEnergyReward() const { return _minEnergyReward; }
    int getMaxEnergyReward() const { return _maxEnergyReward; }
    float getUsedTime() const { return _usedTime; }
    void addUsedTime(float seconds) { _usedTime += seconds; }
    // Never null.
    QfMap* getSharedGameData() const { return _sharedGameData.get(); }
    // The built games, in order; never null.
    QfVector* getMiniGames() const { return _miniGames.get(); }

  private:
    std::string _taskID;
    std::string _name;
    std::string _thumbnail;
    int _requireStar = 0;
    engine::RefPtr<QfVector> _miniGames;
    int _currentGameIndex = 0;
    int _gameCount = 0;
    int _minEnergyReward = 0;
    int _maxEnergyReward = 0;
    float _usedTime = 0.0f;
    engine::RefPtr<QfMap> _sharedGameData;
};
