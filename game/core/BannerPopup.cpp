/*
 * Fills the banner popup from two sources and acts on its tap. The event in the popup's user info
 * gives the id; the profile's record under that id names the picture and its language, and that
 * language picks the settings in the event's config that hold the link and store fields.
 * updateInterface finds the nodes, hooks up the tap and runs setupBanner; bannerOnClick later uses
 * only the stored fields. The node pointers are borrowed from the menu node, so they are dropped
 * before that node goes.
 */
#include "game/core/BannerPopup.h"

#include "engine/ref_ptr.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "ndk/android_log.h"
#include "net/BannerEventHandler.h"
#include "net/RemoteEventManager.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const BannerPopup::kCCBFile = "banner.ccb";
const char* const BannerPopup::kOkButtonName = "okButton";
const char* const BannerPopup::kContainerName = "container";

namespace {

const char* const kTag = "BannerPopup";

// A missing key, an object that is not a QfValue, an unset value and a container all give "", so
// callers need only test for empty. Other types are converted by asString rather than refused.
std::string textAt(const engine::Ref* map, const char* key) {
    const auto* value = dynamic_cast<const QfValue*>(QfMapKit::getObject(map, key));
    if (!value) return "";
    const engine::Value::Type type = value->value().getType();
    if (type == engine::Value::Type::NONE || type == engine::Value::Type::VECTOR ||
        type == engine::Value::Type::MAP || type == engine::Value::Type::INT_KEY_MAP)
        return "";
    return value->value().asString();
}

// Anything that is not a QfValue, or that holds a container, counts as false, so odd server data
// cannot switch a flag on. The rest is left to asBool.
bool isTrue(const engine::Ref* map, const char* key) {
    const auto* value = dynamic_cast<const QfValue*>(QfMapKit::getObject(map, key));
    if (!value) return false;
    const engine::Value::Type type = value->value().getType();
    if (type == engine::Value::Type::VECTOR || type == engine::Value::Type::MAP ||
        type == engine::Value::Type::INT_KEY_MAP)
        return false;
    return value->value().asBool();
}

}  // namespace

BannerPopup* BannerPopup::createInstance() {
    return engine::initAutoreleased(new (std::nothrow) BannerPopup(),
                                    [](BannerPopup* p) { return p->init(); });
}

BannerPopup::~BannerPopup() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

// Our pointers go first, while the button still exists for the dispatcher to look up; the base
// then removes the nodes.
void BannerPopup::removeMenuNode() {
    forgetInterface();
    PopupMenu::removeMenuNode();
}

// Runs from removeMenuNode and again from the destructor. The first run nulls _okButton, so the
// second skips the observer removal. The observer must go before the popup does, because its
// handler holds a bare "this".
void BannerPopup::forgetInterface() {
    if (_okButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_okButton,
                                                                           QfUIControlEventTouchUpInside);
    _okButton = nullptr;
    _container = nullptr;
}

bool BannerPopup::init() {
    return engine::Node::init();
}

std::string BannerPopup::getCCBFile() {
    return kCCBFile;
}

void BannerPopup::updateInterface(engine::Node* root) {
    PopupMenu::updateInterface(root);
    _okButton = QfNodeKit::getChildByName(root, kOkButtonName, true);
    if (_okButton) {
        // The handler does not own the popup; forgetInterface takes it off again, under the same
        // button and event.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _okButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                bannerOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    } else {
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s has no \"%s\"", kCCBFile, kOkButtonName);
    }
    _container = QfNodeKit::getChildByName(root, kContainerName, true);
    // Needs _container set, as setupBanner returns at once without it. A scene without the
    // container therefore leaves the link and store fields empty too, and a tap just closes the
    // popup.
    if (_container)
        setupBanner();
    else
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s has no \"%s\"", kCCBFile, kContainerName);
}

