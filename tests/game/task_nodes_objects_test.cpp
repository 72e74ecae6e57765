// The objects of the mummification game and the mode's day bar, built from scene files by class name as
// the root scene registers them, driven through a recording host (the delegate) with real touches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "support/image_fixtures.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"

using engine::Size;
using engine::Vec2;
using Names = std::vector<std::string>;
using Object = TbMummificationGameObject;

namespace {

constexpr float kFrame = 1.0f / 32.0f;

// The host of the objects: answers with its tool, step, game button and step node, and records what
// the objects tell it.
class RecordingHost : public TbMummificationGameDelegate {
  public:
    int getSelectedGameTool() override { return tool; }
    void gameObjectConditionComplete(Object* object) override { completed.push_back(object->getName()); }
    engine::Node* getGameButton() override { return button; }
    engine::Node* getGameNode(const std::string& name) override {
        return stepNode && name == stepNode->getName() ? stepNode : nullptr;
    }
    void cutLineEnd() override { ++cutLineEnds; }
    int getGameProgress() override { return step; }
    void selectMask(const std::string& texture) override { mask = texture; }
    void selectCoffin(const std::string& texture) override { coffin = texture; }
    void resetHintsTimer() override { ++hintResets; }
    void playSFX(const std::string& name) override { sounds.push_back(name); }

    int tool = kTbGameToolNone;
    int step = kTbMummificationStepWashBody;
    engine::Node* button = nullptr;
    engine::Node* stepNode = nullptr;
    Names completed;
    Names sounds;
    int cutLineEnds = 0;
    int hintResets = 0;
    std::string mask, coffin;
};

// A custom dictionary of text entries, escaped for the scene file's string.
std::string dict(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "{";
    for (const auto& e : entries) {
        if (text.size() > 1) text += ", ";
        text += "\\\"" + e.first + "\\\": \\\"" + e.second + "\\\"";
    }
    return text + "}";
}

std::string node(const std::string& name, Vec2 at, Size size, const std::string& children = "",
                 const std::string& extra = "") {
    return R"({ type: "CCNode", props: { name: ")" + name + R"(", position: [)" + std::to_string(at.x) +
           ", " + std::to_string(at.y) + R"(, 0, 0, 0], contentSize: [)" + std::to_string(size.width) + ", " +
           std::to_string(size.height) + ", 0, 0]" + extra + " }, children: [ " + children + " ] }";
}

// A game object at a place, with its custom dictionary and children.
std::string object(const std::string& name, const std::string& customDict, Vec2 at, Size size,
                   const std::string& children = "") {
    return R"({ type: "CCNode", customClass: "TbMummificationGameObject", customDict: ")" + customDict +
           R"(", props: { name: ")" + name + R"(", position: [)" + std::to_string(at.x) + ", " +
           std::to_string(at.y) + R"(, 0, 0, 0], contentSize: [)" + std::to_string(size.width) + ", " +
           std::to_string(size.height) + ", 0, 0] }, children: [ " + children + " ] }";
}

class TaskObjectsTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        RapidCCB::registerClass(
            "TbMummificationGameObject", [] { return Object::node(); }, Object::onCCBCreated);
        RapidCCB::registerClass(
            "TbMummificationDayBar", [] { return TbMummificationDayBar::node(); },
            TbMummificationDayBar::onCCBCreated);
        stage = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(stage);
        frame(kFrame);
        gameButton.reset(engine::Node::create());
        gameButton->setContentSize(Size(480, 320));
        stage->addChild(gameButton.get());
        host.button = gameButton.get();
    }

    // The step scene "washBody" with the objects in its "gameObjectContainer", on the stage, every
    // object wired to the host.
    engine::Node* loadStep(const std::string& objects, const std::string& extra = "") {
        scene("step.ccb", R"({ node: { type: "CCNode", props: { name: "washBody" }, children: [ )" +
                              node("gameObjectContainer", Vec2(), Size(480, 320), objects) +
                              (extra.empty() ? "" : ", " + extra) + " ] } }");
        engine::Node* root = RapidCCB::node("step.ccb");
        if (!root) return nullptr;
        stage->addChild(root);
        host.stepNode = root;
        for (engine::Node* child :
             QfNodeKit::getChildByName(root, "gameObjectContainer", false)->getChildren()) {
            if (auto* o = dynamic_cast<Object*>(child)) {
                o->setDelegate(&host);
                o->setGameName(root->getName());
            }
        }
        return root;
    }
    Object* get(engine::Node* root, const std::string& name) {
        return dynamic_cast<Object*>(QfNodeKit::getChildByName(root, name, true));
    }
    engine::Node* find(engine::Node* root, const std::string& name) {
        return QfNodeKit::getChildByName(root, name, true);
    }
    // A finger at a screen point; at() moves it.
    engine::Touch* finger(float x, float y) {
        touch = engine::RefPtr<engine::Touch>::adopt(new engine::Touch());
        touch->setTouchInfo(0, x, y);
        return touch.get();
    }
    engine::Touch* at(float x, float y) {
        touch->setTouchInfo(0, x, y);
        return touch.get();
    }
    void frames(float seconds) {
        for (float t = 0; t < seconds - 1e-6f; t += kFrame) frame(kFrame);
    }

    engine::Scene* stage = nullptr;
    engine::RefPtr<engine::Node> gameButton;
    engine::RefPtr<engine::Touch> touch;
    RecordingHost host;
};

}  // namespace

