// The two screens the root scene builds for the mummification mode (program state 8) and the
// mummification game (program state 10): their factories on any user info, their scene files, their
// buttons, and the game's touch routing, on the real director with a recording root scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "framework/RootScene.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/game_test_support.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationLayer.h"
#include "support/image_fixtures.h"
#include "support/touch_injector.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

using engine::Vec2;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

using gametest::kFrame;
using gametest::RecordingSounds;

// A root scene that only records the program states asked for.
class RecordingRoot : public RootScene {
  public:
    bool init() override { return engine::Scene::init(); }
    void goToProgramState(int state, QfMap* /*userInfo*/) override { states.push_back(state); }
    std::vector<int> states;
};

// The design data, recording which chapters are loaded and when the cached texts go.
class RecordingGameState : public TbGameStateManager {
  public:
    QfMap* getChapterDataWithChapterID(const std::string& chapter) override {
        chapters.push_back(chapter);
        return nullptr;
    }
    void clearCachedLocalizationDict() override {
        ++cleared;
        TbGameStateManager::clearCachedLocalizationDict();
    }
    Names chapters;
    int cleared = 0;
};

// The game screen with its play state open to the test: the intro and the step sequence come later.
class OpenGameLayer : public TbMummificationGameLayer {
  public:
    static OpenGameLayer* make(QfMap* userInfo) {
        return engine::initAutoreleased(new OpenGameLayer(), [userInfo](OpenGameLayer* layer) {
            return layer->initWithUserInfo(userInfo);
        });
    }
    // Plays the step with the scene in the container.
    void play(int step, engine::Node* stepScene) {
        _currentStep = step;
        _playing = true;
        if (stepScene && _gameContainer) {
            _gameContainer->addChild(stepScene);
            initGameObject(stepScene);
        }
    }
    int selectedTool() const { return _selectedTool; }
    // The meter holds still over frames: these tests count the touches' own changes.
    void update(float dt) override {
        const float perfection = _score.getPerfection();
        TbMummificationGameLayer::update(dt);
        _score.setPerfection(perfection);
    }
};

std::string button(const std::string& name, Vec2 at, int tag = 0, const std::string& children = "") {
    return R"({ type: "CCButton", props: { name: ")" + name + R"(", tag: )" + std::to_string(tag) +
           R"(, anchorPoint: [0, 0], contentSize: [20, 20, 0, 0], position: [)" + std::to_string(at.x) +
           ", " + std::to_string(at.y) + R"(, 0, 0, 0] }, children: [ )" + children + " ] }";
}

std::string plain(const std::string& name, Vec2 at = Vec2(), const std::string& extra = "",
                  const std::string& children = "") {
    return R"({ type: "CCNode", props: { name: ")" + name + R"(", position: [)" + std::to_string(at.x) +
           ", " + std::to_string(at.y) + R"(, 0, 0, 0])" + extra + " }, children: [ " + children + " ] }";
}

