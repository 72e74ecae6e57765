// Scripted task actions on a small stage of the real director, driven by frames and taps: fades, texture
// and particle steps, scene files with and without a button, dialogues in both layouts, timelines, the
// design-data faults that must not stall a chain, and who keeps an action alive while it ends.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbDialogueManager.h"
#include "game/game_screen_fixture.h"
#include "game/tasks/TbMiniGameAction.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::Log;
using Fields = std::vector<std::pair<const char*, const char*>>;

// "panel" holds a hidden, transparent "ghost" and a picture "pic"; "plain" is a bare node of the
// toolkit, "shown" a visible one; the root's "glow" timeline (0.5 s) fades "shown" to half.
const char* const kStage = R"({
  sequences: [ { id: 1, name: "glow", duration: 0.5, autoPlay: false } ],
  node: {
    type: "CCNode", props: { name: "stage", contentSize: [960, 720, 0, 0] },
    children: [
      { type: "CCNode", customClass: "QfNode", props: { name: "panel" }, children: [
          { type: "CCSprite", customClass: "QfSprite",
            props: { name: "ghost", spriteFrame: ["", "ui_button.png"], visible: false, opacity: 0 } },
          { type: "CCSprite", customClass: "QfSprite", props: { name: "pic", spriteFrame: ["", "ui_button.png"] } }
      ] },
      { type: "CCNode", customClass: "QfNode", props: { name: "plain" } },
      { type: "CCSprite", customClass: "QfSprite", props: { name: "shown", spriteFrame: ["", "ui_button.png"] },
        splines: [ { sequence: 1, opacity: [ { time: 0, opacity: 1, easing: { type: 1 } }, { time: 0.5, opacity: 0.5 } ] } ] }
    ]
  }
})";

// An animated overlay whose "Default Timeline" lasts 0.25 s.
const char* const kOverlay = R"({
  sequences: [ { id: 1, name: "Default Timeline", duration: 0.25, autoPlay: false } ],
  node: { type: "CCNode", props: { name: "overlay" }, children: [
    { type: "CCNode", props: { name: "spark" },
      splines: [ { sequence: 1, rotation: [ { time: 0, rotation: 0, easing: { type: 1 } }, { time: 0.25, rotation: 90 } ] } ] }
  ] }
})";

// A card with a button to tap, in the middle of the screen.
std::string card(const char* name) {
    return std::string(R"({ node: { type: "CCNode", props: { name: ")") + name + R"(" }, children: [
    { type: "CCButton", customClass: "TapticBtn",
      props: { name: "button", position: [480, 360, 0, 0, 0], anchorPoint: [0.5, 0.5],
               frameNormal: ["", "ui_button.png"], preferredSize: [200, 80, 0, 0] } } ] } })";
}

QfMap* dict(Fields fields) {
    QfMap* d = QfMap::create();
    for (const auto& f : fields) d->insert(f.first, QfValue::create(f.second));
    return d;
}

// Runs actions as the task manager does: keeps each from show until its end, and logs the drop.
struct Owner : TbMiniGameActionOwner {
    Owner(std::string name, Log* log) : name(std::move(name)), log(log) {}
    ~Owner() override {
        for (const auto& a : running) a->setOwner(nullptr);
    }
    TbMiniGameAction* run(Fields fields, engine::Node* root) {
        TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict(fields));
        action->setOwner(this);
        running.emplace_back(action);
        action->show(root);
        return action;
    }
    void actionEnded(TbMiniGameAction* action) override {
        log->push_back(name + " dropped " + action->getEndCallbackName());
        running.erase(
            std::remove_if(running.begin(), running.end(),
                           [action](const engine::RefPtr<TbMiniGameAction>& a) { return a.get() == action; }),
            running.end());
    }
    std::string name;
    Log* log;
    std::vector<engine::RefPtr<TbMiniGameAction>> running;
};

class TaskActionsTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbDialogueMenu", "TbMummificationDialogueMenu", "px_ho_smoke"});
        scene("stage.ccb", kStage);
        scene("overlay.ccb", kOverlay);
        scene("card1.ccb", card("card1"));
        scene("card2.ccb", card("card2"));
        scene("bare.ccb", R"({ node: { type: "CCNode", props: { name: "bare" } } })");
        listen = [this] {
            record(TbMiniGameAction::kActionCallbackNotification, [](QfNotification* n) {
                return "cb " + QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey);
            });
            record(TbDialogueManager::kDialogueMenuDidHideNotification, [](QfNotification* n) {
                return "dialogue hid " + QfMapKit::getString(n->userInfo, TbDialogueManager::kDialogueIDKey);
            });
        };
        start(true);
        ASSERT_NE(data()->getChapterDataWithIndex(0), nullptr);
        stage = engine::RefPtr<engine::Node>(RapidCCB::node("stage.ccb"));
        ASSERT_NE(stage, nullptr);
        root->addChild(stage.get(), 6);
        reports();
    }
    void TearDown() override {
        TbMiniGameAction::setMummificationModeQuery(nullptr);
        GameScreenTest::TearDown();
    }
    engine::Node* node(const char* name) { return QfNodeKit::getChildByName(stage.get(), name, true); }
    engine::Node* overlayOf(const char* name) { return QfNodeKit::getChildByName(stage.get(), name, false); }

    engine::RefPtr<engine::Node> stage;
    Owner owner{"owner", &log};
};

// ShowNode fades a hidden, transparent node in over 0.3 s and only then ends; HideNode leaves it visible
// at opacity 0. The start is posted at once, the end once the fade is over, then the owner lets go.
TEST_F(TaskActionsTest, ShowAndHideNodeFadeForThreeTenthsThenEnd) {
    engine::Node* ghost = node("ghost");
    owner.run({{"action", "ShowNode"},
               {"targetParentName", "panel"},
               {"targetName", "ghost"},
               {"startCallback", "in.start"},
               {"endCallback", "in.end"}},
              stage.get());
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(take(), (Log{"cb in.start"}));
    frames(8);  // 0.25 s
    EXPECT_EQ(take(), Log{});
    EXPECT_GT(ghost->getOpacity(), 0);
    EXPECT_LT(ghost->getOpacity(), 255);
    frames(3);
    EXPECT_EQ(ghost->getOpacity(), 255);
    EXPECT_EQ(take(), (Log{"cb in.end", "owner dropped in.end"}));
    EXPECT_TRUE(owner.running.empty());

    owner.run({{"action", "HideNode"}, {"targetName", "ghost"}, {"endCallback", "out.end"}}, stage.get());
    frames(11);
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->getOpacity(), 0);
    EXPECT_EQ(take(), (Log{"cb ", "cb out.end", "owner dropped out.end"}));
}

// The one-step kinds end on the next frame whether or not they found something to act on.
TEST_F(TaskActionsTest, TextureAndParticleStepsActOnlyOnTheirKindOfTarget) {
    auto* pic = static_cast<QfSprite*>(node("pic"));
    engine::Texture2D* before = pic->getTexture();
    const size_t plainChildren = node("plain")->getChildrenCount();
    const size_t picChildren = pic->getChildrenCount();
    struct Case {
        Fields fields;
        const char* end;
    };
    const Case cases[] = {
        {{{"action", "SetTexture"}, {"targetName", "plain"}, {"textureName", "title_lock.png"}},
         "plain texture"},
        {{{"action", "SetTexture"}, {"targetName", "pic"}}, "no texture"},
        {{{"action", "FireParticle"}, {"targetName", "pic"}, {"ccbName", "px_ho_smoke"}}, "sprite particle"},
        {{{"action", "FireParticle"}, {"targetName", "plain"}}, "no particle"},
    };
    for (const Case& c : cases) {
        Fields fields = c.fields;
        fields.emplace_back("endCallback", c.end);
        owner.run(fields, stage.get());
        EXPECT_EQ(take(), (Log{"cb "})) << c.end;
        frames(1);
        EXPECT_EQ(take(), (Log{std::string("cb ") + c.end, std::string("owner dropped ") + c.end})) << c.end;
    }
    EXPECT_EQ(pic->getTexture(), before);
    EXPECT_EQ(node("plain")->getChildrenCount(), plainChildren);
    EXPECT_EQ(pic->getChildrenCount(), picChildren);

    owner.run({{"action", "SetTexture"}, {"targetName", "pic"}, {"textureName", "title_lock.png"}},
              stage.get());
    EXPECT_EQ(pic->getTexture(), before);  // a step of the sequence, not at show
    frames(1);
    EXPECT_NE(pic->getTexture(), before);
    EXPECT_NE(pic->getTexture(), nullptr);

    owner.run({{"action", "FireParticle"}, {"targetName", "plain"}, {"ccbName", "px_ho_smoke"}}, stage.get());
    frames(1);
    engine::Node* smoke = QfNodeKit::getChildByName(node("plain"), "px_ho_smoke", false);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->getPosition(), engine::Vec2(0, 0));
    // An endless effect of that name is not fired twice on the same node.
    owner.run({{"action", "FireParticle"}, {"targetName", "plain"}, {"ccbName", "px_ho_smoke"}}, stage.get());
    frames(1);
    EXPECT_EQ(node("plain")->getChildrenCount(), plainChildren + 1);
    EXPECT_TRUE(owner.running.empty());
}

