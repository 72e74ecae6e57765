/*
 * Fills a shared message popup, puts it on top of the root scene and turns a button press into a
 * queued notification. show sets texts, button layout, names and targets before the menu appears;
 * the touch observers hooked in updateInterface lead through the click handlers to answer, which
 * queues the name and then calls hide. hide wipes the names and targets, so whatever needs them
 * has to run before it. The node pointers are borrowed from the menu node, so forgetInterface has
 * to run while that node still exists.
 */
#include "game/core/TbCommonPopupMenu.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIControlEvents.h"

const char* const TbCommonPopupMenu::kCCBFile = "TbCommonPopupMenu.ccb";
const char* const TbCommonPopupMenu::kTitleKey = "title";
const char* const TbCommonPopupMenu::kContentKey = "content";
const char* const TbCommonPopupMenu::kButtonOneTextKey = "buttonOneText";
const char* const TbCommonPopupMenu::kButtonOneNotificationKey = "buttonOneNotification";
const char* const TbCommonPopupMenu::kButtonTwoTextKey = "buttonTwoText";
const char* const TbCommonPopupMenu::kButtonTwoNotificationKey = "buttonTwoNotification";

namespace {

const char* const kTag = "TbCommonPopupMenu";
const char* const kClickSound = "btn_click";

// A notification that owns its name. Notifications hold their name by address, and a queued one is
// delivered a frame later, after the caller's string is long gone.
struct OwnedName {
    std::string text;
};
// OwnedName is a base, and listed first, because bases are built in order and before members: the
// text exists when QfNotification receives its address, and it is destroyed after QfNotification.
// As a member it would be built too late.
class OwnedNameNotification : private OwnedName, public QfNotification {
  public:
    // The address comes from OwnedName::text, not from the parameter, which has been moved from
    // and ends with the constructor.
    OwnedNameNotification(std::string name, engine::Ref* sender)
        : OwnedName{std::move(name)}, QfNotification(OwnedName::text.c_str(), sender, nullptr) {}
};

void postToNextFrame(const std::string& name, engine::Ref* sender) {
    auto notification =
        engine::RefPtr<QfNotification>::adopt(new (std::nothrow) OwnedNameNotification(name, sender));
    // If the allocation fails nothing is posted, and the caller still goes on to hide the popup.
    if (notification) QfNotificationCenter::sharedManager()->postNotificationToMainThread(notification.get());
}

// A string of the map; missing is empty, anything but a string is reported and read as empty.
std::string stringOf(QfMap* map, const char* key) {
    engine::Ref* object = map->at(key);
    if (!object) return std::string();
    // The cast gives null for an object that is no QfValue, so one warning covers both a wrong
    // class and a QfValue of another type. A number 5 reads as empty, not as "5".
    const auto* value = dynamic_cast<const QfValue*>(object);
    if (value && value->value().getType() == engine::Value::Type::STRING) return value->value().asString();
    __android_log_print(ANDROID_LOG_WARN, kTag, "\"%s\" is not a string; read as empty", key);
    return std::string();
}

void setLabel(QfLabel* label, const std::string& text) {
    if (label) label->setString(text);
}

}  // namespace

TbCommonPopupMenu* TbCommonPopupMenu::createInstance() {
    return qfCreateInstance<TbCommonPopupMenu>();
}

// The touch observers capture this, so they have to be unhooked before the object is gone.
TbCommonPopupMenu::~TbCommonPopupMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbCommonPopupMenu::init() {
    return engine::Node::init();
}

std::string TbCommonPopupMenu::getCCBFile() {
    return kCCBFile;
}

