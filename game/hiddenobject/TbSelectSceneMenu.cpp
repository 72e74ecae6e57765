/*
 * Draws one card per scene position from the chapter's scene list and turns taps into a menu
 * change or a star purchase. updateInterface reads the list and wires the buttons through
 * initSceneContent; menuWillShow then works out each card's look afresh from the save and the
 * design data. A bought unlock and a free one both write the save before entering showUnlockAnim,
 * so an animation cut short loses no progress. Buttons carry their position as a tag, which the
 * handlers turn back into a scene with sceneAt. forgetInterface undoes the wiring and stops
 * running unlock sequences.
 */
#include "game/hiddenobject/TbSelectSceneMenu.h"

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/hiddenobject/TbHomeMenuKit.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfSequence.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbSelectSceneMenu::kCCBFile = "TbSelectSceneMenu.ccb";
const char* const TbSelectSceneMenu::kEffectFile = "px_spendStar.ccb";
const char* const TbSelectSceneMenu::kHiddenImage = "hidden_o_thumbnail_black.webp";
const char* const TbSelectSceneMenu::kUnlockEvent = "Scene: Unlock";
const char* const TbSelectSceneMenu::kTutorialStep = "hiddenObj";

namespace {
const char* const kTag = "TbSelectSceneMenu";

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

void setEnabled(engine::Node* node, bool enabled) {
    if (auto* button = dynamic_cast<QfUIButton*>(node)) button->setEnabled(enabled);
}

void setButtonImage(engine::Node* node, const std::string& image) {
    if (auto* button = dynamic_cast<QfUIButton*>(node))
        button->setImageForState(image, QfUIButton::State::Normal, true);
}

// Null when the child has another type, so callers test it. Code that only shows or hides the star
// node looks it up by name instead and needs no cast.
TbSceneStarNode* starNodeOf(engine::Node* card) {
    return dynamic_cast<TbSceneStarNode*>(tbhome::child(card, "starNode"));
}

// Positions start at 1, so the -1 for a sender that is not a node matches no card.
int tagOf(engine::Ref* sender) {
    auto* node = dynamic_cast<engine::Node*>(sender);
    return node ? node->getTag() : -1;
}
}  // namespace

// The order of the tests decides: an unmet prerequisite hides even a scene already saved as
// unlocked. With a scene, its prerequisite met and no unlock yet, a price of 3 gives Locked, while
// 0 or -2 gives Free.
TbSelectSceneMenu::CardState TbSelectSceneMenu::cardState(bool hasScene, bool prerequisiteMet, bool unlocked,
                                                          int price) {
    if (!hasScene) return CardState::Empty;
    if (!prerequisiteMet) return CardState::Hidden;
    if (unlocked) return CardState::Unlocked;
    return unlockPrice(price) >= 1 ? CardState::Locked : CardState::Free;
}

std::string TbSelectSceneMenu::cardName(int position) {
    return QfTextFormat::format("sceneNode_%d", {position});
}

std::string TbSelectSceneMenu::targetName(int position) {
    return QfTextFormat::format("vfxPos%d", {position});
}

TbSelectSceneMenu* TbSelectSceneMenu::create() {
    return qfCreateInstance<TbSelectSceneMenu>();
}

TbSelectSceneMenu::~TbSelectSceneMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbSelectSceneMenu::init() {
    return engine::Node::init();
}

std::string TbSelectSceneMenu::getCCBFile() {
    return kCCBFile;
}

void TbSelectSceneMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Drops the wiring of an earlier call, so that the list of observed buttons starts again from
    // zero.
    forgetInterface();
    // The delegate has to be set before the interface is built, because the chapter comes from it.
    // Returning here leaves _contentNode null, and updateSceneContent then skips the cards.
    if (!_delegate) {
        TbCommon::showErrorAlertPopup("[TbSelectSceneMenu] delegate is nullptr");
        return;
    }
    const std::string chapter = chapterID();
    // The list is held for the life of the interface, and both drawing and tap handling read it.
    // When it is null, sceneAt returns an empty name and updateSceneContent leaves the cards as
    // the scene file drew them.
    _sceneList = engine::RefPtr<QfMap>(data() ? data()->getChapterSceneList(chapter) : nullptr);
    if (!_sceneList)
        __android_log_print(ANDROID_LOG_WARN, kTag, "chapter %s has no scene list", chapter.c_str());
    engine::Node* menu = _menuNode.get();
    _contentNode = tbhome::find(kTag, menu, "contentNode");
    _vfxPosNode = tbhome::find(kTag, menu, "vfxPosNode");
    for (int p = 1; p <= kPositions; ++p) initSceneContent(p);
}

