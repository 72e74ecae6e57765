#pragma once

#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "framework/StandardLayer.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}
class TbMiniGameMenu;

// The mummification mode's screen (program state 8): stage buttons that play one stage of an embalming
// or all of them as a string of task mini-games, language buttons that start the fifteen-step
// mummification game (through the loading screen of program state 9) in that language, and the way back
// to the title. The screen's scene file is "MummificationLayer.ccb"; buttons it lacks are passed over.
// The stage buttons' tags index the design data's "TaskList"; the games report to TbMummificationManager.
//
// Rendering thread only.
class TbMummificationLayer : public StandardLayer {
  public:
    static const char* const kSceneFile;      // "MummificationLayer.ccb"
    static const char* const kChapterID;      // "mummification"
    static const char* const kFullStepEntry;  // "Mummification-FullStep"
    static const char* const kMusicEvent;     // "bgm_ho_play"
    // The program states it leads to.
    static constexpr int kTitleState = 1;
    static constexpr int kGameLoadingState = 9;

    // ---- Rules ----
    // The tasks a stage button starts, from the design data's "TaskList" and the button's tag: nothing
    // for a missing list, an index out of range or an empty entry; the entry itself; or, for
    // kFullStepEntry, every other non-empty entry in list order.
    static std::vector<std::string> stageTasks(const QfVector* taskList, int index);
    // The language a language button's tag selects: 0 "en", 1 "zh-Hant", 2 "zh-Hans"; empty (keep the
    // current one) for any other tag.
    static std::string languageForTag(int tag);

    // A new autoreleased screen initialised with the user info (which may be null or empty), or null
    // when allocation or initialisation fails. The chapter "mummification" is loaded into the design
    // data first, so that its tasks and dialogues are merged before play.
    static TbMummificationLayer* layerWithUserInfo(QfMap* userInfo);

    // Drops the observers of its buttons.
    ~TbMummificationLayer() override;

    // The layer's set-up, the music, the scene file built into the layer and the buttons observed. A
    // missing scene file is logged and leaves an empty screen that the back key still leaves.
    bool initWithUserInfo(QfMap* userInfo) override;
    // A stage button (sender null when the program calls it: nothing then): the click sound when a touch
    // is given; the tasks of the button's tag started as one embalming, the mode's sums and faults reset
    // first. A tag that names nothing to play leaves the mode as it was.
    virtual void mummificationButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                            QfUIControlEvents event);
    // A language button (sender and touch null when the program calls it): the click sound when a touch
    // is given, the tag's language made current when it differs (the design data's cached texts
    // cleared), then program state 9.
    virtual void handleStartButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // The back button: the main game's language restored, then the title (program state 1).
    virtual void handleBackButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // An open common popup takes the key; then a mode game on screen, which pauses when playing (the
    // title would leave it behind); otherwise the way out of the back button. Every way back to the main
    // game restores its language: the mode's would stay on its screens.
    void handleKeyBackClicked() override;

    // The root of the built scene file, or null.
    engine::Node* getSceneRoot() const { return _sceneRoot.get(); }

  protected:
    TbMummificationLayer();

    // Touch up inside on the named button, when the scene has it.
    void observeButton(const char* name, void (TbMummificationLayer::*handler)(engine::Ref*, engine::Touch*,
                                                                               QfUIControlEvents));
    // The click sound, when the handler was called with a sender and a touch.
    void clickSound(engine::Ref* sender, engine::Touch* touch);
    // The main game's language back, then the title.
    void leaveToTitle();
    // The mode's game screen while it shows, or null.
    static TbMiniGameMenu* modeGameOnScreen();

    engine::RefPtr<engine::Node> _sceneRoot;
    // The buttons this screen observes: their observers call into it, so they are dropped with it.
    std::vector<engine::RefPtr<engine::Node>> _observedButtons;
};
