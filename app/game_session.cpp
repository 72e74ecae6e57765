#include "app/game_session.h"

#include <cstdio>

#include "app/host_log.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbOpenLootBoxAnimationMenu.h"
#include "game/core/TbOpenLootBoxMenu.h"
#include "game/core/TbTitleLayer.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/tasks/TbDraggableObject.h"
#include "game/tasks/TbMummificationManager.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/ui/QfUIButton.h"

using hostlog::say;

namespace gamesession {
namespace {

// Where a node's middle is in design points, the host's tap coordinates.
std::string where(engine::Node* node) {
    if (!node) return "(nowhere)";
    const engine::Size size = node->getContentSize();
    const engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    char text[48];
    std::snprintf(text, sizeof text, "(%.0f, %.0f)", at.x, at.y);
    return text;
}

std::string labelBelow(engine::Node* node, const char* name) {
    auto* label = dynamic_cast<engine::Label*>(node ? QfNodeKit::getChildByName(node, name, true) : nullptr);
    return label ? label->getString() : std::string();
}

std::string titleButton(engine::Node* button, const char* what) {
    if (!button) return std::string(what) + " missing";
    const std::string text = labelBelow(button, "label");
    return std::string(what) + (text.empty() ? "" : " \"" + text + "\"") + " at " + where(button);
}

// The line on show: who speaks (the lit side's name box) and what.
std::string dialogueLine(TbDialogueMenu* menu) {
    std::string speaker;
    for (const char* side : {"A", "B"}) {
        engine::Node* box = menu->getNameBox(side);
        if (box && box->isVisible()) speaker = labelBelow(box, "name");
    }
    const std::string text = menu->getContent() ? menu->getContent()->getString() : std::string();
    if (text.empty()) return std::string();
    return (speaker.empty() ? std::string("") : speaker + ": ") + "\"" + text + "\"";
}

std::string stepText(TbTutorialStep* step) {
    switch (step->getStepType()) {
        case TbTutorialStep::kDialogue:
            return "the dialogue \"" + step->getDialogueID() + "\"";
        case TbTutorialStep::kCCB: {
            std::string text = "the overlay " + step->getCCBName();
            engine::Node* root = step->getRootNode();
            if (root && !root->isVisible()) return text + ", hidden while the player plays on";
            const std::string hint = labelBelow(root, "hint");
            if (!hint.empty()) text += ", hint \"" + hint + "\"";
            std::string buttons;
            for (int i = 0;; ++i) {
                const std::string name = "button_" + std::to_string(i);
                engine::Node* button = root ? QfNodeKit::getChildByName(root, name, true) : nullptr;
                if (!button) break;
                buttons += (buttons.empty() ? "" : ", then ") + name + " at " + where(button);
            }
            text += buttons.empty() ? ", no button to tap" : ": tap " + buttons;
            if (!step->getEndCallback().empty())
                text += ", which tells the game \"" + step->getEndCallback() + "\"";
            return text;
        }
        case TbTutorialStep::kCustomCallback:
            return "a wait for the game's \"" + step->getCallback() + "\"";
        default:
            return "a step of no known kind";
    }
}

// Buttons off the screen (a hidden panel moved away) are not for tapping.
bool onScreen(engine::Node* node) {
    const engine::Size size = node->getContentSize();
    const engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    const engine::Size screen = engine::Director::getInstance()->getVisibleSize();
    return at.x >= 0 && at.y >= 0 && at.x <= screen.width && at.y <= screen.height;
}

void collectButtons(engine::Node* node, std::string* out) {
    if (!node || !node->isVisible()) return;
    if ((dynamic_cast<QfUIButton*>(node) || dynamic_cast<TbDraggableObject*>(node)) &&
        !node->getName().empty()) {
        if (!onScreen(node)) return;
        *out += (out->empty() ? "" : ", ") + node->getName() + " at " + where(node);
        return;
    }
    for (engine::Node* child : node->getChildren()) collectButtons(child, out);
}

// "2 energy (normal), fragment Knowledge1-1 (rare, new), ..."
std::string describeItems(QfVector* items) {
    static const char* const rarities[] = {"", "normal", "rare", "super rare"};
    std::string out;
    if (!items) return "nothing";
    for (engine::Ref* ref : *items) {
        auto* item = dynamic_cast<TbLootBoxItem*>(ref);
        if (!item) continue;
        const int rarity = item->getRarity();
        std::string text = item->getItemType() == TbLootBoxItem::kItemTypeEnergy
                               ? std::to_string(item->getQuantity()) + " energy"
                               : "fragment " + item->getItemID() + (item->getIsItemRepeated() ? "" : ", new");
        if (rarity >= 1 && rarity <= 3) text += std::string(" (") + rarities[rarity] + ")";
        out += (out.empty() ? "" : "; ") + text;
    }
    return out.empty() ? "nothing" : out;
}

std::string namedButtons(engine::Node* root);

std::string objectText(TbHiddenGameObject* object) {
    const std::string name = Localization::sharedManager()->localizedString(object->getObjectName());
    return "\"" + object->getID() + "\" (" + (name.empty() ? object->getObjectName() : name) + ") at " +
           where(object);
}

// A round on the playing screen: what it seeks once it runs, each find, and the buttons of its result.
void watchRound() {
    static const TbHiddenObjectLayer* toldRound = nullptr;
    static size_t toldFinds = 0;
    static const TbHiddenObjectLayer* toldResult = nullptr;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* round = dynamic_cast<TbHiddenObjectLayer*>(layer);
    if (!round || !TbHiddenObjectManager::hasInstance()) return;
    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    if (round != toldRound && manager->getGameState() == kTbHOGameStateRunning &&
        !manager->getIsGamePaused()) {
        toldRound = round;
        toldFinds = manager->getFoundObjects() ? manager->getFoundObjects()->size() : 0;
        toldResult = nullptr;
        // The panel's objects first, then those waiting for a slot.
        std::string sought;
        for (int slot = 0; slot < 6; ++slot)
            if (TbHiddenGameObject* object = manager->getDisplayedObject(slot))
                sought += (sought.empty() ? "" : ", ") + objectText(object);
        if (const auto* words = manager->getWordList())
            for (TbHiddenGameObject* object : *words)
                if (object) sought += (sought.empty() ? "" : ", then ") + objectText(object);
        say("round \"%s\"%s: %d objects to find: %s", manager->getSceneName().c_str(),
            manager->getIsTutorial() ? " (the tutorial round)" : "", manager->getTargetObjectNumber(),
            sought.empty() ? "none" : sought.c_str());
    }
    const auto* found = manager->getFoundObjects();
    if (round == toldRound && found && found->size() > toldFinds) {
        std::string left;
        for (int slot = 0; slot < 6; ++slot)
            if (TbHiddenGameObject* object = manager->getDisplayedObject(slot))
                left += (left.empty() ? "" : ", ") + objectText(object);
        for (size_t i = toldFinds; i < found->size(); ++i)
            if (TbHiddenGameObject* object = found->at(i))
                say("round: found \"%s\", score %d, combo x%d, %d left%s%s", object->getID().c_str(),
                    manager->getStageScore(), manager->getCombo(), manager->getRemainingObjects(),
                    left.empty() ? "" : ": ", left.c_str());
        toldFinds = found->size();
    }
    if (round == toldRound && round != toldResult && manager->getGameState() == kTbHOGameStateResultShown) {
        toldResult = round;
        say("round: the result screen, buttons %s", namedButtons(round).c_str());
    }
}

std::string namedButtons(engine::Node* root) {
    std::string out;
    collectButtons(root, &out);
    return out;
}

}  // namespace

// What a game popup holds beyond its buttons: the chests' slots, the items a chest gave.
std::string popupDetails(natru::Popup* popup) {
    if (auto* chests = dynamic_cast<TbOpenLootBoxMenu*>(popup)) {
        std::string slots;
        for (int i = 1; i <= TbOpenLootBoxMenu::kSlotCount; ++i) {
            TbLootBoxSlotNode* slot = chests->getSlot(i);
            if (!slot) continue;
            const std::string box = TbGameSaveManager::sharedManager()->getLootBoxIDForSlot(i);
            slots += (slots.empty() ? "" : ", ") + std::to_string(i) + " " + (box.empty() ? "empty" : box) +
                     " at " + where(slot);
        }
        return slots.empty() ? std::string() : "; slots " + slots;
    }
    if (auto* opening = dynamic_cast<TbOpenLootBoxAnimationMenu*>(popup))
        return "; the chest \"" + opening->getLootBoxID() + "\" gave " + describeItems(opening->getItems());
    return std::string();
}

std::string buttonsOf(engine::Node* root) {
    return namedButtons(root);
}

void observe(engine::Ref* observer) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        observer,
        [](QfNotification* n) {
            say("dialogue \"%s\" ended",
                QfMapKit::getString(n->userInfo, TbDialogueManager::kDialogueIDKey).c_str());
        },
        TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            const std::string name = QfMapKit::getString(n->userInfo, TbTutorialManager::kCallbackNameKey);
            if (!name.empty()) say("tutorial: the game is told \"%s\"", name.c_str());
        },
        TbTutorialManager::kTutoStepCallbackNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            const std::string name = QfMapKit::getString(n->userInfo, TbTutorialManager::kTutoNameKey);
            say("tutorial \"%s\" finished; the save's tutorial step is now \"%s\"", name.c_str(),
                TbGameSaveManager::sharedManager()->getCurTutorialStep().c_str());
        },
        TbTutorialManager::kTutorialDidFinishedNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            say("language: \"%s\" in place of \"%s\"; the settings' title now reads \"%s\"",
                QfMapKit::getString(n->userInfo, kCurrentLanguageKey).c_str(),
                QfMapKit::getString(n->userInfo, kPrevLanguageKey).c_str(),
                Localization::sharedManager()->localizedString("SETTING_TITLE").c_str());
        },
        Localization::kLocalizationNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            auto number = [n](const char* key) { return QfMapKit::getInt(n->userInfo, key, 0); };
            if (!n->userInfo || n->userInfo->empty()) {
                say("round ended: the challenge is over");
                return;
            }
            say("round ended: stage score %d, time bonus %d, hints bonus %d, total %d; the scene's score %d "
                "-> %d; "
                "experience %d -> %d; energy %d -> %d",
                number("stageScore"), number("timeBonus"), number("hintsBonus"), number("totalScore"),
                number("oldScore"), number("newScore"), number("oldExp"), number("newExp"),
                number("oldEnergy"), number("newEnergy"));
        },
        TbHiddenObjectManager::kTbHOManager_GameEndNotification, nullptr);
}

