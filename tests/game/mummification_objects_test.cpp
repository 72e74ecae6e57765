// The mummification game's objects as their progress shows on the step scene: the wrapping stages on the
// wrap area, the restored packet hole, the brain pieces the hook uncovers; and objects whose need in the
// design data is not positive. Built from scene files, driven through a recording host with real touches.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "ndk/android_log.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"

using engine::Size;
using engine::Vec2;
using Names = std::vector<std::string>;
using Object = TbMummificationGameObject;

namespace {

constexpr float kFrame = 1.0f / 32.0f;

class Host : public TbMummificationGameDelegate {
  public:
    int getSelectedGameTool() override { return tool; }
    void gameObjectConditionComplete(Object* object) override { completed.push_back(object->getName()); }
    engine::Node* getGameButton() override { return button; }
    engine::Node* getGameNode(const std::string& name) override {
        return stepNode && name == stepNode->getName() ? stepNode : nullptr;
    }
    void cutLineEnd() override {}
    int getGameProgress() override { return step; }
    void selectMask(const std::string&) override {}
    void selectCoffin(const std::string&) override {}
    void resetHintsTimer() override {}
    void playSFX(const std::string& name) override { sounds.push_back(name); }

    int tool = kTbGameToolNone;
    int step = kTbMummificationStepWrapping;
    engine::Node* button = nullptr;
    engine::Node* stepNode = nullptr;
    Names completed;
    Names sounds;
};

std::string dict(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "{";
    for (const auto& e : entries) {
        if (text.size() > 1) text += ", ";
        text += "\\\"" + e.first + "\\\": \\\"" + e.second + "\\\"";
    }
    return text + "}";
}

std::string place(Vec2 at, Size size) {
    return "position: [" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", 0, 0, 0], contentSize: [" +
           std::to_string(size.width) + ", " + std::to_string(size.height) + ", 0, 0]";
}

std::string node(const std::string& name, bool visible = true, const std::string& children = "") {
    return R"({ type: "CCNode", props: { name: ")" + name + R"(", )" + place(Vec2(), Size(10, 10)) +
           (visible ? "" : ", visible: false") + " }, children: [ " + children + " ] }";
}

std::string object(const std::string& name, const std::string& customDict, Vec2 at, Size size,
                   const std::string& children = "") {
    return R"({ type: "CCNode", customClass: "TbMummificationGameObject", customDict: ")" + customDict +
           R"(", props: { name: ")" + name + R"(", )" + place(at, size) + " }, children: [ " + children +
           " ] }";
}

class MummificationObjectsTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        RapidCCB::registerClass(
            "TbMummificationGameObject", [] { return Object::node(); }, Object::onCCBCreated);
        stage = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(stage);
        frame(kFrame);
        gameButton.reset(engine::Node::create());
        gameButton->setContentSize(Size(480, 320));
        stage->addChild(gameButton.get());
        host.button = gameButton.get();
        ndk::AndroidLog::startCapture();
    }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        SceneFileTest::TearDown();
    }

    // The step scene "wrapping" of the objects (and of the nodes beside them) on the stage, its objects
    // wired to the host. Each load writes its own file.
    engine::Node* loadStep(const std::string& objects, const std::string& extra = "") {
        const std::string file = "step" + std::to_string(++loads) + ".ccb";
        scene(file, std::string(R"({ node: { type: "CCNode", props: { name: "wrapping" }, children: [ )") +
                        R"({ type: "CCNode", props: { name: "gameObjectContainer" }, children: [ )" +
                        objects + " ] }" + (extra.empty() ? "" : ", " + extra) + " ] } }");
        engine::Node* root = RapidCCB::node(file);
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
    static Object* get(engine::Node* root, const std::string& name) {
        return dynamic_cast<Object*>(QfNodeKit::getChildByName(root, name, true));
    }
    static engine::Node* find(engine::Node* root, const std::string& name) {
        return QfNodeKit::getChildByName(root, name, true);
    }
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
    // The warnings logged since the last call that name the text.
    static int warningsWith(const std::string& text) {
        int count = 0;
        for (const ndk::AndroidLog::Line& line : ndk::AndroidLog::takeCaptured())
            if (line.priority == ANDROID_LOG_WARN && line.message.find(text) != std::string::npos) ++count;
        return count;
    }

    engine::Scene* stage = nullptr;
    engine::RefPtr<engine::Node> gameButton;
    engine::RefPtr<engine::Touch> touch;
    Host host;
    int loads = 0;
};

}  // namespace

// Linen on a wrap area: the layers "wrap_1", "wrap_2", "wrap_3" under the area appear at 10 %, 40 % and
// 95 % of the need (5 a drag step), and the area completes at its need.
TEST_F(MummificationObjectsTest, WrappingShowsItsLayersByProgress) {
    engine::Node* root = loadStep(object(
        "wrap", dict({{"gameObjectType", "WrapArea"}, {"scratchNeed", "100"}}), Vec2(0, 0), Size(100, 100),
        node("wrap_1", false) + ", " + node("wrap_2", false) + ", " + node("wrap_3", false)));
    ASSERT_NE(root, nullptr);
    Object* wrap = get(root, "wrap");
    host.tool = kTbGameToolLinen;
    std::vector<int> shownAt(3, -1);
    wrap->objectTouchDown(finger(50, 50));
    for (int i = 0; i < 25 && !wrap->getObjectCompleted(); ++i) {
        for (int layer = 0; layer < 3; ++layer)
            if (shownAt[layer] < 0 && find(wrap, "wrap_" + std::to_string(layer + 1))->isVisible())
                shownAt[layer] = wrap->getProgress();
        wrap->objectTouchDrag(at(50, 50));
    }
    EXPECT_EQ(shownAt, (std::vector<int>{10, 40, 95}));
    EXPECT_EQ(wrap->getProgress(), 100);
    EXPECT_EQ(host.completed, Names{"wrap"});
    EXPECT_EQ(host.sounds, Names(20, "sfx_wrapping"));
}

