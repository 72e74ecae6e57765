/*
 * Shows one knowledge item's picture and text in a popup, with the stored ID as the only state
 * that outlives the menu nodes. The first ID set makes the menu load, and the load ends in
 * updateInterface, which looks up the nodes and fills them. Later IDs refill the same nodes
 * directly. Both routes end in showKnowledge, which asks TbKnowledgeManager for the item.
 */
#include "game/core/TbKnowledgeDetailMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/TbKnowledgeObject.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"

const char* const TbKnowledgeDetailMenu::kCCBFile = "TbKnowledgeDetailMenu.ccb";

namespace {
const char* const kTag = "TbKnowledgeDetailMenu";
}  // namespace

TbKnowledgeDetailMenu* TbKnowledgeDetailMenu::create() {
    return qfCreateInstance<TbKnowledgeDetailMenu>();
}

bool TbKnowledgeDetailMenu::init() {
    return engine::Node::init();
}

std::string TbKnowledgeDetailMenu::getCCBFile() {
    return kCCBFile;
}

void TbKnowledgeDetailMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    _knowledgeIcon = QfNodeKit::getChildByName(menu, "knowledgeIcon", true);
    _knowledgeDesc = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(menu, "knowledgeDesc", true));
    if (!_knowledgeIcon || !_knowledgeDesc)
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s lacks \"knowledgeIcon\" or \"knowledgeDesc\"",
                            kCCBFile);
    // The ID is stored before the menu loads, so this is where the first item gets shown.
    showKnowledge();
}

// The two pointers are plain and point below the menu node, so they are cleared before the base
// class removes it. showKnowledge tests both and then does nothing with them.
void TbKnowledgeDetailMenu::removeMenuNode() {
    _knowledgeIcon = nullptr;
    _knowledgeDesc = nullptr;
    natru::Popup::removeMenuNode();
}

void TbKnowledgeDetailMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // Closing may drop the last outside reference to this popup; this one keeps it alive until the
    // base call has returned.
    const engine::RefPtr<TbKnowledgeDetailMenu> keep(this);
    // A close from code that passes no sender or no touch makes no sound.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_back");
    natru::Popup::closeOnClick(sender, touch, event);
}

void TbKnowledgeDetailMenu::setKnowledgeID(const std::string& knowledge) {
    _knowledgeID = knowledge;
    // The first call loads the menu, whose interface shows the item.
    if (!getIsNodeCreated()) {
        getMenuNode();
        return;
    }
    showKnowledge();
}

void TbKnowledgeDetailMenu::showKnowledge() {
    TbKnowledgeManager* manager = TbKnowledgeManager::sharedManager();
    TbKnowledgeObject* knowledge =
        manager && !_knowledgeID.empty() ? manager->getKnowledgeObject(_knowledgeID) : nullptr;
    // An ID without an item leaves the previous picture and text in place.
    if (!knowledge) return;
    if (auto* icon = dynamic_cast<QfSprite*>(_knowledgeIcon))
        icon->setTextureWithFileOrFrame(knowledge->getIconName());
    if (_knowledgeDesc) _knowledgeDesc->setString(knowledge->getDesc());
}
