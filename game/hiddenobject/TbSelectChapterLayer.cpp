/*
 * Runs the chapter selection screen: chapter nodes to pick from, a centre panel with the selected
 * chapter's details, and buttons to enter or leave. Chapter nodes count from 1 while the chapter
 * list counts from 0; chapterOfNode converts. initWithUserInfo finds the nodes, connects the
 * buttons and shows the saved state, and layerWillAppear then plays the unlocking of chapters not
 * yet recorded as shown. Tapping a chapter changes the selection and the panel; goButtonOnClick
 * saves the selection and moves to the next program state.
 */
#include "game/hiddenobject/TbSelectChapterLayer.h"

#include <cmath>
#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "engine/progress_timer.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbSelectChapterLayer::kSceneFile = "TbSelectChapterLayer.ccb";
const char* const TbSelectChapterLayer::kRateUsButtonOnClicked = "kRateUsButtonOnClicked";
const char* const TbSelectChapterLayer::kProgressBarImage = "chapter_progress_bar.webp";
const char* const TbSelectChapterLayer::kUnlockTimeline = "play";

namespace {

const char* const kTag = "TbSelectChapterLayer";
const char* const kProgressTimerName = "progressTimer";
constexpr int kUnlockActionTag = 0x5e1c;
constexpr int kDotCount = 3;

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

// A null start node gives null, so lookups can be chained without a check in between.
engine::Node* below(engine::Node* node, const std::string& name) {
    return node ? QfNodeKit::getChildByName(node, name, true) : nullptr;
}

// For nodes the screen expects, whose absence is worth a warning. Use below where a miss is
// normal, as when looking for a progress timer that may not have been added.
engine::Node* findBelow(engine::Node* node, const std::string& name) {
    engine::Node* found = below(node, name);
    if (!found) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\"", name.c_str());
    return found;
}

void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

void setShown(engine::Node* node, bool shown) {
    if (node) node->setVisible(shown);
}

// Null when the chapter node is null, or when "cpBtn" is missing or is not a QfUIButton; callers
// have to check.
QfUIButton* chapterButton(engine::Node* chapterNode) {
    return dynamic_cast<QfUIButton*>(below(chapterNode, "cpBtn"));
}

std::string countText(QfMap* progress, const char* done, const char* total) {
    return QfTextFormat::format("%d/%d",
                                {QfMapKit::getInt(progress, done), QfMapKit::getInt(progress, total)});
}

}  // namespace

// ---- Rules ----

TbSelectChapterLayer::Progress TbSelectChapterLayer::chapterProgress(int done, int total) {
    // A chapter with nothing to do counts as complete rather than dividing by nothing.
    if (total <= 0) return {100.0f, true};
    // The casts avoid integer division: 3 of 8 gives 37.5, not 0. Completion compares the counts,
    // not the percentage, so 299 of 300 is shown as "100%" by percentText and still is not
    // complete.
    return {static_cast<float>(done) / static_cast<float>(total) * 100.0f, done >= total};
}

std::string TbSelectChapterLayer::percentText(float percentage) {
    return std::to_string(static_cast<int>(std::lround(percentage))) + "%";
}

std::string TbSelectChapterLayer::chapterNodeName(int n) {
    return "cp" + std::to_string(n) + "Node";
}

// Being unlocked is not enough: until its unlocking has been recorded as shown, a chapter keeps
// its locked look, and playUnlockAnimation opens it.
bool TbSelectChapterLayer::isChapterOpen(const std::string& chapter) {
    return save()->getIsChapterUnlocked(chapter) && save()->getIsUnlockChapterAnimShowed(chapter);
}

// Node 1 is list index 0. The result is empty without a state manager, so a caller that got a
// chapter name may use data() without another null check.
std::string TbSelectChapterLayer::chapterOfNode(int n) {
    return data() ? data()->getChapterIDWithIndex(n - 1) : std::string();
}

// ---- Life ----

TbSelectChapterLayer* TbSelectChapterLayer::layerWithUserInfo(QfMap* userInfo) {
    return engine::initAutoreleased(
        new (std::nothrow) TbSelectChapterLayer(),
        [userInfo](TbSelectChapterLayer* layer) { return layer->initWithUserInfo(userInfo); });
}

