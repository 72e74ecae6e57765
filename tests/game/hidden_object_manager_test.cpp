// TbHiddenObjectManager's singleton and the round settings the other screens give it: the class registry's
// substitute, the scene record read from the game's design data, and the tutorial subscription, which must
// hold exactly while the round is the tutorial and not outlive the manager.
#include <gtest/gtest.h>

#include <string>

#include "foundation/AutoClassManager.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/GameStateManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/asset_manager.h"
#include "support/shared_state.h"

namespace {

// Counts the tutorial step callbacks it is handed.
class CountingManager : public TbHiddenObjectManager {
  public:
    static CountingManager* createInstance() { return qfCreateInstance<CountingManager>(); }
    void handleTutorialStepDidFinishedNotification(QfNotification* notification) override {
        ++calls;
        TbHiddenObjectManager::handleTutorialStepDidFinishedNotification(notification);
    }
    int calls = 0;
};

class Unrelated : public engine::Ref {};

class HiddenObjectManagerTest : public qftest::SharedStateTest {
  protected:
    void registerAs(const char* name, AutoClassManager::Factory factory) {
        AutoClassManager::sharedManager()->registerAutoClass(name, std::move(factory));
    }
    // Posted as the tutorial manager posts it: its own constant, so the name's text is what matches.
    void postStepCallback() {
        const std::string name = "kTutoStepCallbackNotification";
        QfNotificationCenter::sharedManager()->postNotification(name.c_str(), nullptr, nullptr);
    }
};

// The registry's class wins; a factory of an unrelated class cannot stand in. The instance is kept until
// releaseManager, after which the next call makes a new one.
TEST_F(HiddenObjectManagerTest, SharedManagerComesFromTheRegistry) {
    TbHiddenObjectManager* own = TbHiddenObjectManager::sharedManager();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(dynamic_cast<CountingManager*>(own), nullptr);
    pool.clear();
    EXPECT_EQ(TbHiddenObjectManager::sharedManager(), own);
    EXPECT_EQ(own->getReferenceCount(), 1u);
    TbHiddenObjectManager::releaseManager();

    registerAs("TbHiddenObjectManager", []() -> engine::Ref* { return CountingManager::createInstance(); });
    EXPECT_NE(dynamic_cast<CountingManager*>(TbHiddenObjectManager::sharedManager()), nullptr);
    TbHiddenObjectManager::releaseManager();

    registerAs("TbHiddenObjectManager",
               []() -> engine::Ref* { return engine::initAutoreleased(new Unrelated()); });
    TbHiddenObjectManager* fallback = TbHiddenObjectManager::sharedManager();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(dynamic_cast<CountingManager*>(fallback), nullptr);
}

// The settings are stored as given; before any round there is no scene, automatic hints are on and the
// round is no tutorial.
TEST_F(HiddenObjectManagerTest, StoresTheNextRoundsSettings) {
    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    EXPECT_EQ(manager->getSceneName(), "");
    EXPECT_EQ(manager->getChapterID(), "");
    EXPECT_TRUE(manager->getShouldShowHints());
    EXPECT_FALSE(manager->getIsTutorial());

    std::string chapter = "mainCH1";
    manager->setChapterID(chapter);
    chapter = "changed by the caller";
    EXPECT_EQ(manager->getChapterID(), "mainCH1");
    manager->setShouldShowHints(false);
    EXPECT_FALSE(manager->getShouldShowHints());
    manager->setIsTutorial(true);
    EXPECT_TRUE(manager->getIsTutorial());
}

// The scene record comes from the game's design data for each new scene name: a known scene's record, none
// for an unknown scene, and none at all while the player state is the framework's own.
TEST_F(HiddenObjectManagerTest, SetSceneNameReadsThatScenesRecord) {
    ASSERT_TRUE(ndk::AssetManager::setRoot(QF_SAMPLE_RESOURCES));
    TbHiddenObjectManager* manager = TbHiddenObjectManager::sharedManager();
    manager->setSceneName("ch1_ho1_main");
    EXPECT_EQ(manager->getSceneName(), "ch1_ho1_main");
    EXPECT_EQ(manager->getSceneData(), nullptr);  // the base player state knows no scenes
    GameStateManager::releaseManager();

    registerAs("GameStateManager", []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->getChapterDataWithChapterID("mainCH1"), nullptr);
    QfMap* first = data->getSceneData("ch1_ho1_main");
    QfMap* second = data->getSceneData("ch1_ho2_main");
    ASSERT_TRUE(first && second);

    const struct {
        const char* scene;
        QfMap* record;
    } steps[] = {{"ch1_ho1_main", first},
                 {"ch1_ho2_main", second},
                 {"no_such_scene", nullptr},
                 {"ch1_ho1_main", first},
                 {"", nullptr}};
    for (const auto& step : steps) {
        manager->setSceneName(step.scene);
        EXPECT_EQ(manager->getSceneName(), step.scene);
        EXPECT_EQ(manager->getSceneData(), step.record) << step.scene;
    }
}

// The tutorial's step callbacks reach the manager only while the round is the tutorial, once per post
// however often the flag was set, and never after the manager is gone.
TEST_F(HiddenObjectManagerTest, ObservesTheTutorialOnlyWhileTheRoundIsIt) {
    registerAs("TbHiddenObjectManager", []() -> engine::Ref* { return CountingManager::createInstance(); });
    auto* manager = dynamic_cast<CountingManager*>(TbHiddenObjectManager::sharedManager());
    ASSERT_NE(manager, nullptr);

    const struct {
        bool set;
        int callsAfterPost;
    } steps[] = {{false, 0}, {true, 1}, {true, 2}, {false, 2}, {false, 2}, {true, 3}};
    for (const auto& step : steps) {
        manager->setIsTutorial(step.set);
        postStepCallback();
        EXPECT_EQ(manager->calls, step.callsAfterPost) << "after setIsTutorial(" << step.set << ")";
    }

    // Still subscribed when released: the registration goes with it.
    TbHiddenObjectManager::releaseManager();
    pool.clear();
    postStepCallback();
}

}  // namespace
