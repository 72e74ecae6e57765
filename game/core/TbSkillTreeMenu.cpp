/*
 * Shows the skills as buttons with a detail text and plays the unlock of those that have opened.
 * Building the interface finds the nodes, sets up a button per skill and selects the first one;
 * showing the menu then goes over the same buttons and starts the unlocks that are due. Two
 * conditions work together: the skill manager says whether a skill is open, and the save says
 * whether its unlock was already shown. A skill's position in the list ties together its node
 * name, its button and the button's tag. Touch callbacks hold a bare pointer to the menu, so they
 * are unregistered before the nodes are let go.
 */
#include "game/core/TbSkillTreeMenu.h"
#include "game/core/TbMenuKit.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbSkillManager.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIScrollNode.h"

const char* const TbSkillTreeMenu::kCCBFile = "TbSkillTreeMenu.ccb";
const char* const TbSkillTreeMenu::kLockCCBFile = "TbSkillTreeLock.ccb";
const char* const TbSkillTreeMenu::kLockNodeName = "lockNode";
const char* const TbSkillTreeMenu::kLockedImage = "skill_icon_item_locked.webp";
const char* const TbSkillTreeMenu::kLockedText = "???";

namespace {
const char* const kTag = "TbSkillTreeMenu";
const char* const kButtonName = "skillBtn";
const char* const kUnlockTimeline = "unlock";
const char* const kUnlockEvent = "Skill: Unlock";

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

using tbmenu::play;

bool isUnlocked(const std::string& skill) {
    // An empty ID is no skill: the skill manager would count it as one without a prerequisite.
    TbSkillManager* skills = TbSkillManager::sharedManager();
    return !skill.empty() && skills && skills->getSkillUnlocked(skill);
}
}  // namespace

// A node at y = 400 gives the offset (0, -250), which moves it to height 150. A node below 150,
// such as one at y = 100, gives (0, 0), so the view is not pushed past its start.
engine::Vec2 TbSkillTreeMenu::unlockScrollOffset(float y) {
    return y >= kUnlockScrollY ? engine::Vec2(0, -(y - kUnlockScrollY)) : engine::Vec2(0, 0);
}

// Positions in this result are the indices used throughout the menu. A left-out element moves the
// later skills up by one, and with them the node and tag they belong to.
std::vector<std::string> TbSkillTreeMenu::skillIDs() {
    std::vector<std::string> ids;
    QfVector* list = data() ? data()->getSkillList() : nullptr;
    if (!list) return ids;
    for (engine::Ref* element : *list) {
        auto* value = dynamic_cast<QfValue*>(element);
        if (value && value->value().getType() == engine::Value::Type::STRING)
            ids.push_back(value->value().asString());
    }
    return ids;
}

TbSkillTreeMenu* TbSkillTreeMenu::create() {
    return qfCreateInstance<TbSkillTreeMenu>();
}

TbSkillTreeMenu::~TbSkillTreeMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbSkillTreeMenu::init() {
    return engine::Node::init();
}

std::string TbSkillTreeMenu::getCCBFile() {
    return kCCBFile;
}

void TbSkillTreeMenu::updateInterface(engine::Node* root) {
    // The base call comes first because _menuNode, where the searches below begin, is read right
    // after it.
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    _skillNameLabel = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(menu, "skillNameLabel", true));
    _skillDescLabel = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(menu, "skillDescLabel", true));
    _scrollNode = dynamic_cast<QfUIScrollNode*>(QfNodeKit::getChildByName(menu, "scrollNode", true));
    if (!_skillNameLabel || !_skillDescLabel || !_scrollNode)
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s lacks a label or the scroll node", kCCBFile);
    const std::vector<std::string> skills = skillIDs();
    for (int i = 0; i < static_cast<int>(skills.size()); ++i) initSkillNode(i);
    // Preselecting the first skill gives the detail labels a text before the first press. An empty
    // list leaves the ID empty, which updateSkillDetail shows as locked.
    _selectedSkillID = skills.empty() ? std::string() : skills.front();
    updateSkillDetail();
}

void TbSkillTreeMenu::removeMenuNode() {
    forgetInterface();
    natru::Popup::removeMenuNode();
}

// Runs from removeMenuNode and again from the destructor. The second run finds an empty button
// list and null pointers, so it does nothing more.
void TbSkillTreeMenu::forgetInterface() {
    // Asking hasInstance first lets a menu be destroyed after the dispatcher is gone.
    if (QfTouchDispatcher::hasInstance())
        for (QfUIButton* button : _buttons)
            QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(button,
                                                                               QfUIControlEventTouchUpInside);
    _buttons.clear();
    _skillNameLabel = _skillDescLabel = nullptr;
    _scrollNode = nullptr;
}

// Index 0 looks for "skillNode_1", because the scene file counts from 1.
engine::Node* TbSkillTreeMenu::getSkillNode(int index) const {
    if (!_scrollNode || index < 0) return nullptr;
    return QfNodeKit::getChildByName(_scrollNode, QfTextFormat::format("skillNode_%d", {index + 1}), true);
}

QfUIButton* TbSkillTreeMenu::getSkillButton(int index) const {
    engine::Node* node = getSkillNode(index);
    return node ? dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(node, kButtonName, true)) : nullptr;
}

// Both pictures are set up front, so setEnabled alone switches between the locked image and the
// skill's icon. The caller must have checked the index against skillIDs: a non-empty list implies
// that data() is not null here.
void TbSkillTreeMenu::setButtonImages(QfUIButton* button, const std::string& skill) {
    button->setImageForState(kLockedImage, QfUIButton::State::Disabled, true);
    button->setImageForState(data()->getSkillIconFile(skill), QfUIButton::State::Normal, true);
}