// The mummification mode's score, day, faults and the ending they would give.
void reportMode() {
    if (!TbMummificationManager::hasInstance()) return;
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    std::string faults;
    const std::pair<bool, const char*> all[] = {
        {mode->getMummificationOverWrapped(), "over-wrapped"},
        {mode->getMummificationRemovedHeart(), "the heart removed"},
        {mode->getMummificationMismatchedJar(), "an organ in the wrong jar"},
        {mode->getMummificationWrongDehydration(), "wrong drying"},
        {mode->getMummificationWrongAmuletsOrder(), "amulets in the wrong order"}};
    for (const auto& fault : all)
        if (fault.first) faults += (faults.empty() ? "" : ", ") + std::string(fault.second);
    say("mummification: score %d of %d, day %d; faults: %s; the ending would be %s",
        mode->getMummificationScore(), mode->getMummificationMaxScore(),
        static_cast<int>(mode->getMummificationUsedTime() / 30.0f) + 1,
        faults.empty() ? "none" : faults.c_str(), mode->getMummificationEndCCB().c_str());
}

void watch() {
    watchRound();
    // A mode game added its score (or its maximum) or set a fault: the mode's standing so far.
    if (TbMummificationManager::hasInstance()) {
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        static std::string last;
        const std::string now = std::to_string(mode->getMummificationScore()) + "/" +
                                std::to_string(mode->getMummificationMaxScore()) + "/" +
                                mode->getMummificationEndCCB();
        if (now != last && mode->getMummificationMaxScore() > 0) reportMode();
        last = now;
    }
    // A screen's buttons are told once it has come to rest, where a tap finds them.
    static const StandardLayer* toldButtons = nullptr;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* title = dynamic_cast<TbTitleLayer*>(layer);
    if (title && title != toldButtons && title->getNumberOfRunningActions() == 0) {
        toldButtons = title;
        say("title: %s, %s, %s", titleButton(title->getStartButton(), "start").c_str(),
            titleButton(title->getMummificationButton(), "mummification mode").c_str(),
            titleButton(title->getPrivacyButton(), "privacy").c_str());
    } else if (layer && !title && layer != toldButtons && layer->getNumberOfRunningActions() == 0 &&
               !dynamic_cast<TbHiddenObjectLayer*>(layer)) {
        toldButtons = layer;
        const std::string buttons = namedButtons(layer);
        if (!buttons.empty()) say("screen: buttons %s", buttons.c_str());
    }

    static std::string lastLine;
    static const TbTutorialStep* lastStep = nullptr;
    TbDialogueMenu* menu =
        TbDialogueManager::hasInstance() ? TbDialogueManager::sharedManager()->getCurDialogueMenu() : nullptr;
    const std::string line = menu ? dialogueLine(menu) : std::string();
    if (!line.empty() && line != lastLine)
        say("dialogue \"%s\": %s (next: tap %s)",
            TbDialogueManager::sharedManager()->getCurDialogueID().c_str(), line.c_str(),
            where(menu->getNextButton()).c_str());
    lastLine = line;

    TbTutorialManager* tutorials =
        TbTutorialManager::hasInstance() ? TbTutorialManager::sharedManager() : nullptr;
    TbTutorialStep* step = tutorials ? tutorials->getCurTutorialStep() : nullptr;
    // An overlay may hide while the player plays on, and come back: told again when it does.
    static bool lastShown = false;
    const bool shown = step && (!step->getRootNode() || step->getRootNode()->isVisible());
    if (step && step == lastStep && shown && !lastShown)
        say("tutorial \"%s\": %s is back", tutorials->getCurrentShowingTutorialId().c_str(),
            stepText(step).c_str());
    lastShown = shown;
    if (step && step != lastStep)
        say("tutorial \"%s\": %s, %d more step%s", tutorials->getCurrentShowingTutorialId().c_str(),
            stepText(step).c_str(), tutorials->getQueuedStepCount(),
            tutorials->getQueuedStepCount() == 1 ? "" : "s");
    lastStep = step;
}

