#pragma once

#include <vector>

#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "framework/RootScene.h"

class QfNotification;
class StandardLayer;
namespace natru {
class Popup;
}

// The game's root scene (registered under "RootScene" by the game's delegate): the meaning of the
// program states and the screen each one builds, the game's node classes for scene files, the energy
// clock, and the quit that the common quit confirmation asks for.
//
// Program states: 1 title, 2 loading (then 3), 3 chapter selection, 4 loading (then 5), 5 chapter home,
// 6 loading of the chosen hidden-object scene (then 7), 7 hidden-object round, 8 mummification mode,
// 9 loading (then 10), 10 mummification game. A state whose screen cannot be built is entered without a
// layer, except chapter selection (then the title) and the chapter home (then chapter selection), which
// the other screens' back keys lead to; a state outside 1 to 10 gets the framework's bare layer.
//
// Rendering thread only.
class TbRootScene : public RootScene {
  public:
    // Posted with the root scene as sender by the quit confirmation; any other sender is ignored.
    static const char* const kTbQuitAppNotification;  // "kTbQuitAppNotification"

    static constexpr int kTitleState = 1;
    static constexpr int kSelectChapterLoadingState = 2;
    static constexpr int kSelectChapterState = 3;
    static constexpr int kMainMenuLoadingState = 4;
    static constexpr int kMainMenuState = 5;
    static constexpr int kHiddenObjectLoadingState = 6;
    static constexpr int kHiddenObjectState = 7;
    static constexpr int kMummificationState = 8;
    static constexpr int kMummificationGameLoadingState = 9;
    static constexpr int kMummificationGameState = 10;

    static const char* getClassName() { return "RootScene"; }
    static TbRootScene* createInstance() { return qfCreateInstance<TbRootScene>(); }

    // The class names the constructor registers with the scene-file loader, in registration order.
    static std::vector<const char*> registeredNodeClasses();

    // Registers the game's node classes with the scene-file loader, switches the energy clock on,
    // observes the quit notification and starts the advertising and analytics bridge.
    TbRootScene();
    ~TbRootScene() override;

    // The framework's initialisation; then the screen is kept on and multi-touch is off.
    bool init() override;

    // State 1 with a new empty user info.
    void goToFirstProgramState() override;
    // The state's screen, or null when it cannot be built (yet).
    StandardLayer* createLayerForProgramState(int state, QfMap* userInfo) override;

    // Quits the application (ends the director).
    virtual void handleQuitAppNotification(QfNotification* notification);

    // The game's popups on show, oldest first; not retained. pushPopup ignores null; popPopup removes
    // the first occurrence and ignores null and absent popups.
    void pushPopup(natru::Popup* popup);
    void popPopup(natru::Popup* popup);
    const std::vector<natru::Popup*>& getPopupStack() const { return _popupStack; }

  private:
    std::vector<natru::Popup*> _popupStack;
};