// Shows the picture first and reads the link afterwards. Each early return on the way to the
// picture also skips the link, so a banner that has no usable picture file gets no action for its
// tap. A sprite that cannot be created does not stop the link part.
void BannerPopup::setupBanner() {
    QfMap* event = getUserInfo();
    const int id = RemoteEventManager::eventIdOf(event);
    if (id < 0 || !_container) return;
    QfMap* dict = QfProfileManager::sharedCurrentDict();
    auto* entry = dynamic_cast<QfMap*>(QfMapKit::getObject(
        QfMapKit::getObject(dict, BannerEventHandler::kProfileBannersCacheKey), std::to_string(id)));
    if (!entry) return;
    std::string picture = textAt(entry, BannerEventHandler::kConfigHDImage);
    // The SD name is used only when the record has no HD name. The choice is made before the file
    // check, so an HD name whose file is absent ends in the warning below.
    if (picture.empty()) picture = textAt(entry, BannerEventHandler::kConfigSDImage);
    if (picture.empty()) return;
    // Only our own names, in our own folder: a record of an older run holds the server's names, which
    // would find a shipped file of that name.
    if (!BannerEventHandler::isOwnPictureName(id, picture)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "banner %d: its picture record is not ours: not shown",
                            id);
        return;
    }
    const std::string path = QfFileKit::getPathForDownloadData(picture.c_str());
    if (path.empty() || !QfFileKit::checkFileExists(path.c_str())) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "banner %d: its picture is not on the device", id);
        return;
    }
    if (QfSprite* sprite = QfSprite::create(path)) {
        sprite->setPosition(engine::Vec2(0, 0));
        sprite->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
        _container->addChild(sprite);
    }

    const std::string language = textAt(entry, BannerEventHandler::kProfileBannerLocaleKey);
    auto* config = dynamic_cast<QfMap*>(QfMapKit::getObject(event, RemoteEventManager::kEventConfigKey));
    if (language.empty() || !config) return;
    // Null when the config has no map for the record's language; the config's own top level is
    // then the only source left.
    auto* settings = dynamic_cast<QfMap*>(config->at(language));
    _referral = isTrue(settings, "referral");
    if (settings) {
        _link = textAt(settings, "linkurl");
        // An app update replaces whatever "linkurl" gave with the store's address.
        if (isTrue(settings, "appupdate")) _link = QfPlatformKit::getAppStoreURL();
        _storeProductId = textAt(settings, "itunesid");
    } else if (isTrue(config, "appupdate")) {
        _link = QfPlatformKit::getAppStoreURL();
    }
    // Placed after both ways of setting _link, so the store address passes the same test. Clearing
    // it is enough to stop the tap from opening it, since bannerOnClick skips an empty link.
    if (!_link.empty() && !BannerEventHandler::isAcceptableLink(_link)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "banner %d: a link that is not https is not opened", id);
        _link.clear();
    }
    // Each field still empty is taken from the language's settings, then from the config's top
    // level. With no "itunesid" in the settings and "123" in the config, _storeProductId becomes
    // "123"; a value in the settings wins over the config's.
    for (auto field :
         {std::make_pair(&_storeProductId, "itunesid"), std::make_pair(&_storeCampaign, "itunesat"),
          std::make_pair(&_storeExtra, "itunesct")}) {
        if (field.first->empty()) *field.first = textAt(settings, field.second);
        if (field.first->empty()) *field.first = textAt(config, field.second);
    }
}

void BannerPopup::bannerOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // Closing may let the last owner go.
    const engine::RefPtr<BannerPopup> keep(this);
    // The product page comes first: with a product id set, the link is not opened even when there
    // is one.
    if (!_storeProductId.empty()) {
        QfPlatformKit::showAppStoreProduct(_storeProductId, _storeCampaign, _storeExtra);
    } else if (!_link.empty()) {
        if (_referral)
            QfPlatformKit::openReferralURL(_link);
        else
            QfPlatformKit::openURL(_link);
    }
    // Reached on each path, so a banner with nothing to open still closes.
    PopupMenu::closeOnClick(sender, touch, event);
}

// Unlocks the event before the base hook runs, with the popup held through both calls in case
// either lets the last owner go. A negative id means there is no event to unlock.
void BannerPopup::menuWillHide() {
    const engine::RefPtr<BannerPopup> keep(this);
    const int id = RemoteEventManager::eventIdOf(getUserInfo());
    if (id >= 0 && RemoteEventManager::hasInstance()) RemoteEventManager::sharedManager()->unlockEvent(id);
    PopupMenu::menuWillHide();
}
