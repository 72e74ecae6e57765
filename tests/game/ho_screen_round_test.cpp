// The hidden-object playing screen driven by taps: building the scene, the start, finds with their
// flight, wrong taps, the hint button and the key-object popup.

#include "ho_screen_fixture.h"

namespace hoscreen {
namespace {

using RoundScreenTest = ScreenTest;

TEST_F(RoundScreenTest, BuildsTheSceneAndStartsPausedUntilTheStartAnimationEnds) {
    enter();
    engine::Node* scene = layer->getObjectNode();
    ASSERT_NE(scene, nullptr);
    const auto* objects = manager()->getAllObjects();
    for (const auto& entry : *objects) {
        EXPECT_EQ(entry.second->getParent(), scene) << entry.first;
        EXPECT_EQ(entry.second->getPosition(), entry.second->getCustomPosition()) << entry.first;
        EXPECT_EQ(entry.second->getLocalZOrder(), entry.second->getZOrder()) << entry.first;
    }
    // The background and both obstacles (one a sprite-sheet animation with its smoke).
    EXPECT_EQ(scene->getChildrenCount(), objects->size() + 3);
    EXPECT_TRUE(QfTouchDispatcher::sharedManager()->isMultiTouchEnable());
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateRunning);
    EXPECT_TRUE(manager()->getIsGamePaused());
    EXPECT_EQ(textOf(node("objectCountLabel")), "6");
    const gametest::Log sounds = played();
    EXPECT_EQ(countOf(sounds, "sfx_countdown"), 1);

    frames(2);
    EXPECT_FALSE(node("block")->isVisible());
    ASSERT_NE(node("gameStartAnim"), nullptr);
    const float clock = manager()->getElapsedTime();
    frames(kStartAnimFrames);
    EXPECT_FALSE(manager()->getIsGamePaused());
    EXPECT_FLOAT_EQ(clock, 0.0f);
    EXPECT_FLOAT_EQ(node("bottomNode")->getPositionY(), 0.0f);
    EXPECT_FLOAT_EQ(node("topNode")->getPositionY(), 720.0f);
    frames(32 * 3);
    EXPECT_EQ(textOf(node("timeLabel")), "0:3");
}

TEST_F(RoundScreenTest, ARoundPlayedByTapsEndsWithEveryObjectFlownIntoItsCell) {
    enterRunning();
    played();
    int finds = 0;
    while (TbHiddenGameObject* object = firstShown()) {
        const engine::RefPtr<TbHiddenGameObject> held(object);
        const int remaining = manager()->getRemainingObjects();
        tap(object);
        ASSERT_EQ(manager()->getRemainingObjects(), remaining - 1) << object->getID();
        ++finds;
        EXPECT_EQ(object->getParent(), node("animNode"));
        EXPECT_EQ(textOf(node("objectCountLabel")), std::to_string(remaining - 1));
        frames(40);
        EXPECT_EQ(object->getParent(), nullptr) << "the flight ends by removing the object";
        if (layer->getKeyMenu() && layer->getKeyMenu()->getIsShowingMenu()) closeKeyMenu();
    }
    EXPECT_EQ(finds, 6);
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
    EXPECT_EQ(take(), gametest::Log{"end"});
    EXPECT_EQ(countOf(played(), "sfx_ho_correct"), 6);
}

TEST_F(RoundScreenTest, WrongTapsCostASecondAndEatTheComboWindow) {
    enterRunning();
    const float before = manager()->getElapsedTime();
    // An empty spot of the scene, then an object of the round that the panel does not show.
    tapAt(480, 470);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), before + 1);
    TbHiddenGameObject* waiting = notShown();
    ASSERT_NE(waiting, nullptr);
    const int remaining = manager()->getRemainingObjects();
    tap(waiting);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), before + 2);
    EXPECT_EQ(manager()->getRemainingObjects(), remaining);
    EXPECT_EQ(countOf(played(), "sfx_ho_wrong"), 2);

    // Two quick finds open a combo window; a miss with half a second left closes it.
    tap(firstPlain());
    tap(firstPlain());
    ASSERT_GT(manager()->getComboTimeLeft(), 1.0f);
    const float window = manager()->getComboTimeLeft();
    frames(static_cast<int>((window - 0.5f) / gametest::kFrame));
    ASSERT_LT(manager()->getComboTimeLeft(), 1.0f);
    const float clock = manager()->getElapsedTime();
    tapAt(480, 470);
    EXPECT_FLOAT_EQ(manager()->getComboTimeLeft(), 0.0f);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock + 1);

    // Object taps switched off: a tap on a shown object is a miss too.
    manager()->setEnableGameObjectTouch(false);
    TbHiddenGameObject* object = firstShown();
    tap(object);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock + 2);
    EXPECT_GE(manager()->getDisplayWordListHiddenObjIndex(object), 0);
}

