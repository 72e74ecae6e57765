#pragma once

#include <string>

#include "game/core/natru/Popup.h"

class TbMainMenuDelegate;
class TbNextStepObject;

// The chapter home screen's next-step menu: up to three suggestion cards from the home screen's list
// (TbNextStepObject), rebuilt on every showing. A card's tap switches the home screen to the task list,
// the scene list or the detail of the card's scene.
//
// Scene file "TbNextStepMenu.ccb": below "menuNode" the "contentNode" with the cards "nextStepNode_1" to
// "nextStepNode_3" (each with "stepButton", "stepContent", "nextStepBg", "thumb" and "desc"), the label
// "totalStarLabel", the hidden "triggerAdBtn" and the "closeButton". Missing nodes are logged and skipped.
//
// Rendering thread only.
class TbNextStepMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;          // "TbNextStepMenu.ccb"
    static const char* const kEmptyBgFileName;  // "next_step_empty.webp"
    static constexpr int kCardCount = 3;

    // The menu state a suggestion's tap asks for; 0 (an empty user info) for an unknown type.
    static int targetMenuStateOf(int stepType);

    // Autoreleased, or null.
    static TbNextStepMenu* create();

    ~TbNextStepMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base, then the home screen's list rebuilt and drawn; without a delegate an error popup.
    void menuWillShow() override;
    // "btn_back" for a tap, then the base close: the home screen stays in its menu state.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void updateUI();
    virtual void stepButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // No button leads here: the advert trigger stays hidden.
    virtual void adButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    engine::Node* getContentNode() const { return _contentNode; }

  private:
    void forgetInterface();
    void updateStarLabel();
    TbNextStepObject* stepAt(int index) const;

    TbMainMenuDelegate* _delegate = nullptr;
    // Below the menu node, which keeps them.
    engine::Node* _contentNode = nullptr;
    engine::Node* _triggerAdButton = nullptr;
    engine::Node* _stepButtons[kCardCount] = {};
};