// ---- Rules ----

// Each type name of the scene files, the tool it takes, and the type of any other text.
TEST(TaskObjectRules, TypeNamesAndTheirTools) {
    struct Case {
        const char* name;
        int type;
        int tool;
    };
    const Case cases[] = {
        {"Dirty", 0, kTbGameToolTowel},
        {"Damage", 1, kTbGameToolStitch},
        {"Damage_Stitched", 2, kTbGameToolResin},
        {"Decay", 3, Object::kNoTool},
        {"CutLine", 4, kTbGameToolKnife},
        {"Organ", 5, Object::kAnyTool},
        {"Jar", 6, Object::kAnyTool},
        {"JarHead", 7, Object::kAnyTool},
        {"StuffHole", 8, kTbGameToolLinen},
        {"WrapArea", 9, kTbGameToolLinen},
        {"ResinArea", 10, kTbGameToolResin},
        {"Hook", 11, kTbGameToolHook},
        {"Resin", 12, kTbGameToolResin},
        {"MaskArea", 13, Object::kAnyTool},
        {"CoffinArea", 14, Object::kAnyTool},
        {"EyeHole", 15, Object::kNoTool},
        {"Eyes", 16, Object::kAnyTool},
        {"dirty", -1, Object::kNoTool},
        {"", -1, Object::kNoTool},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Object::objectTypeForName(c.name), c.type);
        EXPECT_EQ(Object::acceptedTool(c.type), c.tool);
    }
}

// The turning angle, the resin's pour and the named stages of hook, wrapping and packets, at their edges.
TEST(TaskObjectRules, AnglesPoursAndStagesAtTheirEdges) {
    struct Angle {
        Vec2 to;
        int min, max, expected;
    };
    const Angle angles[] = {
        {Vec2(10, 0), 0, 360, 180},  {Vec2(0, 10), 0, 360, 90},    {Vec2(-10, 0), 0, 360, 0},
        {Vec2(0, -10), 0, 360, 270}, {Vec2(0, -10), 0, 180, 180},  {Vec2(-10, 0), 30, 180, 30},
        {Vec2(10, 10), 0, 360, 135}, {Vec2(10, 0), 200, 100, 100},
    };
    for (const Angle& a : angles)
        EXPECT_EQ(Object::angleTowards(Vec2(5, 5), Vec2(5, 5) + a.to, a.min, a.max), a.expected);

    const std::pair<float, int> pours[] = {{0, 0},      {30, 0}, {30.01f, 1}, {39.9f, 1}, {40, 2},
                                           {49.99f, 2}, {50, 3}, {59.9f, 3},  {60, 8},    {90, 8}};
    for (const auto& p : pours) EXPECT_EQ(Object::resinPourForRotation(p.first), p.second) << p.first;

    const std::pair<float, const char*> brain[] = {
        {0.0f, ""},         {0.009f, ""},      {0.01f, "brain_10"}, {0.1f, "brain_9"},  {0.55f, "brain_5"},
        {0.79f, "brain_3"}, {0.8f, "brain_2"}, {0.97f, "brain_2"},  {0.98f, "brain_1"}, {3.0f, "brain_1"}};
    for (const auto& b : brain) EXPECT_STREQ(Object::brainPieceForRatio(b.first), b.second) << b.first;

    const std::pair<float, const char*> wraps[] = {{0.05f, ""},      {0.1f, "wrap_1"}, {0.39f, "wrap_1"},
                                                   {0.4f, "wrap_2"}, {0.92f, ""},      {0.95f, "wrap_3"},
                                                   {1.0f, "wrap_3"}, {1.01f, ""}};
    for (const auto& w : wraps) EXPECT_STREQ(Object::wrapStageForRatio(w.first), w.second) << w.first;

    EXPECT_STREQ(Object::stuffHoleStage(49, 100), "");
    EXPECT_STREQ(Object::stuffHoleStage(50, 100), "restore_1");
    EXPECT_STREQ(Object::stuffHoleStage(51, 101), "restore_1");  // integer halving: 50
    EXPECT_STREQ(Object::stuffHoleStage(102, 100), "restore_2");

    EXPECT_EQ(Object::optionImage(kTbGameObjectTypeCoffinArea, "option_2"),
              "mummification_surgery_coffin_02.png");
    EXPECT_EQ(Object::optionImage(kTbGameObjectTypeMaskArea, "option_3"), "mummification_surgery_mask_3.png");
    EXPECT_EQ(Object::optionImage(kTbGameObjectTypeMaskArea, "option_4"), "empty.png");
    EXPECT_EQ(Object::optionImage(kTbGameObjectTypeJar, "option_1"), "empty.png");
}

