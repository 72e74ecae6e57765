/*
 * Tells in the host's log what the running game shows and what a player could tap next, and
 * carries out a few host actions in place of the game's own screens. watch() is meant to be called
 * again and again: it polls the current layer and the game's managers, and each watcher keeps what
 * it last told in static variables, so a line comes out when something changes. Those statics have
 * no lock, so the calls belong on one thread. observe() covers what the game announces through
 * notifications instead. The helpers turn nodes into text of the form "name at (x, y)", and some
 * watchers split that text again, so its form is a contract inside this code.
 */
#include "app/game_session.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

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
#include "foundation/QfVectorKit.h"
#include "framework/RootScene.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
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
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/tasks/TbDraggableObject.h"
#include "game/tasks/TbMiniGameMenu.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationGameRules.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbPourGameMenu.h"
#include "game/tasks/TbSelectTaskMenu.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskObject.h"
#include "game/tasks/TbTaskRewardMenu.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/ui/QfUIButton.h"

using hostlog::say;

namespace gamesession {
namespace {

// Where a node's middle is in design points, the host's tap coordinates.
std::string where(engine::Node* node) {
    // Callers pass the result of a lookup straight in, so a missing node becomes text here instead
    // of being tested for at each call.
    if (!node) return "(nowhere)";
    const engine::Size size = node->getContentSize();
    // The middle is taken in the node's own space and then converted: a node of 100 by 40 asks for
    // its local point (50, 20), wherever its parents have moved it.
    const engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    char text[48];
    // Rounded to whole points: (12.6, 300.2) becomes "(13, 300)". buttonList() splits on "), " and
    // nameOf() cuts at " at (", so a change of this form has to be made there too.
    std::snprintf(text, sizeof text, "(%.0f, %.0f)", at.x, at.y);
    return text;
}

// Gives the empty string for a null node, for a missing child and for a child that is not a label,
// so callers need to test only for empty text.
std::string labelBelow(engine::Node* node, const char* name) {
    auto* label = dynamic_cast<engine::Label*>(node ? QfNodeKit::getChildByName(node, name, true) : nullptr);
    return label ? label->getString() : std::string();
}

// Gives for example: start "Play" at (160, 90). Without a label text the quoted part is left out,
// and a null button gives "start missing".
std::string titleButton(engine::Node* button, const char* what) {
    if (!button) return std::string(what) + " missing";
    const std::string text = labelBelow(button, "label");
    return std::string(what) + (text.empty() ? "" : " \"" + text + "\"") + " at " + where(button);
}

// The line on show: who speaks (the lit side's name box) and what.
std::string dialogueLine(TbDialogueMenu* menu) {
    std::string speaker;
    // Both sides are looked at, so if both name boxes are visible, side B's speaker is the one
    // told.
    for (const char* side : {"A", "B"}) {
        engine::Node* box = menu->getNameBox(side);
        if (box && box->isVisible()) speaker = labelBelow(box, "name");
    }
    const std::string text = menu->getContent() ? menu->getContent()->getString() : std::string();
    // An empty result means that there is no line to tell. watch() relies on this and on the
    // speaker and the text being in one string, so that the same text from another speaker counts
    // as a new line.
    if (text.empty()) return std::string();
    return (speaker.empty() ? std::string("") : speaker + ": ") + "\"" + text + "\"";
}

// Gives the part of the sentence that watch() puts after the tutorial's id. The step must not be
// null.
std::string stepText(TbTutorialStep* step) {
    switch (step->getStepType()) {
        case TbTutorialStep::kDialogue:
            return "the dialogue \"" + step->getDialogueID() + "\"";
        case TbTutorialStep::kCCB: {
            std::string text = "the overlay " + step->getCCBName();
            engine::Node* root = step->getRootNode();
            // The hint and the buttons are left out while the overlay is hidden, since none of
            // them can be tapped then.
            if (root && !root->isVisible()) return text + ", hidden while the player plays on";
            const std::string hint = labelBelow(root, "hint");
            if (!hint.empty()) text += ", hint \"" + hint + "\"";
            std::string buttons;
            // Buttons are numbered from button_0 without gaps, and the first missing number ends
            // the list: with button_0 and button_2 alone, just button_0 is told. Without a root
            // node the loop ends on its first pass.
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
    // Only the middle is tested, with the borders counted as inside. A button that is half off the
    // screen is still listed as long as the point told for it can be tapped. The node must not be
    // null.
    const engine::Size size = node->getContentSize();
    const engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    const engine::Size screen = engine::Director::getInstance()->getVisibleSize();
    return at.x >= 0 && at.y >= 0 && at.x <= screen.width && at.y <= screen.height;
}

// Walks the tree from the node downwards and adds to *out, which is shared by the whole walk, so
// the separator depends on whether anything was found before. An invisible node hides everything
// below it, matching what the player sees.
void collectButtons(engine::Node* node, std::string* out) {
    if (!node || !node->isVisible()) return;
    // A button without a name does not match here, and its children are searched like those of a
    // plain node.
    if ((dynamic_cast<QfUIButton*>(node) || dynamic_cast<TbDraggableObject*>(node)) &&
        !node->getName().empty()) {
        // A button found off the screen ends the walk on its branch, just as a listed one does;
        // nothing nested in it is told.
        if (!onScreen(node)) return;
        *out += (out->empty() ? "" : ", ") + node->getName() + " at " + where(node);
        return;
    }
    for (engine::Node* child : node->getChildren()) collectButtons(child, out);
}

// "2 energy (normal), fragment Knowledge1-1 (rare, new), ..."
std::string describeItems(QfVector* items) {
    // Indexed by rarity from 1 to 3. Index 0 is a filler that the range test below keeps out,
    // along with any value past the end of the table.
    static const char* const rarities[] = {"", "normal", "rare", "super rare"};
    std::string out;
    if (!items) return "nothing";
    for (engine::Ref* ref : *items) {
        // Entries of another class are passed over. A vector holding no loot item at all reads
        // "nothing", the same as a null one.
        auto* item = dynamic_cast<TbLootBoxItem*>(ref);
        if (!item) continue;
        const int rarity = item->getRarity();
        // Two energy of rarity 1 read "2 energy (normal)"; a fragment the player did not have yet,
        // of rarity 2, reads "fragment Knowledge1-1, new (rare)". Energy has no "new" mark, and
        // entries are joined with "; " because a single entry may hold a comma.
        std::string text = item->getItemType() == TbLootBoxItem::kItemTypeEnergy
                               ? std::to_string(item->getQuantity()) + " energy"
                               : "fragment " + item->getItemID() + (item->getIsItemRepeated() ? "" : ", new");
        if (rarity >= 1 && rarity <= 3) text += std::string(" (") + rarities[rarity] + ")";
        out += (out.empty() ? "" : "; ") + text;
    }
    return out.empty() ? "nothing" : out;
}

// Declared ahead because piecesOf() and watchRound() use it before its definition.
std::string namedButtons(engine::Node* root);

// Gives for example: "obj_3" (Lamp) at (120, 88). Where the translation is empty, the untranslated
// name stands in, so the brackets still tell the reader something. The object must not be null;
// the callers test for that.
std::string objectText(TbHiddenGameObject* object) {
    const std::string name = Localization::sharedManager()->localizedString(object->getObjectName());
    return "\"" + object->getID() + "\" (" + (name.empty() ? object->getObjectName() : name) + ") at " +
           where(object);
}

// ---- The chapter's tasks: the task list, each mini-game played through, the reward ----

// What a mini-game asks of the player, in plain words.
const char* miniGameWords(int type) {
    switch (type) {
        case kMiniGameTypeRotatePuzzle:
            return "the rotating rings: tap the left or right ring's button to move its pieces on until each "
                   "sits in its place";
        case kMiniGameTypeDragObjectToFindHidden:
            return "find the hidden object: drag the things lying over it aside, then tap it";
        case kMiniGameTypeDragObjectToTarget:
            return "drag each piece onto its place";
        case kMiniGameTypeWashBody:
            return "washing the body: drag the pots of water onto the body; each pours into the meter; tap "
                   "confirm when the meter is near its hidden mark";
        case kMiniGameTypePlaceAmulets:
            return "the amulets: drag them onto the marked places on the body, in their order";
        case kMiniGameTypeRemoveOrgans:
            return "the organs: drag each organ into its canopic jar; the heart stays in the body";
        case kMiniGameTypePlaceNatron:
            return "drying salt: drag the heaps of natron onto the body; tap confirm when the meter is near "
                   "its hidden mark";
        case kMiniGameTypeRemoveNatron:
            return "removing the natron: drag the pieces onto their places, then tap confirm";
        case kMiniGameTypeSarcophagus:
            return "the coffin: lay the body into it";
        case kMiniGameTypePlaceMask:
            return "the mask: drop one of the masks on the face";
        case kMiniGameTypeMixRinseTool:
            return "the rinse: drop the powder and the wine into the tool";
        case kMiniGameTypeDragThroughPoint:
            return "tracing: drag a finger through the points in their order";
        case kMiniGameTypeRinse:
            return "rinsing: pick a tool, then rub each marked point of the body";
        case kMiniGameTypeCountDown:
            return "a wait: the task finishes by itself when its time has run out (gems finish it at once)";
        case kMiniGameTypeScratchObject:
            return "rubbing: drag a finger back and forth over the picture until it is done";
        case kMiniGameTypeWrapFinalLinen:
            return "wrapping: rub to wrap the linen, and tap confirm before it is too much";
        case kMiniGameTypeOilLinen:
            return "oiling the linen: rub it until it is done";
        case kMiniGameTypeScratchObjectWithTool:
            return "turning a tool: turn it round with a finger until the work is done";
        case kMiniGameTypeRemoveBrain:
            return "the brain: pick a tool, turn it, then tap confirm";
        case kMiniGameTypeSandTimer:
            return "the hourglass: tap confirm when the sand has run for the right time";
        case kMiniGameTypePuzzle:
            return "a jigsaw: drag the pieces together into one picture";
        case kMiniGameTypeSurgery:
            return "surgery: follow the marked cut with a finger";
        case kMiniGameTypeRotateTarget:
            return "turning pictures: tap each one until it stands upright";
        default:
            return "a mini-game of no known kind";
    }
}

// Falls back to the key when there is no text for it, and an empty key is not looked up at all.
// The result is therefore empty only for an empty key.
std::string localized(const std::string& key) {
    const std::string text =
        key.empty() ? std::string() : Localization::sharedManager()->localizedString(key);
    return text.empty() ? key : text;
}

// "\"Wash the body\" (ch1_s1_mn1)"
std::string taskName(const std::string& taskID) {
    // A task the manager does not know, or one without a name, is told by its id alone:
    // "(ch1_s1_mn1)".
    TbTaskObject* task = TbTaskManager::sharedManager()->getTaskObject(taskID);
    const std::string name = task ? localized(task->getName()) : std::string();
    return (name.empty() ? std::string() : "\"" + name + "\" ") + "(" + taskID + ")";
}

// The numbers are those getTaskState() returns. watchTaskStates() compares with 2, 3 and 4 and
// progressSummary() with 2 as plain numbers, so a change of their meaning has to reach those
// places as well.
const char* taskStateWords(int state) {
    switch (state) {
        case 0:
            return "new";
        case 1:
            return "unlocked";
        case 2:
            return "finished";
        case 3:
            return "waiting";
        case 4:
            return "paid, to collect";
        default:
            return "of no known state";
    }
}

// The task list's page as it shows: each task with its state, price and the buttons to tap.
std::string taskListText(TbSelectTaskMenu* menu) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    std::string out;
    // Slots count from 1, while listIndex() is given a place on the page counted from 0, hence
    // slot - 1.
    for (int slot = 1; slot <= TbSelectTaskMenu::kTasksPerPage; ++slot) {
        engine::Node* node = menu->getSlot(slot);
        const int index = TbSelectTaskMenu::listIndex(menu->getCurrentPage(), slot - 1);
        QfVector* list = menu->getTaskList();
        // On the last page the index can run past the list: in a list of 7 tasks, a slot whose
        // index comes out as 7 is passed over. This has to come before the id is read below.
        if (!node || !node->isVisible() || !list || index >= static_cast<int>(list->size())) continue;
        const std::string taskID = QfVectorKit::getString(list, index, std::string());
        TbTaskObject* task = TbTaskManager::sharedManager()->getTaskObject(taskID);
        std::string text = taskName(taskID) + ", " + taskStateWords(save->getTaskState(taskID));
        if (task && task->getRequireStar() > 0)
            text += ", " + std::to_string(task->getRequireStar()) + " star" +
                    (task->getRequireStar() == 1 ? "" : "s");
        const std::string timer = labelBelow(node, "timer");
        engine::Node* clock = QfNodeKit::getChildByName(node, "countDownNode", true);
        engine::Node* timerNode = QfNodeKit::getChildByName(node, "timer", true);
        // The label can hold a text while it is not on show, so the text counts only when both the
        // clock node and the timer node are visible.
        if (!timer.empty() && clock && clock->isVisible() && timerNode && timerNode->isVisible())
            text += ", " + timer + " left";
        // Pairs the node's name in the slot with the word for the log. Whichever of the three is
        // visible is told, so the text follows what the slot shows and not what the saved state
        // would suggest.
        const std::pair<const char*, const char*> buttons[] = {
            {"unlockButton", "unlock"}, {"button", "start"}, {"cdFinishButton", "finish"}};
        for (const auto& button : buttons) {
            engine::Node* found = QfNodeKit::getChildByName(node, button.first, true);
            if (found && found->isVisible())
                text += std::string(": ") + button.second + " at " + where(found);
        }
        // A slot reads for example: 1 "Wash the body" (ch1_s1_mn1), unlocked, 2 stars: start at
        // (200, 150).
        out += (out.empty() ? "" : "; ") + std::to_string(slot) + " " + text;
    }
    return out.empty() ? "no task open" : out;
}

// The home screen's task list while it is the open menu, else null.
TbSelectTaskMenu* openTaskList() {
    // Each step may give null and the next one copes with it: without a root scene there is no
    // layer, and a dynamic_cast of null is null again. A menu the home screen still holds but no
    // longer shows counts as closed.
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* home = dynamic_cast<TbMainMenuLayer*>(layer);
    auto* menu = home ? dynamic_cast<TbSelectTaskMenu*>(home->getCurrentMenu()) : nullptr;
    return menu && menu->getIsShowingMenu() ? menu : nullptr;
}

// The pieces of a mini-game to tap or drag, with where they are, and its confirm button once it shows.
std::string piecesOf(TbMiniGameMenu* menu) {
    const std::string pieces = namedButtons(menu->getMenuNode());
    return pieces.empty() ? "nothing to tap yet" : pieces;
}

// The saved state of each task of the chapter home on show, told as it changes: a task unlocked with
// stars, a countdown started or paid, a task finished with what the player has then.
void watchTaskStates() {
    // The states last seen, by task id, for the one chapter in toldChapter.
    static std::string toldChapter;
    static std::map<std::string, int> told;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* home = dynamic_cast<TbMainMenuLayer*>(layer);
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    // Leaves the remembered states alone while another screen is up, so a change made there, such
    // as a task finished in its mini-game, is told when the home screen of the same chapter is
    // back.
    if (!home || !data) return;
    // Another chapter starts with an empty record. Its tasks are noted on the first pass without a
    // line, because a first sight is not a change.
    if (home->getCurChapterID() != toldChapter) {
        toldChapter = home->getCurChapterID();
        told.clear();
    }
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    auto* list = dynamic_cast<QfVector*>(
        QfMapKit::getObject(data->getChapterDataWithChapterID(toldChapter), "TaskList"));
    // The list is null when the chapter has no "TaskList" vector; the test in the condition then
    // skips the loop.
    for (size_t i = 0; list && i < list->size(); ++i) {
        const std::string taskID = QfVectorKit::getString(list, static_cast<int>(i), std::string());
        if (taskID.empty()) continue;
        const int state = save->getTaskState(taskID);
        const auto known = told.find(taskID);
        // A task going from 1 to 3 gives "unlocked -> waiting" followed by the time left. States
        // other than 2, 3 and 4 get no addition after the arrow.
        if (known != told.end() && known->second != state) {
            std::string then;
            if (state == 2)
                then = ": energy now " + std::to_string(save->getEnergy()) + " of " +
                       std::to_string(save->getMaxEnergy()) + ", experience " +
                       std::to_string(save->getPlayerExp()) + ", level " +
                       std::to_string(save->getPlayerLevel());
            if (state == 3)
                then = ": " + TbTaskManager::sharedManager()->getTaskCountDownRemainTimeString(taskID) +
                       " to wait";
            if (state == 4)
                then = ": its wait bought off with " + std::to_string(save->getGamePoint()) + " gems left";
            say("task %s: %s -> %s%s", taskName(taskID).c_str(), taskStateWords(known->second),
                taskStateWords(state), then.c_str());
        }
        told[taskID] = state;
    }
}

// A chapter task on the task manager: the task chosen, each mini-game as it starts (in plain words, with
// its pieces), what a pouring game has poured, each game's score and end, the task finished.
void watchTasks() {
    // What was told last about the list, the chosen task and the mini-game. The values from
    // toldKey to toldPieces belong to the game in toldGame and start afresh with the next one.
    static std::string toldList;
    static std::string toldTask;
    static const TbMiniGameMenu* toldGame = nullptr;
    static std::string toldKey;
    static bool toldPlaying = false;
    static bool toldEnded = false;
    static int toldAmount = 0;
    static std::string toldPieces;
    static std::string gameText;

    if (TbSelectTaskMenu* list = openTaskList()) {
        const std::string text = taskListText(list);
        // The whole text is compared, so any visible difference tells the list again: a price, a
        // button, or a timer that has moved on.
        if (text != toldList) say("task list: %s", text.c_str());
        toldList = text;
    } else {
        // Forgotten on closing, so that a list opened again is told even if nothing in it has
        // changed.
        toldList.clear();
    }

    if (!TbTaskManager::hasInstance()) return;
    watchTaskStates();
    TbTaskManager* tasks = TbTaskManager::sharedManager();
    const std::string& taskID = tasks->getCurrentTaskID();
    if (!taskID.empty() && taskID != toldTask) {
        TbTaskObject* task = tasks->getTaskObject(taskID);
        say("task %s chosen: %d mini-game%s", taskName(taskID).c_str(), task ? task->getGameCount() : 0,
            task && task->getGameCount() == 1 ? "" : "s");
    }
    // Noted even when empty: choosing the same task again after a time without one is then told as
    // a new choice.
    toldTask = taskID;

    auto* game = dynamic_cast<TbMiniGameMenu*>(tasks->getCurrentGameMenu());
    // The pointer alone does not tell two games apart, since the next game may come in the same
    // menu object. Task id and game index together do, for example "ch1_s1_mn1/0" and
    // "ch1_s1_mn1/1".
    const std::string key = game ? game->getTaskID() + "/" + std::to_string(game->getGameIndex()) : "";
    const int state = tasks->getCurrentGameState();
    if (game != toldGame || key != toldKey) {
        toldGame = game;
        toldKey = key;
        toldPlaying = false;
        toldEnded = false;
        toldAmount = 0;
        toldPieces.clear();
        // The game has gone and none has followed. The record is cleared by now, so a later game
        // is told from its start.
        if (!game) return;
        TbTaskObject* task = tasks->getTaskObject(game->getTaskID());
        const int type = task ? task->getGameType(game->getGameIndex()) : kMiniGameTypeUnknown;
        // Built once at the start and reused by the later lines about this game.
        gameText = std::string("\"") + TbMiniGameObject::nameOfGameType(type) + "\"";
        // The index counts from 0 and the log from 1, so index 0 of a task with three games reads
        // "1 of 3". Without a task object the count is taken as 1.
        say("mini-game %d of %d of the task %s starts: %s", game->getGameIndex() + 1,
            task ? task->getGameCount() : 1, game->getTaskID().c_str(), miniGameWords(type));
    }
    // After its end line a game has nothing more to tell, even though the manager may hold its
    // menu for a while.
    if (!game || toldEnded) return;
    // Both conditions are needed: the state says that the game accepts play, and the menu being on
    // show means its pieces are there to be listed with their places.
    if (!toldPlaying && state == kMiniGameStatePlaying && game->getIsShowingMenu()) {
        toldPlaying = true;
        toldPieces = piecesOf(game);
        say("mini-game %s plays: %s", gameText.c_str(), toldPieces.c_str());
    }
    // A pause is not an end. Any other state after play is one, whether the game was won, lost or
    // left. toldPlaying keeps the states before play from being taken for an end.
    if (toldPlaying && state != kMiniGameStatePlaying && state != kMiniGameStatePaused) {
        toldEnded = true;
        if (game->getIsMummification())
            say("mini-game %s ended after %.1f s of play, score %d of %d", gameText.c_str(),
                game->getElapsedTime(), game->getScore(), game->getMaxScore());
        else
            say("mini-game %s ended after %.1f s of play (a chapter task keeps no score: the quicker, "
                "the more energy its reward gives)",
                gameText.c_str(), game->getElapsedTime());
        return;
    }
    if (auto* pour = dynamic_cast<TbPourGameMenu*>(game)) {
        // The amount poured is the difference from the last pass: with 30 noted and the meter now
        // at 45, the line says "poured 15, the meter at 45". Two pours between two passes come out
        // as one line with their sum.
        if (pour->getCurrentAmount() != toldAmount)
            say("mini-game %s: poured %d, the meter at %d of %d, its mark at %d", gameText.c_str(),
                pour->getCurrentAmount() - toldAmount, pour->getCurrentAmount(), pour->getMaximumAmount(),
                pour->getTargetAmount());
        toldAmount = pour->getCurrentAmount();
    }
    // A button that came (the confirm button after the first pour) is told with where it is.
    if (toldPlaying && tasks->getCurrentGameState() == kMiniGameStatePlaying) {
        const std::string pieces = piecesOf(game);
        if (pieces != toldPieces && pieces.find("confirmButton") != std::string::npos &&
            toldPieces.find("confirmButton") == std::string::npos)
            say("mini-game %s: now %s", gameText.c_str(), pieces.c_str());
        toldPieces = pieces;
    }
}

// A round on the playing screen: what it seeks once it runs, each find, and the buttons of its result.
void watchRound() {
    // toldRound is the round whose objects were told, toldFinds the number of its finds already
    // told, and toldResult the round whose result screen was told.
    static const TbHiddenObjectLayer* toldRound = nullptr;
    static size_t toldFinds = 0;
    static const TbHiddenObjectLayer* toldResult = nullptr;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* round = dynamic_cast<TbHiddenObjectLayer*>(layer);
    if (!round || !TbHiddenObjectManager::hasInstance()) return;
    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    // Waits until the round runs unpaused. Until toldRound is set here, neither finds nor a result
    // are told for this round.
    if (round != toldRound && manager->getGameState() == kTbHOGameStateRunning &&
        !manager->getIsGamePaused()) {
        toldRound = round;
        // Finds already made when the round is first seen are counted as told, so that just the
        // later ones get a line.
        toldFinds = manager->getFoundObjects() ? manager->getFoundObjects()->size() : 0;
        toldResult = nullptr;
        // The panel's objects first, then those waiting for a slot.
        std::string sought;
        // Six is the number of panel slots asked for, here and again for what is left after a
        // find. A slot without an object gives null and is passed over.
        for (int slot = 0; slot < 6; ++slot)
            if (TbHiddenGameObject* object = manager->getDisplayedObject(slot))
                sought += (sought.empty() ? "" : ", ") + objectText(object);
        // Joined with ", then " to set the waiting objects apart from those in the panel, which
        // can be looked for at once.
        if (const auto* words = manager->getWordList())
            for (TbHiddenGameObject* object : *words)
                if (object) sought += (sought.empty() ? "" : ", then ") + objectText(object);
        say("round \"%s\"%s: %d objects to find: %s", manager->getSceneName().c_str(),
            manager->getIsTutorial() ? " (the tutorial round)" : "", manager->getTargetObjectNumber(),
            sought.empty() ? "none" : sought.c_str());
    }
    const auto* found = manager->getFoundObjects();
    // toldFinds is an index into the found list: with 2 told and 4 found, the entries 2 and 3 are
    // told in the loop below.
    if (round == toldRound && found && found->size() > toldFinds) {
        // Built once for the pass, from the panel alone, so objects still waiting for a slot are
        // not in it. Finds made between two passes share this text as well as the score and the
        // combo.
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
    // The test against toldRound keeps back the result of a round whose start was not told;
    // toldResult keeps the line from coming again on the next pass.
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

// ---- The mummification mode's games and the mummification game ----

// The named buttons and pieces below the node, each "name at (x, y)": what a player could tap now.
std::vector<std::string> buttonList(engine::Node* root) {
    // Takes apart the text collectButtons() builds, so that each entry can be compared by its
    // name. No entries give an empty vector.
    std::string text;
    collectButtons(root, &text);
    std::vector<std::string> buttons;
    size_t from = 0;
    while (from < text.size()) {
        // In "a at (1, 2), b at (3, 4)" the mark "), " is found at 10, since the comma between the
        // coordinates has no bracket before it. The first entry takes 11 characters, its bracket
        // included, and the next one starts at 13. The last entry has no such mark and takes the
        // rest.
        const size_t end = text.find("), ", from);
        buttons.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from));
        if (end == std::string::npos) break;
        from = end + 3;
    }
    return buttons;
}

// "knife at (38, 560)" gives "knife". Text without a place comes back whole, because substr() then
// gets npos as its length.
std::string nameOf(const std::string& button) {
    return button.substr(0, button.find(" at ("));
}

std::string classOf(const engine::Ref* object) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, so the pointer frees it with std::free and not
    // with delete. If it fails, the raw type name is used. The object must not be null, as typeid
    // would throw on it.
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : typeid(*object).name();
}

// A game of the mode's stage: when it starts, when it plays, what comes on show and goes as the player
// works, and its score when it ends (the score the mode adds follows in reportMode).
void watchModeGame() {
    // told is the game now being followed and ended the last one told as over. The score and its
    // maximum are copied on each pass because the end line is written when the menu may already be
    // gone.
    static const TbMiniGameMenu* told = nullptr;
    static std::string toldKey;
    static std::string kind;
    static bool playing = false;
    static std::vector<std::string> shown;
    static int score = 0;
    static int maxScore = 0;
    static bool modeOn = false;
    static bool verdictTold = false;
    static bool showed = false;
    static const TbMiniGameMenu* ended = nullptr;
    static std::string endedKey;
    if (!TbMummificationManager::hasInstance()) return;
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    auto* menu = dynamic_cast<TbMiniGameMenu*>(mode->getCurrentGameMenu());
    const std::string key = menu ? menu->getTaskID() + "/" + std::to_string(menu->getGameIndex()) : "";
    // A game ends when its screen hides, or when another takes its place.
    if (told && (menu != told || key != toldKey || (showed && !menu->getIsShowingMenu()))) {
        say("mode game: %s ended, score %d of %d", kind.c_str(), score, maxScore);
        ended = told;
        endedKey = toldKey;
        told = nullptr;
    }
    // A hidden screen the manager still holds is the game that ended, not a new one.
    if (menu && !told && mode->getIsMummificationMode() && (menu != ended || key != endedKey)) {
        told = menu;
        toldKey = key;
        kind = classOf(menu);
        playing = false;
        verdictTold = false;
        showed = false;
        shown.clear();
        // Read at once, so that a game that goes before the next pass still has its own figures
        // for the end line and not those of the game before.
        score = menu->getScore();
        maxScore = menu->getMaxScore();
        TbTaskObject* task = mode->getTaskObject(menu->getTaskID());
        const std::string name =
            task ? Localization::sharedManager()->localizedString(task->getName()) : std::string();
        say("mode game: %s starts, game %d of %d of the stage \"%s\"%s", kind.c_str(),
            menu->getGameIndex() + 1, task ? task->getGameCount() : 1, menu->getTaskID().c_str(),
            name.empty() ? "" : (" (" + name + ")").c_str());
    }
    // told being set means here that it equals menu, because the block above clears it when they
    // differ. The menu can therefore be used without a null test.
    if (told) {
        score = menu->getScore();
        maxScore = menu->getMaxScore();
        if (!playing && mode->getCurrentGameState() == kMiniGameStatePlaying) {
            playing = true;
            say("mode game: %s plays: its pieces take touches now", kind.c_str());
        }
        // Once it shows: the popup's own line told what was there first.
        if (menu->getIsShowingMenu()) {
            showed = true;
            const std::vector<std::string> now = buttonList(menu->getMenuNode());
            std::vector<std::string> nowNames;
            for (const std::string& button : now) nowNames.push_back(nameOf(button));
            // Names are compared and not places, so a piece being dragged is no news. The first
            // list after the start is just noted, as shown is still empty then.
            if (!shown.empty() && nowNames != shown) {
                std::string came;
                std::string went;
                for (const std::string& button : now)
                    if (nameOf(button) != "button" &&
                        std::find(shown.begin(), shown.end(), nameOf(button)) == shown.end())
                        came += (came.empty() ? "" : ", ") + button;
                for (const std::string& name : shown)
                    if (std::find(nowNames.begin(), nowNames.end(), name) == nowNames.end())
                        went += (went.empty() ? "" : ", ") + name;
                if (!came.empty() || !went.empty())
                    say("mode game: %s%s%s%s", came.empty() ? "" : "now shows ", came.c_str(),
                        !came.empty() && !went.empty() ? "; " : "",
                        went.empty() ? "" : ("no longer shows " + went).c_str());
            }
            shown = nowNames;
        }
        // The verdict the game adds at its end, with the button that takes it away.
        for (const char* name : {"ani_mummification_result_good", "ani_mummification_result_bad"}) {
            engine::Node* verdict = QfNodeKit::getChildByName(menu->getMenuNode(), name, true);
            if (!verdict || !verdict->isVisible() || verdictTold) continue;
            verdictTold = true;
            // The common part "ani_mummification_result_" is 25 characters long, so name + 25
            // points at "good" or "bad". Names with another beginning would need another offset.
            say("mode game: the verdict \"%s\" shows, score %d of %d; its button at %s", name + 25, score,
                maxScore, where(QfNodeKit::getChildByName(verdict, "button", true)).c_str());
        }
    }
    const bool on = mode->getIsMummificationMode();
    // The mode going off is told on the pass that first sees it; modeOn holds the value from the
    // pass before.
    if (modeOn && !on) say("mummification mode: the stage is over, the mode waits for the next");
    modeOn = on;
}

// kTbGameToolNone has no case of its own and falls to the default text.
const char* toolName(int tool) {
    switch (tool) {
        case kTbGameToolTowel:
            return "towel";
        case kTbGameToolKnife:
            return "knife";
        case kTbGameToolLinen:
            return "linen";
        case kTbGameToolHook:
            return "hook";
        case kTbGameToolStitch:
            return "stitch";
        case kTbGameToolResin:
            return "resin";
        case kTbGameToolPurifier:
            return "purifier";
        case kTbGameToolHand:
            return "hand";
        default:
            return "no tool";
    }
}

// "the towel at (38, 560)": the tool's button, where to tap it.
std::string toolButton(TbMummificationGameLayer* game, int tool) {
    // kToolButtonTools and kToolButtonNames are read with the same index, so entry i of one
    // belongs to entry i of the other. The first entry for the tool is taken. A tool with an entry
    // but no node reads "(no button)"; one without an entry is told by its name alone.
    for (int i = 0; i < TbMummificationGameLayer::kToolButtonCount; ++i) {
        if (TbMummificationGameLayer::kToolButtonTools[i] != tool) continue;
        engine::Node* button =
            QfNodeKit::getChildByName(game, TbMummificationGameLayer::kToolButtonNames[i], true);
        return std::string("the ") + toolName(tool) + (button ? " at " + where(button) : " (no button)");
    }
    return std::string("the ") + toolName(tool);
}

// What each step asks, in the player's words.
const char* stepWords(int step) {
    // The caller asks for steps from kTbMummificationStepCleanAir up to the one before
    // kTbMummificationStepEnd; other values give an empty text.
    switch (step) {
        case kTbMummificationStepCleanAir:
            return "clear the air with incense";
        case kTbMummificationStepWashBody:
            return "wash the body: rub the dirt with the towel";
        case kTbMummificationStepRemoveBrain:
            return "take out the brain: turn the hook round its middle";
        case kTbMummificationStepFillResin:
            return "fill the skull: tip the resin towards the head and hold it while it pours";
        case kTbMummificationStepCutBody:
            return "open the body: one stroke of the knife on the cut";
        case kTbMummificationStepRemoveOrgan:
            return "take out the organ: cut its line with the knife, then drag it into the jar by hand";
        case kTbMummificationStepCloseJar:
            return "close the jar: drag the lid onto it";
        case kTbMummificationStepRestore:
            return "fill the body: push the linen packets in";
        case kTbMummificationStepRestoreEyes:
            return "restore the eyes: drag them into their place";
        case kTbMummificationStepCloseCut:
            return "close the cut: stitch it, then seal it with resin";
        case kTbMummificationStepWrapping:
            return "wrap the body in linen";
        case kTbMummificationStepWrapResin:
            return "coat the wrapping with resin";
        case kTbMummificationStepPlaceMask:
            return "choose the mask: tap one twice";
        case kTbMummificationStepChooseCoffin:
            return "choose the coffin: tap one twice";
        default:
            return "";
    }
}

// Null when the step has no node or its node has no container. wantedTool() and openObjects() then
// go on as if there were no objects.
engine::Node* stepContainer(TbMummificationGameLayer* game) {
    engine::Node* step = game->getGameNode(TbMummificationGameLayer::getStepName(game->getCurrentStep()));
    return step ? QfNodeKit::getChildByName(step, "gameObjectContainer", true) : nullptr;
}

// The tool the step wants now, as the screen's own hint finds it.
int wantedTool(TbMummificationGameLayer* game) {
    // Becomes true when at least one cut line in the container is unfinished; objects of other
    // types have no effect on it.
    bool cutLineLeft = false;
    if (engine::Node* container = stepContainer(game))
        for (engine::Node* child : container->getChildren()) {
            auto* object = dynamic_cast<TbMummificationGameObject*>(child);
            cutLineLeft = cutLineLeft || (object && object->getGameObjectType() == kTbGameObjectTypeCutLine &&
                                          !object->getObjectCompleted());
        }
    // The type of this object tells hintedTool() how far the cut is. When the node is not there,
    // kTbGameObjectTypeUnknown is passed in its place.
    auto* damage =
        dynamic_cast<TbMummificationGameObject*>(QfNodeKit::getChildByName(game, "closeCut_damage", true));
    return TbMummificationGameRules::hintedTool(
        game->getCurrentStep(), cutLineLeft, damage ? damage->getGameObjectType() : kTbGameObjectTypeUnknown);
}

// "pick the towel at (38, 560)", "use the purifier at ...", "the knife, in hand already", "no tool needed".
std::string toolAdvice(TbMummificationGameLayer* game, int tool) {
    // Must come before the test against the tool in hand: with nothing held and nothing needed,
    // both values are kTbGameToolNone and the next line would speak of a tool "in hand already".
    if (tool == kTbGameToolNone) return "no tool needed";
    if (tool == game->getSelectedGameTool()) return toolButton(game, tool) + ", in hand already";
    return (tool == kTbGameToolPurifier ? "use " : "pick ") + toolButton(game, tool);
}

// The step's objects still to work on, with where they are.
std::string openObjects(TbMummificationGameLayer* game) {
    std::string out;
    if (engine::Node* container = stepContainer(game))
        for (engine::Node* child : container->getChildren()) {
            auto* object = dynamic_cast<TbMummificationGameObject*>(child);
            // Finished and hidden objects are no longer for the player, and one without a name
            // could not be told apart in the log.
            if (!object || !object->isVisible() || object->getObjectCompleted() || object->getName().empty())
                continue;
            out += (out.empty() ? "" : ", ") + object->getName() + " at " + where(object);
            // A choice: its options, each tapped twice to choose it.
            std::string options;
            // Options whose node is missing are passed over; without any, the brackets are left
            // out.
            for (const std::string& name : object->getOptions()) {
                engine::Node* option = QfNodeKit::getChildByName(object, name, true);
                if (option) options += (options.empty() ? "" : ", ") + name + " at " + where(option);
            }
            if (!options.empty()) out += " (options " + options + ")";
        }
    return out.empty() ? "none" : out;
}

std::string standing(TbMummificationGameLayer* game) {
    return "clock " + TbMummificationGameRules::clockText(game->getTimeLeft()) + " left, perfection " +
           TbMummificationGameRules::perfectionText(game->getPerfection()) + ", " +
           std::to_string(game->getMistakes()) + " mistake" + (game->getMistakes() == 1 ? "" : "s");
}

// A missing label and a blank one both give the empty string, and the callers treat the two alike:
// nothing is told.
std::string labelText(engine::Node* root, const char* name) {
    auto* label = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(root, name, true));
    return label ? label->getString() : std::string();
}

// The fifteen-step game: each step as it starts with the tool it wants and where, the tool in hand, the
// purifier, misses, the coaching and hint texts and the tool hint's finger, the jar hint panel, the
// clock and meter every 30 s of play, and the end: the result with its stars, or the failure.
void watchMummificationGame() {
    // Everything told about one game. The initial values mean "nothing told yet", so assigning a
    // fresh Told starts a new game without a trace of the one before.
    struct Told {
        int step = kTbMummificationStepNone;
        int tool = kTbGameToolNone;
        int wanted = kTbGameToolNone;
        int mistakes = 0;
        bool coolingDown = false;
        bool finger = false;
        bool jarPanel = false;
        bool result = false;
        // -1 means that no mark has been taken yet, so the first one is noted without a line.
        int clockMark = -1;
        std::string dialogue;
        std::string hint;
        // Starts as the empty image, the value that stands for no choice, so an unchosen mask or
        // coffin is not told.
        std::string mask = TbMummificationGameObject::kEmptyImage;
        std::string coffin = TbMummificationGameObject::kEmptyImage;
    };
    static const TbMummificationGameLayer* toldGame = nullptr;
    static Told told;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* game = dynamic_cast<TbMummificationGameLayer*>(layer);
    // This runs for a null game too. Leaving the screen clears the record, so a game opened later
    // starts afresh even if its layer has the same address.
    if (game != toldGame) {
        toldGame = game;
        told = Told();
    }
    if (!game) return;

    // The player's own acts first: a tool or the purifier can end a step in the same frame.
    const int tool = game->getSelectedGameTool();
    if (tool != told.tool)
        say("mummification game: %s", tool == kTbGameToolNone
                                          ? "no tool in hand"
                                          : ("tool in hand: the " + std::string(toolName(tool))).c_str());
    told.tool = tool;

    const bool coolingDown = game->getScore().isCoolingDown();
    // Told as the cooldown begins, which is the moment the purifier was used. Its end gets no
    // line, but the note below must follow it, or the next use would go untold.
    if (coolingDown && !told.coolingDown)
        say("mummification game: the purifier used, perfection %s; it is back in %.0f s",
            TbMummificationGameRules::perfectionText(game->getPerfection()).c_str(),
            TbMummificationGameRules::kPurifierCoolDown);
    told.coolingDown = coolingDown;

    // The total is told, so two misses between two passes make one line with the higher number.
    if (game->getMistakes() > told.mistakes)
        say("mummification game: a miss (the wrong tool, or nothing there for it): %d mistake%s",
            game->getMistakes(), game->getMistakes() == 1 ? "" : "s");
    told.mistakes = game->getMistakes();

    // The new value is noted even when it is the empty image: a choice taken back and then made
    // again is told again.
    auto chosen = [](const char* what, const std::string& now, std::string* before) {
        if (now != *before && now != TbMummificationGameObject::kEmptyImage)
            say("mummification game: the %s chosen: %s", what, now.c_str());
        *before = now;
    };
    chosen("mask", game->getSelectedMask(), &told.mask);
    chosen("coffin", game->getSelectedCoffin(), &told.coffin);

    const int step = game->getCurrentStep();
    if (step != told.step) {
        told.step = step;
        // Noted along with the step, because the line below already names the tool. The branch for
        // an unchanged step would otherwise tell it once more on the next pass.
        told.wanted = wantedTool(game);
        // Steps count from 0 in the code and from 1 in the log. kTbMummificationStepEnd is not a
        // step to play; it serves as the count here and as the sign of the end in the next branch.
        if (step >= kTbMummificationStepCleanAir && step < kTbMummificationStepEnd) {
            say("mummification game: step %d of %d, \"%s\": %s; %s; to work on: %s (%s)", step + 1,
                kTbMummificationStepEnd, TbMummificationGameLayer::getStepName(step).c_str(), stepWords(step),
                toolAdvice(game, told.wanted).c_str(), openObjects(game).c_str(), standing(game).c_str());
        } else if (step == kTbMummificationStepEnd) {
            // The stars tell the two endings apart: at least one means that the steps were
            // completed, none that the game was lost.
            if (game->getStars() > 0) {
                say("mummification game: every step done (%s): the ending of %d star%s plays",
                    standing(game).c_str(), game->getStars(), game->getStars() == 1 ? "" : "s");
            } else {
                say("mummification game: the embalming failed (%s): the clock or the meter ran out; the "
                    "failure's ending plays, then back to the mode",
                    standing(game).c_str());
            }
        }
    } else if (step >= kTbMummificationStepCleanAir && step < kTbMummificationStepEnd) {
        // Within one step the wanted tool can change, for example once a cut line is done. That no
        // tool is wanted is noted but not told, so the same tool wanted again afterwards gets its
        // line.
        const int wanted = wantedTool(game);
        if (wanted != told.wanted && wanted != kTbGameToolNone)
            say("mummification game: the step wants another tool now: %s; to work on: %s",
                toolAdvice(game, wanted).c_str(), openObjects(game).c_str());
        told.wanted = wanted;
    }

    const std::string dialogue = labelText(game, "dialogueLabel");
    if (dialogue != told.dialogue && !dialogue.empty())
        say("mummification game: coaching \"%s\"", dialogue.c_str());
    // Noted even when blank, so the same coaching text shown a second time after a break is told
    // again. The hint below works the same way.
    told.dialogue = dialogue;
    const std::string hint = labelText(game, "hintsLabel");
    if (hint != told.hint && !hint.empty()) say("mummification game: hint \"%s\"", hint.c_str());
    told.hint = hint;

    // The screen's finger sits on the tool button it points at (a step's scene has a "finger" of its own).
    int hinted = kTbGameToolNone;
    // Goes through all tool buttons without stopping, so the last one with a visible finger would
    // count. The finger is looked up at the button itself, which keeps the scene's own finger out.
    for (int i = 0; i < TbMummificationGameLayer::kToolButtonCount; ++i) {
        engine::Node* button =
            QfNodeKit::getChildByName(game, TbMummificationGameLayer::kToolButtonNames[i], true);
        engine::Node* finger = button ? QfNodeKit::getChildByName(button, "finger", false) : nullptr;
        if (finger && finger->isVisible()) hinted = TbMummificationGameLayer::kToolButtonTools[i];
    }
    const bool pointing = hinted != kTbGameToolNone;
    // Told when a finger appears. While one stays visible there is no further line; it has to go
    // before the next one is told.
    if (pointing && !told.finger)
        say("mummification game: the tool hint points at %s", toolButton(game, hinted).c_str());
    told.finger = pointing;

    // The waiting action is taken as the sign that the panel is up, and its going as the sign that
    // it closed.
    const bool jarPanel = game->getJarHintAction() != nullptr;
    if (jarPanel && !told.jarPanel) {
        // The panel has one of two names; the first one found is used. If neither is there, the
        // button stays null and its place reads "(nowhere)".
        engine::Node* panel = nullptr;
        for (const char* name : {"Mummification_Jar_Hints", "Mummification_Jar_Hints_Again"})
            if (!panel) panel = QfNodeKit::getChildByName(game, name, true);
        engine::Node* button = panel ? QfNodeKit::getChildByName(panel, "button", true) : nullptr;
        say("mummification game: the jar hint panel holds the game until its button at %s is tapped",
            where(button).c_str());
    } else if (!jarPanel && told.jarPanel) {
        say("mummification game: the jar hint panel closed");
    }
    told.jarPanel = jarPanel;

    if (game->isPlaying() && step < kTbMummificationStepEnd) {
        // The division is cut to a whole number: 95 s left give 3 and 89.9 s give 2, so the line
        // comes as the clock drops below 90, 60 and so on. The mark is counted on time left, not
        // on time since the last line.
        const int mark = static_cast<int>(game->getTimeLeft() / 30.0f);
        if (told.clockMark >= 0 && mark < told.clockMark)
            say("mummification game: %s", standing(game).c_str());
        told.clockMark = mark;
    }

    engine::Node* result = QfNodeKit::getChildByName(game, "resultNode", true);
    // The node may be there and hidden during play, so being visible is what counts as the result
    // being shown.
    const bool resultShown = result && result->isVisible();
    if (resultShown && !told.result)
        say("mummification game: the result: time %s, perfection %s, %s mistake(s), %d star%s; confirm at %s",
            labelText(result, "resultTime").c_str(), labelText(result, "resultPerfectation").c_str(),
            labelText(result, "resultMistake").c_str(), game->getStars(), game->getStars() == 1 ? "" : "s",
            where(QfNodeKit::getChildByName(result, "confirmButton", true)).c_str());
    told.result = resultShown;
}

}  // namespace

