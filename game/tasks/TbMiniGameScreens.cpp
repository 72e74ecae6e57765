/*
 * Finds the builder function for a game type in a constant table and calls it to make the screen.
 * install passes gameMenuForType to the task manager, which from then on can request screens
 * without knowing their classes. Both the building call and the plain query go through rowOf, so
 * they agree on which types have a screen.
 */
#include "game/tasks/TbMiniGameScreens.h"

#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbMiniGameScreen.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
// Screen headers, one line each.
#include "game/tasks/TbDragFindObjectMenu.h"
#include "game/tasks/TbDragThroughPointMenu.h"
#include "game/tasks/TbDragToTargetMenu.h"
#include "game/tasks/TbMixRinseToolMenu.h"
#include "game/tasks/TbOilLinenMenu.h"
#include "game/tasks/TbPlaceAmuletsMenu.h"
#include "game/tasks/TbPlaceMaskMenu.h"
#include "game/tasks/TbPlaceNatronMenu.h"
#include "game/tasks/TbPuzzleMenu.h"
#include "game/tasks/TbRemoveBrainMenu.h"
#include "game/tasks/TbRemoveNatronMenu.h"
#include "game/tasks/TbRemoveOrgansMenu.h"
#include "game/tasks/TbRinseMenu.h"
#include "game/tasks/TbRotatePuzzleMenu.h"
#include "game/tasks/TbRotateTargetMenu.h"
#include "game/tasks/TbSandTimerMenu.h"
#include "game/tasks/TbSarcophagusMenu.h"
#include "game/tasks/TbScratchObjectMenu.h"
#include "game/tasks/TbScratchObjectWithToolMenu.h"
#include "game/tasks/TbSurgeryMenu.h"
#include "game/tasks/TbWashBodyMenu.h"
#include "game/tasks/TbWrapFinalLinenMenu.h"

namespace {

const char* const kTag = "TbMiniGameScreens";

using Builder = TbMiniGameScreen* (*)();

// Gives each screen class a function of the one signature that Builder allows, although the create
// functions return different pointer types. The conversion to the base pointer needs the complete
// class, so a new row also needs its screen header included above.
template <class T>
TbMiniGameScreen* build() {
    return T::create();
}

// Pairs a type number with the function that makes its screen. A null builder counts as no row at
// all.
struct Row {
    int gameType;
    Builder builder;
};

// One row per screen class, in any order; a type without a row gets no screen.
const Row kRows[] = {
    // Screen rows, one line each.
    {kMiniGameTypeScratchObject, &build<TbScratchObjectMenu>},
    {kMiniGameTypeOilLinen, &build<TbOilLinenMenu>},
    {kMiniGameTypeScratchObjectWithTool, &build<TbScratchObjectWithToolMenu>},
    {kMiniGameTypeRemoveBrain, &build<TbRemoveBrainMenu>},
    {kMiniGameTypeWrapFinalLinen, &build<TbWrapFinalLinenMenu>},
    {kMiniGameTypeWashBody, &build<TbWashBodyMenu>},
    {kMiniGameTypePlaceAmulets, &build<TbPlaceAmuletsMenu>},
    {kMiniGameTypeRemoveOrgans, &build<TbRemoveOrgansMenu>},
    {kMiniGameTypePlaceNatron, &build<TbPlaceNatronMenu>},
    {kMiniGameTypeDragObjectToTarget, &build<TbDragToTargetMenu>},
    {kMiniGameTypeRemoveNatron, &build<TbRemoveNatronMenu>},
    {kMiniGameTypeMixRinseTool, &build<TbMixRinseToolMenu>},
    {kMiniGameTypeSandTimer, &build<TbSandTimerMenu>},
    {kMiniGameTypeRotateTarget, &build<TbRotateTargetMenu>},
    {kMiniGameTypeDragObjectToFindHidden, &build<TbDragFindObjectMenu>},
    {kMiniGameTypePuzzle, &build<TbPuzzleMenu>},
    {kMiniGameTypeRotatePuzzle, &build<TbRotatePuzzleMenu>},
    {kMiniGameTypePlaceMask, &build<TbPlaceMaskMenu>},
    {kMiniGameTypeSarcophagus, &build<TbSarcophagusMenu>},
    {kMiniGameTypeDragThroughPoint, &build<TbDragThroughPointMenu>},
    {kMiniGameTypeRinse, &build<TbRinseMenu>},
    {kMiniGameTypeSurgery, &build<TbSurgeryMenu>},
    {kMiniGameTypeUnknown, nullptr},
};

// Scans from the top and returns the first match, so a second row for the same type would not be
// reached. The pointer refers to the static table and stays valid; null means no screen.
const Row* rowOf(int gameType) {
    if (gameType == kMiniGameTypeUnknown) return nullptr;
    for (const Row& row : kRows)
        if (row.gameType == gameType && row.builder) return &row;
    return nullptr;
}

}  // namespace

namespace TbMiniGameScreens {

// Callers must be ready for null. Type 13, the countdown, has no row and so ends in the warning; a
// null from the class's own create comes back without one.
TbMiniGameScreen* gameMenuForType(int gameType) {
    const Row* row = rowOf(gameType);
    if (!row) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no screen for game type %d", gameType);
        return nullptr;
    }
    // Nothing is cached: a second call for the same type runs the builder again.
    return row->builder();
}

// Answers from the table alone, without building a screen or logging, so it suits a check made
// before gameMenuForType.
bool hasScreenForType(int gameType) {
    return rowOf(gameType) != nullptr;
}

// Has to run before the first game needs its screen. Running it again passes the same function
// once more.
void install() {
    TbTaskManager::setGameMenuFactory(&gameMenuForType);
}

}  // namespace TbMiniGameScreens