TbSelectChapterLayer::TbSelectChapterLayer() {
    // The popup in chapterButtonOnClick is given the same notification name and this layer, which
    // is how its confirmation reaches the handler.
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* notification) { handleRateUsButtonOnClickNotification(notification); },
        kRateUsButtonOnClicked, this);
}

TbSelectChapterLayer::~TbSelectChapterLayer() {
    // Without a dispatcher there is nothing to unregister from, and asking for the shared one is
    // avoided.
    if (!QfTouchDispatcher::hasInstance()) return;
    // The touch callbacks capture this as a raw pointer, so they have to be removed before the
    // layer is gone.
    for (const auto& button : _observedButtons)
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button.get());
}

// Connects a button to a member handler and records it in _observedButtons for the destructor. A
// null button is ignored, so callers can pass the result of a failed lookup or cast.
void TbSelectChapterLayer::observeButton(engine::Node* button,
                                         void (TbSelectChapterLayer::*handler)(engine::Ref*, engine::Touch*,
                                                                               QfUIControlEvents)) {
    if (!button) return;
    _observedButtons.emplace_back(button);
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            // Leaving the state releases the screen; it stays until the handler returns.
            const engine::RefPtr<TbSelectChapterLayer> keep(this);
            (this->*handler)(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

bool TbSelectChapterLayer::initWithUserInfo(QfMap* userInfo) {
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    if (engine::Node* root = RapidCCB::node(kSceneFile, nullptr, this)) {
        addChild(root);
    } else {
        // The back key still leads to the title.
        TbCommon::showErrorAlertPopup(std::string("the chapter selection's scene \"") + kSceneFile +
                                      "\" cannot be built; the screen stays empty");
    }
    _chapterThumb = findBelow(this, "chapterThumb");
    _centerNode = findBelow(this, "centerNode");
    _bottomNode = findBelow(this, "bottomNode");
    _backButton = dynamic_cast<QfUIButton*>(findBelow(this, "backBtn"));
    _goButton = dynamic_cast<QfUIButton*>(findBelow(this, "goButton"));
    _chapterNameLabel = findBelow(this, "chapterNameLabel");
    _starValue = findBelow(this, "starValue");
    _knowledgeValue = findBelow(this, "knowledgeValue");
    _taskValue = findBelow(this, "taskValue");
    // Holds a node number counted from 1, as goButtonOnClick saves it, not an index into the
    // chapter list.
    _selectedIndex = save()->getLastSelectedChapterIndex();
    observeButton(_backButton, &TbSelectChapterLayer::backButtonOnClick);

    // Without the bottom node the loop is skipped, as the chapter nodes are searched for below it.
    for (int n = 1; _bottomNode && n <= kChapterNodeCount; ++n) {
        engine::Node* node = getChapterNode(n);
        if (!node) continue;
        QfUIButton* button = chapterButton(node);
        const std::string chapter = chapterOfNode(n);
        if (chapter.empty()) {
            // Past the end of the list: the rate prompt from node 4 on, the scene file's locked look before.
            if (n >= kFirstRateUsNode && button) {
                // These nodes have no chapter, but their button must take touches for the rate
                // prompt to open.
                button->setEnabled(true);
                observeButton(button, &TbSelectChapterLayer::chapterButtonOnClick);
            }
            continue;
        }
        const bool open = isChapterOpen(chapter);
        if (open) {
            // The timer has to exist before updateProgressBar, which looks it up by name to set
            // its percentage. Both come before the button check, so a node without a button still
            // shows its progress.
            addProgressTimer(node);
            updateProgressBar(n);
            setShown(below(node, "lockIconNode"), false);
            for (int dot = 1; dot <= kDotCount; ++dot)
                if (engine::Node* d = below(node, "dot_" + std::to_string(dot))) d->setOpacity(255);
        }
        if (!button) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "chapter node %d has no \"cpBtn\"", n);
            continue;
        }
        button->setEnabled(open);
        button->setSelected(n == _selectedIndex);
        // Closed chapters are observed too: when the unlocking ends, playUnlockAnimation only
        // enables the button and does not register it again.
        observeButton(button, &TbSelectChapterLayer::chapterButtonOnClick);
    }

    observeButton(_goButton, &TbSelectChapterLayer::goButtonOnClick);
    updateCenterNode();
    updateProgressBar(_selectedIndex);
    return true;
}

