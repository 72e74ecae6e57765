/*
 * Builds the scene's item grid by merging the scene's two object lists into one sorted vector,
 * which the grid reads back through its data source callbacks. updateInterface connects the grid
 * and the back button, and menuWillShow refreshes the vector before the grid reloads. Cells are
 * reused, so collectionCellAtIndex sets picture, scale and name afresh for the requested index.
 * The grid and button pointers are raw, which is why teardown goes through forgetInterface.
 */
#include "game/hiddenobject/TbSceneItemCollectionMenu.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/hiddenobject/TbHomeMenuKit.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"

const char* const TbSceneItemCollectionMenu::kCCBFile = "TbSceneItemCollectionMenu.ccb";
const char* const TbSceneItemCollectionMenu::kCellCCBFile = "TbSceneItemCollectionMenuCell.ccb";
const char* const TbSceneItemCollectionMenu::kUnknownIcon = "bibliography_question_mark.webp";
const char* const TbSceneItemCollectionMenu::kUnknownName = "???";

namespace {
const char* const kTag = "TbSceneItemCollectionMenu";
const char* const kAnimName = "Play";
}  // namespace

// The smaller ratio wins, so both sides fit and the proportions stay. A 260 x 130 picture gives
// 0.5 and 1, hence 0.5; a 100 x 200 one gives 1.3 and 0.65, hence 0.65. Smaller pictures return
// early and are not enlarged.
float TbSceneItemCollectionMenu::iconScale(const engine::Size& size) {
    if (size.width <= kIconFit && size.height <= kIconFit) return 1.0f;
    // A bigger side is above 130, so neither ratio divides by zero unless that side is 0: skip it.
    const float byWidth = size.width > 0 ? kIconFit / size.width : 1.0f;
    const float byHeight = size.height > 0 ? kIconFit / size.height : 1.0f;
    return std::min(byWidth, byHeight);
}

void TbSceneItemCollectionMenu::collectItems(QfMap* sceneRecord, QfVector* items) {
    if (!items) return;
    // Cleared before the record check, so a missing record leaves an empty list instead of the
    // previous scene's objects.
    items->clear();
    if (!sceneRecord) return;
    std::vector<std::pair<int, QfMap*>> ordered;
    for (const char* list : {"KeyObjectList", "ObjectList"}) {
        QfMap* objects = tbdata::mapField(sceneRecord, list, "scene item collection");
        if (!objects) continue;
        // The table's own order is a hash order: sort by key first so that equal IDs land the same way.
        std::vector<std::string> keys = objects->keys();
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys)
            if (QfMap* record = tbdata::asMap(objects->at(key)))
                ordered.emplace_back(QfMapKit::getInt(record, "ID", 0), record);
    }
    // Compares numbers, so ID 9 comes before 10, where the string keys would sort "10" first. The
    // sort must be stable: std::sort could swap equal IDs and lose the order of gathering.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : ordered) items->pushBack(entry.second);
}

TbSceneItemCollectionMenu* TbSceneItemCollectionMenu::create() {
    return qfCreateInstance<TbSceneItemCollectionMenu>();
}

TbSceneItemCollectionMenu::~TbSceneItemCollectionMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbSceneItemCollectionMenu::init() {
    _itemList = engine::RefPtr<QfVector>(QfVector::create());
    return _itemList && engine::Node::init();
}

std::string TbSceneItemCollectionMenu::getCCBFile() {
    return kCCBFile;
}

void TbSceneItemCollectionMenu::updateInterface(engine::Node* root) {
    // The base runs first because the lookups below start from _menuNode.
    natru::Popup::updateInterface(root);
    forgetInterface();
    engine::Node* menu = _menuNode.get();
    _collectionNode = dynamic_cast<QfUICollectionNode*>(tbhome::find(kTag, menu, "collectionNode"));
    if (_collectionNode) {
        // The source must be set before the reload, which asks it for the cells.
        _collectionNode->setDataSource(this);
        _collectionNode->reloadData();
    }
    _backButton = tbhome::find(kTag, menu, "backButton");
    tbhome::observe(_backButton, [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
        backBtnOnClick(sender, touch, event);
    });
}

