/*
 * Turns a mini-game record, given as a dictionary, into an object with a type number, a
 * configuration map and two lists of ready-built actions. The factory hands the record to
 * initWithDict, which looks the type name up in a table and has readActions fill both lists. An
 * unknown type or an action that is no dictionary is reported in a popup and passed over; a null
 * record makes the set-up fail.
 */
#include "game/tasks/TbMiniGameObject.h"

#include <cstring>

#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameAction.h"

const char* const TbMiniGameObject::kStartActionFinished = "kMiniGameStartActionFinished";
const char* const TbMiniGameObject::kEndActionFinished = "kMiniGameEndActionFinished";
const char* const TbMiniGameObject::kGameTypeKey = "gameType";
const char* const TbMiniGameObject::kGameConfigKey = "gameConfig";
const char* const TbMiniGameObject::kStartActionsKey = "startActions";
const char* const TbMiniGameObject::kEndActionsKey = "endActions";
const char* const TbMiniGameObject::kCCBNameKey = "ccbName";
const char* const TbMiniGameObject::kMaxScoreKey = "maxScore";
const char* const TbMiniGameObject::kTimeKey = "time";

namespace {

const char* const kOwner = "mini-game";

// Indexed by the type's number.
const char* const kTypeNames[kMiniGameTypeCount] = {
    "RotatePuzzle",
    "DragObjectToFindHidden",
    "DragObjectToTarget",
    "DragObjectToTarget_WashBody",
    "DragObjectToTarget_PlaceAmulets",
    "DragObjectToTarget_RemoveOrgans",
    "DragObjectToTarget_PlaceNatron",
    "DragObjectToTarget_RemoveNatron",
    "DragObjectToTarget_Sarcophagus",
    "DragObjectToTarget_PlaceMask",
    "DragObjectToTarget_MixRinseTool",
    "DragThroughPoint",
    "DragThroughPoint_Rinse",
    "CountDown",
    "ScratchObject",
    "ScratchObject_WrapFinalLinen",
    "ScratchObject_OilLinen",
    "ScratchObjectWithTool",
    "ScratchObjectWithTool_RemoveBrain",
    "SandTimer",
    "Puzzle",
    "Surgery",
    "RotateTarget",
};

// Builds the actions of the list up to its first null element; every built action ends on the name.
void readActions(QfVector* list, const char* endCallback, QfVector* into) {
    if (!list) return;
    for (engine::Ref* element : *list) {
        // A null element ends the reading while a wrong one is only skipped: action, null, action
        // yields one action, but action, text, action yields two.
        if (!element) break;
        QfMap* dict = tbdata::asMap(element);
        if (!dict) {
            TbCommon::showErrorAlertPopup(std::string("[TbMiniGameObject] an action that is not a dictionary "
                                                      "is left out of ") +
                                          endCallback);
            continue;
        }
        if (TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict)) {
            // Replaces whatever end callback the action had, so all actions of one list report
            // under the same name.
            action->setEndCallbackName(endCallback);
            into->pushBack(action);
        }
    }
}

}  // namespace

// The match is exact and case-sensitive, and the result is the position in the table: "Puzzle"
// gives 20, not the 0 of "RotatePuzzle".
int TbMiniGameObject::gameTypeOfName(const std::string& name) {
    for (int type = 0; type < kMiniGameTypeCount; ++type)
        if (name == kTypeNames[type]) return type;
    return kMiniGameTypeUnknown;
}

// A number outside the table gives an empty string and not null, so the result can go straight
// into a std::string.
const char* TbMiniGameObject::nameOfGameType(int type) {
    return type >= 0 && type < kMiniGameTypeCount ? kTypeNames[type] : "";
}

// True for each type in the table except the count-down, which has a name and a number but does
// not count as a screen.
bool TbMiniGameObject::isScreenGameType(int type) {
    return type >= 0 && type < kMiniGameTypeCount && type != kMiniGameTypeCountDown;
}

TbMiniGameObject* TbMiniGameObject::miniGameObjectWithDict(QfMap* record) {
    return engine::initAutoreleased(new (std::nothrow) TbMiniGameObject(),
                                    [record](TbMiniGameObject* game) { return game->initWithDict(record); });
}

// Both lists exist from the start because readActions pushes into them without a null test; a
// record without actions leaves them empty.
TbMiniGameObject::TbMiniGameObject()
    : _startActions(engine::RefPtr<QfVector>(QfVector::create())),
      _endActions(engine::RefPtr<QfVector>(QfVector::create())) {}

TbMiniGameObject::~TbMiniGameObject() = default;

bool TbMiniGameObject::initWithDict(QfMap* record) {
    if (!record) return false;
    const std::string typeName = tbdata::textField(record, kGameTypeKey, std::string(), kOwner);
    _gameType = gameTypeOfName(typeName);
    // An unknown type does not stop the set-up: the object is still filled and returned, so
    // whoever picks a screen has to check the type first.
    if (_gameType == kMiniGameTypeUnknown)
        TbCommon::showErrorAlertPopup("[TbMiniGameObject] unknown game type \"" + typeName + "\"");
    _gameConfig = engine::RefPtr<QfMap>(tbdata::mapField(record, kGameConfigKey, kOwner));
    // Entries are appended and nothing clears the lists, so an object is meant to be set up once;
    // a second call would add to the first one's actions.
    readActions(tbdata::vectorField(record, kStartActionsKey, kOwner), kStartActionFinished,
                _startActions.get());
    readActions(tbdata::vectorField(record, kEndActionsKey, kOwner), kEndActionFinished, _endActions.get());
    return true;
}