// Missing design data never stalls a chain: the start and the end are posted at once, in that order,
// and the fault is logged. Empty callback names are posted as empty texts.
TEST_F(TaskActionsTest, ActionsMissingWhatTheyNeedEndAtOnce) {
    struct Case {
        Fields fields;
        bool logged;
    };
    const Case cases[] = {
        {{{"action", "ShowNode"}}, true},
        {{{"action", "HideNode"}, {"targetName", "nowhere"}}, true},
        {{{"action", "ShowNode"}, {"targetParentName", "nowhere"}, {"targetName", "ghost"}}, true},
        {{{"action", "ShowCCB"}, {"ccbName", "missing.ccb"}}, true},
        {{{"action", "ShowCCB"}}, true},
        {{{"action", "ShowCCBWithBtn"}, {"ccbName", "bare.ccb"}}, true},
        {{{"action", "PlayTimeline"}}, true},
        {{{"action", "Dance"}}, true},
        {{{"action", "showNode"}, {"targetName", "ghost"}}, true},  // names are compared exactly
        {{}, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        const size_t children = stage->getChildrenCount();
        owner.run(c.fields, stage.get());
        EXPECT_EQ(take(), (Log{"cb ", "cb ", "owner dropped "}));
        EXPECT_EQ(reports().empty(), !c.logged);
        EXPECT_EQ(stage->getChildrenCount(), children);  // a scene without its button is taken off again
        EXPECT_FALSE(node("ghost")->isVisible());
    }
    EXPECT_TRUE(owner.running.empty());
    EXPECT_EQ(TbMiniGameAction::miniGameActionWithDict(nullptr), nullptr);
}

// ShowCCB puts the scene on top of the root's children, plays its default timeline and takes the scene
// off when the timeline's 0.25 s are over.
TEST_F(TaskActionsTest, ShowCCBPlaysTheDefaultTimelineThenRemovesTheScene) {
    stage->addChild(engine::Node::create(), 3);
    TbMiniGameAction* action =
        owner.run({{"action", "ShowCCB"}, {"ccbName", "overlay.ccb"}, {"endCallback", "e"}}, stage.get());
    engine::Node* overlay = overlayOf("overlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(action->getCCBNode(), overlay);
    EXPECT_EQ(action->getCCBName(), "overlay.ccb");
    EXPECT_EQ(overlay->getLocalZOrder(), 3);
    engine::RefPtr<engine::Node> spark(QfNodeKit::getChildByName(overlay, "spark", true));
    frames(4);
    EXPECT_GT(spark->getRotation(), 0.0f);
    EXPECT_EQ(take(), (Log{"cb "}));
    frames(5);
    EXPECT_EQ(take(), (Log{"cb e", "owner dropped e"}));
    EXPECT_EQ(overlayOf("overlay"), nullptr);
    EXPECT_EQ(spark->getParent(), nullptr);
}

// Two scenes with a button in a chain: the second shows only once the first one's button is tapped (with
// the click sound); the first button is disabled and a second press of it does nothing.
TEST_F(TaskActionsTest, ButtonScenesChainTapByTap) {
    const engine::RefPtr<TbMiniGameAction> first(TbMiniGameAction::miniGameActionWithDict(
        dict({{"action", "ShowCCBWithBtn"}, {"ccbName", "card1.ccb"}, {"endCallback", "next"}})));
    const engine::RefPtr<TbMiniGameAction> second(TbMiniGameAction::miniGameActionWithDict(
        dict({{"action", "ShowCCBWithBtn"}, {"ccbName", "card2.ccb"}, {"endCallback", "chain done"}})));
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&](QfNotification* n) {
            if (QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey) == "next")
                second->show(stage.get());
        },
        TbMiniGameAction::kActionCallbackNotification, nullptr);
    first->show(stage.get());
    frames(2);
    ASSERT_NE(overlayOf("card1"), nullptr);
    EXPECT_EQ(overlayOf("card2"), nullptr);
    auto* button1 = dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(overlayOf("card1"), "button", true));
    ASSERT_NE(button1, nullptr);
    const engine::RefPtr<QfUIButton> held(button1);
    played();
    take();

    tap(button1);
    frames(1);
    EXPECT_EQ(played(), Log{"btn_click"});
    EXPECT_FALSE(button1->isEnabled());
    EXPECT_EQ(overlayOf("card1"), nullptr);
    ASSERT_NE(overlayOf("card2"), nullptr);
    EXPECT_EQ(take(), (Log{"cb next", "cb "}));

    first->CCBButtonOnClick(button1, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(take(), Log{});
    EXPECT_NE(overlayOf("card2"), nullptr);

    tap(QfNodeKit::getChildByName(overlayOf("card2"), "button", true));
    frames(1);
    EXPECT_EQ(take(), (Log{"cb chain done"}));
    EXPECT_EQ(overlayOf("card2"), nullptr);
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

// The dialogue layout follows the mode; a dialogue action ends when any dialogue popup hides, also one
// that replaced its own dialogue.
TEST_F(TaskActionsTest, DialoguesEndWhenAnyDialoguePopupHides) {
    TbDialogueManager* dialogues = TbDialogueManager::sharedManager();
    owner.run({{"action", "ShowDialogue"}, {"dialogueID", "ch1_intro"}, {"endCallback", "a"}}, stage.get());
    EXPECT_EQ(dialogues->getCCBFile(), TbDialogueManager::kDefaultCCBFile);
    EXPECT_EQ(dialogues->getCurDialogueID(), "ch1_intro");
    frames(20);
    EXPECT_EQ(take(), (Log{"cb "}));

    // Someone else's dialogue replaces the popup: its hide ends the action, whichever dialogue it was.
    dialogues->showDialogue("unrelated", TbDialogueManager::kDefaultCCBFile, true);
    EXPECT_EQ(take(), (Log{"dialogue hid ch1_intro", "cb a", "owner dropped a"}));
    dialogues->removeDialogueMenu();
    take();

    TbMiniGameAction::setMummificationModeQuery([] { return true; });
    owner.run({{"action", "ShowDialogue"}, {"dialogueID", "ch1_intro"}, {"endCallback", "b"}}, stage.get());
    EXPECT_EQ(dialogues->getCCBFile(), TbDialogueManager::kMummificationCCBFile);
    dialogues->removeDialogueMenu();
    EXPECT_EQ(take(), (Log{"cb ", "dialogue hid ch1_intro", "cb b", "owner dropped b"}));

    // The scene file of the action wins over the mode; a dialogue shown before is shown again.
    owner.run({{"action", "ShowDialogueWithCCB"},
               {"dialogueID", "ch1_intro"},
               {"ccbName", TbDialogueManager::kDefaultCCBFile},
               {"endCallback", "c"}},
              stage.get());
    EXPECT_EQ(dialogues->getCCBFile(), TbDialogueManager::kDefaultCCBFile);
    ASSERT_NE(dialogues->getCurDialogueMenu(), nullptr);
    dialogues->removeDialogueMenu();
    EXPECT_EQ(take(), (Log{"cb ", "dialogue hid ch1_intro", "cb c", "owner dropped c"}));
    // The ended actions observe nothing any more.
    dialogues->showDialogue("ch1_intro", TbDialogueManager::kDefaultCCBFile, true);
    dialogues->removeDialogueMenu();
    EXPECT_EQ(take(), (Log{"dialogue hid ch1_intro"}));
}

// PlayTimeline plays the root's timeline of that name and ends when its 0.5 s are over.
TEST_F(TaskActionsTest, PlayTimelineEndsWithTheTimeline) {
    owner.run({{"action", "PlayTimeline"}, {"targetName", "glow"}, {"endCallback", "glowed"}}, stage.get());
    frames(8);
    EXPECT_LT(node("shown")->getOpacity(), 255);
    EXPECT_EQ(take(), (Log{"cb "}));
    frames(10);
    EXPECT_NEAR(node("shown")->getOpacity(), 127, 1);
    EXPECT_EQ(take(), (Log{"cb glowed", "owner dropped glowed"}));
}

// Two owners alive at once chain their own lists side by side on their own end names: each advances
// only on its own ends, and each is told only of its own actions.
TEST_F(TaskActionsTest, TwoOwnersChainSideBySideWithoutEndingEachOther) {
    Owner other("other", &log);
    struct Chain {
        Owner* owner;
        std::string name;
        std::vector<Fields> steps;
        size_t next = 0;
    };
    Chain a{&owner,
            "A.next",
            {{{"action", "ShowNode"}, {"targetName", "ghost"}},
             {{"action", "SetTexture"}, {"targetName", "pic"}}}};
    Chain b{&other,
            "B.next",
            {{{"action", "PlayTimeline"}, {"targetName", "glow"}},
             {{"action", "HideNode"}, {"targetName", "pic"}}}};
    const auto runNext = [this](Chain& chain) {
        if (chain.next >= chain.steps.size()) return;
        QfMap* d = QfMap::create();
        for (const auto& f : chain.steps[chain.next]) d->insert(f.first, QfValue::create(f.second));
        ++chain.next;
        TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(d);
        action->setEndCallbackName(chain.name);
        action->setStartCallbackName(chain.name + " started");
        action->setOwner(chain.owner);
        chain.owner->running.emplace_back(action);
        action->show(stage.get());
    };
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&](QfNotification* n) {
            const std::string name = QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey);
            for (Chain* chain : {&a, &b})
                if (name == chain->name) runNext(*chain);
        },
        TbMiniGameAction::kActionCallbackNotification, nullptr);
    runNext(a);
    runNext(b);
    frames(30);
    EXPECT_EQ(
        take(),
        (Log{"cb A.next started", "cb B.next started",
             // 0.3 s: A's fade is over (its next step starts inside that end); its
             // texture step ends one frame later
             "cb A.next", "cb A.next started", "owner dropped A.next", "cb A.next", "owner dropped A.next",
             // 0.5 s: B's timeline, then its fade
             "cb B.next", "cb B.next started", "other dropped B.next", "cb B.next", "other dropped B.next"}));
    EXPECT_TRUE(owner.running.empty());
    EXPECT_TRUE(other.running.empty());
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