// ---- Built from scene files ----

// The custom properties reach the object's configuration: numbers as texts or as numbers, name lists cut
// at "," with blanks and empty names dropped, limits only where given. Values that do not read keep their
// defaults (and are reported); an object without properties keeps every default. The home position is
// where the loader put it.
TEST_F(TaskObjectsTest, TheSceneFileConfiguresTheObject) {
    const std::string full =
        R"({\"gameObjectType\": \"CutLine\", \"snapTarget\": \"jar\", \"lockLine\": \" cut1, ,cut2\",)"
        R"( \"minAngle\": 15, \"maxAngle\": \"170\", \"scratchNeed\": \"40\", \"minPos\": \"1.5,-2\",)"
        R"( \"maxPos\": \"\", \"stitchArea\": \"s1,s2\", \"options\": \"option_1\"})";
    const std::string bad = dict({{"gameObjectType", "Knife"},
                                  {"minAngle", "fifteen"},
                                  {"scratchNeed", "4x"},
                                  {"minPos", "1;2"},
                                  {"maxPos", "3,4,5"}});
    engine::Node* root = loadStep(object("full", full, Vec2(30, 40), Size(10, 10)) + ", " +
                                  object("bad", bad, Vec2(0, 0), Size(10, 10)) + ", " +
                                  object("plain", "", Vec2(7, 8), Size(10, 10)));
    ASSERT_NE(root, nullptr);

    Object* o = get(root, "full");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getGameObjectType(), kTbGameObjectTypeCutLine);
    EXPECT_EQ(o->getSnapTarget(), "jar");
    EXPECT_EQ(o->getLockList(), (Names{"cut1", "cut2"}));
    EXPECT_TRUE(o->isLocked());
    EXPECT_EQ(o->getMinAngle(), 15);
    EXPECT_EQ(o->getMaxAngle(), 170);
    EXPECT_EQ(o->getNeed(), 40);
    EXPECT_EQ(o->getMinPosition(), Vec2(1.5f, -2));
    EXPECT_EQ(o->getMaxPosition(), Vec2(Object::kNoLimit, Object::kNoLimit));
    EXPECT_EQ(o->getStitchAreas(), (Names{"s1", "s2"}));
    EXPECT_EQ(o->getOptions(), Names{"option_1"});
    EXPECT_EQ(o->getHomePosition(), Vec2(30, 40));
    EXPECT_EQ(o->getGameName(), "washBody");

    for (const char* name : {"bad", "plain"}) {
        SCOPED_TRACE(name);
        Object* d = get(root, name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getGameObjectType(), kTbGameObjectTypeUnknown);
        EXPECT_EQ(d->getMinAngle(), 0);
        EXPECT_EQ(d->getNeed(), 0);
        EXPECT_EQ(d->getMinPosition(), Vec2(Object::kNoLimit, Object::kNoLimit));
        EXPECT_EQ(d->getMaxPosition(), Vec2(Object::kNoLimit, Object::kNoLimit));
        EXPECT_FALSE(d->isLocked());
        EXPECT_FALSE(d->getObjectCompleted());
    }
    EXPECT_EQ(get(root, "plain")->getHomePosition(), Vec2(7, 8));
}

