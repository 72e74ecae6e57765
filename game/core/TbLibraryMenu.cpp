/*
 * Shows the knowledge items as a horizontal table, with a detail panel for the selected item and a
 * top bar measuring the progress towards the next skill. updateInterface binds the nodes and fills
 * these parts, and menuWillShow refreshes them. A tap goes from the button's tag through
 * cellOnClick to setSelectedKnowledge, which rebuilds the panel. News marks live in the save:
 * cells draw their dots from them, while selecting an item can clear its mark and hide the dot.
 * forgetInterface must run before the menu node goes, as the node pointers do not own their nodes.
 */
#include "game/core/TbLibraryMenu.h"
#include "game/core/TbMenuKit.h"

#include <algorithm>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMap.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/TbKnowledgeObject.h"
#include "game/core/TbSkillManager.h"
#include "game/core/TbSkillTreeMenu.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIScrollNode.h"
#include "toolkit/ui/QfUITableNodeCell.h"

const char* const TbLibraryMenu::kCCBFile = "TbLibraryMenu.ccb";
const char* const TbLibraryMenu::kCellCCBFile = "TbLibraryMenuCell.ccb";

namespace {
const char* const kTag = "TbLibraryMenu";
// Used both to create cells and to dequeue them; with two different IDs no cell would be found for
// reuse.
const char* const kCellReuseID = "libraryMenuCell";
const char* const kCellButtonName = "cellButton";
const char* const kNotifyDotName = "notifyDot";
const char* const kEmptyImage = "empty.png";
const char* const kOpenSkillTreeEvent = "Open Skill Tree Menu";
// Save states of an item's news: completed and not yet listed, listed.
constexpr int kKnowledgeNew = 1;
constexpr int kKnowledgeListed = 2;

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

using tbmenu::play;

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

// Accepts a null parent, so lookups can be nested without a test in between: a missing cell or
// container just gives a missing child.
engine::Node* child(engine::Node* parent, const std::string& name) {
    return parent ? QfNodeKit::getChildByName(parent, name, true) : nullptr;
}

// A node of the wrong type counts as missing: it is logged and comes back null, so code using the
// result has to allow for null.
template <class T>
T* find(engine::Node* menu, const char* name) {
    auto* node = dynamic_cast<T*>(child(menu, name));
    if (!node) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\" of the right kind", name);
    return node;
}

void setShown(engine::Node* node, bool shown) {
    if (node) node->setVisible(shown);
}

// Null and nodes that are not labels are passed over, since dynamic_cast gives null for both.
// setImage treats sprites the same way.
void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

void setImage(engine::Node* node, const std::string& image) {
    if (auto* sprite = dynamic_cast<QfSprite*>(node)) sprite->setTextureWithFileOrFrame(image);
}

std::string countText(int count, int total) {
    return QfTextFormat::format("%d/%d", {count, total});
}

// Null stands for "no item". Negative indices are stopped here; the upper end is left to the
// manager.
TbKnowledgeObject* knowledgeAt(int index) {
    TbKnowledgeManager* manager = TbKnowledgeManager::sharedManager();
    return manager && index >= 0 ? manager->getKnowledgeObjectWithIndex(index) : nullptr;
}

// The item itself must not be null; a missing fragment list counts as zero fragments.
int fragmentCount(TbKnowledgeObject* knowledge) {
    QfVector* fragments = knowledge->getFragmentList();
    return fragments ? static_cast<int>(fragments->size()) : 0;
}

// The number of unlocked knowledge items the skill asks for, with 0 as the fallback for a
// prerequisite without a value.
int requiredKnowledge(const std::string& skill) {
    return tbdata::intField(data()->getSkillPrerequisite(skill), "value", 0, "skill " + skill);
}
}  // namespace