TEST_F(RoundScreenTest, TheHintButtonSpendsAHintAndItsParticlesDrawAboveTheSceneUntilTheFind) {
    enterRunning();
    played();
    engine::Node* indicator = node("hint_indicator_3");
    ASSERT_NE(indicator, nullptr);
    tap(node("hintsButton"));
    EXPECT_EQ(manager()->getHints(), 2);
    EXPECT_EQ(manager()->getHintsUsed(), 1);
    EXPECT_EQ(countOf(played(), "sfx_useHints"), 1);
    frames(8);
    EXPECT_FLOAT_EQ(indicator->getScale(), 1.5f);
    EXPECT_EQ(indicator->getOpacity(), 0);

    TbHiddenGameObject* hinted = firstShown();
    ASSERT_TRUE(hinted->isShowingHints());
    engine::Node* particles = hinted->getHintsParticleNode();
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->getParent(), layer->getParticleNode());
    EXPECT_EQ(particles->getPosition(), hinted->getPosition());

    // A second hint while the first object still pulses is spent without a second pulse.
    tap(node("hintsButton"));
    EXPECT_EQ(manager()->getHints(), 1);

    const engine::RefPtr<TbHiddenGameObject> held(hinted);
    tap(hinted);
    EXPECT_EQ(particles->getParent(), hinted);
    EXPECT_EQ(hinted->getActionByTag(TbHiddenGameObject::kHintActionTag), nullptr);
    EXPECT_FLOAT_EQ(hinted->getRotation(), 0.0f);
    if (layer->getKeyMenu() && layer->getKeyMenu()->getIsShowingMenu()) closeKeyMenu();

    // With no hint left the button does nothing.
    tap(node("hintsButton"));
    tap(node("hintsButton"));
    EXPECT_EQ(manager()->getHints(), 0);
    EXPECT_EQ(manager()->getHintsUsed(), 3);
}

TEST_F(RoundScreenTest, AKeyObjectsPopupPausesTheClockUntilClosedAndIsNotReopenedMeanwhile) {
    enterRunning();
    TbHiddenGameObject* key = manager()->getObjectByID("33");
    ASSERT_NE(key, nullptr);
    ASSERT_GE(manager()->getDisplayWordListHiddenObjIndex(key), 0);
    tap(key);
    TbHiddenObjectKeyMenu* menu = layer->getKeyMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getIsShowingMenu());
    EXPECT_EQ(menu->getMenuNode()->getParent(), node("uiNode"));
    EXPECT_EQ(textOf(menu->getTitle()), "Key object found");
    EXPECT_EQ(textOf(menu->getKeyObjName()), key->getObjectName());
    EXPECT_EQ(manager()->getPauseCount(), 1);

    const float clock = manager()->getElapsedTime();
    frames(64);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock);
    // The popup covers the scene: a tap on it is not a miss.
    tapAt(100, 680);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock);

    // Another object tied to a knowledge entry found meanwhile (as the tutorial finds them) does not
    // reopen the popup or pause twice.
    if (TbHiddenGameObject* papyrus = manager()->getObjectByID("27");
        papyrus && manager()->getDisplayWordListHiddenObjIndex(papyrus) >= 0) {
        manager()->gameResume();
        QfMap* info = QfMap::create();
        info->insert(TbHiddenObjectManager::kTbHOManager_ObjectIDKey, QfValue::create("27"));
        QfNotificationCenter::sharedManager()->postNotification(
            TbHiddenGameObject::kHiddenObjectOnClickNotification, nullptr, info);
        manager()->gamePause();
        EXPECT_EQ(manager()->getPauseCount(), 1);
    }

    closeKeyMenu();
    EXPECT_FALSE(menu->getIsShowingMenu());
    EXPECT_FALSE(manager()->getIsGamePaused());
    const float resumed = manager()->getElapsedTime();
    EXPECT_GT(resumed, clock);
    frames(32);
    EXPECT_NEAR(manager()->getElapsedTime(), resumed + 1.0f, 0.01f);
    EXPECT_EQ(countOf(played(), "btn_back"), 1);
}

