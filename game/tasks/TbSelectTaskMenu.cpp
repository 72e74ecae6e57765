/*
 * Shows the activated tasks of the delegate's chapter page by page in a fixed set of slots, and
 * turns taps into starting a task, finishing its countdown or unlocking it with stars.
 * updateInterface needs the delegate to be set; it binds the nodes, fetches the task list and
 * draws it. From then on updateTaskContent redraws the slots from the saved task states, while the
 * frame update refreshes only the running countdowns. Slot nodes are numbered from 1 but button
 * tags from 0, and a tag together with the current page gives the place in the list.
 */
#include "game/tasks/TbSelectTaskMenu.h"

#include <algorithm>

#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfVectorKit.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/natru/StreakTo.h"
#include "game/hiddenobject/TbHomeMenuKit.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskObject.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbSelectTaskMenu::kCCBFile = "TbSelectTaskMenu.ccb";
const char* const TbSelectTaskMenu::kFinishParticleMarker = "CountDownTaskParticle_Finish";

namespace {
const char* const kTag = "TbSelectTaskMenu";
// Task states as the save manager returns them. kStateUnlocked is the only one this menu writes
// itself, when stars are spent.
constexpr int kStateNew = 0;
constexpr int kStateUnlocked = 1;
constexpr int kStateCompleted = 2;
constexpr int kStateCountDownRunning = 3;
constexpr int kStatePaid = 4;
const char* const kIdleTutorialCCB = "TbTutorialTaskCountDownIdle.ccb";

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbTaskManager* tasks() {
    return TbTaskManager::sharedManager();
}

std::string localized(const std::string& key) {
    return Localization::sharedManager()->localizedString(key);
}

std::string slotName(int slot) {
    return QfTextFormat::format("taskNode_%d", {slot});
}

void reportEvent(const char* name, const std::string& taskID) {
    QfMap* params = QfMap::create();
    if (params) params->insert("task", QfValue::create(taskID));
    VantorWrapper::reportAppEvent(name, params);
}

// The effect is decoration: without a slot nothing happens, and a failed load is logged but does
// not stop the caller.
void fire(const char* particle, engine::Node* slot) {
    if (slot && !QfParticleGroup::create(particle, slot, engine::Vec2(0, 0), true))
        __android_log_print(ANDROID_LOG_WARN, kTag, "the particle effect %s did not load", particle);
}

// The tag of a tapped button of a slot, or -1.
int slotTag(engine::Ref* sender) {
    auto* button = dynamic_cast<QfUIButton*>(sender);
    if (!button) return -1;
    // updateInterface tags each slot button with its zero-based position. For another tag the -1
    // makes taskAtSlot return an empty ID, which ends the tap handler.
    const int tag = button->getTag();
    return tag >= 0 && tag < TbSelectTaskMenu::kTasksPerPage ? tag : -1;
}
}  // namespace

int TbSelectTaskMenu::nextPage(int page, int listSize) {
    // The page count is rounded up, then lowered by one to give the last index. With 4 tasks per
    // page, 9 tasks would give (9 + 3) / 4 - 1 = 2. An empty list gives -1, which the outer max
    // turns into page 0.
    const int last = (std::max(listSize, 0) + kTasksPerPage - 1) / kTasksPerPage - 1;
    return std::max(std::min(page + 1, last), 0);
}

int TbSelectTaskMenu::previousPage(int page) {
    return std::max(page - 1, 0);
}

// Used both to show the start button and to check the tap, so the two cannot disagree about the
// rule.
bool TbSelectTaskMenu::canStartTask(int state, int requireStar) {
    return state != kStateCompleted && !showsUnlock(state, requireStar);
}

TbSelectTaskMenu* TbSelectTaskMenu::create() {
    return qfCreateInstance<TbSelectTaskMenu>();
}

TbSelectTaskMenu::TbSelectTaskMenu() {
    // Frame updates run from construction on, before any interface is loaded, which is why update
    // checks for a loaded and showing menu first.
    scheduleUpdateWithPriority(1);
}

