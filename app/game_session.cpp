#include "app/game_session.h"

#include <cstdio>

#include "app/host_log.h"
#include "engine/label.h"
#include "engine/node.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/RootScene.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbTitleLayer.h"
#include "game/core/TbTutorialManager.h"
#include "toolkit/nodes/QfLabel.h"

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

}  // namespace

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
}

void watch() {
    // A screen's buttons are told once it has come to rest, where a tap finds them.
    static const StandardLayer* toldButtons = nullptr;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* title = dynamic_cast<TbTitleLayer*>(layer);
    if (title && title != toldButtons && title->getNumberOfRunningActions() == 0) {
        toldButtons = title;
        say("title: %s, %s, %s", titleButton(title->getStartButton(), "start").c_str(),
            titleButton(title->getMummificationButton(), "mummification mode").c_str(),
            titleButton(title->getPrivacyButton(), "privacy").c_str());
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