std::string gameObject(const std::string& name, const std::string& type, Vec2 at,
                       const std::string& more = "") {
    return R"({ type: "CCNode", customClass: "TbMummificationGameObject", customDict: "{\"gameObjectType\": \")" +
           type + R"(\")" + more + R"(}", props: { name: ")" + name + R"(", position: [)" +
           std::to_string(at.x) + ", " + std::to_string(at.y) +
           R"(, 0, 0, 0], contentSize: [40, 40, 0, 0] } })";
}

class TaskScreensTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        for (const char* name :
             {"Languages.plist", "strings_en.plist", "strings_zh-Hant.plist", "strings_zh-Hans.plist"})
            write(name, qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / name));
        openProfile();
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        classes->registerAutoClass("RootScene",
                                   []() -> engine::Ref* { return qfCreateInstance<RecordingRoot>(); });
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return qfCreateInstance<RecordingGameState>(); });
        RapidCCB::registerClass(
            "TbMummificationGameObject", [] { return TbMummificationGameObject::node(); },
            TbMummificationGameObject::onCCBCreated);
        stage = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(stage);
        frame(kFrame);
    }

    static Names& played() {
        return static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played;
    }
    static std::vector<int>& states() {
        return static_cast<RecordingRoot*>(RootScene::sharedManager())->states;
    }
    static RecordingGameState* data() {
        return static_cast<RecordingGameState*>(GameStateManager::sharedManager());
    }
    void tap(const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        touches.tap(p.x, p.y, 1);
    }
    void down(const Vec2& at) { finger(&TouchInjector::begin, at); }
    void move(const Vec2& at) { finger(&TouchInjector::move, at); }
    void up(const Vec2& at) { finger(&TouchInjector::end, at); }
    void finger(void (TouchInjector::*what)(intptr_t, float, float), const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        (touches.*what)(1, p.x, p.y);
    }
    void frames(float seconds) {
        for (float t = 0; t < seconds - 1e-6f; t += kFrame) frame(kFrame);
    }
    // Odd user infos the root scene may pass: none, empty, and entries of every wrong kind. Held, since
    // the frames in between drain the pool.
    static std::vector<engine::RefPtr<QfMap>> userInfos() {
        QfMap* junk = QfMap::create();
        junk->insert("curChapterID", QfValue::create(5));
        junk->insert("targetMenuState", QfVector::create());
        return {engine::RefPtr<QfMap>(), engine::RefPtr<QfMap>(QfMap::create()), engine::RefPtr<QfMap>(junk)};
    }

    engine::Scene* stage = nullptr;
    TouchInjector touches{true, kFrame};
};

const char* const kModeScene =
    R"({ node: { type: "CCNode", props: { name: "mode", contentSize: [480, 320, 0, 0] },
    children: [ )";

}  // namespace

// ---- TbMummificationLayer ----

// Any user info gives a screen that loads the chapter "mummification" into the design data and starts
// the music; without its scene file the screen stays empty (reported) and the back key still leads to
// the title. An open popup takes the back key first.
TEST_F(TaskScreensTest, TheModeScreenStandsOnAnyUserInfo) {
    for (const engine::RefPtr<QfMap>& held : userInfos()) {
        QfMap* info = held.get();
        played().clear();
        data()->chapters.clear();
        TbMummificationLayer* layer = TbMummificationLayer::layerWithUserInfo(info);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getUserInfo(), info);
        EXPECT_EQ(layer->getSceneRoot(), nullptr);
        EXPECT_EQ(data()->chapters, Names{"mummification"});
        EXPECT_EQ(played(), Names{"bgm_ho_play"});
        stage->addChild(layer);
        layer->handleKeyBackClicked();
        layer->handleStartButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->handleBackButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->removeFromParent();
    }
    EXPECT_EQ(states(), (std::vector<int>{1, 9, 1, 1, 9, 1, 1, 9, 1}));

    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(false);
    TbMummificationLayer::layerWithUserInfo(nullptr)->handleKeyBackClicked();
    EXPECT_EQ(states().size(), 9u);
    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(true);
}

// The language buttons: the tag's language becomes current when it differs (the cached texts then go),
// and the game's loading screen follows; the back button restores the main game's language (clearing
// the texts cached in the other one) and goes to the title. Taps play the click; a program call does not
// and keeps the language. The back button has no sound of its own.
TEST_F(TaskScreensTest, TheModeScreensButtonsPickTheLanguageAndLeave) {
    scene("MummificationLayer.ccb", std::string(kModeScene) + button("engButton", Vec2(20, 20), 0) + ", " +
                                        button("zhHanTButton", Vec2(60, 20), 1) + ", " +
                                        button("zhHanSButton", Vec2(100, 20), 2) + ", " +
                                        button("backButton", Vec2(140, 20)) + " ] } }");
    Localization::sharedManager()->setCurrentLanguage("en");
    TbGameSaveManager::sharedManager()->setMainGameLanguage("en");
    TbMummificationLayer* layer = TbMummificationLayer::layerWithUserInfo(nullptr);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->getSceneRoot(), nullptr);
    stage->addChild(layer);
    frame(kFrame);
    played().clear();

    struct Case {
        Vec2 at;
        const char* language;
        int cleared;
        int state;
    };
    const Case cases[] = {
        {Vec2(30, 30), "en", 0, 9},  // already English
        {Vec2(110, 30), "zh-Hans", 1, 9},
        {Vec2(70, 30), "zh-Hant", 2, 9},
        {Vec2(150, 30), "en", 3, 1},  // back: the main game's language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x);
        tap(c.at);
        EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), c.language);
        EXPECT_EQ(data()->cleared, c.cleared);
        EXPECT_EQ(states().back(), c.state);
    }
    EXPECT_EQ(played(), Names(3, "btn_click"));
    layer->handleStartButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "en");
    EXPECT_EQ(states().size(), 5u);
    EXPECT_EQ(played().size(), 3u);
}