// What a game popup holds beyond its buttons: the chests' slots, the items a chest gave.
std::string popupDetails(natru::Popup* popup) {
    // The popup's class decides what is told. A popup of any other class, or a null one, gives the
    // empty string, which can be added to a line as it is.
    if (auto* chests = dynamic_cast<TbOpenLootBoxMenu*>(popup)) {
        std::string slots;
        // Slots count from 1, for the menu and for the save alike. The result reads for example ";
        // slots 1 empty at (40, 60), 2 wood at (90, 60)". A slot without a node is left out, even
        // if the save holds a chest for it.
        for (int i = 1; i <= TbOpenLootBoxMenu::kSlotCount; ++i) {
            TbLootBoxSlotNode* slot = chests->getSlot(i);
            if (!slot) continue;
            const std::string box = TbGameSaveManager::sharedManager()->getLootBoxIDForSlot(i);
            slots += (slots.empty() ? "" : ", ") + std::to_string(i) + " " + (box.empty() ? "empty" : box) +
                     " at " + where(slot);
        }
        return slots.empty() ? std::string() : "; slots " + slots;
    }
    if (auto* reward = dynamic_cast<TbTaskRewardMenu*>(popup))
        return "; the task's reward: " + std::to_string(reward->getGainEnergy()) + " energy and " +
               std::to_string(TbTaskManager::kCompletionExp) + " experience";
    if (auto* opening = dynamic_cast<TbOpenLootBoxAnimationMenu*>(popup))
        return "; the chest \"" + opening->getLootBoxID() + "\" gave " + describeItems(opening->getItems());
    return std::string();
}