// Measures progress between two thresholds, not from zero. With have 7, base 5 and need 10, done
// is 2, span 5 and remaining 3, and the bar gets 2/5 = 0.4 of kCountBarWidth.
TbLibraryMenu::SkillProgress TbLibraryMenu::skillProgress(int have, int base, int need) {
    SkillProgress progress{0, have - base, need - base, need - have};
    // Guards the division below: equal thresholds would divide by zero, and descending ones would
    // turn the ratio's sign. The bar width then stays 0.
    if (progress.span <= 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "the next skill needs %d knowledge items, no more than the previous one's %d",
                            need, base);
        return progress;
    }
    const float ratio = static_cast<float>(progress.done) / static_cast<float>(progress.span);
    // The count can lie outside the two thresholds. With base 5 and need 10, a count of 12 gives
    // 1.4 and is held at the full width, while 4 gives -0.2 and is held at 0.
    progress.barWidth = std::min(std::max(ratio, 0.0f), 1.0f) * kCountBarWidth;
    return progress;
}

TbLibraryMenu* TbLibraryMenu::create() {
    return qfCreateInstance<TbLibraryMenu>();
}

TbLibraryMenu::~TbLibraryMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbLibraryMenu::init() {
    return engine::Node::init();
}

std::string TbLibraryMenu::getCCBFile() {
    return kCCBFile;
}

void TbLibraryMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    _contentNode = find<engine::Node>(menu, "contentNode");
    _table = find<QfUITableNode>(menu, "tableNode");
    _itemContainer = find<engine::Node>(menu, "knowledgeItemContainer");
    _detailContainer = find<engine::Node>(menu, "knowledgeDetailContainer");
    _nameLabel = find<engine::Label>(menu, "knowledgeNameLabel");
    _fragmentProgressNode = find<engine::Node>(menu, "fragmentProgressNode");
    _descLabel = find<engine::Label>(menu, "knowledgeDescLabel");
    _descContentNode = find<engine::Node>(menu, "knowledgeDescContentNode");
    _descScrollNode = find<QfUIScrollNode>(menu, "knowledgeDescScrollNode");
    _skillMenuButton = find<QfUIButton>(menu, "skillMenuButton");
    _nextSkillHints = find<engine::Label>(menu, "nextSkillHints");
    _skillProgressLabel = find<engine::Label>(menu, "skillProgressLabel");
    _knowledgeCountBar = find<engine::Node>(menu, "knowledgeCountBar");
    _newSkillNotificationIcon = find<engine::Node>(menu, "newSkillNotificationIcon");

    if (_table) {
        _table->setDirection(engine::ScrollView::Direction::HORIZONTAL);
        _table->setFillOrder(QfUITableNode::FILL_ORDER_ORIGIN);
        // Direction, fill order, delegate and source are in place before reloadData, which lays
        // out the cells by them.
        _table->setDelegate(this);
        _table->setDataSource(this);
        _table->reloadData();
    }
    if (_skillMenuButton) {
        // The callback holds a bare this. forgetInterface removes it for the same button and the
        // same event, so the two calls have to be changed together.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _skillMenuButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                skillTreeButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    // The index outlives the nodes, so a rebuilt interface comes back with the item that was
    // selected before.
    setSelectedKnowledge(_selectedKnowledgeIndex);
    updateTopBar();
}

void TbLibraryMenu::removeMenuNode() {
    forgetInterface();
    natru::Popup::removeMenuNode();
}

// Ends with null pointers, so a second run, as from the destructor after removeMenuNode, does
// nothing.
void TbLibraryMenu::forgetInterface() {
    if (_table) {
        _table->setDelegate(nullptr);
        _table->setDataSource(nullptr);
    }
    // The dispatcher may already be gone at teardown; the test avoids calling for it then.
    if (_skillMenuButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_skillMenuButton,
                                                                           QfUIControlEventTouchUpInside);
    _contentNode = _itemContainer = _detailContainer = _fragmentProgressNode = nullptr;
    _descContentNode = _knowledgeCountBar = _newSkillNotificationIcon = nullptr;
    _table = nullptr;
    _nameLabel = _descLabel = _nextSkillHints = _skillProgressLabel = nullptr;
    _descScrollNode = nullptr;
    _skillMenuButton = nullptr;
}