TEST_F(RoundScreenTest, AnIdOutsideTheRoundOnlyReportsAndAStaleFindIsRefused) {
    enterRunning();
    reports();
    const int remaining = manager()->getRemainingObjects();
    QfMap* info = QfMap::create();
    info->insert(TbHiddenObjectManager::kTbHOManager_ObjectIDKey, QfValue::create("nope"));
    QfNotificationCenter::sharedManager()->postNotification(
        TbHiddenGameObject::kHiddenObjectOnClickNotification, nullptr, info);
    EXPECT_EQ(reports(), gametest::Log{"hidden obj not found : nope"});
    EXPECT_EQ(manager()->getRemainingObjects(), remaining);

    // An object of the round that is not sought now stays in the scene rather than flying off uncounted.
    TbHiddenGameObject* waiting = notShown();
    ASSERT_NE(waiting, nullptr);
    engine::Node* parent = waiting->getParent();
    QfMap* stale = QfMap::create();
    stale->insert(TbHiddenObjectManager::kTbHOManager_ObjectIDKey, QfValue::create(waiting->getID()));
    QfNotificationCenter::sharedManager()->postNotification(
        TbHiddenGameObject::kHiddenObjectOnClickNotification, nullptr, stale);
    EXPECT_EQ(waiting->getParent(), parent);
    EXPECT_EQ(manager()->getRemainingObjects(), remaining);
    EXPECT_EQ(textOf(node("objectCountLabel")), std::to_string(remaining));
}

TEST_F(RoundScreenTest, TheKeyMenuNamesTheUnlockAndShowsTheKeyPictureOrTheObjectsImage) {
    enter();
    engine::RefPtr<TbHiddenObjectKeyMenu> menu(TbHiddenObjectKeyMenu::create());
    ASSERT_NE(menu, nullptr);
    menu->setGameObject(nullptr);
    engine::TextureCache* textures = engine::Director::getInstance()->getTextureCache();
    struct Case {
        const char* id;
        const char* title;
        const char* picture;
    };
    // A key object with its own key picture; an ordinary object tied to a knowledge entry.
    for (const Case& c :
         {Case{"33", "Key object found", "key_knife.png"}, Case{"27", "New knowledge", "obj_papyrus.png"}}) {
        TbHiddenGameObject* object = manager()->getObjectByID(c.id);
        ASSERT_NE(object, nullptr) << c.id;
        menu->setGameObject(object);
        EXPECT_EQ(textOf(menu->getTitle()), c.title) << c.id;
        EXPECT_EQ(textOf(menu->getKeyObjName()), object->getObjectName()) << c.id;
        ASSERT_NE(menu->getKeyObjImage(), nullptr);
        EXPECT_EQ(menu->getKeyObjImage()->getTexture(), textures->addImage(c.picture)) << c.id;
    }
}

}  // namespace
}  // namespace hoscreen