TbSelectTaskMenu::~TbSelectTaskMenu() {
    unscheduleUpdate();
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbSelectTaskMenu::init() {
    return engine::Node::init();
}

std::string TbSelectTaskMenu::getCCBFile() {
    return kCCBFile;
}

void TbSelectTaskMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Drops the observers and pending redraws of an earlier interface before new nodes are bound,
    // so loading twice does not leave stale pointers in _observed.
    forgetInterface();
    // Without a delegate there is no chapter to list. The node pointers stay null after this
    // return, and the drawing methods stop on a null _taskNode.
    if (!_delegate) {
        TbCommon::showErrorAlertPopup("[TbSelectTaskMenu] delegate is nullptr");
        return;
    }
    engine::Node* menu = _menuNode.get();
    auto observe = [this](engine::Node* button, tbhome::TapHandler handler) {
        // The capacity is checked before observing: a button that could not be recorded is not
        // observed at all, so forgetInterface can undo every observation made here.
        if (!button || _observedCount >= static_cast<int>(sizeof _observed / sizeof _observed[0])) return;
        tbhome::observe(button, std::move(handler));
        _observed[_observedCount++] = button;
    };
    observe(tbhome::find(kTag, menu, "inviteFdRewardButton"),
            [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) { inviteButtonOnClick(s, t, e); });
    _taskNode = tbhome::find(kTag, menu, "taskNode");
    for (int i = 1; i <= kTasksPerPage; ++i) {
        engine::Node* slot = tbhome::find(kTag, _taskNode, slotName(i));
        if (!slot) continue;
        if (engine::Node* button = tbhome::find(kTag, slot, "button")) {
            // The tag is the slot number less one: the button in taskNode_1 gets 0. The handlers
            // pass it to taskAtSlot as it is and add 1 again for getSlot.
            button->setTag(i - 1);
            button->setCascadeOpacityEnabled(true);
            button->setCascadeColorEnabled(true);
            observe(button, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
                taskButtonOnClick(s, t, e);
            });
        }
        if (engine::Node* button = tbhome::find(kTag, slot, "cdFinishButton")) {
            button->setTag(i - 1);
            observe(button, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
                cdFinishButtonOnClick(s, t, e);
            });
        }
        if (engine::Node* button = tbhome::find(kTag, slot, "unlockButton")) {
            button->setTag(i - 1);
            observe(button, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
                unlockButtonOnClick(s, t, e);
            });
        }
    }
    observe(tbhome::find(kTag, menu, "nextBtn"),
            [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) { nextButtonOnClick(s, t, e); });
    observe(
        tbhome::find(kTag, menu, "previousBtn"),
        [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) { previousButtonOnClick(s, t, e); });
    _totalStarLabel = tbhome::find(kTag, menu, "totalStarLabel");
    _totalStarIcon = tbhome::find(kTag, menu, "totalStarIcon");
    _block = tbhome::find(kTag, menu, "block");
    // Observed, it takes the taps meant for the slots below it while it shows.
    observe(_block, [](engine::Ref*, engine::Touch*, QfUIControlEvents) {});
    // Comes last because it draws at once into the slots and needs _taskNode.
    updateTaskList();
}

void TbSelectTaskMenu::removeMenuNode() {
    // The observers and the redraw actions are taken off while their nodes still exist; the base
    // then removes the menu node.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

// Can be called repeatedly: the first call sets the count to 0 and the pointers to null, so a
// later one finds nothing to undo.
void TbSelectTaskMenu::forgetInterface() {
    for (int i = 0; i < _observedCount; ++i) {
        tbhome::unobserve(_observed[i]);
        _observed[i] = nullptr;
    }
    _observedCount = 0;
    // A pending redraw captures this menu, so it is stopped here. This has to happen before
    // _taskNode is cleared, as getSlot searches below it.
    if (_taskNode)
        for (int i = 1; i <= kTasksPerPage; ++i)
            if (engine::Node* slot = getSlot(i)) slot->stopActionByTag(kUnlockRedrawTag);
    _taskNode = _totalStarLabel = _totalStarIcon = _block = nullptr;
}

// Takes the slot number counted from 1, unlike taskAtSlot, which counts from 0.
engine::Node* TbSelectTaskMenu::getSlot(int slot) const {
    return tbhome::child(_taskNode, slotName(slot));
}

std::string TbSelectTaskMenu::chapterID() const {
    return _delegate ? _delegate->getCurChapterID() : std::string();
}

std::string TbSelectTaskMenu::taskAtSlot(int slotIndex) const {
    if (!_taskList || slotIndex < 0) return std::string();
    const int index = listIndex(_currentPage, slotIndex);
    // The last page may be only partly filled; positions past the end of the list give an empty
    // ID, and updateTaskContent hides those slots.
    if (index < 0 || static_cast<size_t>(index) >= _taskList->size()) return std::string();
    return QfVectorKit::getString(_taskList.get(), index, std::string());
}

void TbSelectTaskMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    if (save()->getCurTutorialStep() == "countdownTask")
        TbTutorialManager::sharedManager()->showTutorial("selectSceneMenu");
    updateChapterContent();
    // Hides the cover again, in case the menu was closed during a star flight that had not yet
    // lifted it.
    setTaskButtonEnable(true);
}

void TbSelectTaskMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Leaving the home screen may take this menu with it.
    const engine::RefPtr<TbSelectTaskMenu> keep(this);
    tbhome::play(sender, touch, "btn_back");
    RootScene::sharedManager()->goToProgramState(kCloseProgramState, QfMap::create());
}

void TbSelectTaskMenu::update(float) {
    if (!isMenuLoaded() || !getIsShowingMenu() || !_menuBg) return;
    // While the popup is still moving, its background is not at the shown position, so countdown
    // texts and finish effects wait until it has arrived.
    if (!(_menuBg->getPosition() == getShownPosition())) return;
    updateCountDownTask();
}

void TbSelectTaskMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

void TbSelectTaskMenu::updateTaskList() {
    // Only this method fetches the list. Turning pages and spending stars redraw from the held
    // list, so the order of the slots stays the same under the player's finger.
    _taskList = engine::RefPtr<QfVector>(tasks()->getChapterActivatedTaskList(chapterID()));
    updateTaskContent();
}

void TbSelectTaskMenu::updateChapterContent() {
    tbhome::setText(_totalStarLabel, std::to_string(save()->getChapterUsableStar(chapterID())));
}

void TbSelectTaskMenu::setTaskButtonEnable(bool enable) {
    // The buttons themselves are not changed: disabling shows the observed cover node, which takes
    // the taps in their place.
    tbhome::setShown(_block, !enable);
}

void TbSelectTaskMenu::updateTaskContent() {
    if (!_taskList || !_taskNode) return;
    for (int i = 1; i <= kTasksPerPage; ++i) {
        engine::Node* slot = getSlot(i);
        if (!slot) continue;
        const std::string taskID = taskAtSlot(i - 1);
        TbTaskObject* task = taskID.empty() ? nullptr : tasks()->getTaskObject(taskID);
        // An empty position and an ID without a task object are treated alike: the slot is hidden
        // and its old contents are left as they were.
        if (!task) {
            slot->setVisible(false);
            continue;
        }
        const int state = save()->getTaskState(taskID);
        const int price = task->getRequireStar();
        const bool countDown = task->getCurrentGameType() == kMiniGameTypeCountDown;
        slot->setVisible(true);
        tbhome::setText(tbhome::child(slot, "name"),
                        TbGameStateManager::sharedGameStateManager()->praseLocalizedString(task->getName()));
        tbhome::setImage(tbhome::child(slot, "icon"),
                         TbGameStateManager::sharedGameStateManager()->getTaskThumbnail(taskID));
        engine::Node* starNumber = tbhome::child(slot, "starNumber");
        tbhome::setShown(starNumber, price > 0);
        tbhome::setShown(tbhome::child(slot, "starIcon"), price > 0);
        tbhome::setText(starNumber, std::to_string(price));
        tbhome::setText(tbhome::child(slot, "label"), localized("TASK_BUTTON_TEXT_" + taskID));

        engine::Node* countDownNode = tbhome::child(slot, "countDownNode");
        tbhome::setShown(countDownNode, countDown);
        if (countDown)
            tbhome::setShown(tbhome::child(countDownNode, "countDownBg"), state == kStateCountDownRunning);
        // A start time of 0 means that the countdown has not begun, so there is nothing to finish
        // yet. A completed task hides the button even if its start time is still saved.
        tbhome::setShown(
            tbhome::child(slot, "cdFinishButton"),
            countDown && state != kStateCompleted && save()->getTaskCountDownStartTime(taskID) != 0);
        tbhome::setShown(tbhome::child(slot, "unlockButton"), showsUnlock(state, price));
        if (countDown) {
            engine::Node* timer = tbhome::child(slot, "timer");
            // Completed and paid tasks have no time left to show. In the other states the timer
            // text is set, even before the countdown starts.
            const bool noTimer = state == kStateCompleted || state == kStatePaid;
            tbhome::setShown(timer, !noTimer);
            if (!noTimer) tbhome::setText(timer, tasks()->getTaskCountDownRemainTimeString(taskID));
        }
        // The start and unlock buttons exclude each other, since canStartTask is false whenever
        // showsUnlock is true for the same state and price. A completed task shows the "complete"
        // node instead of the start button.
        tbhome::setShown(tbhome::child(slot, "button"), canStartTask(state, price));
        tbhome::setShown(tbhome::child(slot, "complete"), state == kStateCompleted);
    }
}

