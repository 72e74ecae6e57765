#pragma once

#include <string>

#include "game/core/natru/Popup.h"
#include "toolkit/ui/QfUITableNode.h"

class QfUIButton;
class QfUIScrollNode;
class TbMainMenuDelegate;
class TbKnowledgeObject;
namespace engine {
class Label;
}

// The knowledge library of the chapter home screen: a horizontal strip of every knowledge item, the
// selected item's picture with the fragments owned so far and its name and text (or its fragment count
// while it is not complete), and a header with the progress towards the next skill and the way to the
// skill tree.
//
// Scene file "TbLibraryMenu.ccb": below "menuNode" the nodes named by the k...Name constants; each strip
// cell is a "TbLibraryMenuCell.ccb" with "cellButton", "knowledgeIcon", "progressNode" (holding
// "progressLabel") and "notifyDot". The selected item's picture is its own scene file (getItemCCBName),
// with one sprite "fragmentIcon_<n>" per fragment, n from 1. Missing nodes are logged and skipped.
//
// Rendering thread only.
class TbLibraryMenu : public natru::Popup, public QfUITableNodeDelegate, public QfUITableNodeDataSource {
  public:
    static const char* const kCCBFile;      // "TbLibraryMenu.ccb"
    static const char* const kCellCCBFile;  // "TbLibraryMenuCell.ccb"
    // The program state the close button leaves for: chapter selection.
    static constexpr int kCloseProgramState = 3;
    static constexpr float kCellWidth = 150;
    static constexpr float kCellHeight = 120;
    static constexpr float kCountBarWidth = 240;
    static constexpr float kCountBarHeight = 40;
    // The height of the description's view: the scroll offset that shows the top of the text.
    static constexpr float kDescViewHeight = 280;
    static constexpr float kDescLabelX = 10;

    // The header's progress from the previous skill's requirement (`base`) to the next one's (`need`)
    // with `have` items complete.
    struct SkillProgress {
        float barWidth;  // 0..kCountBarWidth
        int done;        // have - base
        int span;        // need - base
        int remaining;   // need - have
    };
    // A span that is not positive (design data whose requirements do not grow) gives an empty bar
    // instead of a division by zero; the bar never leaves 0..kCountBarWidth.
    static SkillProgress skillProgress(int have, int base, int need);

    static TbLibraryMenu* create();

    ~TbLibraryMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void menuWillShow() override;
    // Leaves the chapter home screen for chapter selection instead of hiding.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void setSelectedKnowledge(int index);
    virtual void skillTreeButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void updateTopBar();

    // ---- Table ----
    int numberOfCells(QfUITableNode* table) override;
    engine::Size cellSize(QfUITableNode* table) override;
    QfUITableNodeCell* cellAtIndex(QfUITableNode* table, int index) override;
    virtual void udpateCellAtIndex(engine::Node* cell, int index);
    virtual void cellOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    int getSelectedKnowledge() const { return _selectedKnowledgeIndex; }
    QfUITableNode* getTable() const { return _table; }
    engine::Node* getItemContainer() const { return _itemContainer; }

  private:
    void forgetInterface();
    // The strip's cell now showing the item, or null.
    engine::Node* visibleCell(int index) const;

    TbMainMenuDelegate* _delegate = nullptr;
    // The nodes below the menu node, which keeps them.
    engine::Node* _contentNode = nullptr;
    QfUITableNode* _table = nullptr;
    int _selectedKnowledgeIndex = 0;
    engine::Node* _itemContainer = nullptr;
    engine::Node* _detailContainer = nullptr;
    engine::Label* _nameLabel = nullptr;
    engine::Node* _fragmentProgressNode = nullptr;
    engine::Label* _descLabel = nullptr;
    engine::Node* _descContentNode = nullptr;
    QfUIScrollNode* _descScrollNode = nullptr;
    QfUIButton* _skillMenuButton = nullptr;
    engine::Label* _nextSkillHints = nullptr;
    engine::Label* _skillProgressLabel = nullptr;
    engine::Node* _knowledgeCountBar = nullptr;
    engine::Node* _newSkillNotificationIcon = nullptr;
};