engine::Node* TbSelectChapterLayer::getChapterNode(int n) const {
    return below(_bottomNode, chapterNodeName(n));
}

// Adds an empty bar to a chapter node; updateProgressBar has to follow to fill it. The node must
// not be null, which both callers check.
void TbSelectChapterLayer::addProgressTimer(engine::Node* chapterNode) {
    // Keeps one timer per node when initWithUserInfo and a later unlocking both ask for it.
    if (below(chapterNode, kProgressTimerName)) return;
    QfSprite* bar = QfSprite::create(kProgressBarImage);
    engine::ProgressTimer* timer = engine::ProgressTimer::create(bar);
    if (!timer) return;
    timer->setType(engine::ProgressTimer::Type::BAR);
    // The midpoint at x 0 and a change rate along x alone make the bar fill from left to right.
    timer->setMidpoint(engine::Vec2(0.0f, 0.5f));
    timer->setBarChangeRate(engine::Vec2(1.0f, 0.0f));
    timer->setColor(engine::Color3B(253, 223, 158));
    timer->setName(kProgressTimerName);
    // getPosition is relative to the label's parent, so the bar lines up with the label when that
    // parent is the chapter node.
    if (engine::Node* anchor = below(chapterNode, "progressValue")) timer->setPosition(anchor->getPosition());
    chapterNode->addChild(timer, 0);
}

// ---- Appearing and unlocking ----

void TbSelectChapterLayer::layerWillAppear(bool animated) {
    // Looks for chapters that are unlocked in the save but whose unlocking is not recorded as
    // shown. Those recorded are skipped, so an unlocking is not repeated on later visits.
    StandardLayer::layerWillAppear(animated);
    QfVector* list = data() ? data()->getChapterList() : nullptr;
    const int count = list ? static_cast<int>(list->size()) : 0;
    for (int index = 0; index < count; ++index) {
        const std::string chapter = data()->getChapterIDWithIndex(index);
        if (chapter.empty() || !save()->getIsChapterUnlocked(chapter) ||
            save()->getIsUnlockChapterAnimShowed(chapter))
            continue;
        playUnlockAnimation(index);
    }
}

// Takes the index in the chapter list, from 0, and derives node n from it: index 2 plays on
// "cp3Node". The chapter opens in the delayed callback, except for the first one, which opens at
// once.
void TbSelectChapterLayer::playUnlockAnimation(int index) {
    const std::string chapter = data() ? data()->getChapterIDWithIndex(index) : std::string();
    if (chapter.empty()) return;
    const int n = index + 1;
    engine::Node* node = below(this, chapterNodeName(n));
    QfUIButton* button = chapterButton(node);
    if (!node || !button) {
        // Nowhere to play it: recorded at once, or the chapter home would send the player back here for it
        // on every visit.
        __android_log_print(ANDROID_LOG_WARN, kTag, "chapter %s has no node to unlock on; recorded as shown",
                            chapter.c_str());
        save()->setIsUnlockChapterAnimShowed(chapter, true);
        return;
    }
    // Blocks entering a chapter while an unlocking is pending, since the callback is about to
    // change the selection. Each path that gets past this line has to enable the button again.
    if (_goButton) _goButton->setEnabled(false);
    // The first chapter has no delay, leaves the selection alone and reports no event.
    if (index == 0) {
        button->setEnabled(true);
        if (_goButton) _goButton->setEnabled(true);
        save()->setIsUnlockChapterAnimShowed(chapter, true);
        updateProgressBar(1);
        return;
    }
    if (engine::Node* lock = below(node, "lockNode")) RapidCCB::playTimeline(lock, kUnlockTimeline, true);
    // Drops an unlocking still waiting on this node, so its callback does not run twice.
    node->stopActionByTag(kUnlockActionTag);
    // The callback holds this reference, which keeps the button alive through the delay.
    engine::RefPtr<QfUIButton> keepButton(button);
    DelayFunc* unlock = DelayFunc::create(
        [this, keepButton, chapter, n] {
            const engine::RefPtr<TbSelectChapterLayer> keep(this);
            keepButton->setEnabled(true);
            if (_goButton) _goButton->setEnabled(true);
            // Looked up again by number and checked, instead of capturing the node as a raw
            // pointer.
            engine::Node* chapterNode = getChapterNode(n);
            if (chapterNode) {
                addProgressTimer(chapterNode);
                setShown(below(chapterNode, "lockIconNode"), false);
                for (int dot = 1; dot <= kDotCount; ++dot)
                    if (engine::Node* d = below(chapterNode, "dot_" + std::to_string(dot)))
                        d->setOpacity(255);
            }
            updateProgressBar(n);
            // Recorded only now, at the end of the delay. If the callback never runs, the chapter
            // stays pending and layerWillAppear plays it again.
            save()->setIsUnlockChapterAnimShowed(chapter, true);
            // Set before the two calls below, which both depend on it: one marks the matching
            // button, the other fills the panel.
            _selectedIndex = n;
            selectChapterButtons();
            crossFadeCenterNode();
            QfMap* params = QfMap::create();
            // The reported index is the node number, from 1.
            params->insert("chapter index", QfValue::create(n));
            params->insert("player level", QfValue::create(save()->getPlayerLevel()));
            VantorWrapper::reportAppEvent("Chapter: Unlock", params);
        },
        kUnlockDelay, kUnlockActionTag);
    node->runAction(unlock);
}