void TbCommonPopupMenu::updateInterface(engine::Node* root) {
    // Runs before _menuNode is read: the searches below start from that node.
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    auto find = [menu](const char* name) { return QfNodeKit::getChildByName(menu, name, true); };
    // A missing node and a node of another class both end as null here, which is why the later
    // uses test the pointers first.
    _buttonOne = dynamic_cast<QfUIButton*>(find("button1"));
    _buttonTwo = dynamic_cast<QfUIButton*>(find("button2"));
    _singlePosition = find("buttonPos");
    _leftPosition = find("buttonLeftPos");
    _rightPosition = find("buttonRightPos");
    _title = dynamic_cast<QfLabel*>(find("title"));
    _content = dynamic_cast<QfLabel*>(find("content"));

    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    if (_buttonOne) {
        // The handler holds a plain this and does not keep the popup alive; forgetInterface is its
        // counterpart and removes it for the same button and event.
        dispatcher->addQfTouchObserver(
            _buttonOne,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                buttonOneOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    if (_buttonTwo) {
        dispatcher->addQfTouchObserver(
            _buttonTwo,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                buttonTwoOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
}

void TbCommonPopupMenu::removeMenuNode() {
    // Goes first, while the menu node still keeps the buttons; afterwards their pointers would
    // dangle.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbCommonPopupMenu::forgetInterface() {
    // When the dispatcher is already gone, as can happen at shutdown, there is nothing to unhook
    // from. The pointers are cleared either way, so a second call, such as the destructor's after
    // removeMenuNode, finds no buttons.
    if (QfTouchDispatcher::hasInstance()) {
        QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
        for (QfUIButton* button : {_buttonOne, _buttonTwo})
            if (button) dispatcher->removeQfTouchObserversForEvent(button, QfUIControlEventTouchUpInside);
    }
    _buttonOne = _buttonTwo = nullptr;
    _singlePosition = _leftPosition = _rightPosition = nullptr;
    _title = _content = nullptr;
}

void TbCommonPopupMenu::show(const std::string& title, const std::string& content, engine::Ref* targetOne,
                             const std::string& buttonOneText, const std::string& buttonOneNotification,
                             engine::Ref* targetTwo, const std::string& buttonTwoText,
                             const std::string& buttonTwoNotification) {
    // Refused before any field changes, so a dropped message can't overwrite the names and targets
    // of the one on show.
    if (!targetOne || getIsShowingMenu()) return;
    engine::Node* menu = getMenuNode();
    RootScene* root = RootScene::sharedManager();
    // The order is worked out at each show: with a highest child at 7 the message goes to 19.
    if (menu && root)
        QfNodeKit::changeParent(menu, root, QfNodeKit::getMaxZOrderOfChild(root) + kZOrderAboveTop);

    setLabel(_title, title);
    setLabel(_content, content);

    // The second target alone decides the layout; a second text or name without it doesn't bring
    // up the second button.
    const bool two = targetTwo != nullptr;
    if (_buttonOne) {
        // "buttonLeftPos" stays unused: button two keeps the place the scene file gives it.
        if (engine::Node* place = two ? _rightPosition : _singlePosition)
            _buttonOne->setPosition(place->getPosition());
        _buttonOne->setTitleForState(buttonOneText, QfUIButton::State::Normal, true);
    }
    if (_buttonTwo) {
        if (two) _buttonTwo->setTitleForState(buttonTwoText, QfUIButton::State::Normal, true);
        _buttonTwo->setVisible(two);
    }

    // Stored before showMenu, so the answer is complete by the time the message can be seen. The
    // targets are held until hide drops them.
    _buttonOneNotification = buttonOneNotification;
    _buttonTwoNotification = buttonTwoNotification;
    _buttonOneTarget.reset(targetOne);
    _buttonTwoTarget.reset(targetTwo);
    showMenu(true);
}

void TbCommonPopupMenu::show(QfMap* map, engine::Ref* targetOne, engine::Ref* targetTwo) {
    if (!map || !targetOne) return;
    const bool two = targetTwo != nullptr;
    // The second button's keys are skipped without its target, so a wrong value there logs no
    // warning. Whether a message is already showing is tested only in the other show, after the
    // strings have been read.
    show(stringOf(map, kTitleKey), stringOf(map, kContentKey), targetOne, stringOf(map, kButtonOneTextKey),
         stringOf(map, kButtonOneNotificationKey), targetTwo,
         two ? stringOf(map, kButtonTwoTextKey) : std::string(),
         two ? stringOf(map, kButtonTwoNotificationKey) : std::string());
}

void TbCommonPopupMenu::hide(bool animated) {
    // Dropping a target, or an observer of the will-hide, may let the last owner of this popup go.
    const engine::RefPtr<TbCommonPopupMenu> keep(this);
    // Cleared before hideMenu, so code that runs during the hide already finds no names and no
    // targets.
    _buttonOneNotification.clear();
    _buttonTwoNotification.clear();
    _buttonOneTarget.reset();
    _buttonTwoTarget.reset();
    hideMenu(animated);
}

void TbCommonPopupMenu::buttonOneOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // answer works on references to this object's members and ends in hide, so the popup is held
    // until it returns.
    const engine::RefPtr<TbCommonPopupMenu> keep(this);
    answer(_buttonOneNotification, _buttonOneTarget.get(), sender, touch);
}

void TbCommonPopupMenu::buttonTwoOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    const engine::RefPtr<TbCommonPopupMenu> keep(this);
    answer(_buttonTwoNotification, _buttonTwoTarget.get(), sender, touch);
}

void TbCommonPopupMenu::answer(const std::string& notification, engine::Ref* target, engine::Ref* sender,
                               engine::Touch* touch) {
    // A call without a sender or touch, as from code instead of a finger, stays silent but is
    // otherwise a full press.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(kClickSound);
    // Has to come before hide: notification refers to the very member hide clears, and target is a
    // plain pointer whose reference hide drops. A second press during the hiding would find an
    // empty name and post nothing.
    if (!notification.empty()) postToNextFrame(notification, target);
    hide(true);
}