void TbSelectSceneMenu::removeMenuNode() {
    forgetInterface();
    natru::Popup::removeMenuNode();
}

// Reached from a rebuild, from removal and from the destructor. A repeated call finds no observed
// buttons left and does no harm.
void TbSelectSceneMenu::forgetInterface() {
    for (int i = 0; i < _observedCount; ++i) {
        tbhome::unobserve(_observed[i]);
        _observed[i] = nullptr;
    }
    _observedCount = 0;
    // The unlock sequences call back into this menu.
    for (int p = 1; p <= kPositions; ++p)
        if (engine::Node* card = getCard(p)) card->stopActionByTag(kUnlockAnimTag);
    // Cleared last, since getCard above needs _contentNode to reach the cards whose actions are
    // stopped.
    _contentNode = _vfxPosNode = nullptr;
}

engine::Node* TbSelectSceneMenu::getCard(int position) const {
    return tbhome::child(_contentNode, cardName(position));
}

// The list is keyed by the position as decimal text: position 3 reads the entry "3". A null list
// or an absent entry both give an empty string, which callers treat as no scene.
std::string TbSelectSceneMenu::sceneAt(int position) const {
    if (!_sceneList) return std::string();
    return QfMapKit::getString(_sceneList.get(), std::to_string(position), std::string());
}

std::string TbSelectSceneMenu::chapterID() const {
    return _delegate ? _delegate->getCurChapterID() : std::string();
}

void TbSelectSceneMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

// Only names the star node's scene and wires the two buttons; whether they are enabled is settled
// later by updateSceneContent.
void TbSelectSceneMenu::initSceneContent(int position) {
    engine::Node* card = tbhome::find(kTag, _contentNode, cardName(position));
    if (!card) return;
    if (TbSceneStarNode* stars = starNodeOf(card)) {
        stars->setSceneName(sceneAt(position));
        stars->updateProgress();
    }
    auto observe = [this](engine::Node* button, tbhome::TapHandler handler) {
        // Two buttons on each of six cards fill the 12 slots exactly. A button that does not fit
        // is not observed at all, because forgetInterface could not release it and its handler
        // would keep a bare pointer to this menu.
        if (!button || _observedCount >= static_cast<int>(sizeof _observed / sizeof _observed[0])) return;
        tbhome::observe(button, std::move(handler));
        _observed[_observedCount++] = button;
    };
    if (engine::Node* select = tbhome::find(kTag, card, "selectBtn")) {
        // The scene file gives the tag too; the card's own position is the one that counts.
        select->setTag(position);
        observe(select, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
            sceneButtonOnClick(s, t, e);
        });
    }
    if (engine::Node* unlock = tbhome::find(kTag, card, "unlockButton")) {
        unlock->setTag(position);
        observe(unlock, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
            unlockSceneButtonOnClick(s, t, e);
        });
    }
}

void TbSelectSceneMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    // Cards go in ascending order, and a free one is unlocked and saved during its own update. A
    // free unlock at position 2 is therefore already in the save when position 3 is judged.
    for (int p = 1; p <= kPositions; ++p) updateSceneContent(p);
    updateChapterContent();
}

void TbSelectSceneMenu::menuDidShow() {
    natru::Popup::menuDidShow();
}

void TbSelectSceneMenu::updateChapterContent() {
    if (!_menuNode) return;
    const std::string chapter = chapterID();
    tbhome::setText(tbhome::find(kTag, _menuNode.get(), "chapterNameLabel"),
                    data() ? data()->getChapterDisplayName(chapter) : std::string());
    tbhome::setText(tbhome::find(kTag, _menuNode.get(), "totalStarLabel"),
                    std::to_string(save()->getChapterUsableStar(chapter)));
}

// Used both for a card that is already open and at the end of the unlock animation, so the two end
// up looking the same.
void TbSelectSceneMenu::showOpenCard(engine::Node* card, const std::string& scene) {
    tbhome::setShown(tbhome::child(card, "lockedNode"), false);
    tbhome::setShown(tbhome::child(card, "starNode"), !(data() && data()->getSceneIsChallengeMode(scene)));
}