// ---- Panels ----

void TbSelectChapterLayer::updateProgressBar(int n) {
    const std::string chapter = chapterOfNode(n);
    engine::Node* node = getChapterNode(n);
    if (chapter.empty() || !node) return;
    QfMap* progress = data()->getChapterTotalProgress(chapter);
    if (!progress) return;
    // Stars, tasks and knowledge count alike: 4 of 6, 3 of 5 and 2 of 5 make 9 of 16, or 56.25,
    // shown as "56%". The keys have to match the record's spelling exactly, and updateCenterNode
    // reads the same ones.
    const int done = QfMapKit::getInt(progress, "unlokcedStar") + QfMapKit::getInt(progress, "finishedTask") +
                     QfMapKit::getInt(progress, "finishedKnowledge");
    const int total = QfMapKit::getInt(progress, "totalStar") + QfMapKit::getInt(progress, "totalTask") +
                      QfMapKit::getInt(progress, "totalKnowledge");
    const Progress shown = chapterProgress(done, total);
    // A chapter that is not open may have no timer; then only the label and the sprite are
    // updated.
    if (auto* timer = dynamic_cast<engine::ProgressTimer*>(below(node, kProgressTimerName)))
        timer->setPercentage(shown.percentage);
    engine::Node* value = below(node, "progressValue");
    // The percentage and the completed sprite exclude each other, so exactly one of them is set
    // visible.
    setShown(value, !shown.completed);
    setText(value, percentText(shown.percentage));
    setShown(below(node, "completedSprite"), shown.completed);
}

// Reads _selectedIndex at the moment it runs, not when a fade was started, so a delayed call shows
// the latest selection.
void TbSelectChapterLayer::updateCenterNode() {
    const std::string chapter = chapterOfNode(_selectedIndex);
    // A chapter name also proves that data() is not null, which the calls below rely on.
    if (chapter.empty()) return;
    if (auto* thumb = dynamic_cast<QfSprite*>(_chapterThumb))
        thumb->setTextureWithFileOrFrame(data()->getChapterThumbnailName(chapter));
    setText(_chapterNameLabel, data()->getChapterDisplayName(chapter));
    QfMap* progress = data()->getChapterTotalProgress(chapter);
    if (!progress) return;
    setText(_starValue, countText(progress, "unlokcedStar", "totalStar"));
    setText(_knowledgeValue, countText(progress, "finishedKnowledge", "totalKnowledge"));
    setText(_taskValue, countText(progress, "finishedTask", "totalTask"));
}

void TbSelectChapterLayer::selectChapterButtons() {
    for (int n = 1; n <= kChapterNodeCount; ++n) {
        // Nodes past the end of the list are left alone, so the rate prompt's buttons are not
        // marked as selected. A missing node or button is skipped by the null check below.
        if (chapterOfNode(n).empty()) continue;
        if (QfUIButton* button = chapterButton(getChapterNode(n))) button->setSelected(n == _selectedIndex);
    }
}