// What a stage button starts: its entry of "TaskList", or for the full embalming every other stage in
// list order; nothing for a missing list, an empty entry or a tag out of range.
TEST(TaskScreenRules, StageButtonsStartTheirTasks) {
    QfVector* list = QfVector::create();
    for (const char* entry :
         {"Mummification-FullStep", "Purify", "", "Dehydrate", "Mummification-FullStep", "Wrap"})
        list->pushBack(QfValue::create(entry));
    list->pushBack(QfMap::create());
    struct Case {
        int index;
        Names tasks;
    };
    const Case cases[] = {{0, {"Purify", "Dehydrate", "Wrap"}},
                          {1, {"Purify"}},
                          {2, {}},
                          {3, {"Dehydrate"}},
                          {6, {}},
                          {7, {}},
                          {-1, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(TbMummificationLayer::stageTasks(list, c.index), c.tasks) << c.index;
    EXPECT_TRUE(TbMummificationLayer::stageTasks(nullptr, 0).empty());
    EXPECT_EQ(TbMummificationLayer::languageForTag(0), "en");
    EXPECT_EQ(TbMummificationLayer::languageForTag(1), "zh-Hant");
    EXPECT_EQ(TbMummificationLayer::languageForTag(2), "zh-Hans");
    EXPECT_EQ(TbMummificationLayer::languageForTag(3), "");
    EXPECT_EQ(TbMummificationLayer::languageForTag(-1), "");
}

// ---- TbMummificationGameLayer ----

// The step table, the perfection cap and where tool buttons slide.
TEST(TaskScreenRules, GameStepsAndToolPlaces) {
    EXPECT_EQ(TbMummificationGameLayer::getStepName(0), "cleanAir");
    EXPECT_EQ(TbMummificationGameLayer::getGameCCB(6), "Mummification_CloseJar.ccb");
    EXPECT_EQ(TbMummificationGameLayer::getGameCCB(13), "Mummification_ChooseCoffin.ccb");
    EXPECT_EQ(TbMummificationGameLayer::getStepName(14), "end");
    EXPECT_EQ(TbMummificationGameLayer::getGameCCB(14), "");
    for (int step : {-1, 15, 99}) {
        EXPECT_EQ(TbMummificationGameLayer::getStepName(step), "");
        EXPECT_EQ(TbMummificationGameLayer::getGameCCB(step), "");
    }
    EXPECT_FLOAT_EQ(TbMummificationGameRules::addPerfection(99, 2), 100);
    EXPECT_FLOAT_EQ(TbMummificationGameRules::addPerfection(-3, 0.5f), -2.5f);
    EXPECT_FLOAT_EQ(TbMummificationGameLayer::toolButtonX(true, "leftTools", -22), 0);
    EXPECT_FLOAT_EQ(TbMummificationGameLayer::toolButtonX(false, "leftTools", 0), -22);
    EXPECT_FLOAT_EQ(TbMummificationGameLayer::toolButtonX(false, "rightTools", 0), 22);
    EXPECT_FLOAT_EQ(TbMummificationGameLayer::toolButtonX(false, "box", 7), 7);
    for (int step : {3, 6, 8}) EXPECT_TRUE(TbMummificationGameLayer::toolParticlesForcedOff(step, false));
    EXPECT_FALSE(TbMummificationGameLayer::toolParticlesForcedOff(5, false));
    EXPECT_TRUE(TbMummificationGameLayer::toolParticlesForcedOff(5, true));
}

// Any user info gives a screen; without its scene file it has no nodes (reported), ignores touches
// until play starts and takes direct calls without a touch; the abort confirmation's notification and
// the result's buttons lead back to the mode.
TEST_F(TaskScreensTest, TheGameScreenStandsOnAnyUserInfo) {
    for (const engine::RefPtr<QfMap>& held : userInfos()) {
        QfMap* info = held.get();
        TbMummificationGameLayer* layer = TbMummificationGameLayer::layerWithUserInfo(info);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getUserInfo(), info);
        EXPECT_EQ(layer->getGameButton(), nullptr);
        EXPECT_EQ(layer->getSelectedGameTool(), kTbGameToolNone);
        stage->addChild(layer);
        frame(kFrame);
        layer->gameButtonTouchDown(nullptr, nullptr, QfUIControlEventTouchDown);
        layer->gameButtonTouchDrag(nullptr, nullptr, QfUIControlEventTouchDragInside);
        layer->gameButtonTouchUp(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->toolButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->hintButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->cutLineEnd();
        EXPECT_EQ(layer->getMistakes(), 0);
        // A frame of the meter's decay at most.
        EXPECT_NEAR(layer->getPerfection(), 100, 0.05);
        layer->confirmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->endButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        layer->removeFromParent();
    }
    EXPECT_EQ(states(), (std::vector<int>(6, 8)));

    // The screen that hears the notification leaves once; a screen that has gone hears nothing.
    ASSERT_NE(TbMummificationGameLayer::layerWithUserInfo(nullptr), nullptr);
    auto abort = [] {
        QfNotificationCenter::sharedManager()->postNotification(
            TbMummificationGameLayer::kMummificationAbortNotification, nullptr, nullptr);
    };
    abort();
    EXPECT_EQ(states(), (std::vector<int>(7, 8)));
    frame(kFrame);  // the frame's pool drain takes the screen down
    abort();
    EXPECT_EQ(states().size(), 7u);
}

class TaskGameScreenTest : public TaskScreensTest {
  protected:
    void SetUp() override {
        TaskScreensTest::SetUp();
        dir.write("px_dot.png", qftest::encodePng(4, 4, std::vector<unsigned char>(64, 255), 4));
        scene("Mummification_Px_miss.ccb", R"({ node: { type: "CCNode", props: { name: "px" }, children: [ {
            type: "CCParticleSystem", props: { name: "dot", texture: ["", "px_dot.png"], emissionRate: 10,
                                               duration: 5, totalParticles: 4, life: [0.5, 0] } } ] } })");
        auto tools = [](const std::vector<std::pair<const char*, float>>& buttons, float x) {
            std::string text;
            for (const auto& b : buttons) {
                if (!text.empty()) text += ", ";
                text += button(b.first, Vec2(x, b.second), 0, plain("highlight", Vec2(), ", visible: false"));
            }
            return text;
        };
        scene(
            "TbMummificationGameLayer.ccb",
            R"({ node: { type: "CCNode", props: { name: "game", contentSize: [480, 320, 0, 0] }, children: [ )" +
                plain("gameContainer") + ", " +
                R"({ type: "CCButton", props: { name: "gameButton", anchorPoint: [0, 0], contentSize: [480, 320, 0, 0],
                                                   position: [0, 0, 0, 0, 0] } }, )" +
                plain(
                    "leftTools", Vec2(0, 0), "",
                    tools({{"towelBtn", 100}, {"knifeBtn", 130}, {"linenBtn", 160}, {"hookBtn", 190}}, -22)) +
                ", " +
                plain("rightTools", Vec2(460, 0), "",
                      tools({{"stitchBtn", 100}, {"resinBtn", 130}, {"purifierBtn", 160}, {"handBtn", 190}},
                            22)) +
                ", " + plain("particleNode") + ", " + plain("particlePos") + ", " +
                plain("purifierCDNode", Vec2(), ", contentSize: [50, 5, 0, 0]") + ", " +
                plain("purifierCDBg") + ", " + plain("resultNode") + ", " + plain("endNode") + ", " +
                plain("finger") + " ] } }");
        layer = OpenGameLayer::make(nullptr);
        ASSERT_NE(layer, nullptr);
        stage->addChild(layer);
        frame(kFrame);
    }
    engine::Node* find(const std::string& name) { return QfNodeKit::getChildByName(layer, name, true); }
    QfUIButton* tool(const std::string& name) { return dynamic_cast<QfUIButton*>(find(name)); }
    void select(const std::string& name) {
        layer->toolButtonOnClick(tool(name), nullptr, QfUIControlEventTouchUpInside);
    }
    // The step scene of that name with its objects, built and played.
    void play(int step, const std::string& objects) {
        const std::string name = TbMummificationGameLayer::getStepName(step);
        scene(name + ".ccb", R"({ node: { type: "CCNode", props: { name: ")" + name + R"(" }, children: [ )" +
                                 plain("gameObjectContainer", Vec2(), "", objects) + " ] } }");
        engine::Node* stepScene = RapidCCB::node(name + ".ccb");
        ASSERT_NE(stepScene, nullptr);
        layer->play(step, stepScene);
    }
    size_t missParticles() {
        size_t count = 0;
        for (engine::Node* child : find("particleNode")->getChildren())
            if (child->getName() == "Mummification_Px_miss") ++count;
        return count;
    }

    OpenGameLayer* layer = nullptr;
};