void TbSelectSceneMenu::updateSceneContent(int position) {
    if (!_sceneList || !_contentNode) return;
    engine::Node* card = getCard(position);
    if (!card) return;
    TbSceneStarNode* stars = starNodeOf(card);
    if (stars) stars->setShouldShowProgressLabel(false);

    const std::string scene = sceneAt(position);
    TbGameStateManager* design = data();
    // A name in the list is not enough; the scene needs a record too. A null design also makes
    // this false, which leads to the Empty case, so the other cases below can use design without
    // testing it.
    const bool hasScene = !scene.empty() && design && design->getSceneData(scene);
    if (!scene.empty() && !hasScene)
        __android_log_print(ANDROID_LOG_WARN, kTag, "position %d names scene %s, which has no record",
                            position, scene.c_str());
    const int price = hasScene ? unlockPrice(design->getSceneUnlockCost(scene)) : 0;
    const CardState state = cardState(hasScene, hasScene && design->getScenePrerequisiteFulfilled(scene),
                                      hasScene && save()->getSceneUnlocked(scene), price);

    engine::Node* select = tbhome::child(card, "selectBtn");
    engine::Node* locked = tbhome::child(card, "lockedNode");
    engine::Node* cost = tbhome::child(card, "costNode");
    engine::Node* unlock = tbhome::child(card, "unlockButton");
    engine::Node* starNode = tbhome::child(card, "starNode");
    switch (state) {
        case CardState::Empty:
            setEnabled(select, false);
            tbhome::setShown(locked, false);
            tbhome::setShown(starNode, false);
            break;
        case CardState::Hidden:
            setEnabled(select, false);
            setButtonImage(select, kHiddenImage);
            tbhome::setShown(locked, true);
            tbhome::setShown(cost, false);
            setEnabled(unlock, false);
            tbhome::setShown(starNode, false);
            break;
        case CardState::Unlocked:
            setEnabled(select, true);
            setButtonImage(select, design->getSceneThumbnail(scene));
            showOpenCard(card, scene);
            break;
        case CardState::Locked:
            setEnabled(select, false);
            setButtonImage(select, design->getSceneThumbnail(scene));
            tbhome::setShown(locked, true);
            // A card hidden before its prerequisite was met had its price taken away.
            tbhome::setShown(cost, true);
            setEnabled(unlock, true);
            tbhome::setText(tbhome::child(card, "costLabel"), std::to_string(price));
            tbhome::setShown(starNode, false);
            break;
        // Saved before the animation starts, so the next showing finds the scene Unlocked and does
        // not unlock it again. The select button disabled here is enabled again by showUnlockAnim.
        case CardState::Free:
            setEnabled(select, false);
            setButtonImage(select, design->getSceneThumbnail(scene));
            tbhome::setShown(cost, false);
            setEnabled(unlock, false);
            tbhome::setShown(starNode, false);
            save()->setSceneUnlocked(scene, true);
            save()->commitSaveNow();
            showUnlockAnim(position);
            break;
    }
}

void TbSelectSceneMenu::sceneButtonOnClick(engine::Ref* sender, engine::Touch*, QfUIControlEvents) {
    // The menu change may let this menu go.
    const engine::RefPtr<TbSelectSceneMenu> keep(this);
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_enter_scene");
    if (!_sceneList || !_delegate) return;
    const std::string scene = sceneAt(tagOf(sender));
    if (scene.empty()) return;
    // The name is set first so that it is in place when the detail state starts.
    _delegate->setSelectedSceneName(scene);
    _delegate->changeMenuState(TbMainMenuLayer::kSceneDetailMenuState);
}

void TbSelectSceneMenu::unlockSceneButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                 QfUIControlEvents) {
    const engine::RefPtr<TbSelectSceneMenu> keep(this);
    tbhome::play(sender, touch, "sfx_unlockScene");
    const int position = tagOf(sender);
    const std::string scene = sceneAt(position);
    TbGameStateManager* design = data();
    // The unlock is saved on the first successful tap, so another tap during the animation stops
    // here and spends nothing.
    if (scene.empty() || !design || save()->getSceneUnlocked(scene)) return;
    if (!design->getScenePrerequisiteFulfilled(scene)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "scene %s cannot be unlocked before its prerequisite",
                            scene.c_str());
        return;
    }
    const std::string chapter = chapterID();
    const int price = unlockPrice(design->getSceneUnlockCost(scene));
    // Exactly enough is enough: 5 usable stars pay a price of 5, but a price of 6 posts the
    // notification and leaves the save untouched.
    if (!canUnlock(save()->getChapterUsableStar(chapter), price)) {
        QfNotificationCenter::sharedManager()->postNotification(
            TbMainMenuLayer::kShowNotEnoughStarMenuNotification, nullptr, nullptr);
        return;
    }
    // Tested before the save is changed, so no stars are spent when there is no card to open.
    if (!getCard(position)) return;
    // The unlock and its payment are both set before the one commit, so they are written together.
    save()->setSceneUnlocked(scene, true);
    save()->spendChapterStar(chapter, price);
    save()->commitSaveNow();
    showUnlockAnim(position);
}