// What the save holds of the player's progress, in plain words: each open chapter's scenes played with
// their score and stars, its tasks finished, its stars; the first-run tutorial's step.
std::string progressSummary() {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    std::string out;
    // Without the state manager there are no chapters to go through, and the summary holds the
    // tutorial's part alone.
    QfVector* chapters = data ? data->getChapterList() : nullptr;
    for (size_t c = 0; chapters && c < chapters->size(); ++c) {
        const std::string chapterID = QfVectorKit::getString(chapters, static_cast<int>(c), std::string());
        // Locked chapters are left out completely, so a chapter that reads "scenes played: none"
        // is one that is open and not yet played.
        if (chapterID.empty() || !save->getIsChapterUnlocked(chapterID)) continue;
        QfMap* chapter = data->getChapterDataWithChapterID(chapterID);
        std::string scenes;
        // Scenes are kept in a map from key to scene id, tasks in a vector of ids, so the two
        // lists are read in different ways.
        if (auto* list = dynamic_cast<QfMap*>(QfMapKit::getObject(chapter, "SceneList"))) {
            std::vector<std::string> keys = list->keys();
            // Sorted so that the same save gives the same text each time. The order is that of
            // strings: "10" comes before "2".
            std::sort(keys.begin(), keys.end());
            for (const std::string& key : keys) {
                const std::string scene = QfMapKit::getString(list, key);
                if (scene.empty() || save->getScenePlayCount(scene) == 0) continue;
                const int stars = save->getSceneLastStar(scene);
                scenes += (scenes.empty() ? "" : ", ") + scene + " score " +
                          std::to_string(save->getSceneTotalScore(scene)) + ", " + std::to_string(stars) +
                          " of 3 stars";
            }
        }
        std::string finished;
        int taskCount = 0;
        if (auto* tasks = dynamic_cast<QfVector*>(QfMapKit::getObject(chapter, "TaskList")))
            for (size_t t = 0; t < tasks->size(); ++t) {
                const std::string task = QfVectorKit::getString(tasks, static_cast<int>(t), std::string());
                if (task.empty()) continue;
                // Counts the tasks that have an id, finished or not, so the "(of N)" below is the
                // whole number to finish.
                ++taskCount;
                if (save->getTaskState(task) == 2) finished += (finished.empty() ? "" : ", ") + task;
            }
        out += (out.empty() ? "" : "; ") + std::string("chapter ") + chapterID +
               ": scenes played: " + (scenes.empty() ? "none" : scenes) +
               "; tasks finished: " + (finished.empty() ? "none" : finished) + " (of " +
               std::to_string(taskCount) + "); stars " +
               std::to_string(save->getChapterUnlockedStar(chapterID)) + " earned, " +
               std::to_string(save->getChapterStarUsed(chapterID)) + " spent";
    }
    const std::string step = save->getCurTutorialStep();
    std::string done;
    // Just these names are asked for; a tutorial missing from this list does not appear in the
    // summary even when it is finished.
    for (const char* tutorial :
         {"hiddenObj", "taskMenu", "countdownTask", "selectSceneMenu", "finishedTutorial"})
        if (save->getFinishedTutorialStep(tutorial))
            done += (done.empty() ? "" : ", ") + std::string(tutorial);
    out += (out.empty() ? "" : "; ") + std::string("first-run tutorial: ") +
           (step.empty() ? "not started" : "at \"" + step + "\"") +
           ", done: " + (done.empty() ? "none" : done);
    return out;
}

