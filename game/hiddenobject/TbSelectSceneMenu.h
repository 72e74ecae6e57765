#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "game/core/natru/Popup.h"

class TbMainMenuDelegate;

// The chapter home screen's scene list: the chapter's six hidden-object scene positions, each a card
// that is empty, hidden (its prerequisite not met), locked with a star price, free to unlock (it unlocks
// itself on showing) or open with its star progress. The player spends the chapter's stars on a locked
// scene, which flies a star to the card and opens its lock; an open card leads to the scene's detail.
//
// Scene file "TbSelectSceneMenu.ccb": below "menuNode" the "chapterNameLabel", "totalStarLabel",
// "contentNode" with the cards "sceneNode_1" to "sceneNode_6" (each with "selectBtn", "lockedNode"
// holding "unlockButton" and "costLabel", "costNode" and "starNode"), "vfxPosNode" with "vfxPosStart"
// and "vfxPos1" to "vfxPos6", and the "closeButton". Missing nodes are logged and skipped.
//
// Rendering thread only.
class TbSelectSceneMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;       // "TbSelectSceneMenu.ccb"
    static const char* const kEffectFile;    // "px_spendStar.ccb"
    static const char* const kHiddenImage;   // "hidden_o_thumbnail_black.webp"
    static const char* const kUnlockEvent;   // "Scene: Unlock"
    static const char* const kTutorialStep;  // "hiddenObj"
    static constexpr int kPositions = 6;
    static constexpr int kUnlockAnimTag = 0x5353;
    static constexpr float kFlightDelay = 0.2f;
    static constexpr float kFlightDuration = 0.5f;
    static constexpr float kFlightPause = 0.5f;
    static constexpr float kLockOpenDuration = 2.5f;
    // The program state the close button leaves for: chapter selection.
    static constexpr int kCloseProgramState = 3;

    // ---- Rules ----
    enum class CardState { Empty, Hidden, Unlocked, Locked, Free };
    // How a card shows: no scene, prerequisite not met, unlocked, locked with a price of 1 or more,
    // locked and free (unlocked on showing).
    static CardState cardState(bool hasScene, bool prerequisiteMet, bool unlocked, int price);
    // A scene's star price; a negative one (bad data) is free.
    static int unlockPrice(int cost) { return cost > 0 ? cost : 0; }
    // Whether the chapter's spendable stars pay the price.
    static bool canUnlock(int usableStars, int price) { return usableStars >= price; }
    // "sceneNode_%d" and "vfxPos%d" of the position.
    static std::string cardName(int position);
    static std::string targetName(int position);

    // Autoreleased, or null.
    static TbSelectSceneMenu* create();

    ~TbSelectSceneMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Without a delegate an error popup and nothing set up; otherwise the scene list read once and the
    // cards set up.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base, then every card and the chapter line redrawn.
    void menuWillShow() override;
    void menuDidShow() override;
    // "btn_back" for a tap, then chapter selection instead of closing.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void sceneButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Spends the price and unlocks; too few stars ask for the not-enough-stars popup instead.
    virtual void unlockSceneButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void updateChapterContent();
    virtual void updateSceneContent(int position);
    virtual void initSceneContent(int position);
    virtual void showUnlockAnim(int position);

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    QfMap* getSceneList() const { return _sceneList.get(); }
    // Card 1..6, or null.
    engine::Node* getCard(int position) const;
    // The scene at the position; empty when none.
    std::string sceneAt(int position) const;

  private:
    void forgetInterface();
    std::string chapterID() const;
    // The card's open look: lock away, stars unless a challenge scene.
    void showOpenCard(engine::Node* card, const std::string& scene);
    void unlockAnimEnded(const std::string& scene, bool tutorial);

    TbMainMenuDelegate* _delegate = nullptr;
    engine::RefPtr<QfMap> _sceneList;
    // Below the menu node, which keeps them.
    engine::Node* _contentNode = nullptr;
    engine::Node* _vfxPosNode = nullptr;
    engine::Node* _observed[kPositions * 2] = {};
    int _observedCount = 0;
};