// Only the fitting tool works an object (any tool for organs, jars, heads, eyes and the choices, none for
// decay and eye holes); without a host nothing fits and touches change nothing.
TEST_F(TaskObjectsTest, TheToolInHandDecides) {
    engine::Node* root =
        loadStep(object("dirt", dict({{"gameObjectType", "Dirty"}, {"scratchNeed", "20"}}), Vec2(0, 0),
                        Size(100, 100)) +
                 ", " + object("decay", dict({{"gameObjectType", "Decay"}}), Vec2(0, 0), Size(10, 10)) +
                 ", " + object("eyes", dict({{"gameObjectType", "Eyes"}}), Vec2(0, 0), Size(10, 10)));
    Object* dirt = get(root, "dirt");
    struct Case {
        int tool;
        bool dirt, decay, eyes;
    };
    for (const Case& c :
         {Case{kTbGameToolNone, false, false, true}, Case{kTbGameToolTowel, true, false, true},
          Case{kTbGameToolKnife, false, false, true}}) {
        host.tool = c.tool;
        EXPECT_EQ(dirt->isUsingCorrectTool(), c.dirt) << c.tool;
        EXPECT_EQ(get(root, "decay")->isUsingCorrectTool(), c.decay) << c.tool;
        EXPECT_EQ(get(root, "eyes")->isUsingCorrectTool(), c.eyes) << c.tool;
    }
    host.tool = kTbGameToolKnife;
    dirt->objectTouchDown(finger(50, 50));
    EXPECT_EQ(dirt->getProgress(), 0);

    dirt->setDelegate(nullptr);
    host.tool = kTbGameToolTowel;
    EXPECT_FALSE(dirt->isUsingCorrectTool());
    dirt->objectTouchDown(finger(50, 50));
    dirt->objectTouchDrag(at(60, 50));
    EXPECT_EQ(dirt->getProgress(), 0);
    EXPECT_TRUE(host.sounds.empty());
}

// Rubbing dirt with the towel: 5 a step (the touch down counts as one), fading by the formula of what is
// left, hidden and reported once at its need; afterwards touches pass over it.
TEST_F(TaskObjectsTest, DirtFadesAndCompletesOnce) {
    engine::Node* root = loadStep(object("dirt", dict({{"gameObjectType", "Dirty"}, {"scratchNeed", "20"}}),
                                         Vec2(0, 0), Size(100, 100)));
    Object* dirt = get(root, "dirt");
    host.tool = kTbGameToolTowel;
    dirt->objectTouchDown(finger(50, 50));
    EXPECT_EQ(dirt->getProgress(), 5);
    EXPECT_EQ(dirt->getOpacity(), 255);  // 15 * 255 / 20 + 100, capped
    dirt->objectTouchDrag(at(52, 50));
    EXPECT_EQ(dirt->getOpacity(), 10 * 255 / 20 + 100);
    dirt->objectTouchDrag(at(54, 50));
    EXPECT_EQ(dirt->getOpacity(), 5 * 255 / 20 + 100);
    EXPECT_TRUE(host.completed.empty());
    dirt->objectTouchDrag(at(56, 50));
    EXPECT_TRUE(dirt->getObjectCompleted());
    EXPECT_FALSE(dirt->isVisible());
    EXPECT_EQ(host.completed, Names{"dirt"});
    dirt->objectTouchDrag(at(58, 50));
    dirt->objectTouchUp(at(58, 50));
    EXPECT_EQ(dirt->getProgress(), 20);
    EXPECT_EQ(host.completed, Names{"dirt"});
    EXPECT_EQ(host.sounds, Names(4, "sfx_funeral_paintResin"));
}