// Opens the helper of the unnamed namespace to callers outside this file.
std::string buttonsOf(engine::Node* root) {
    return namedButtons(root);
}

// Registers five handlers under the given observer. They capture nothing and take what they need
// from the notification and the managers when it arrives, so they log on their own and do not wait
// for a pass of watch().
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
            // The save is read as the notification arrives, so the line has the step that the save
            // holds at that moment.
            say("tutorial \"%s\" finished; the save's tutorial step is now \"%s\"", name.c_str(),
                TbGameSaveManager::sharedManager()->getCurTutorialStep().c_str());
        },
        TbTutorialManager::kTutorialDidFinishedNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            // A known text is looked up after the change, so the log shows whether the new
            // language's texts are really in use.
            say("language: \"%s\" in place of \"%s\"; the settings' title now reads \"%s\"",
                QfMapKit::getString(n->userInfo, kCurrentLanguageKey).c_str(),
                QfMapKit::getString(n->userInfo, kPrevLanguageKey).c_str(),
                Localization::sharedManager()->localizedString("SETTING_TITLE").c_str());
        },
        Localization::kLocalizationNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            // A key that is missing reads as 0, so a zero in the line can also mean that the value
            // was not sent.
            auto number = [n](const char* key) { return QfMapKit::getInt(n->userInfo, key, 0); };
            // A notification without data stands for a challenge that is over. It returns here
            // because the long line would hold nothing but zeros.
            if (!n->userInfo || n->userInfo->empty()) {
                say("round ended: the challenge is over");
                return;
            }
            say("round ended: stage score %d, time bonus %d, hints bonus %d, total %d; the scene's score %d "
                "-> %d; "
                "experience %d -> %d; energy %d -> %d; the scene's stars %d of 3",
                number("stageScore"), number("timeBonus"), number("hintsBonus"), number("totalScore"),
                number("oldScore"), number("newScore"), number("oldExp"), number("newExp"),
                number("oldEnergy"), number("newEnergy"),
                TbGameSaveManager::sharedManager()->getSceneStarWithScore(
                    TbHiddenObjectManager::sharedManager()->getSceneName(), number("newScore")));
        },
        TbHiddenObjectManager::kTbHOManager_GameEndNotification, nullptr);
}