// Runs every frame while the menu rests at its shown position. It touches only slots whose
// countdown task has a start time; everything else in a slot waits for updateTaskContent.
void TbSelectTaskMenu::updateCountDownTask() {
    if (!_taskNode) return;
    for (int i = 1; i <= kTasksPerPage; ++i) {
        engine::Node* slot = getSlot(i);
        const std::string taskID = taskAtSlot(i - 1);
        if (!slot || taskID.empty()) continue;
        TbTaskObject* task = tasks()->getTaskObject(taskID);
        if (!task || task->getCurrentGameType() != kMiniGameTypeCountDown) continue;
        if (save()->getTaskCountDownStartTime(taskID) == 0) continue;
        engine::Node* countDownNode = tbhome::child(slot, "countDownNode");
        engine::Node* timer = tbhome::child(slot, "timer");
        auto* finish = dynamic_cast<QfUIButton*>(tbhome::child(slot, "cdFinishButton"));
        tbhome::setShown(countDownNode, true);
        tbhome::setText(timer, tasks()->getTaskCountDownRemainTimeString(taskID));
        tbhome::setShown(finish, true);
        // Setting the title on every frame with time left also resets the mark that the code below
        // uses to recognise a countdown that has just run out.
        if (tasks()->getTaskCountDownRemainTime(taskID) != 0) {
            if (finish)
                finish->setTitleForState(localized("INSTANT_FINISH"), QfUIButton::State::Normal, true);
            continue;
        }
        const std::string finished = localized("BTN_FINISH");
        // The button's title serves as the flag: once it reads as finished, the work below has
        // been done and later frames skip it. That is why the title is changed at the very end of
        // the loop body.
        if (!finish || finish->getTitleForState(QfUIButton::State::Normal) == finished) continue;

        // The first frame after the countdown ran out.
        TbTutorialManager* tutorials = TbTutorialManager::sharedManager();
        TbTutorialStep* step = tutorials ? tutorials->getCurTutorialStep() : nullptr;
        // Both the saved step and the step's own scene file must match, so that another tutorial
        // on screen is not ended by a countdown.
        if (step && save()->getCurTutorialStep() == "taskMenu" && step->getCCBName() == kIdleTutorialCCB) {
            // The delayed call holds its own reference, so the step still exists a second later
            // even if the tutorial manager has moved on.
            const engine::RefPtr<TbTutorialStep> keepStep(step);
            if (auto* later = DelayFunc::create([keepStep] { keepStep->localStepFinished(); }, 1.0f, 0))
                runAction(later);
        }
        tbhome::setShown(timer, false);
        // The named child remembers that the effect was played on this slot. It is added even if
        // the effect did not load, so a failed load is not tried again.
        if (!slot->getChildByName(kFinishParticleMarker)) {
            fire("px_task_timer_finish", slot);
            engine::Node* marker = engine::Node::create();
            if (marker) {
                marker->setName(kFinishParticleMarker);
                slot->addChild(marker);
            }
        }
        finish->setTitleForState(finished, QfUIButton::State::Normal, true);
    }
}

void TbSelectTaskMenu::taskButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Starting puts the game's screen over the home screen, which may let this menu go.
    const engine::RefPtr<TbSelectTaskMenu> keep(this);
    // The sound belongs to a real tap; a call without a touch runs silently.
    if (touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    const int tag = slotTag(sender);
    const std::string taskID = taskAtSlot(tag);
    if (taskID.empty()) return;
    TbTaskObject* task = tasks()->getTaskObject(taskID);
    const int state = save()->getTaskState(taskID);
    const int price = task ? task->getRequireStar() : 0;
    // The state is read afresh, because the saved task may have changed since the slot was last
    // drawn.
    if (!canStartTask(state, price)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s in state %d needs its %d stars unlocked first",
                            taskID.c_str(), state, price);
        return;
    }
    // The task object is used again after startTask, so it is held in case starting the task
    // releases it elsewhere.
    const engine::RefPtr<TbTaskObject> keepTask(task);
    tasks()->startTask(taskID);
    if (task && task->getCurrentGameType() == kMiniGameTypeCountDown) {
        engine::Node* slot = getSlot(tag + 1);
        fire("px_task_timer_start", slot);
        tbhome::setShown(tbhome::child(slot, "countDownBg"), true);
    }
    reportEvent("Task: Investigate", taskID);
}