// A wound takes one stitch per touch, in the area under the finger; once every area has a stitch it is a
// stitched wound (icon off, "stitched" on, hint timer restarted) that the resin tool then seals. A wound
// without stitch areas never reacts.
TEST_F(TaskObjectsTest, AWoundIsStitchedAreaByAreaThenSealed) {
    dir.write(Object::kStitchImage, qftest::encodePng(4, 4, std::vector<unsigned char>(4 * 4 * 4, 255), 4));
    const std::string parts = node("s1", Vec2(0, 0), Size(50, 20)) + ", " +
                              node("s2", Vec2(50, 0), Size(50, 20)) + ", " +
                              node("icon", Vec2(), Size(1, 1)) + ", " +
                              node("stitched", Vec2(), Size(1, 1), "", ", visible: false") + ", " +
                              node("resin", Vec2(), Size(1, 1), "", ", opacity: 0");
    engine::Node* root = loadStep(
        object("wound",
               dict({{"gameObjectType", "Damage"}, {"stitchArea", "s1,missing,s2"}, {"scratchNeed", "10"}}),
               Vec2(100, 100), Size(100, 20), parts) +
        ", " + object("bare", dict({{"gameObjectType", "Damage"}}), Vec2(300, 100), Size(10, 10)));
    Object* wound = get(root, "wound");
    engine::Node* s1 = find(root, "s1");
    host.tool = kTbGameToolStitch;

    wound->objectTouchDown(finger(110, 105));
    ASSERT_EQ(s1->getChildrenCount(), 1u);
    EXPECT_EQ(s1->getChildren()[0]->getPosition(), Vec2(10, 10));
    wound->objectTouchDown(finger(120, 105));
    EXPECT_EQ(s1->getChildrenCount(), 2u);
    EXPECT_EQ(wound->getGameObjectType(), kTbGameObjectTypeDamage);
    EXPECT_EQ(host.hintResets, 0);

    wound->objectTouchDown(finger(170, 110));
    EXPECT_EQ(find(root, "s2")->getChildrenCount(), 1u);
    EXPECT_EQ(wound->getGameObjectType(), kTbGameObjectTypeDamageStitched);
    EXPECT_FALSE(find(root, "icon")->isVisible());
    EXPECT_TRUE(find(root, "stitched")->isVisible());
    EXPECT_EQ(host.hintResets, 1);
    EXPECT_EQ(host.sounds, Names(3, "sfx_restoring_material"));
    EXPECT_FALSE(wound->isUsingCorrectTool());

    host.tool = kTbGameToolResin;
    wound->objectTouchDown(finger(150, 110));
    EXPECT_EQ(find(root, "resin")->getOpacity(), 5 * 255 / 10);
    EXPECT_TRUE(host.completed.empty());
    wound->objectTouchDrag(at(151, 110));
    EXPECT_EQ(host.completed, Names{"wound"});

    host.tool = kTbGameToolStitch;
    Object* bare = get(root, "bare");
    bare->objectTouchDown(finger(305, 105));
    EXPECT_EQ(bare->getGameObjectType(), kTbGameObjectTypeDamage);
    EXPECT_EQ(host.sounds.size(), 3u);
}