// Unlocks, fragments and news may have changed since the interface was built, so the top bar, the
// cells and the panel are filled again from current data.
void TbLibraryMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    updateTopBar();
    // Opening the library counts as having seen the general notice of new knowledge. The marks of
    // single items are separate and stay until the item is looked at.
    save()->setShouldShowNewKnowledgeNotification(false);
    if (_table) _table->reloadData();
    // Runs after the reload, so if this clears the selected item's mark, it also hides the dot
    // just drawn on its cell.
    setSelectedKnowledge(_selectedKnowledgeIndex);
}

void TbLibraryMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Leaving the home screen may take this menu with it.
    const engine::RefPtr<TbLibraryMenu> keep(this);
    play(sender, touch, "btn_back");
    // Closing is done by changing the program state; the base closeOnClick is not called.
    RootScene::sharedManager()->goToProgramState(kCloseProgramState, QfMap::create());
}

void TbLibraryMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

// Rebuilds the panel from scratch for the given index. The index is stored even if there is no
// such item, and the panel then hides its name, description and fragment count.
void TbLibraryMenu::setSelectedKnowledge(int index) {
    _selectedKnowledgeIndex = index;
    // The old item has to go first: fragment icons are looked up by name below this container, and
    // the previous item's icons have the same names.
    if (_itemContainer) _itemContainer->removeAllChildren();
    TbKnowledgeObject* knowledge = knowledgeAt(index);
    if (!knowledge) {
        setShown(_nameLabel, false);
        setShown(_descScrollNode, false);
        // Left as it was, it would show the counts of an item no longer selected.
        setShown(_fragmentProgressNode, false);
        return;
    }

    const std::string itemFile = knowledge->getItemCCBName();
    engine::Node* item = RapidCCB::node(itemFile, nullptr, _itemContainer);
    if (item && _itemContainer) {
        _itemContainer->addChild(item);
    } else if (!item) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "the item file %s did not load", itemFile.c_str());
    }

    const int fragments = fragmentCount(knowledge);
    bool showsCollected = false;
    // Fragments count from 0 but their nodes from 1, so fragment 0 fills "fragmentIcon_1". An item
    // file with fewer icons than fragments leaves the rest undrawn.
    for (int j = 0; j < fragments; ++j) {
        engine::Node* icon = child(_itemContainer, QfTextFormat::format("fragmentIcon_%d", {j + 1}));
        if (!icon) continue;
        const std::string fragment = knowledge->getFragmentID(j);
        if (save()->getKnowledgeFragmentUnlockedCount(fragment) < 1) {
            setImage(icon, kEmptyImage);
            continue;
        }
        setImage(icon, tbdata::textField(data()->getKnowledgeFragmentData(fragment), "IconName", kEmptyImage,
                                         "fragment " + fragment));
        // Set only when a collected fragment has an icon to appear in. With nothing of the kind on
        // screen, the news mark is left for later.
        showsCollected = true;
    }
    // The save keeps one news mark per item, raised by each new fragment: seeing the collected
    // fragments is seeing the news.
    if (showsCollected && save()->getHasNewKnowledgeFragment(knowledge->getKnowledgeID())) {
        save()->setHasNewKnowledgeFragment(knowledge->getKnowledgeID(), 0);
        // The cell may be scrolled out of view, in which case there is no dot to hide; the cell
        // reads the cleared mark from the save when it is next filled.
        setShown(child(visibleCell(index), kNotifyDotName), false);
    }

    setShown(_nameLabel, true);
    setText(_nameLabel, knowledge->getKnowledgeName());

    if (_descLabel && _descContentNode && _descScrollNode) {
        _descLabel->setString(knowledge->getDesc());
        _descScrollNode->setVisible(true);
        // Measured after setString, because the label's height follows from its text.
        const engine::Size labelSize = _descLabel->getContentSize();
        _descContentNode->setContentSize(labelSize);
        _descLabel->setPosition(engine::Vec2(kDescLabelX, labelSize.height));
        // Brings the start of the text to the top of the view. A text 100 taller than
        // kDescViewHeight gives an offset of -100; an offset of 0 would open at its end. The false
        // makes the move immediate.
        _descScrollNode->setContentOffset(
            engine::Vec2(0, kDescViewHeight - _descContentNode->getContentSize().height), false);
    }

    const bool locked = !knowledge->isKnowledgeUnlocked();
    engine::Node* progress = child(_detailContainer, "fragmentProgressNode");
    setShown(progress, locked);
    if (locked) {
        setText(child(progress, "fragmentProgressLabel"),
                countText(knowledge->getUnlockedFragmentCount(), fragments));
        // Takes back the setVisible(true) of the description block, so it has to come after it: a
        // locked item shows its fragment count in place of its description.
        setShown(_descScrollNode, false);
    }
}