// From its scene file the screen tags its tool buttons with their tools, hides the cool-down, result and
// end nodes and lets the hint finger pulse. A tool button makes its tool the one in hand (a real tap
// included): it slides out to 0 with its highlight on while the others slide back to -22 or +22 under
// their rows; pressing it again only plays the change sound; the purifier is never held. In placeMask
// the tools go away.
TEST_F(TaskGameScreenTest, ToolButtonsSelectTheToolInHand) {
    const std::pair<const char*, int> tags[] = {{"towelBtn", 0},    {"knifeBtn", 1},  {"linenBtn", 2},
                                                {"hookBtn", 3},     {"stitchBtn", 4}, {"resinBtn", 5},
                                                {"purifierBtn", 6}, {"handBtn", 7}};
    for (const auto& t : tags) {
        ASSERT_NE(tool(t.first), nullptr) << t.first;
        EXPECT_EQ(tool(t.first)->getTag(), t.second) << t.first;
    }
    for (const char* hidden : {"purifierCDNode", "purifierCDBg", "resultNode", "endNode"})
        EXPECT_FALSE(find(hidden)->isVisible()) << hidden;
    EXPECT_GT(find("finger")->getNumberOfRunningActions(), 0u);
    EXPECT_NE(layer->getGameButton(), nullptr);

    played().clear();
    tap(Vec2(-22 + 10, 140));  // knifeBtn
    EXPECT_EQ(layer->getSelectedGameTool(), kTbGameToolKnife);
    EXPECT_EQ(played(), Names{"sfx_purification_changeTool"});
    frames(0.25f);
    EXPECT_FLOAT_EQ(tool("knifeBtn")->getPositionX(), 0);
    EXPECT_TRUE(tool("knifeBtn")->getChildByName("highlight")->isVisible());

    select("resinBtn");
    frames(0.25f);
    EXPECT_EQ(layer->getSelectedGameTool(), kTbGameToolResin);
    EXPECT_FLOAT_EQ(tool("resinBtn")->getPositionX(), 0);
    EXPECT_FLOAT_EQ(tool("knifeBtn")->getPositionX(), -22);
    EXPECT_FLOAT_EQ(tool("towelBtn")->getPositionX(), -22);
    EXPECT_FLOAT_EQ(tool("handBtn")->getPositionX(), 22);
    EXPECT_FALSE(tool("knifeBtn")->getChildByName("highlight")->isVisible());

    played().clear();
    select("resinBtn");
    select("purifierBtn");
    EXPECT_EQ(layer->getSelectedGameTool(), kTbGameToolResin);
    // The purifier is used at once (its boost has its own sound).
    EXPECT_EQ(played(),
              (Names{"sfx_purification_changeTool", "sfx_purification_changeTool", "sfx_newHighScore"}));

    layer->play(kTbMummificationStepPlaceMask, nullptr);
    layer->updateToolButton();
    EXPECT_EQ(layer->getSelectedGameTool(), kTbGameToolNone);
    for (const auto& t : tags) EXPECT_FALSE(tool(t.first)->isVisible()) << t.first;
}

