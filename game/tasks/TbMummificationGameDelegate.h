#pragma once

#include <string>

namespace engine {
class Node;
}
class TbMummificationGameObject;

// The tools of the mummification game and of the surgery mini-game; tool buttons carry them as tags.
enum TbGameTool : int {
    kTbGameToolNone = -1,
    kTbGameToolTowel = 0,
    kTbGameToolKnife = 1,
    kTbGameToolLinen = 2,
    kTbGameToolHook = 3,
    kTbGameToolStitch = 4,
    kTbGameToolResin = 5,
    kTbGameToolPurifier = 6,
    kTbGameToolHand = 7,
};

// The steps of a mummification, in play order.
enum TbMummificationStep : int {
    kTbMummificationStepNone = -1,
    kTbMummificationStepCleanAir = 0,
    kTbMummificationStepWashBody = 1,
    kTbMummificationStepRemoveBrain = 2,
    kTbMummificationStepFillResin = 3,
    kTbMummificationStepCutBody = 4,
    kTbMummificationStepRemoveOrgan = 5,
    kTbMummificationStepCloseJar = 6,
    kTbMummificationStepRestore = 7,
    kTbMummificationStepRestoreEyes = 8,
    kTbMummificationStepCloseCut = 9,
    kTbMummificationStepWrapping = 10,
    kTbMummificationStepWrapResin = 11,
    kTbMummificationStepPlaceMask = 12,
    kTbMummificationStepChooseCoffin = 13,
    kTbMummificationStepEnd = 14,
};

// What a mummification game object knows of the screen that hosts it (the mummification game and the
// surgery mini-game implement it as a second base). Objects never retain their host.
class TbMummificationGameDelegate {
  public:
    virtual ~TbMummificationGameDelegate() = default;

    // The tool in hand, kTbGameToolNone when none.
    virtual int getSelectedGameTool() = 0;
    // Called once, when the object is completed.
    virtual void gameObjectConditionComplete(TbMummificationGameObject* object) = 0;
    // The full-screen touch node: touches are taken into its space, and objects that follow the finger
    // take that point as their position. May be null.
    virtual engine::Node* getGameButton() = 0;
    // The node of the step scene of that name, or null.
    virtual engine::Node* getGameNode(const std::string& name) = 0;
    // An object's lock list is empty after a cut line was completed.
    virtual void cutLineEnd() = 0;
    // The current TbMummificationStep.
    virtual int getGameProgress() = 0;
    virtual void selectMask(const std::string& texture) = 0;
    virtual void selectCoffin(const std::string& texture) = 0;
    // Restarts the automatic tool-hint timer.
    virtual void resetHintsTimer() = 0;
    // A sound event, throttled by the host.
    virtual void playSFX(const std::string& name) = 0;
};