void TbLibraryMenu::skillTreeButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // An observer of the notification may switch menus and release this one before the post
    // returns.
    const engine::RefPtr<TbLibraryMenu> keep(this);
    play(sender, touch, "btn_click");
    VantorWrapper::reportAppEvent(kOpenSkillTreeEvent, nullptr);
    QfMap* info = QfMap::create();
    info->insert(TbMainMenuLayer::kTargetMenuStateKey, QfValue::create(TbMainMenuLayer::kSkillTreeMenuState));
    // The skill tree is not opened here. The target state travels in the map, and the observers of
    // the notification make the switch.
    QfNotificationCenter::sharedManager()->postNotification(TbMainMenuLayer::kChangeMenuStateNotification,
                                                            this, info);
}

void TbLibraryMenu::updateTopBar() {
    setShown(_newSkillNotificationIcon, save()->getShouldShowNewSkillNotification());
    TbSkillManager* skills = TbSkillManager::sharedManager();
    const std::vector<std::string> ids = TbSkillTreeMenu::skillIDs();
    // Finds the first skill in list order that is not unlocked. With the first two unlocked, the
    // third locked and the fourth unlocked, next is 2. Without a skill manager it stays at 0.
    size_t next = 0;
    while (next < ids.size() && skills && skills->getSkillUnlocked(ids[next])) ++next;
    // Holds when each skill is unlocked, and also for an empty list. It must be tested before
    // ids[next] is read below.
    if (next == ids.size()) {
        setText(_nextSkillHints, localized("ALL_SKILL_UNLOCKED_CONTENT"));
        return;
    }
    const int need = requiredKnowledge(ids[next]);
    TbKnowledgeManager* knowledge = TbKnowledgeManager::sharedManager();
    const int have = knowledge ? knowledge->getUnlockedKnowledgeCount() : 0;
    // The bar starts at the previous skill's requirement, or at 0 for the first skill, so it
    // begins anew with each skill.
    const int base = next > 0 ? requiredKnowledge(ids[next - 1]) : 0;
    const SkillProgress progress = skillProgress(have, base, need);
    if (_knowledgeCountBar)
        _knowledgeCountBar->setContentSize(engine::Size(progress.barWidth, kCountBarHeight));
    // Shows the same stretch as the bar: 7 items between thresholds 5 and 10 read "2/5", not
    // "7/10".
    setText(_skillProgressLabel, countText(progress.done, progress.span));
    // The text is design data: its placeholders are filled only from the arguments given.
    setText(_nextSkillHints, QfTextFormat::format(localized("NEXT_SKILL_HINTS"), {progress.remaining}));
}

// The count comes from the game data, but the cells are filled through TbKnowledgeManager with the
// same index, so both have to agree on order and length.
int TbLibraryMenu::numberOfCells(QfUITableNode*) {
    QfVector* list = data() ? data()->getKnowledgeList() : nullptr;
    return list ? static_cast<int>(list->size()) : 0;
}