std::string describe(StandardLayer* layer) {
    if (dynamic_cast<TbTitleLayer*>(layer)) return "the title screen";
    return std::string();
}

void leaveScreen() {
    if (!TbTutorialManager::hasInstance()) return;
    TbTutorialManager* tutorials = TbTutorialManager::sharedManager();
    const std::string running = tutorials->getCurrentShowingTutorialId();
    if (running.empty()) return;
    say("host: in place of the screen's exit, the tutorial \"%s\" stops where it is (the save's tutorial "
        "step "
        "stays \"%s\")",
        running.c_str(), TbGameSaveManager::sharedManager()->getCurTutorialStep().c_str());
    tutorials->abortTutorial(running);
}

bool perform(const std::string& action, const std::vector<std::string>& args) {
    if (action == "dialogue") {
        say("host: in place of the screen's start actions, the dialogue \"%s\" starts", args[0].c_str());
        TbDialogueManager::sharedManager()->showDialogue(args[0], TbDialogueManager::kDefaultCCBFile, true);
        return true;
    }
    if (action == "chest") {
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        const int slot = save->getLootBoxEmptySlot();
        if (slot == -1) {
            say("host: no empty chest slot for \"%s\"", args[0].c_str());
        } else {
            save->setLootBoxIDForSlot(slot, args[0]);
            say("host: in place of a won challenge round, the chest \"%s\" goes into slot %d",
                args[0].c_str(), slot);
        }
        return true;
    }
    if (action == "tutorial") {
        const bool started = TbTutorialManager::sharedManager()->showTutorial(args[0]);
        say("host: in place of the screen it belongs to, the tutorial \"%s\" is asked for: %s",
            args[0].c_str(),
            started ? "it starts" : "it does not start (finished, unknown, or its prerequisite is not done)");
        return true;
    }
    if (action == "callback") {
        TbTutorialManager* tutorials = TbTutorialManager::sharedManager();
        TbTutorialStep* step = tutorials->getCurTutorialStep();
        const bool waiting =
            step && step->getStepType() == TbTutorialStep::kCustomCallback && step->getCallback() == args[0];
        say("host: in place of the screen's own handling, \"%s\" is done%s", args[0].c_str(),
            waiting ? "" : " (no tutorial step waits for it)");
        tutorials->finishCustomCallbackOnCurrentTutorialStep(args[0]);
        return true;
    }
    return false;
}

}  // namespace gamesession