// An observer of the end that lets go of the action's last reference, from inside the button tap, does
// not pull it away under its own end; an action let go of before its tap leaves nothing behind.
TEST_F(TaskActionsTest, AnActionReleasedInsideItsOwnCallbackLivesUntilItReturns) {
    engine::RefPtr<TbMiniGameAction> action(TbMiniGameAction::miniGameActionWithDict(
        dict({{"action", "ShowCCBWithBtn"}, {"ccbName", "card1.ccb"}, {"endCallback", "done"}})));
    action->setOwner(&owner);
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&](QfNotification* n) {
            if (QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey) == "done")
                action = nullptr;
        },
        TbMiniGameAction::kActionCallbackNotification, nullptr);
    action->show(stage.get());
    frames(1);
    take();
    tap(QfNodeKit::getChildByName(overlayOf("card1"), "button", true));
    frames(1);
    EXPECT_EQ(action, nullptr);
    EXPECT_EQ(take(), (Log{"cb done", "owner dropped done"}));
    EXPECT_EQ(overlayOf("card1"), nullptr);

    // Let go of while it waits: its scene stays until someone takes it off, and taps reach no one.
    engine::RefPtr<TbMiniGameAction> gone(TbMiniGameAction::miniGameActionWithDict(
        dict({{"action", "ShowCCBWithBtn"}, {"ccbName", "card2.ccb"}, {"endCallback", "never"}})));
    gone->show(stage.get());
    frames(1);
    gone = nullptr;
    take();
    tap(QfNodeKit::getChildByName(overlayOf("card2"), "button", true));
    frames(1);
    EXPECT_EQ(take(), Log{});
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

}  // namespace