// Touches on the game button go to the object under the finger. A tap on nothing, or on an object whose
// tool is not in hand (also when a fitting one lies under it), is a miss: -1 perfection, a mistake and
// "sfx_ho_wrong", with at most one miss particle a second. Completing an object gives +2 (at most 100) and
// no wrong-drag penalty for the rest of that touch; later drags over nothing cost 0.01 each, their sound
// throttled to one per half second of play.
TEST_F(TaskGameScreenTest, TouchesGoToTheObjectUnderTheFinger) {
    play(kTbMummificationStepWashBody,
         gameObject("dirt", "Dirty", Vec2(100, 100), R"(, \"scratchNeed\": \"10\")") + ", " +
             gameObject("under", "CutLine", Vec2(200, 200)) + ", " +
             gameObject("over", "Dirty", Vec2(210, 210), R"(, \"scratchNeed\": \"10\")"));
    select("knifeBtn");
    played().clear();

    tap(Vec2(400, 60));
    tap(Vec2(220, 220));  // "over" wants the towel and blocks "under"
    EXPECT_EQ(layer->getMistakes(), 2);
    EXPECT_FLOAT_EQ(layer->getPerfection(), 98);
    EXPECT_EQ(played(), Names(2, "sfx_ho_wrong"));
    EXPECT_EQ(missParticles(), 1u);
    frames(1.0f);
    tap(Vec2(400, 60));
    EXPECT_EQ(missParticles(), 2u);
    EXPECT_FLOAT_EQ(layer->getPerfection(), 97);

    select("towelBtn");
    played().clear();
    down(Vec2(110, 110));
    EXPECT_EQ(layer->getHeldObject(), find("dirt"));
    move(Vec2(112, 110));
    auto* dirt = dynamic_cast<TbMummificationGameObject*>(find("dirt"));
    ASSERT_TRUE(dirt->getObjectCompleted());
    EXPECT_EQ(layer->getHeldObject(), nullptr);
    EXPECT_TRUE(dirt->getPlayedCompleteAnim());
    EXPECT_FLOAT_EQ(layer->getPerfection(), 99);
    EXPECT_FALSE(layer->getAllObjectsCompleted());
    move(Vec2(300, 60));
    move(Vec2(310, 60));
    EXPECT_FLOAT_EQ(layer->getPerfection(), 99);
    up(Vec2(310, 60));
    // The rubbing's sounds went through the throttle too.
    frames(0.5f);

    played().clear();
    down(Vec2(300, 60));
    move(Vec2(305, 60));
    move(Vec2(310, 60));
    EXPECT_NEAR(layer->getPerfection(), 97.98f, 1e-4);
    EXPECT_EQ(played(), (Names{"sfx_ho_wrong", "sfx_ho_wrong"}));  // the miss, then one of the two drags
    frames(0.5f);
    move(Vec2(315, 60));
    EXPECT_EQ(played().size(), 3u);
    up(Vec2(315, 60));
}