// Choices: a tap selects an option (tick on, its icon at half opacity, the host told of the picture, the
// area's icon showing it) with "sfx_next"; a tap on another option moves the tick; a tap on the selected
// one confirms with "sfx_spentStar" and completes the area. A tap beside the options is a plain
// "sfx_next". A jar, or an area without options, takes a tap silently.
TEST_F(TaskObjectsTest, ATapSelectsAChoiceAndASecondTapConfirmsIt) {
    dir.write("mummification_surgery_coffin_01.png",
              qftest::encodePng(4, 4, std::vector<unsigned char>(64, 255), 4));
    dir.write("mummification_surgery_coffin_02.png",
              qftest::encodePng(6, 6, std::vector<unsigned char>(144, 255), 4));
    auto option = [&](const std::string& name, float x) {
        return node(name, Vec2(x, 0), Size(40, 40),
                    node("tick", Vec2(), Size(1, 1), "", ", visible: false") + ", " +
                        node("icon", Vec2(), Size(1, 1)));
    };
    const std::string icon = R"({ type: "CCSprite", props: { name: "icon" } })";
    engine::Node* root =
        loadStep(object("coffin", dict({{"gameObjectType", "CoffinArea"}, {"options", "option_1,option_2"}}),
                        Vec2(0, 0), Size(200, 40),
                        option("option_1", 0) + ", " + option("option_2", 50) + ", " + icon) +
                 ", " + object("jar", dict({{"gameObjectType", "Jar"}}), Vec2(0, 100), Size(40, 40)) + ", " +
                 object("mask", dict({{"gameObjectType", "MaskArea"}}), Vec2(0, 200), Size(40, 40)));
    Object* coffin = get(root, "coffin");
    auto tick = [&](const char* o) { return find(find(root, o), "tick")->isVisible(); };
    auto iconOpacity = [&](const char* o) { return find(find(root, o), "icon")->getOpacity(); };

    coffin->objectTouchDown(finger(10, 10));
    EXPECT_TRUE(tick("option_1"));
    EXPECT_EQ(iconOpacity("option_1"), 128);
    EXPECT_EQ(coffin->getSelectedOption(), "option_1");
    EXPECT_EQ(host.coffin, "mummification_surgery_coffin_01.png");
    auto* areaIcon = dynamic_cast<engine::Sprite*>(coffin->getChildByName("icon"));
    ASSERT_NE(areaIcon, nullptr);
    EXPECT_EQ(areaIcon->getContentSize(), Size(4, 4));

    coffin->objectTouchDown(finger(60, 10));
    EXPECT_FALSE(tick("option_1"));
    EXPECT_EQ(iconOpacity("option_1"), 255);
    EXPECT_TRUE(tick("option_2"));
    EXPECT_EQ(host.coffin, "mummification_surgery_coffin_02.png");
    EXPECT_EQ(areaIcon->getContentSize(), Size(6, 6));

    coffin->objectTouchDown(finger(150, 10));
    EXPECT_EQ(coffin->getSelectedOption(), "option_2");
    EXPECT_TRUE(host.completed.empty());

    coffin->objectTouchDown(finger(60, 10));
    EXPECT_TRUE(coffin->getObjectCompleted());
    EXPECT_EQ(host.completed, Names{"coffin"});
    EXPECT_EQ(host.sounds, (Names{"sfx_next", "sfx_next", "sfx_next", "sfx_spentStar"}));

    host.sounds.clear();
    get(root, "jar")->objectTouchDown(finger(10, 110));
    get(root, "mask")->objectTouchDown(finger(10, 210));
    EXPECT_TRUE(host.sounds.empty());
    EXPECT_EQ(host.mask, "");
}

// A packet follows the finger between its limits; reaching the upper limit places it once per touch
// (51 % of the need, "sfx_dehydration_placePacket"), later drags of that touch do nothing, and lifting
// the finger brings it back to the lower limit. Two placements of need 100 make 51 and 102, and the second
// touch up completes it.
TEST_F(TaskObjectsTest, APacketIsPushedInOncePerTouch) {
    engine::Node* root = loadStep(object("packet",
                                         dict({{"gameObjectType", "StuffHole"},
                                               {"scratchNeed", "100"},
                                               {"minPos", "100,50"},
                                               {"maxPos", "100,80"}}),
                                         Vec2(100, 50), Size(20, 20)));
    Object* packet = get(root, "packet");
    host.tool = kTbGameToolLinen;
    for (int placement = 1; placement <= 2; ++placement) {
        SCOPED_TRACE(placement);
        host.sounds.clear();
        packet->objectTouchDown(finger(105, 55));
        packet->objectTouchDrag(at(108, 65));
        // Sideways the limit holds x; the packet keeps to the finger's way up.
        EXPECT_EQ(packet->getPosition(), Vec2(100, 60));
        packet->objectTouchDrag(at(108, 75));
        EXPECT_EQ(packet->getPosition(), Vec2(100, 70));
        packet->objectTouchDrag(at(108, 95));
        EXPECT_EQ(packet->getPosition(), Vec2(100, 80));
        EXPECT_EQ(packet->getProgress(), 51 * placement);
        packet->objectTouchDrag(at(108, 60));
        EXPECT_EQ(packet->getPosition(), Vec2(100, 80));
        EXPECT_EQ(host.sounds, (Names{"sfx_dehydration_clickPacket", "sfx_dehydration_placePacket"}));
        packet->objectTouchUp(at(108, 60));
        EXPECT_EQ(packet->getPosition(), Vec2(100, 50));
        EXPECT_EQ(packet->getObjectCompleted(), placement == 2);
    }
    EXPECT_EQ(host.completed, Names{"packet"});
}

