#pragma once

#include <string>

#include "game/core/natru/Popup.h"
#include "toolkit/ui/QfUICollectionNode.h"

// The language menu: a grid of the languages of the localisation tables, a confirmation, then the new
// language and a fresh start at the title screen.
//
// Scene file "TbLanguageMenu.ccb": below "menuNode" the grid "collectionNode" and the "confirmPopup"
// with "confirmOKButton" and "confirmCancelButton". Each cell is a "TbLanguageMenuCell.ccb" with the
// button "langButton", the sprite "langIcon" and the label "fontName". Missing nodes are logged and
// skipped. Rendering thread only.
class TbLanguageMenu : public natru::Popup, public QfUICollectionNodeDataSource {
  public:
    static const char* const kCCBFile;               // "TbLanguageMenu.ccb"
    static const char* const kCellCCBFile;           // "TbLanguageMenuCell.ccb"
    static const char* const kDefaultFileCode;       // "en"
    static const char* const kLanguageChangedEvent;  // "Language: Changed via Language Menu"
    static constexpr float kCellWidth = 170;
    static constexpr float kCellHeight = 80;
    // The program state a confirmed change restarts at: the title screen.
    static constexpr int kTitleProgramState = 1;

    // The language's "fileCode", kDefaultFileCode when its data has none (or no text there).
    static std::string fileCodeOf(const std::string& language);
    // "setting_language_<fileCode>[_selected].webp".
    static std::string iconFor(const std::string& language, bool selected);

    static TbLanguageMenu* create();

    ~TbLanguageMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    virtual void cellOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void confirmMenuCancelOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void confirmMenuOKOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    // ---- Grid ----
    int numberOfCellsInCollection(QfUICollectionNode* grid) override;
    engine::Size collectionCellSize(QfUICollectionNode* grid) override;
    QfUICollectionNodeCell* collectionCellAtIndex(QfUICollectionNode* grid, int index) override;

    QfUICollectionNode* getGrid() const { return _collectionNode; }
    engine::Node* getConfirmPopup() const { return _confirmPopup; }
    engine::Node* getConfirmOKButton() const { return _confirmOKButton; }
    engine::Node* getConfirmCancelButton() const { return _confirmCancelButton; }
    const std::string& getSelectedLanguage() const { return _selectedLanguage; }

  private:
    void forgetInterface();

    // Below the menu node, which keeps them.
    QfUICollectionNode* _collectionNode = nullptr;
    engine::Node* _confirmPopup = nullptr;
    engine::Node* _confirmOKButton = nullptr;
    engine::Node* _confirmCancelButton = nullptr;
    std::string _selectedLanguage = "en";
};
