#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/core/natru/Popup.h"
#include "toolkit/ui/QfUICollectionNode.h"

class TbMainMenuDelegate;

// The chapter home screen's item collection of the selected scene: a scrolling grid of every object of
// the scene, key and ordinary objects together by numeric ID. Collected objects show their picture (or
// their animation) fitted into kIconFit x kIconFit and their name, the others a question mark and "???".
// Its back button returns to the scene's detail. The list is rebuilt on every showing.
//
// Scene file "TbSceneItemCollectionMenu.ccb": below "menuNode" the grid "collectionNode" (a
// QfUICollectionNode) and the "backButton"; each cell is a "TbSceneItemCollectionMenuCell.ccb" with the
// sprite "objIcon" and the label "nameLabel". Missing nodes are logged and skipped.
//
// Rendering thread only.
class TbSceneItemCollectionMenu : public natru::Popup, public QfUICollectionNodeDataSource {
  public:
    static const char* const kCCBFile;      // "TbSceneItemCollectionMenu.ccb"
    static const char* const kCellCCBFile;  // "TbSceneItemCollectionMenuCell.ccb"
    static const char* const kUnknownIcon;  // "bibliography_question_mark.webp"
    static const char* const kUnknownName;  // "???"
    static constexpr float kCellWidth = 180;
    static constexpr float kCellHeight = 230;
    static constexpr float kIconFit = 130;

    // The icon's scale: 1, or the largest that fits a bigger picture into kIconFit x kIconFit. A picture
    // without a size keeps 1.
    static float iconScale(const engine::Size& contentSize);
    // The scene's object records, "KeyObjectList" and "ObjectList" together, by their int "ID" (0 when
    // missing), smallest first; equal IDs keep key objects first. Empty without a record.
    static void collectItems(QfMap* sceneRecord, QfVector* items);

    // Autoreleased, or null.
    static TbSceneItemCollectionMenu* create();

    ~TbSceneItemCollectionMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base, then the list rebuilt.
    void menuWillShow() override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void updateCollectionContent();
    virtual void backBtnOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    // ---- Grid ----
    int numberOfCellsInCollection(QfUICollectionNode* grid) override;
    engine::Size collectionCellSize(QfUICollectionNode* grid) override;
    QfUICollectionNodeCell* collectionCellAtIndex(QfUICollectionNode* grid, int index) override;

    QfVector* getItemList() const { return _itemList.get(); }
    QfUICollectionNode* getCollectionNode() const { return _collectionNode; }

  private:
    void forgetInterface();

    TbMainMenuDelegate* _delegate = nullptr;
    // Below the menu node, which keeps them.
    QfUICollectionNode* _collectionNode = nullptr;
    engine::Node* _backButton = nullptr;
    engine::RefPtr<QfVector> _itemList;
};
