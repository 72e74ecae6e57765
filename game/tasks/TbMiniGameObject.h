#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// The game-type table: the number selects the screen that the task manager builds for a game.
enum TbMiniGameType : int {
    kMiniGameTypeUnknown = -1,
    kMiniGameTypeRotatePuzzle = 0,
    kMiniGameTypeDragObjectToFindHidden = 1,
    kMiniGameTypeDragObjectToTarget = 2,
    kMiniGameTypeWashBody = 3,
    kMiniGameTypePlaceAmulets = 4,
    kMiniGameTypeRemoveOrgans = 5,
    kMiniGameTypePlaceNatron = 6,
    kMiniGameTypeRemoveNatron = 7,
    kMiniGameTypeSarcophagus = 8,
    kMiniGameTypePlaceMask = 9,
    kMiniGameTypeMixRinseTool = 10,
    kMiniGameTypeDragThroughPoint = 11,
    kMiniGameTypeRinse = 12,
    // A real-time wait run by the task manager itself; no screen.
    kMiniGameTypeCountDown = 13,
    kMiniGameTypeScratchObject = 14,
    kMiniGameTypeWrapFinalLinen = 15,
    kMiniGameTypeOilLinen = 16,
    kMiniGameTypeScratchObjectWithTool = 17,
    kMiniGameTypeRemoveBrain = 18,
    kMiniGameTypeSandTimer = 19,
    kMiniGameTypePuzzle = 20,
    kMiniGameTypeSurgery = 21,
    kMiniGameTypeRotateTarget = 22,
    kMiniGameTypeCount = 23
};

// One mini-game of a task, read from its design-data record:
//   "gameType"     the type name (exact match), anything else kMiniGameTypeUnknown
//   "gameConfig"   the game's configuration, shared with the design data (not copied); the shared code
//                  reads "ccbName" (the screen's scene file), "maxScore" (int) and "time" (int seconds of a
//                  countdown), the rest belongs to each game
//   "startActions" / "endActions"  arrays of action dictionaries; each built action gets the end
//                  callback kStartActionFinished / kEndActionFinished, by which the game screen chains them
//
// Rendering thread only.
class TbMiniGameObject : public engine::Ref {
  public:
    // The same texts as the mini-game menu's constants of these names.
    static const char* const kStartActionFinished;  // "kMiniGameStartActionFinished"
    static const char* const kEndActionFinished;    // "kMiniGameEndActionFinished"

    static const char* const kGameTypeKey;      // "gameType"
    static const char* const kGameConfigKey;    // "gameConfig"
    static const char* const kStartActionsKey;  // "startActions"
    static const char* const kEndActionsKey;    // "endActions"
    static const char* const kCCBNameKey;       // "ccbName"
    static const char* const kMaxScoreKey;      // "maxScore"
    static const char* const kTimeKey;          // "time"

    // The number of a type name, kMiniGameTypeUnknown for anything not in the table.
    static int gameTypeOfName(const std::string& name);
    // The table's name of a type, "" outside it.
    static const char* nameOfGameType(int type);
    // True for the types that have a screen of their own (all but the countdown and unknown ones).
    static bool isScreenGameType(int type);

    // Autoreleased, or null for a null record.
    static TbMiniGameObject* miniGameObjectWithDict(QfMap* record);

    TbMiniGameObject();
    ~TbMiniGameObject() override;

    // True for any non-null record. Mistyped fields read as absent, with a log line.
    virtual bool initWithDict(QfMap* record);

    int getGameType() const { return _gameType; }
    // Null without a configuration.
    QfMap* getGameConfig() const { return _gameConfig.get(); }
    // Never null; empty without actions.
    QfVector* getStartActions() const { return _startActions.get(); }
    QfVector* getEndActions() const { return _endActions.get(); }

  private:
    int _gameType = kMiniGameTypeUnknown;
    engine::RefPtr<QfMap> _gameConfig;
    engine::RefPtr<QfVector> _startActions;
    engine::RefPtr<QfVector> _endActions;
};