// The mummification mode's score, day, faults and the ending they would give.
void reportMode() {
    if (!TbMummificationManager::hasInstance()) return;
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    std::string faults;
    // Pairs each flag with its words for the log; the flags are read once, as the array is filled.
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

// One pass over everything watched. watchModeGame() runs before the mode's standing is compared,
// so the end of a game is told before the score that it added.
void watch() {
    watchRound();
    watchTasks();
    watchModeGame();
    watchMummificationGame();
    // A mode game added its score (or its maximum) or set a fault: the mode's standing so far.
    if (TbMummificationManager::hasInstance()) {
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        static std::string last;
        // The ending is part of the comparison because a fault can change it while the numbers
        // stay the same.
        const std::string now = std::to_string(mode->getMummificationScore()) + "/" +
                                std::to_string(mode->getMummificationMaxScore()) + "/" +
                                mode->getMummificationEndCCB();
        // Nothing is told while the maximum is 0, as no game has counted yet. The standing is
        // noted all the same.
        if (now != last && mode->getMummificationMaxScore() > 0) reportMode();
        last = now;
    }
    // A screen's buttons are told once it has come to rest, where a tap finds them.
    static const StandardLayer* toldButtons = nullptr;
    StandardLayer* layer = RootScene::hasInstance() ? RootScene::sharedManager()->getCurLayer() : nullptr;
    auto* title = dynamic_cast<TbTitleLayer*>(layer);
    // A screen still moving in would give places that are wrong a moment later, so the line waits
    // until the layer has no running action.
    if (title && title != toldButtons && title->getNumberOfRunningActions() == 0) {
        toldButtons = title;
        say("title: %s, %s, %s", titleButton(title->getStartButton(), "start").c_str(),
            titleButton(title->getMummificationButton(), "mummification mode").c_str(),
            titleButton(title->getPrivacyButton(), "privacy").c_str());
    } else if (layer && !title && layer != toldButtons && layer->getNumberOfRunningActions() == 0 &&
               !dynamic_cast<TbHiddenObjectLayer*>(layer)) {
        // Noted before the buttons are looked for, so a screen without any is examined once and
        // not on each pass.
        toldButtons = layer;
        const std::string buttons = namedButtons(layer);
        if (!buttons.empty()) say("screen: buttons %s", buttons.c_str());
    }

    static std::string lastLine;
    static const TbTutorialStep* lastStep = nullptr;
    TbDialogueMenu* menu =
        TbDialogueManager::hasInstance() ? TbDialogueManager::sharedManager()->getCurDialogueMenu() : nullptr;
    const std::string line = menu ? dialogueLine(menu) : std::string();
    // A line that is not empty also means that menu is not null, which the call below relies on.
    if (!line.empty() && line != lastLine)
        say("dialogue \"%s\": %s (next: tap %s)",
            TbDialogueManager::sharedManager()->getCurDialogueID().c_str(), line.c_str(),
            where(menu->getNextButton()).c_str());
    // An empty line is noted too, so the same words shown again after a pause are told again.
    lastLine = line;

    TbTutorialManager* tutorials =
        TbTutorialManager::hasInstance() ? TbTutorialManager::sharedManager() : nullptr;
    TbTutorialStep* step = tutorials ? tutorials->getCurTutorialStep() : nullptr;
    // An overlay may hide while the player plays on, and come back: told again when it does.
    static bool lastShown = false;
    // A step without a root node, such as a wait for a callback, counts as shown; it has no
    // overlay that could be hidden.
    const bool shown = step && (!step->getRootNode() || step->getRootNode()->isVisible());
    // Asks for the same step as on the last pass, while the test below asks for another one, so a
    // step is not told twice in one pass. lastStep is only compared and not read through, as the
    // step may be gone by then.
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

// Knows the title screen alone. For other layers, and for null, the empty string tells the caller
// that there is nothing to say.
std::string describe(StandardLayer* layer) {
    if (dynamic_cast<TbTitleLayer*>(layer)) return "the title screen";
    return std::string();
}

void leaveScreen() {
    if (!TbTutorialManager::hasInstance()) return;
    TbTutorialManager* tutorials = TbTutorialManager::sharedManager();
    // A copy of the id, which stays good while abortTutorial() changes what the manager shows.
    const std::string running = tutorials->getCurrentShowingTutorialId();
    if (running.empty()) return;
    say("host: in place of the screen's exit, the tutorial \"%s\" stops where it is (the save's tutorial "
        "step "
        "stays \"%s\")",
        running.c_str(), TbGameSaveManager::sharedManager()->getCurTutorialStep().c_str());
    tutorials->abortTutorial(running);
}

// False means that the action is not known here. True means that it was recognised, not that it
// worked: a chest without a free slot also returns true. The four actions below read args[0]
// without a size check, so the caller has to pass at least one argument.
bool perform(const std::string& action, const std::vector<std::string>& args) {
    if (action == "dialogue") {
        say("host: in place of the screen's start actions, the dialogue \"%s\" starts", args[0].c_str());
        TbDialogueManager::sharedManager()->showDialogue(args[0], TbDialogueManager::kDefaultCCBFile, true);
        return true;
    }
    if (action == "chest") {
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        const int slot = save->getLootBoxEmptySlot();
        // -1 is the answer when no slot is free; nothing is saved then, and the log says so.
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
        // Asked for before the line is written, because the line tells whether the tutorial
        // started.
        const bool started = TbTutorialManager::sharedManager()->showTutorial(args[0]);
        say("host: in place of the screen it belongs to, the tutorial \"%s\" is asked for: %s",
            args[0].c_str(),
            started ? "it starts" : "it does not start (finished, unknown, or its prerequisite is not done)");
        return true;
    }
    if (action == "callback") {
        TbTutorialManager* tutorials = TbTutorialManager::sharedManager();
        TbTutorialStep* step = tutorials->getCurTutorialStep();
        // Worked out before the callback is finished below, since finishing may move the tutorial
        // on to its next step. The manager is told in either case; this value only chooses the
        // words of the log.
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