// The first packet pushed in shows the step's "restore_1", the second "restore_2" (need 100: 51, 102).
// The hook's turns hide the brain piece of the share it reached ("brain_2" at 90 %, "brain_1" from 98 %).
TEST_F(MummificationObjectsTest, PacketsRestoreAndTheHookClearsTheBrain) {
    engine::Node* root = loadStep(
        object("packet",
               dict({{"gameObjectType", "StuffHole"},
                     {"scratchNeed", "100"},
                     {"minPos", "300,50"},
                     {"maxPos", "300,80"}}),
               Vec2(300, 50), Size(20, 20)) +
            ", " +
            object("hook", dict({{"gameObjectType", "Hook"}, {"scratchNeed", "100"}, {"maxAngle", "180"}}),
                   Vec2(200, 150), Size(10, 10)),
        node("restore_1", false) + ", " + node("restore_2", false) + ", " + node("brain_1") + ", " +
            node("brain_2") + ", " + node("brain_3"));
    ASSERT_NE(root, nullptr);
    Object* packet = get(root, "packet");
    host.tool = kTbGameToolLinen;
    for (int placement = 1; placement <= 2; ++placement) {
        SCOPED_TRACE(placement);
        packet->objectTouchDown(finger(305, 55));
        packet->objectTouchDrag(at(305, 95));
        EXPECT_EQ(packet->getProgress(), 51 * placement);
        EXPECT_TRUE(find(root, "restore_1")->isVisible());
        EXPECT_EQ(find(root, "restore_2")->isVisible(), placement == 2);
        packet->objectTouchUp(at(305, 95));
    }
    EXPECT_EQ(host.completed, Names{"packet"});

    Object* hook = get(root, "hook");
    host.tool = kTbGameToolHook;
    hook->objectTouchDown(finger(200, 250));  // straight up: 90 of 100
    frames(0.5f);
    EXPECT_EQ(find(root, "brain_2")->getOpacity(), 0);
    EXPECT_EQ(find(root, "brain_1")->getOpacity(), 255);
    hook->objectTouchDrag(at(100, 150));  // left: 90 more
    frames(0.5f);
    EXPECT_EQ(find(root, "brain_1")->getOpacity(), 0);
    EXPECT_EQ(find(root, "brain_3")->getOpacity(), 255);
    EXPECT_EQ(hook->getProgress(), 180);
    EXPECT_FALSE(hook->getObjectCompleted());
    hook->objectTouchUp(at(100, 150));
    EXPECT_EQ(host.completed, (Names{"packet", "hook"}));
}

// Every object that counts progress divides by its need: a need of 0 or below is reported as bad data and
// the object completes (once) at its first step, a dirt patch also hiding, so that the step still ends.
// Objects that count nothing ignore their need.
TEST_F(MummificationObjectsTest, ANeedThatIsNotPositiveCompletesTheObject) {
    struct Case {
        const char* type;
        int tool;
    };
    const Case counting[] = {{"Dirty", kTbGameToolTowel},     {"Damage_Stitched", kTbGameToolResin},
                             {"StuffHole", kTbGameToolLinen}, {"WrapArea", kTbGameToolLinen},
                             {"ResinArea", kTbGameToolResin}, {"Hook", kTbGameToolHook},
                             {"Resin", kTbGameToolResin}};
    for (const char* need : {"0", "-5"}) {
        for (const Case& c : counting) {
            SCOPED_TRACE(std::string(c.type) + " " + need);
            host.completed.clear();
            engine::Node* root =
                loadStep(object("o", dict({{"gameObjectType", c.type}, {"scratchNeed", need}}),
                                Vec2(100, 100), Size(40, 40)),
                         node("resinNode"));
            ASSERT_NE(root, nullptr);
            Object* o = get(root, "o");
            host.tool = c.tool;
            o->objectTouchDown(finger(110, 110));
            o->objectTouchDrag(at(120, 140));
            o->objectTouchUp(at(120, 140));
            EXPECT_TRUE(o->getObjectCompleted());
            EXPECT_EQ(host.completed, Names{"o"});
            EXPECT_EQ(warningsWith("scratchNeed"), 1);
            EXPECT_EQ(o->isVisible(), std::string(c.type) != "Dirty");
            root->removeFromParent();
        }
    }

    // A vessel held in step fillResin pours frame by frame, without any touch.
    host.completed.clear();
    host.step = kTbMummificationStepFillResin;
    engine::Node* root = loadStep(object("vessel", dict({{"gameObjectType", "Resin"}, {"scratchNeed", "0"}}),
                                         Vec2(0, 0), Size(10, 10)));
    ASSERT_NE(root, nullptr);
    get(root, "vessel")->update(kFrame);
    get(root, "vessel")->update(kFrame);
    EXPECT_EQ(host.completed, Names{"vessel"});
    EXPECT_EQ(warningsWith("scratchNeed"), 1);

    // A cut line has no need to read.
    host.completed.clear();
    root = loadStep(object("cut", dict({{"gameObjectType", "CutLine"}}), Vec2(0, 0), Size(10, 10)));
    ASSERT_NE(root, nullptr);
    host.tool = kTbGameToolKnife;
    get(root, "cut")->objectTouchDown(finger(5, 5));
    EXPECT_EQ(host.completed, Names{"cut"});
    EXPECT_EQ(warningsWith("scratchNeed"), 0);
}