void TbSkillTreeMenu::initSkillNode(int index) {
    const std::vector<std::string> skills = skillIDs();
    QfUIButton* button = getSkillButton(index);
    if (!button || index >= static_cast<int>(skills.size())) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no skillNode_%d with a \"%s\"", index + 1, kButtonName);
        return;
    }
    const std::string& skill = skills[static_cast<size_t>(index)];
    setButtonImages(button, skill);
    // The choice goes by whether the unlock was shown, not by whether the skill is open. A skill
    // that has just opened thus starts out locked, which leaves updateSkillNode a lock to play the
    // unlock on.
    if (save()->getIsSkillUnlockAnimShowed(skill)) {
        button->setEnabled(true);
    } else {
        button->setEnabled(false);
        if (engine::Node* lock = RapidCCB::node(kLockCCBFile)) {
            lock->setName(kLockNodeName);
            const engine::Size size = button->getContentSize();
            // Half the button's size puts the lock in its middle: a button of 120 by 100 gives
            // (60, 50).
            lock->setPosition(engine::Vec2(size.width / 2, size.height / 2));
            button->addChild(lock);
        } else {
            __android_log_print(ANDROID_LOG_WARN, kTag, "the lock file %s did not load", kLockCCBFile);
        }
    }
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            skillButtonOnClick(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
    // Recorded so that forgetInterface can take back the observer, whose callback captures this
    // menu without keeping it alive.
    _buttons.push_back(button);
}

void TbSkillTreeMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    // Opening the menu counts as having seen the news, so the flag that the skill manager raises
    // is lowered even if no unlock is played below.
    save()->setShouldShowNewSkillNotification(false);
    const int count = static_cast<int>(skillIDs().size());
    for (int i = 0; i < count; ++i) updateSkillNode(i);
}

void TbSkillTreeMenu::updateSkillNode(int index) {
    const std::vector<std::string> skills = skillIDs();
    engine::Node* node = getSkillNode(index);
    QfUIButton* button = getSkillButton(index);
    if (!node || !button || index >= static_cast<int>(skills.size())) return;
    const std::string& skill = skills[static_cast<size_t>(index)];
    setButtonImages(button, skill);
    // Leaves in two cases: the unlock was shown on an earlier visit, or the skill is still closed.
    // What follows therefore runs once per skill.
    if (save()->getIsSkillUnlockAnimShowed(skill) || !isUnlocked(skill)) return;

    if (engine::Node* lock = button->getChildByName(kLockNodeName))
        RapidCCB::playTimeline(lock, kUnlockTimeline, true);
    // Stored when the unlock starts, not when it ends. If the menu is closed before
    // kUnlockDuration has passed, the next build makes the button enabled and without a lock.
    save()->setIsSkillUnlockAnimShowed(skill, true);

    QfMap* params = QfMap::create();
    if (params) params->insert("skill", QfValue::create(skill));
    VantorWrapper::reportAppEvent(kUnlockEvent, params);

    // _scrollNode needs no test of its own, since getSkillNode returns null without it and the
    // method has then already left.
    _scrollNode->setContentOffset(unlockScrollOffset(node->getPositionY()), true);

    // A second unlock of the same button (menu shown again within the delay) replaces the first.
    button->stopActionByTag(kUnlockActionTag);
    button->runAction(DelayFunc::create(
        [button] {
            // The lock is looked up again by name when the delay ends, so a lock removed in the
            // meantime or one that did not load is harmless, and the button is enabled either way.
            if (engine::Node* lock = button->getChildByName(kLockNodeName)) lock->removeFromParent();
            button->setEnabled(true);
        },
        kUnlockDuration, kUnlockActionTag));
}

void TbSkillTreeMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Observers of the notification may release this menu while it is being posted; the extra
    // reference keeps it alive until the method returns.
    const engine::RefPtr<TbSkillTreeMenu> keep(this);
    play(sender, touch, "btn_back");
    QfMap* info = QfMap::create();
    info->insert(TbMainMenuLayer::kTargetMenuStateKey, QfValue::create(TbMainMenuLayer::kLibraryMenuState));
    QfNotificationCenter::sharedManager()->postNotification(TbMainMenuLayer::kChangeMenuStateNotification,
                                                            this, info);
}

void TbSkillTreeMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

void TbSkillTreeMenu::skillButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node) return;
    play(sender, touch, "btn_click");
    const std::vector<std::string> skills = skillIDs();
    const int tag = node->getTag();
    // The tag is the skill's index. With 8 skills, tag 7 selects the last one, while 8 or a
    // negative tag selects the empty ID and shows the locked text.
    _selectedSkillID =
        tag >= 0 && tag < static_cast<int>(skills.size()) ? skills[static_cast<size_t>(tag)] : std::string();
    updateSkillDetail();
}

void TbSkillTreeMenu::updateSkillDetail() {
    // An open skill shows its real name here even while its button still waits for the unlock.
    // data() is used without a test because a non-empty ID can only have come from its list.
    const bool unlocked = isUnlocked(_selectedSkillID);
    if (_skillNameLabel)
        _skillNameLabel->setString(unlocked ? data()->getSkillName(_selectedSkillID) : kLockedText);
    if (_skillDescLabel)
        _skillDescLabel->setString(unlocked ? data()->getSkillDesc(_selectedSkillID) : kLockedText);
}