// The resin vessel pours by its rotation, frame by frame, only in step fillResin: nothing up to 30
// degrees, 8 a frame from 60, the step's "resinNode" growing to 225 at the need. The hook turns to the
// finger within its limits, counting the angle it turned, and completes only when lifted.
TEST_F(TaskObjectsTest, TheVesselPoursAndTheHookTurns) {
    engine::Node* root = loadStep(
        object("vessel", dict({{"gameObjectType", "Resin"}, {"scratchNeed", "16"}, {"maxAngle", "90"}}),
               Vec2(0, 0), Size(10, 10)) +
            ", " +
            object("hook", dict({{"gameObjectType", "Hook"}, {"scratchNeed", "300"}, {"maxAngle", "180"}}),
                   Vec2(100, 100), Size(10, 10)),
        node("resinNode", Vec2(), Size(200, 0)));
    Object* vessel = get(root, "vessel");
    engine::Node* resin = find(root, "resinNode");
    host.step = kTbMummificationStepFillResin;
    vessel->setRotation(30);
    vessel->update(kFrame);
    EXPECT_EQ(vessel->getProgress(), 0);
    vessel->setRotation(60);
    host.step = kTbMummificationStepWashBody;
    vessel->update(kFrame);
    EXPECT_EQ(vessel->getProgress(), 0);
    host.step = kTbMummificationStepFillResin;
    vessel->update(kFrame);
    EXPECT_EQ(vessel->getProgress(), 8);
    EXPECT_FLOAT_EQ(resin->getContentSize().height, 8 * 225.0f / 16);
    EXPECT_TRUE(host.completed.empty());
    vessel->update(kFrame);
    EXPECT_EQ(host.completed, Names{"vessel"});
    vessel->update(kFrame);
    EXPECT_EQ(vessel->getProgress(), 16);
    EXPECT_EQ(host.sounds, Names(2, "sfx_wash_brain_break_pour"));

    host.sounds.clear();
    host.tool = kTbGameToolHook;
    Object* hook = get(root, "hook");
    hook->objectTouchDown(finger(100, 200));  // straight up: 90
    EXPECT_FLOAT_EQ(hook->getRotation(), 90);
    EXPECT_EQ(hook->getProgress(), 90);
    hook->objectTouchDrag(at(0, 100));  // left: 0
    EXPECT_FLOAT_EQ(hook->getRotation(), 0);
    EXPECT_EQ(hook->getProgress(), 180);
    hook->objectTouchDrag(at(100, 0));  // down: 270, held at 180
    EXPECT_FLOAT_EQ(hook->getRotation(), 180);
    EXPECT_EQ(hook->getProgress(), 360);
    EXPECT_FALSE(hook->getObjectCompleted());
    hook->objectTouchUp(at(100, 0));
    EXPECT_EQ(host.completed, (Names{"vessel", "hook"}));
}

