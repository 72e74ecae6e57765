#pragma once

#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "framework/StandardLayer.h"
#include "toolkit/ui/QfUIControlEvents.h"

class QfNotification;
class QfUIButton;
namespace engine {
class Node;
class Touch;
}  // namespace engine

// The screen of program state 3, chapter selection: the scene file "TbSelectChapterLayer.ccb" with a row
// of chapter nodes "cp1Node" to "cp8Node" below "bottomNode", a centre panel for the selected chapter
// (picture, name, star / knowledge / task counts), a go button into the chapter's home (state 5) and a
// back button to the title (state 1).
//
// Node n stands for chapter n of the chapter list. A chapter is open when it is unlocked and its unlock
// animation has been shown; every listed chapter that is unlocked but not yet shown plays that animation
// when the screen appears (a chapter without a node on this screen is recorded as shown at once, so the
// chapter home never waits for an animation that cannot play). Nodes from 4 on past the end of the list
// answer with a prompt to rate the game.
//
// Nodes are found by name anywhere below the layer; a missing one is logged and skipped.
// Rendering thread only.
class TbSelectChapterLayer : public StandardLayer {
  public:
    static const char* const kSceneFile;              // "TbSelectChapterLayer.ccb"
    static const char* const kRateUsButtonOnClicked;  // "kRateUsButtonOnClicked"
    static const char* const kProgressBarImage;       // "chapter_progress_bar.webp"
    static const char* const kUnlockTimeline;         // "play"
    static constexpr int kChapterNodeCount = 8;
    // Nodes before this one show only chapters; from it on, a node past the list is the rate prompt.
    static constexpr int kFirstRateUsNode = 4;
    static constexpr float kUnlockDelay = 1.5f;
    static constexpr float kFadeDuration = 0.1f;
    // The program states the screen leads to.
    static constexpr int kTitleState = 1;
    static constexpr int kMainMenuState = 5;
    static constexpr int kMummificationState = 8;

    // ---- Rules ----
    // A chapter's progress from its counts: the percentage shown (100 when there is nothing to do) and
    // whether it is complete.
    struct Progress {
        float percentage;
        bool completed;
    };
    static Progress chapterProgress(int done, int total);
    // "%d%%" of the percentage rounded to the nearest integer.
    static std::string percentText(float percentage);
    // "cp%dNode".
    static std::string chapterNodeName(int n);

    // A new autoreleased screen (the user info is not read), or null.
    static TbSelectChapterLayer* layerWithUserInfo(QfMap* userInfo);

    // Observes its own rate prompt's notification.
    TbSelectChapterLayer();
    // Lets go of the buttons' observers.
    ~TbSelectChapterLayer() override;

    bool initWithUserInfo(QfMap* userInfo) override;
    // The base, then the unlock animation of every listed chapter unlocked but not yet shown.
    void layerWillAppear(bool animated) override;
    // An open common popup closes; else the title.
    void handleKeyBackClicked() override;

    virtual void backButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // "sfx_enterChapter", then state 5 with {"curChapterID": chapterID}.
    virtual void goToChapter(const std::string& chapterID);
    virtual void goButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void chapterButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void handleRateUsButtonOnClickNotification(QfNotification* notification);
    // Index from 0 in the chapter list.
    virtual void playUnlockAnimation(int index);
    // n from 1: chapter node n and chapter index n - 1.
    virtual void updateProgressBar(int n);
    virtual void updateCenterNode();

    int getSelectedIndex() const { return _selectedIndex; }
    engine::Node* getChapterNode(int n) const;
    QfUIButton* getGoButton() const { return _goButton; }

  protected:
    // A chapter is open: unlocked and its unlock animation shown.
    static bool isChapterOpen(const std::string& chapter);
    // The chapter of node n, empty when the list has none.
    static std::string chapterOfNode(int n);
    void observeButton(engine::Node* button,
                       void (TbSelectChapterLayer::*handler)(engine::Ref*, engine::Touch*,
                                                             QfUIControlEvents));
    // Only the selected chapter's button selected.
    void selectChapterButtons();
    void crossFadeCenterNode();
    void addProgressTimer(engine::Node* chapterNode);

    engine::Node* _chapterThumb = nullptr;
    engine::Node* _centerNode = nullptr;
    engine::Node* _bottomNode = nullptr;
    QfUIButton* _backButton = nullptr;
    QfUIButton* _goButton = nullptr;
    engine::Node* _chapterNameLabel = nullptr;
    engine::Node* _starValue = nullptr;
    engine::Node* _knowledgeValue = nullptr;
    engine::Node* _taskValue = nullptr;
    int _selectedIndex = 1;
    std::vector<engine::RefPtr<engine::Node>> _observedButtons;
};
