/*
 * Dresses a scratch game's linen in the picture that an earlier wrapping stored in the task's
 * shared data. Once the base class has set up the object, the stored name is read and put on the
 * menu's linen sprite and on the current object's direct children. Without a stored picture the
 * screen keeps its own images.
 */
#include "game/tasks/TbOilLinenMenu.h"

#include "engine/sprite.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbTaskObject.h"
#include "toolkit/nodes/QfSprite.h"

const char* const TbOilLinenMenu::kLinenName = "linen";

namespace {

// What the shared game data holds when no linen was chosen.
const char* const kNoImage = "empty.png";

void showImage(engine::Node* node, const std::string& image) {
    // A null node fails both casts, so a lookup's result can be passed in unchecked; a node that
    // is no sprite is left as it is.
    if (auto* own = dynamic_cast<QfSprite*>(node))
        own->setTextureWithFileOrFrame(image);
    else if (auto* sprite = dynamic_cast<engine::Sprite*>(node))
        sprite->setTexture(image);
}

}  // namespace

TbOilLinenMenu* TbOilLinenMenu::create() {
    return qfCreateInstance<TbOilLinenMenu>();
}

TbOilLinenMenu::TbOilLinenMenu() = default;

TbOilLinenMenu::~TbOilLinenMenu() = default;

std::string TbOilLinenMenu::chosenLinenImage() const {
    // Only a mummification manager that exists can know what a wrapping chose; asking must not make one.
    if (!TbMummificationManager::hasInstance()) return std::string();
    TbTaskObject* task = TbMummificationManager::sharedManager()->getTaskObject(_taskID);
    if (!task) return std::string();
    const std::string image =
        QfMapKit::getString(task->getSharedGameData(), TbTaskObject::kFinalLinenImageKey, "");
    // The placeholder and a missing entry both come out as an empty string, which leaves the
    // caller one test to make.
    return image == kNoImage ? std::string() : image;
}

void TbOilLinenMenu::initWithObjectIndex(int index) {
    TbScratchObjectMenu::initWithObjectIndex(index);
    const std::string image = chosenLinenImage();
    if (image.empty()) return;
    engine::Node* menuNode = builtMenuNode();
    showImage(QfNodeKit::getChildByName(menuNode, kLinenName, true), image);
    if (engine::Node* object = currentObjectNode())
        for (engine::Node* child : object->getChildren()) showImage(child, image);
}