// Expects the unlock to be saved already and spends nothing itself. The price is read again only
// to decide whether the star flight is played.
void TbSelectSceneMenu::showUnlockAnim(int position) {
    engine::Node* card = getCard(position);
    if (!card) return;
    const std::string scene = sceneAt(position);
    TbGameStateManager* design = data();
    const int price =
        design && design->getSceneData(scene) ? unlockPrice(design->getSceneUnlockCost(scene)) : 0;
    QfMap* params = QfMap::create();
    if (params) {
        params->insert("scene", QfValue::create(scene));
        params->insert("player level", QfValue::create(save()->getPlayerLevel()));
    }
    // Reported before the lock node is looked up, so an unlock counts even when nothing can be
    // animated.
    VantorWrapper::reportAppEvent(kUnlockEvent, params);

    engine::Node* locked = tbhome::child(card, "lockedNode");
    if (!locked) return;
    // Read now and carried through the sequence, because the tutorial step could change in the
    // seconds before the animation ends.
    const bool tutorial = save()->getCurTutorialStep() == kTutorialStep;
    engine::Node* select = tbhome::child(card, "selectBtn");
    // The card can be tapped from the start of the animation; the player need not wait for the
    // lock to open.
    setEnabled(select, true);
    tbhome::setShown(select, true);

    engine::Node* built = _vfxPosNode ? RapidCCB::node(kEffectFile) : nullptr;
    if (!built) {
        // Without the effect there is nothing to wait for: the card opens now, and the tutorial goes on.
        __android_log_print(ANDROID_LOG_WARN, kTag, "the effect %s did not load: no unlock animation",
                            kEffectFile);
        showOpenCard(card, scene);
        unlockAnimEnded(scene, tutorial);
        return;
    }
    const engine::RefPtr<engine::Node> effect(built);
    if (engine::Node* start = tbhome::find(kTag, _vfxPosNode, "vfxPosStart"))
        effect->setPosition(start->getPosition());
    _vfxPosNode->addChild(effect.get());

    QfActionVector* steps = QfActionVector::create();
    if (!steps) return;
    // A paid unlock waits 0.2 + 0.5 + 0.5 = 1.2 seconds before the lock opens and 3.7 in all. A
    // free one skips the flight, opens the lock at once and takes 2.5.
    if (price > 0) {
        steps->pushBack(engine::DelayTime::create(kFlightDelay));
        if (engine::Node* target = tbhome::find(kTag, _vfxPosNode, targetName(position)))
            steps->pushBack(engine::TargetedAction::create(
                effect.get(), engine::MoveTo::create(kFlightDuration, target->getPosition())));
        else
            steps->pushBack(engine::DelayTime::create(kFlightDuration));
        steps->pushBack(engine::DelayTime::create(kFlightPause));
    }
    const engine::RefPtr<engine::Node> lockRef(locked);
    // The captured references keep the effect and the lock node alive until this step has run,
    // even if they leave the scene earlier.
    steps->pushBack(engine::CallFunc::create([card, effect, lockRef] {
        tbhome::setShown(tbhome::child(card, "costNode"), false);
        effect->removeFromParent();
        RapidCCB::playTimeline(lockRef.get(), "play", true);
    }));
    steps->pushBack(engine::DelayTime::create(kLockOpenDuration));
    // Holds this menu by a bare pointer, which is valid only because forgetInterface stops the
    // sequence before the menu goes.
    steps->pushBack(engine::CallFunc::create([this, card, scene, tutorial] {
        showOpenCard(card, scene);
        unlockAnimEnded(scene, tutorial);
    }));
    if (QfSequence* sequence = QfSequence::create(steps)) {
        // forgetInterface finds the sequence by this tag; without it the callbacks could outlive
        // the menu.
        sequence->setTag(kUnlockAnimTag);
        card->runAction(sequence);
    }
}

// Both the animated and the immediate opening end here. Outside the tutorial step there is nobody
// to tell.
void TbSelectSceneMenu::unlockAnimEnded(const std::string& scene, bool tutorial) {
    if (!tutorial || !_delegate) return;
    // The tutorial may change the home screen's menus and so let this menu go.
    const engine::RefPtr<TbSelectSceneMenu> keep(this);
    _delegate->handleSceneUnlockAnimationComplete(scene);
}

void TbSelectSceneMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Leaving the home screen may take this menu with it.
    const engine::RefPtr<TbSelectSceneMenu> keep(this);
    tbhome::play(sender, touch, "btn_back");
    // Changing the program state takes the place of the base's closing, which is not called.
    RootScene::sharedManager()->goToProgramState(kCloseProgramState, QfMap::create());
}
