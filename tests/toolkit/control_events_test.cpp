/*
 * Checks which control events a touch produces as it begins, crosses a button's widened edge, ends
 * or is cancelled. The injector feeds in screen touches, the dispatcher passes those it accepts to
 * MiniButton's raw callbacks, and the button sends control events back through the same dispatcher
 * to observers that log their short names. Tests play gestures with at() and compare the log
 * through take().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfTouchProtocol.h"
#include "toolkit/ui/QfTouchDispatcher.h"

using engine::Vec2;

namespace {

// Turns its touches into control events the way the toolkit's buttons do: down when claimed, drags
// inside or outside its (tolerance-widened) box with enter and exit on crossing, up inside or outside,
// cancel.
class MiniButton : public engine::Node, public QfTouchProtocol {
  public:
    static MiniButton* create() {
        auto* button = new MiniButton();
        button->autorelease();
        return button;
    }
    // The callbacks hold a bare this, so they must not run after the button is gone.
    void listen() {
        QfTouchDispatcher::sharedManager()->addRawTouchObserver(
            this, [this](engine::Touch* t, engine::Event* e) { return qfTouchBegan(t, e); },
            [this](engine::Touch* t, engine::Event* e) { qfTouchMoved(t, e); },
            [this](engine::Touch* t, engine::Event* e) { qfTouchEnded(t, e); },
            [this](engine::Touch* t, engine::Event* e) { qfTouchCancelled(t, e); });
    }
    // Claims each touch that reaches it without a hit test of its own. Resetting _inside matters
    // because the previous gesture may have ended outside, and the first move inside would then
    // send a false DragEnter.
    bool qfTouchBegan(engine::Touch* touch, engine::Event*) override {
        _inside = true;
        send(QfUIControlEventTouchDown, touch);
        return true;
    }
    // A crossing is reported before the drag itself: leaving gives DragExit then DragOutside,
    // coming back DragEnter then DragInside. _inside is updated last, as the comparison needs the
    // state left by the previous move.
    void qfTouchMoved(engine::Touch* touch, engine::Event*) override {
        const bool inside = QfNodeKit::isTouchInside(this, touch);
        if (inside != _inside)
            send(inside ? QfUIControlEventTouchDragEnter : QfUIControlEventTouchDragExit, touch);
        send(inside ? QfUIControlEventTouchDragInside : QfUIControlEventTouchDragOutside, touch);
        _inside = inside;
    }
    // Tests the final position afresh instead of using _inside, since a touch can end where no
    // move was reported.
    void qfTouchEnded(engine::Touch* touch, engine::Event*) override {
        send(QfNodeKit::isTouchInside(this, touch) ? QfUIControlEventTouchUpInside
                                                   : QfUIControlEventTouchUpOutside,
             touch);
    }
    void qfTouchCancelled(engine::Touch* touch, engine::Event*) override {
        send(QfUIControlEventTouchCancel, touch);
    }

  private:
    void send(QfUIControlEvents event, engine::Touch* touch) {
        QfTouchDispatcher::sharedManager()->sendTouchEvent(this, this, touch, event);
    }
    bool _inside = false;
};

class ControlEventsTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("game", engine::Rect(0, 0, 480, 320)));
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);

        // (100,100)-(200,150), widened by 20 left and right and 10 above and below.
        button = MiniButton::create();
        button->setPosition(100, 100);
        button->setContentSize(engine::Size(100, 50));
        // Touches therefore count as inside from (80,90) to (220,160).
        button->setTouchTolerance(QfEdgeInsets(10, 20, 10, 20));
        scene->addChild(button);
        button->listen();
        // One observer is registered per event, so the shared log shows the order in which
        // different events were sent.
        for (QfUIControlEvents event :
             {QfUIControlEventTouchDown, QfUIControlEventTouchDragInside, QfUIControlEventTouchDragOutside,
              QfUIControlEventTouchDragEnter, QfUIControlEventTouchDragExit, QfUIControlEventTouchUpInside,
              QfUIControlEventTouchUpOutside, QfUIControlEventTouchCancel}) {
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                button,
                [this](engine::Ref* object, engine::Touch* touch, QfUIControlEvents value) {
                    std::string name = QfTouchDispatcher::sharedManager()->getEventNameForEventIndex(value);
                    // Cuts the common prefix by its length: "QfUIControlEventTouchDragExit"
                    // becomes "DragExit".
                    name.erase(0, std::string("QfUIControlEventTouch").size());
                    // A wrong sender or a null touch changes the logged text, so the plain list
                    // comparison fails on it.
                    events.push_back(name + (object == button && touch ? "" : " (without its touch)"));
                },
                event);
        }
    }
    // Touches at design points.
    void at(void (TouchInjector::*phase)(intptr_t, float, float), float x, float y, intptr_t id = 0) {
        // Tests are written in design points, while the injector takes screen points.
        const Vec2 p = TouchInjector::toScreen(Vec2(x, y));
        (touches.*phase)(id, p.x, p.y);
    }
    // Swapping empties the log, so the next gesture is compared on its own.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }

    engine::Scene* scene = nullptr;
    MiniButton* button = nullptr;
    TouchInjector touches;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(ControlEventsTest, DragsAcrossTheToleranceEdgeEnterAndExit) {
    at(&TouchInjector::begin, 110, 110);
    at(&TouchInjector::move, 150, 120);
    at(&TouchInjector::move, 215, 120);  // past the box, within the tolerance
    // 230 is past the widened edge at 220, so this single move gives both DragExit and
    // DragOutside.
    at(&TouchInjector::move, 230, 120);
    at(&TouchInjector::move, 150, 155);  // above the box, within the tolerance
    at(&TouchInjector::end, 150, 155);
    EXPECT_EQ(take(), (Events{"Down", "DragInside", "DragInside", "DragExit", "DragOutside", "DragEnter",
                              "DragInside", "UpInside"}));

    at(&TouchInjector::begin, 150, 120);
    at(&TouchInjector::move, 300, 300);
    at(&TouchInjector::end, 300, 300);
    EXPECT_EQ(take(), (Events{"Down", "DragExit", "DragOutside", "UpOutside"}));
}

TEST_F(ControlEventsTest, TouchesBeginOnlyWithinTheToleranceAndCanBeCancelled) {
    at(&TouchInjector::begin, 75, 125);  // 25 left of the box: outside the tolerance
    at(&TouchInjector::end, 75, 125);
    EXPECT_TRUE(take().empty());

    at(&TouchInjector::begin, 85, 155);  // 15 left and 5 above: inside it
    at(&TouchInjector::cancel, 85, 155);
    // A cancel is reported alone, with no up event after it.
    EXPECT_EQ(take(), (Events{"Down", "Cancel"}));
}

TEST_F(ControlEventsTest, ASecondFingerIsIgnoredWithMultiTouchOff) {
    at(&TouchInjector::begin, 150, 120, 1);
    at(&TouchInjector::begin, 160, 120, 2);
    // The second finger was not accepted at its begin, so its move and end add nothing, and the
    // first finger still gets its UpInside.
    at(&TouchInjector::move, 170, 120, 2);
    at(&TouchInjector::end, 170, 120, 2);
    at(&TouchInjector::end, 150, 120, 1);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));

    // Blocked while a popup animates: nothing begins.
    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(false);
    at(&TouchInjector::begin, 150, 120);
    at(&TouchInjector::end, 150, 120);
    // Switched on again only after the whole gesture, so neither its begin nor its end is
    // delivered.
    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(true);
    EXPECT_TRUE(take().empty());
}