// In removeOrgan an organ cannot be taken before every cut line is cut (a tap on it is a miss); cutting
// the last line frees it, brings out the jar and lets the hand take it.
TEST_F(TaskGameScreenTest, OrgansWaitForTheCutLines) {
    play(kTbMummificationStepRemoveOrgan,
         gameObject("cut", "CutLine", Vec2(300, 100)) + ", " +
             gameObject("liver", "Organ", Vec2(100, 100), R"(, \"lockLine\": \"cut\")"));
    select("handBtn");
    tap(Vec2(120, 120));
    EXPECT_EQ(layer->getMistakes(), 1);
    EXPECT_FALSE(layer->isJarShown());

    select("knifeBtn");
    tap(Vec2(320, 120));
    EXPECT_TRUE(dynamic_cast<TbMummificationGameObject*>(find("cut"))->getObjectCompleted());
    EXPECT_TRUE(layer->isJarShown());
    EXPECT_FALSE(dynamic_cast<TbMummificationGameObject*>(find("liver"))->isLocked());
    EXPECT_FLOAT_EQ(layer->getPerfection(), 99.5f);

    select("handBtn");
    down(Vec2(115, 115));
    EXPECT_EQ(layer->getHeldObject(), find("liver"));
    EXPECT_EQ(layer->getMistakes(), 1);
    up(Vec2(115, 115));
}