engine::Size TbLibraryMenu::cellSize(QfUITableNode*) {
    return engine::Size(kCellWidth, kCellHeight);
}

// Reuses a cell if the table has one to spare, otherwise builds one. A failed content file still
// gives a cell of the right size, just without content.
QfUITableNodeCell* TbLibraryMenu::cellAtIndex(QfUITableNode* table, int index) {
    if (index < 0) return nullptr;
    QfUITableNodeCell* cell = table ? table->dequeueCellWithReuseID(kCellReuseID) : nullptr;
    if (!cell) {
        cell = QfUITableNodeCell::create(kCellReuseID);
        if (!cell) return nullptr;
        cell->setContentSize(cellSize(table));
        if (engine::Node* content = RapidCCB::node(kCellCCBFile, nullptr, cell)) {
            cell->addChild(content);
        } else {
            __android_log_print(ANDROID_LOG_WARN, kTag, "the cell file %s did not load", kCellCCBFile);
        }
        // Connected once, when the cell is built; a reused cell already has its observer. The
        // callback finds the item through the button's tag.
        if (auto* button = dynamic_cast<QfUIButton*>(child(cell, kCellButtonName))) {
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                button,
                [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                    cellOnClick(sender, touch, event);
                },
                QfUIControlEventTouchUpInside);
        }
    }
    // Needed for new and reused cells alike, as a reused one still shows the item it had before.
    udpateCellAtIndex(cell, index);
    return cell;
}

void TbLibraryMenu::udpateCellAtIndex(engine::Node* cell, int index) {
    TbKnowledgeObject* knowledge = knowledgeAt(index);
    // Without an item the cell keeps what it showed before, including its tag.
    if (!cell || !knowledge) return;
    const std::string id = knowledge->getKnowledgeID();
    // Filling the cell is what counts as listing the item. Only the new state moves on; an item in
    // another state, such as one not yet completed, keeps it.
    if (save()->getKnowledgeIsNew(id) == kKnowledgeNew) save()->setKnowledgeIsNew(id, kKnowledgeListed);
    setImage(child(cell, "knowledgeIcon"), knowledge->getIconName());
    if (engine::Node* button = child(cell, kCellButtonName)) button->setTag(index);
    const bool locked = !knowledge->isKnowledgeUnlocked();
    engine::Node* progress = child(cell, "progressNode");
    // Set in both directions, because a reused cell may come from an item with the opposite lock
    // state.
    setShown(progress, locked);
    if (locked)
        setText(child(progress, "progressLabel"),
                countText(knowledge->getUnlockedFragmentCount(), fragmentCount(knowledge)));
    // The dot follows the fragment mark, not the new/listed state changed above, so listing an
    // item does not remove its dot.
    setShown(child(cell, kNotifyDotName), save()->getHasNewKnowledgeFragment(id));
}

void TbLibraryMenu::cellOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node) return;
    // Keeps the menu alive through the sound and the rebuild of the panel, which go on using its
    // members.
    const engine::RefPtr<TbLibraryMenu> keep(this);
    play(sender, touch, "btn_click");
    const int index = node->getTag();
    setSelectedKnowledge(index);
    TbKnowledgeObject* knowledge = knowledgeAt(index);
    engine::Node* cell = visibleCell(index);
    if (!knowledge || !cell) return;
    // setSelectedKnowledge clears the mark only if it drew a collected fragment; a direct tap
    // clears it without that condition, provided the item and its cell are found.
    save()->setHasNewKnowledgeFragment(knowledge->getKnowledgeID(), 0);
    setShown(child(cell, kNotifyDotName), false);
}

// Asks the table for a cell it already has, unlike this class's own cellAtIndex, which supplies
// one. Null means that there is no table, the index is negative or the table has no cell there at
// the moment.
engine::Node* TbLibraryMenu::visibleCell(int index) const {
    return _table && index >= 0 ? _table->cellAtIndex(index) : nullptr;
}