void TbSceneItemCollectionMenu::removeMenuNode() {
    // Must come before the base call: forgetInterface still calls into the grid and the button,
    // which sit below the node being removed.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

// Detaches the grid and the button, so that neither calls back into this menu. With the pointers
// nulled, a repeated call skips the grid.
void TbSceneItemCollectionMenu::forgetInterface() {
    if (_collectionNode) _collectionNode->setDataSource(nullptr);
    tbhome::unobserve(_backButton);
    _collectionNode = nullptr;
    _backButton = nullptr;
}

void TbSceneItemCollectionMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    updateCollectionContent();
}

void TbSceneItemCollectionMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

void TbSceneItemCollectionMenu::updateCollectionContent() {
    QfMap* record = nullptr;
    if (_delegate)
        record =
            TbGameStateManager::sharedGameStateManager()->getSceneData(_delegate->getSelectedSceneName());
    // Without a delegate the record is still null and the list becomes empty. The reload has to
    // follow, since the grid takes its count and records from _itemList.
    collectItems(record, _itemList.get());
    if (_collectionNode) _collectionNode->reloadData();
}

void TbSceneItemCollectionMenu::backBtnOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Holds a reference until the handler returns, in case the state change releases this menu.
    const engine::RefPtr<TbSceneItemCollectionMenu> keep(this);
    tbhome::play(sender, touch, "btn_back");
    const std::string scene = _delegate ? _delegate->getSelectedSceneName() : std::string();
    tbhome::postMenuState(this, TbMainMenuLayer::kSceneDetailMenuState, &scene);
}

int TbSceneItemCollectionMenu::numberOfCellsInCollection(QfUICollectionNode*) {
    return _itemList ? static_cast<int>(_itemList->size()) : 0;
}

engine::Size TbSceneItemCollectionMenu::collectionCellSize(QfUICollectionNode*) {
    return engine::Size(kCellWidth, kCellHeight);
}

QfUICollectionNodeCell* TbSceneItemCollectionMenu::collectionCellAtIndex(QfUICollectionNode* grid,
                                                                         int index) {
    // A dequeued cell may still show another item; only a new one has its content loaded from the
    // scene file.
    QfUICollectionNodeCell* cell = grid ? grid->dequeueCell() : nullptr;
    if (!cell) {
        cell = QfUICollectionNodeCell::create();
        if (!cell) return nullptr;
        cell->setContentSize(engine::Size(kCellWidth, kCellHeight));
        if (engine::Node* content = RapidCCB::node(kCellCCBFile, nullptr, cell))
            cell->addChild(content);
        else
            __android_log_print(ANDROID_LOG_WARN, kTag, "the cell file %s did not load", kCellCCBFile);
    }

    QfMap* record = nullptr;
    // The sign is checked before the cast, which would turn -1 into a huge index. Out of range,
    // the record stays null and the cell shows as not collected.
    if (_itemList && index >= 0 && static_cast<size_t>(index) < _itemList->size())
        record = tbdata::asMap(_itemList->at(static_cast<size_t>(index)));
    const std::string id = QfMapKit::getString(record, "ID", "");
    std::string name = QfMapKit::getString(record, "objectName", "");
    const std::string fileName = QfMapKit::getString(record, "fileName", "empty.png");
    const std::string sheet = QfMapKit::getString(record, "spriteSheetFile", "");
    std::string scene = _delegate ? _delegate->getSelectedSceneName() : std::string();
    // The record is tested first, so the save is not asked about the empty ID of a missing record.
    const bool collected =
        record && TbGameSaveManager::sharedManager()->getIsSceneCollectionItemUnlocked(scene, id);

    if (auto* icon = dynamic_cast<QfSprite*>(tbhome::child(cell, "objIcon"))) {
        // A reused cell may still be playing its previous item's animation.
        icon->stopAnim();
        if (collected) {
            // A sprite sheet takes precedence; fileName is used only when there is none.
            if (!sheet.empty()) {
                icon->setAnimFile(sheet);
                icon->playAnim(kAnimName);
            } else {
                icon->setTextureWithFileOrFrame(fileName);
            }
            // Has to follow the new picture or animation, because it measures the sprite's content
            // size.
            icon->setScale(iconScale(icon->getContentSize()));
        } else {
            icon->setTextureWithFileOrFrame(kUnknownIcon);
            // Undoes the reduced scale a reused cell may keep from a large picture.
            icon->setScale(1.0f);
        }
    }
    // Hides the real name of an item not yet collected. The placeholder passes through the
    // localization below like any other name.
    if (!collected) name = kUnknownName;
    tbhome::setText(tbhome::child(cell, "nameLabel"), Localization::sharedManager()->localizedString(name));
    return cell;
}