// An organ stays put while a cut line locks it; the last cut frees it with a hop of 1 to 10 points right
// and up and "btn_resume", and every object left without locks tells the host. Dropped beside its jar it
// jumps back to where the loader put it; dropped on the jar it hides and completes, and the jar shows the
// organ, closes its head and completes 0.5 s later. Eyes dropped on their hole complete both at once.
TEST_F(TaskObjectsTest, OrgansAndEyesAreDroppedOnTheirTargets) {
    const std::string jarParts = node("organ", Vec2(), Size(1, 1), "", ", opacity: 0") + ", " +
                                 node("head", Vec2(0, 400), Size(1, 1), "", ", visible: false");
    engine::Node* root = loadStep(
        object("cut", dict({{"gameObjectType", "CutLine"}}), Vec2(0, 0), Size(10, 10)) + ", " +
        object("liver", dict({{"gameObjectType", "Organ"}, {"lockLine", "cut"}, {"snapTarget", "jar"}}),
               Vec2(100, 100), Size(20, 20)) +
        ", " + object("jar", dict({{"gameObjectType", "Jar"}}), Vec2(300, 100), Size(40, 40), jarParts) +
        ", " +
        object("eyes", dict({{"gameObjectType", "Eyes"}, {"snapTarget", "hole"}}), Vec2(100, 200),
               Size(10, 10)) +
        ", " +
        object("hole", dict({{"gameObjectType", "EyeHole"}}), Vec2(200, 200), Size(10, 10),
               node("icon", Vec2(), Size(1, 1), "", ", opacity: 0")));
    Object* liver = get(root, "liver");
    Object* jar = get(root, "jar");
    Object* cut = get(root, "cut");

    liver->objectTouchDown(finger(110, 110));
    liver->objectTouchDrag(at(200, 110));
    EXPECT_EQ(liver->getPosition(), Vec2(100, 100));
    EXPECT_TRUE(host.sounds.empty());

    engine::seedSharedRandomEngine(7);
    const int right = engine::randomInt(1, 10), upward = engine::randomInt(1, 10);
    engine::seedSharedRandomEngine(7);
    for (Object* o : {cut, liver, jar}) o->cutLineCompleted(cut);
    EXPECT_FALSE(liver->isLocked());
    EXPECT_EQ(liver->getPosition(), Vec2(100.0f + right, 100.0f + upward));
    EXPECT_EQ(host.sounds, Names{"btn_resume"});
    EXPECT_EQ(host.cutLineEnds, 3);

    liver->objectTouchDown(finger(110, 110));
    liver->objectTouchDrag(at(250, 250));
    EXPECT_EQ(liver->getPosition(), Vec2(250, 250));
    liver->objectTouchUp(at(250, 250));
    EXPECT_EQ(liver->getPosition(), Vec2(100, 100));

    liver->objectTouchDown(finger(110, 110));
    liver->objectTouchDrag(at(310, 110));
    liver->objectTouchUp(at(310, 110));
    EXPECT_TRUE(liver->getObjectCompleted());
    EXPECT_TRUE(liver->getPlayedCompleteAnim());
    EXPECT_FALSE(liver->isVisible());
    EXPECT_EQ(jar->getChildByName("organ")->getOpacity(), 255);
    EXPECT_TRUE(jar->getChildByName("head")->isVisible());
    EXPECT_EQ(host.completed, Names{"liver"});
    frames(0.46875f);
    EXPECT_EQ(host.completed, Names{"liver"});
    frames(0.0625f);
    EXPECT_EQ(host.completed, (Names{"liver", "jar"}));
    EXPECT_EQ(jar->getChildByName("head")->getPosition(), Vec2(77, 270));

    get(root, "eyes")->objectTouchDown(finger(105, 205));
    get(root, "eyes")->objectTouchDrag(at(205, 205));
    get(root, "eyes")->objectTouchUp(at(205, 205));
    EXPECT_EQ(host.completed, (Names{"liver", "jar", "hole", "eyes"}));
    EXPECT_EQ(find(root, "hole")->getChildByName("icon")->getOpacity(), 255);
    EXPECT_EQ(host.sounds.back(), "sfx_knowledge_completed");
}

// ---- TbMummificationDayBar ----

// The bar finds its label and bar, keeps the bar's width as the full day, and shows a time of the mode's
// clock as the whole day and the part of it gone (never thinner than 0.1).
TEST_F(TaskObjectsTest, TheDayBarShowsTheDayAndItsPart) {
    scene("daybar.ccb", R"({ node: { type: "CCNode", props: { name: "hud" }, children: [ {
        type: "CCNode", customClass: "TbMummificationDayBar", props: { name: "days" }, children: [
          { type: "CCLabelTTF", props: { name: "dayLabel", text: "", fontSize: [10, 0] } },
          { type: "CCNode", props: { name: "frame" }, children: [
            { type: "CCNode", props: { name: "barNode", contentSize: [120, 8, 0, 0] } } ] } ] } ] } })");
    engine::Node* root = RapidCCB::node("daybar.ccb");
    ASSERT_NE(root, nullptr);
    auto* bar = dynamic_cast<TbMummificationDayBar*>(QfNodeKit::getChildByName(root, "days", false));
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->getFullWidth(), 120);
    struct Case {
        float time;
        const char* day;
        float width;
    };
    for (const Case& c : {Case{75, "2", 60}, Case{0, "0", 0.1f}, Case{29.25f, "0", 117}, Case{30, "1", 0.1f},
                          Case{301, "10", 4}}) {
        SCOPED_TRACE(c.time);
        bar->showUsedTime(c.time);
        EXPECT_EQ(dynamic_cast<engine::Label*>(bar->getDayLabel())->getString(), c.day);
        EXPECT_NEAR(bar->getBarNode()->getContentSize().width, c.width, 1e-3);
        EXPECT_FLOAT_EQ(bar->getBarNode()->getContentSize().height, 8);
    }

    // Without its children the bar shows nothing and survives.
    TbMummificationDayBar* empty = TbMummificationDayBar::node();
    ASSERT_TRUE(empty->init());
    empty->showUsedTime(75);
    EXPECT_EQ(empty->getDayLabel(), nullptr);
    EXPECT_EQ(TbMummificationDayBar::layoutForUsedTime(75, 0).barWidth, 0.1f);
}
