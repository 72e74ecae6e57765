/*
 * Fills the popup for one found object. setGameObject first has the menu node loaded, because the
 * nodes it writes to are held only after updateInterface has looked them up by name. It then sets
 * the title, name and picture on whichever of them exist, and removeMenuNode lets them go before
 * the base drops the menu.
 */
#include "game/hiddenobject/TbHiddenObjectKeyMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/Localization.h"
#include "foundation/QfNodeKit.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfSprite.h"

const char* const TbHiddenObjectKeyMenu::kCCBFile = "TbHiddenObjectKeyMenu.ccb";
const char* const TbHiddenObjectKeyMenu::kKeyObjectTitleKey = "HO_UNLOCK_KEY_OBJ_TITLE";
const char* const TbHiddenObjectKeyMenu::kKnowledgeTitleKey = "HO_UNLOCK_KNOWLEDGE_TITLE";
const char* const TbHiddenObjectKeyMenu::kCloseSound = "btn_back";

namespace {
std::string localized(const std::string& key) {
    // Without the text manager the key itself is shown instead of a translation.
    Localization* texts = Localization::sharedManager();
    return texts ? texts->localizedString(key) : key;
}
}  // namespace

TbHiddenObjectKeyMenu* TbHiddenObjectKeyMenu::create() {
    return qfCreateInstance<TbHiddenObjectKeyMenu>();
}

TbHiddenObjectKeyMenu::~TbHiddenObjectKeyMenu() = default;

bool TbHiddenObjectKeyMenu::init() {
    return engine::Node::init();
}

std::string TbHiddenObjectKeyMenu::getCCBFile() {
    return kCCBFile;
}

void TbHiddenObjectKeyMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // The search falls back to the root when the base has set no menu node. A node of the wrong
    // type ends up null, just like a missing one.
    engine::Node* menu = _menuNode ? _menuNode.get() : root;
    _keyObjImg =
        engine::RefPtr<QfSprite>(dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(menu, "keyObjImg", true)));
    _keyObjName =
        engine::RefPtr<QfLabel>(dynamic_cast<QfLabel*>(QfNodeKit::getChildByName(menu, "keyObjName", true)));
    _title = engine::RefPtr<QfLabel>(dynamic_cast<QfLabel*>(QfNodeKit::getChildByName(menu, "title", true)));
}

void TbHiddenObjectKeyMenu::removeMenuNode() {
    // Held any longer, these references would keep the nodes alive after their menu is gone, and
    // setGameObject could still write to them.
    _keyObjImg = nullptr;
    _keyObjName = nullptr;
    _title = nullptr;
    natru::Popup::removeMenuNode();
}

void TbHiddenObjectKeyMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // The did-hide resumes the round, and the screen may go with it.
    const engine::RefPtr<TbHiddenObjectKeyMenu> keep(this);
    // A close from code passes nulls and stays silent.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent(kCloseSound);
    natru::Popup::closeOnClick(sender, touch, event);
}

void TbHiddenObjectKeyMenu::setGameObject(TbHiddenGameObject* object) {
    if (!object) return;
    getMenuNode();
    if (_title) _title->setString(localized(object->getIsKeyObj() ? kKeyObjectTitleKey : kKnowledgeTitleKey));
    if (_keyObjName) _keyObjName->setString(object->getObjectName());
    if (_keyObjImg) _keyObjImg->setTextureWithFileOrFrame(object->getCustomKeyObjFileName());
}