void TbSelectChapterLayer::crossFadeCenterNode() {
    // With nothing to fade, the details are replaced at once.
    if (!_centerNode) {
        updateCenterNode();
        return;
    }
    // A quick second tap replaces the fade in progress instead of running a second one beside it.
    _centerNode->stopAllActions();
    // The details are exchanged between the two fades, at opacity 0, so the change itself is not
    // seen.
    _centerNode->runAction(engine::Sequence::create(FadeToWithChild::create(kFadeDuration, 0),
                                                    engine::CallFunc::create([this] { updateCenterNode(); }),
                                                    FadeToWithChild::create(kFadeDuration, 255), nullptr));
}

// ---- Buttons ----

void TbSelectChapterLayer::backButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                             QfUIControlEvents /*event*/) {
    if (RootScene* root = RootScene::sharedManager()) root->goToProgramState(kTitleState, nullptr);
}

void TbSelectChapterLayer::handleKeyBackClicked() {
    // An open popup takes the back key for itself; the title is reached only when there was none
    // to hide.
    if (TbCommon::hideCommonPopup()) return;
    if (RootScene* root = RootScene::sharedManager()) root->goToProgramState(kTitleState, nullptr);
}

// Hands the chapter to the main menu state through the user info. It does not save the selection,
// which goButtonOnClick does before calling it.
void TbSelectChapterLayer::goToChapter(const std::string& chapterID) {
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_enterChapter");
    QfMap* info = QfMap::create();
    info->insert(TbMainMenuLayer::kCurChapterIDKey, QfValue::create(chapterID));
    if (RootScene* root = RootScene::sharedManager()) root->goToProgramState(kMainMenuState, info);
}

void TbSelectChapterLayer::goButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                           QfUIControlEvents /*event*/) {
    // The sound belongs to a real tap; a call from code with null arguments skips it.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("sfx_enter_scene");
    // Index 0 lies below the first chapter node, so it has its own destination and is not saved as
    // the last selected chapter.
    if (_selectedIndex == 0) {
        if (RootScene* root = RootScene::sharedManager())
            root->goToProgramState(kMummificationState, nullptr);
        return;
    }
    const std::string chapter = chapterOfNode(_selectedIndex);
    if (chapter.empty()) return;
    // Saved on entering a chapter, not on each tap, so chapters merely looked at do not change
    // where the screen opens next time.
    save()->setLastSelectedChapterIndex(_selectedIndex);
    goToChapter(chapter);
}

void TbSelectChapterLayer::chapterButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/,
                                                QfUIControlEvents /*event*/) {
    auto* button = dynamic_cast<engine::Node*>(sender);
    if (!button) return;
    // The tag has to equal the node number; it is read here as n and is not set by this code.
    const int tag = button->getTag();
    // A listed chapter wherever its node stands; past the list, from node 4 on, the rate prompt.
    if (tag >= 1 && tag <= kChapterNodeCount && !chapterOfNode(tag).empty()) {
        QfSoundEventManager::sharedManager()->playSoundEvent("sfx_enter_scene");
        // The selection has to change first, as the fade and the button update both read it.
        _selectedIndex = tag;
        crossFadeCenterNode();
        selectChapterButtons();
        return;
    }
    // A node before the rate prompts that has no chapter does nothing.
    if (tag < kFirstRateUsNode) return;
    // The confirm button gets the notification name and the layer that the constructor registered;
    // with a different name or object the handler would not be matched.
    if (TbCommonPopupMenu* popup = TbCommonPopupMenu::sharedManager())
        popup->show(localized("RATE_US_TITLE"), localized("RATE_US_NEWCHAPTERS"), this,
                    localized("RATE_US_SURE"), kRateUsButtonOnClicked, this, localized("RATE_US_NO"), "");
}

// Reached when the rate prompt is confirmed; opens the store address supplied by the platform kit.
void TbSelectChapterLayer::handleRateUsButtonOnClickNotification(QfNotification* /*notification*/) {
    QfPlatformKit::openURL(QfPlatformKit::getAppStoreURL());
}