void TbSelectTaskMenu::cdFinishButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    const engine::RefPtr<TbSelectTaskMenu> keep(this);
    if (touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    const std::string taskID = taskAtSlot(slotTag(sender));
    if (taskID.empty()) return;
    // One button serves both titles: the same call is made whether time is left or the countdown
    // has already run out.
    tasks()->finishTaskCountDown(taskID);
    reportEvent("Task: Instant Finish", taskID);
}

void TbSelectTaskMenu::unlockButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    const engine::RefPtr<TbSelectTaskMenu> keep(this);
    if (touch) QfSoundEventManager::sharedManager()->playSoundEvent("sfx_unlockScene");
    const int tag = slotTag(sender);
    const std::string taskID = taskAtSlot(tag);
    if (taskID.empty()) return;
    const int price = TbGameStateManager::sharedGameStateManager()->getTaskRequireStar(taskID);
    // A first check for the tap: with 5 usable stars a price of 5 goes on to the spending, a price
    // of 6 posts the notification. The event below is reported in both cases.
    if (save()->getChapterUsableStar(chapterID()) < price) {
        QfNotificationCenter::sharedManager()->postNotification(
            TbMainMenuLayer::kShowNotEnoughStarMenuNotification, nullptr, nullptr);
    } else {
        showSpendStarAnimation(taskID, tag);
    }
    reportEvent("Task: Unlock", taskID);
}

void TbSelectTaskMenu::showSpendStarAnimation(const std::string& taskID, int slotIndex) {
    // Only a new task can be paid for. A repeated call finds the state already changed and just
    // redraws, so the stars are not spent twice.
    if (save()->getTaskState(taskID) != kStateNew) {
        updateTaskContent();
        return;
    }
    TbTaskObject* task = tasks()->getTaskObject(taskID);
    const int price = task ? task->getRequireStar() : 0;
    // A missing task object also counts as price 0 and ends here, before anything is saved.
    if (price <= 0) return;
    const std::string chapter = chapterID();
    // The tap handler got its price from the game state manager; this one comes from the task
    // object, so the amount really spent is checked again.
    if (save()->getChapterUsableStar(chapter) < price) {
        // Spending anyway would leave the chapter's stars below zero.
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s costs %d stars, more than the chapter has",
                            taskID.c_str(), price);
        QfNotificationCenter::sharedManager()->postNotification(
            TbMainMenuLayer::kShowNotEnoughStarMenuNotification, nullptr, nullptr);
        return;
    }
    // The unlock and the payment are saved together before any animation starts, so closing the
    // menu in mid-flight loses neither.
    save()->setTaskState(taskID, kStateUnlocked);
    save()->spendChapterStar(chapter, price);
    save()->commitSaveNow();

    engine::Node* slot = slotIndex >= 0 ? getSlot(slotIndex + 1) : nullptr;
    // From here on only the picture is concerned: without a slot the purchase stands and the
    // animation is skipped.
    if (!slot) return;
    // The cover stays up until the redraw lifts it, so no other slot can be tapped while the star
    // flies.
    setTaskButtonEnable(false);
    natru::StreakTo::fire(kStarFlyDuration, "px_streak_star", kStarFlyEmissionRate, _totalStarIcon,
                          tbhome::child(slot, "starIcon"), _menuNode.get());
    // Both use the same tag, so a redraw still waiting on this slot is replaced instead of running
    // twice.
    slot->stopActionByTag(kUnlockRedrawTag);
    // The slot is below the menu node: the menu outlives the action.
    if (auto* redraw = DelayFunc::create(
            [this] {
                // The slot changes to its unlocked look only now, as the delay equals the duration
                // of the star's flight.
                updateTaskContent();
                setTaskButtonEnable(true);
            },
            kStarFlyDuration, kUnlockRedrawTag))
        slot->runAction(redraw);
}

void TbSelectTaskMenu::nextButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_next");
    // A missing list counts as empty and leads to page 0; on the last page the number stays and
    // the same tasks are drawn again.
    _currentPage = nextPage(_currentPage, _taskList ? static_cast<int>(_taskList->size()) : 0);
    updateTaskContent();
}

void TbSelectTaskMenu::previousButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    QfSoundEventManager::sharedManager()->playSoundEvent("btn_back");
    _currentPage = previousPage(_currentPage);
    updateTaskContent();
}

void TbSelectTaskMenu::inviteButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    // Handlers of the notification may release this menu, so it is held until the post has
    // returned.
    const engine::RefPtr<TbSelectTaskMenu> keep(this);
    QfNotificationCenter::sharedManager()->postNotification(
        TbMainMenuLayer::kShowInviteFriendMenuNotification, this, nullptr);
}
