#pragma once

#include <string>

#include "game/core/natru/Popup.h"

class QfLabel;
class QfSprite;

// The dialogue popup TbDialogueManager shows: a background, two characters facing each other (side "A"
// on the left, side "B" mirrored on the right), a name box per side, the line of text and a next button.
// The speaking character is lit and full size, the listening one dimmed and smaller. Any side other than
// "A" or "B" does nothing.
//
// Scene file (the manager's getCCBFile): below "menuNode" the "dialogueBg", "characterA", "characterB"
// (sprites), "nameBoxA", "nameBoxB" (each with a label "name"), the label "content" and the
// "nextButton". Missing nodes are passed over.
//
// Rendering thread only.
class TbDialogueMenu : public natru::Popup {
  public:
    static constexpr float kAnimationDuration = 0.3f;
    static constexpr uint8_t kDimmedGrey = 166;
    static constexpr float kListeningScale = 0.9f;
    static const char* const kNextSound;  // "sfx_dialogue_next"
    static const char* const kBackSound;  // "btn_back"

    // Autoreleased, or null. The manager constructs its popups itself.
    static TbDialogueMenu* createInstance();

    TbDialogueMenu() = default;
    ~TbDialogueMenu() override;

    bool init() override;

    // Finds the named nodes (both name boxes hidden at once) and observes the next button.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base's did-show, then the manager's did-show handling.
    void menuDidShow() override;
    // The base's did-hide, then (while it is the manager's popup) the manager's removeDialogueMenu.
    void menuDidHide() override;
    // "btn_back" when pressed by a touch, then an animated hide. Nothing while not showing.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    // The manager's getCCBFile.
    std::string getCCBFile() override;

    // The side's sprite shows the character's image (mirrored for "B"), its name box the name.
    virtual void setCharacter(const std::string& side, const std::string& character);
    // A character not fully shown fades in (or is shown at once); the name box appears after the fade.
    virtual void showCharacter(const std::string& side, bool animate);
    // A character not fully gone fades out (or goes at once); a visible name box goes after the fade.
    virtual void hideCharacter(const std::string& side, bool animate);
    virtual void setNameBox(const std::string& side, const std::string& character);
    // Speaking: the name box shows, the character is lit (white) and at full size.
    virtual void showNameBox(const std::string& side, bool animate);
    // Listening: the name box hides, the character is dimmed (grey 166) and at 0.9.
    virtual void hideNameBox(const std::string& side, bool animate);
    // The text of the key, with its tags expanded.
    virtual void setContent(const std::string& textKey);
    // An image file or a sprite frame.
    virtual void changeBackground(const std::string& file);
    virtual bool getMenuDidShow();
    // "sfx_dialogue_next", then the manager's runNextAction.
    virtual void nextButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    engine::Node* getNameBox(const std::string& side) const;
    QfSprite* getCharacter(const std::string& side) const;
    QfSprite* getDialogueBackground() const { return _dialogueBg; }
    QfLabel* getContent() const { return _content; }
    engine::Node* getNextButton() const { return _nextButton; }

  private:
    void forgetInterface();
    // Cancels a delayed visibility change of the name box, then sets it after the delay (at once for 0).
    void setNameBoxVisible(engine::Node* nameBox, bool visible, float delay);

    // Below the menu node, which keeps them.
    engine::Node* _nameBoxA = nullptr;
    engine::Node* _nameBoxB = nullptr;
    QfSprite* _dialogueBg = nullptr;
    QfSprite* _characterA = nullptr;
    QfSprite* _characterB = nullptr;
    QfLabel* _content = nullptr;
    engine::Node* _nextButton = nullptr;
    bool _menuDidShow = false;
};
