// QfUIButton: looks per state, control events of touches, clipping and scrolling parents, the title.
#include "toolkit/ui/QfUIButton.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_touch.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "foundation/Localization.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "support/shared_state.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/qf_sprite_support.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIScrollNode.h"

using engine::Color3B;
using engine::Rect;
using engine::Size;
using engine::Vec2;
using State = QfUIButton::State;
using Events = std::vector<std::string>;

namespace {

// Records every state switch, as the haptic button reacts to them.
class RecordingButton : public QfUIButton {
  public:
    // Hides the base class's factory of the same name, so that the fixture's
    // button<RecordingButton>() builds this class. A failed init deletes the object and returns
    // null; a successful one leaves it to the autorelease pool.
    static RecordingButton* createWithImages(const std::string& n, const std::string& h, const std::string& d,
                                             const std::string& s) {
        auto* button = new RecordingButton();
        if (!button->initWithImages(n, h, d, s)) {
            delete button;
            return nullptr;
        }
        button->autorelease();
        return button;
    }
    void stateOnSwitched(State newState, State oldState) override {
        // Stored as (old, new), the reverse of the parameter order, so that a list of pairs reads
        // as a chain of states.
        switches.emplace_back(static_cast<int>(oldState), static_cast<int>(newState));
    }
    std::vector<std::pair<int, int>> switches;
};

// Visits its subtree with the scroll node's flag, and moves it as a scroll node moves its content.
class ScrollingParent : public engine::Node {
  public:
    static ScrollingParent* create() {
        auto* node = new ScrollingParent();
        node->init();
        node->autorelease();
        return node;
    }
    // The flag travels down with the visit, so a button below learns of its scrolling parent when
    // a frame is drawn and not when it is added.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override {
        engine::Node::visit(renderer, parentTransform,
                            parentFlags | QfUIScrollNode::FLAGS_INSIDE_SCROLL_NODE);
    }
};

// The common ground of the touch and look tests: a 480 x 320 view, a running scene and five
// images. button() makes an observed button and draws one frame, at() and tap() feed touches in
// design points, and take() returns the names of the events heard since the last call.
class ButtonTest : public qftest::QfSpriteFixture {
  protected:
    void SetUp() override {
        QfSpriteFixture::SetUp();
        // The view has to be in place before touches are sent: TouchInjector feeds nothing while
        // the director has none.
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("game", Rect(0, 0, 480, 320)));
        scene = runInScene(engine::Node::create());
        // Each state's image has a size of its own, so the content size tells which one shows.
        resource("n.png", qftest::rgbaPng(40, 20));
        resource("h.png", qftest::rgbaPng(42, 22));
        resource("d.png", qftest::rgbaPng(44, 24));
        resource("s.png", qftest::rgbaPng(46, 26));
        resource("other.png", qftest::rgbaPng(10, 10));
    }

    // A button at `position` under `parent` (the scene by default), observed for every control event.
    template <class Button = QfUIButton>
    Button* button(Vec2 position = Vec2(100, 100), engine::Node* parent = nullptr) {
        Button* b = Button::createWithImages("n.png", "h.png", "d.png", "s.png");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the button.
        EXPECT_NE(b, nullptr);
        b->setPosition(position);
        (parent ? parent : scene)->addChild(b);
        observe(b);
        frame(1.0f / 60);  // a button takes its clip box at its first visit
        return b;
    }
    // Registers one observer per control event. The observers write into this fixture's events, so
    // a test reads the order in which the events came.
    void observe(QfUIButton* b) {
        for (QfUIControlEvents event :
             {QfUIControlEventTouchDown, QfUIControlEventTouchDragInside, QfUIControlEventTouchDragOutside,
              QfUIControlEventTouchDragEnter, QfUIControlEventTouchDragExit, QfUIControlEventTouchUpInside,
              QfUIControlEventTouchUpOutside, QfUIControlEventTouchCancel}) {
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                b,
                [this, b](engine::Ref* object, engine::Touch* touch, QfUIControlEvents value) {
                    std::string name = QfTouchDispatcher::sharedManager()->getEventNameForEventIndex(value);
                    // Cuts the common prefix: "QfUIControlEventTouchUpInside" becomes "UpInside".
                    name.erase(0, std::string("QfUIControlEventTouch").size());
                    // A wrong sender or a missing touch changes the recorded name, so the
                    // comparison of events in the test fails without a check of its own.
                    events.push_back(name + (object == b && touch ? "" : " (without its touch)"));
                },
                event);
        }
    }
    Events take() {
        Events taken;
        // The swap leaves events empty, so each expectation covers just what happened since the
        // one before.
        taken.swap(events);
        return taken;
    }
    // Touches at design points.
    void at(void (TouchInjector::*phase)(intptr_t, float, float), float x, float y) {
        // Converted at each call, because the injector wants screen points. The touch id is 0
        // throughout, so these tests drive a single finger.
        const Vec2 p = TouchInjector::toScreen(Vec2(x, y));
        (touches.*phase)(0, p.x, p.y);
    }
    // Takes design points, unlike TouchInjector::tap(), which takes screen points. A frame runs
    // after the down and another after the up.
    void tap(float x, float y) {
        at(&TouchInjector::begin, x, y);
        at(&TouchInjector::end, x, y);
    }

    engine::Scene* scene = nullptr;
    // Made with the defaults, so one frame of 1/60 second follows each touch.
    TouchInjector touches;
    Events events;
};

// The state arithmetic needs no view, scene or images, so the shared clean slate is enough.
class ButtonStateTest : public qftest::SharedStateTest {};

}  // namespace

// States and looks

TEST_F(ButtonStateTest, OperatorsAndTheDisplayedStateFollowTheBits) {
    EXPECT_TRUE((State::Normal + State::Selected) & State::Selected);
    EXPECT_FALSE(State::Normal & State::Selected);
    // In numbers 1 + 4 + 8 - 4 = 9, which is 1 + 8.
    EXPECT_EQ(State::Normal + State::Disabled + State::Highlighted - State::Disabled,
              State::Normal + State::Highlighted);
    // Taking away a bit that is not set changes nothing.
    EXPECT_EQ(State::Normal - State::Selected, State::Normal);

    QfUIButton* b = QfUIButton::create();
    ASSERT_NE(b, nullptr);
    // Pairs of the state's bits and the state displayed, which is the highest bit set: 5 is 4 + 1
    // and shows 4, 15 shows 8. No bits at all show 0.
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 1}, {3, 2}, {5, 4}, {7, 4}, {9, 8}, {15, 8}};
    for (const auto& [bits, shown] : cases)
        EXPECT_EQ(static_cast<int>(b->getDisplayedState(static_cast<State>(bits))), shown) << bits;
}

TEST_F(ButtonTest, EachStateShowsTheLookOfItsHighestBit) {
    RecordingButton* b = button<RecordingButton>();
    EXPECT_EQ(b->getContentSize(), Size(40, 20));
    EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(b->isSelected());
    EXPECT_FALSE(b->isHighlighted());

    b->setSelected(true);
    EXPECT_EQ(b->getContentSize(), Size(46, 26));
    b->setEnabled(false);  // selected and disabled: disabled wins
    EXPECT_EQ(b->getContentSize(), Size(44, 24));
    b->setHighlighted(true);  // highlighted wins over everything
    EXPECT_EQ(b->getContentSize(), Size(42, 22));
    b->setHighlighted(false);
    b->setEnabled(true);
    EXPECT_EQ(b->getContentSize(), Size(46, 26));
    b->setSelected(true);  // already selected: no switch
    b->setSelected(false);
    EXPECT_EQ(b->getContentSize(), Size(40, 20));
    EXPECT_EQ(b->getState(), State::Normal);

    // From 1 (normal), selecting adds 2, disabling 4 and highlighting 8, and each is taken off
    // again in turn. The repeated setSelected(true) adds no pair, and neither does the creation of
    // the button, since the list begins with {1, 3}.
    EXPECT_EQ(b->switches,
              (std::vector<std::pair<int, int>>{{1, 3}, {3, 7}, {7, 15}, {15, 7}, {7, 3}, {3, 1}}));
}

TEST_F(ButtonTest, AStateWithoutALookKeepsThePreviousAppearance) {
    // A look with an image for the normal state alone; the other three states are given the
    // invalid look.
    QfUIButton::Look normal;
    normal.image = "n.png";
    QfUIButton* b = QfUIButton::createWithLooks(normal, QfUIButton::invalidLook, QfUIButton::invalidLook,
                                                QfUIButton::invalidLook);
    ASSERT_NE(b, nullptr);
    scene->addChild(b);
    EXPECT_EQ(b->getContentSize(), Size(40, 20));

    // Sets the texture directly, past the looks. The size of 10 x 10 then shows whether a state
    // switch has put an image of its own in place.
    b->setTexture("other.png");  // whatever shows stays while disabled
    b->setEnabled(false);
    EXPECT_EQ(b->getContentSize(), Size(10, 10));
    EXPECT_EQ(b->getColor(), Color3B::WHITE);
    b->setEnabled(true);  // the normal image is set again
    EXPECT_EQ(b->getContentSize(), Size(40, 20));

    // A tinted normal look: disabling applies the invalid look's white.
    b->setColorForState(Color3B(200, 10, 10), State::Normal, true);
    EXPECT_EQ(b->getColor(), Color3B(200, 10, 10));
    b->setEnabled(false);
    EXPECT_EQ(b->getColor(), Color3B::WHITE);
}

TEST_F(ButtonTest, OpacityAndColourApplyOnlyWhatTheLookSays) {
    // Each setter changes one field of one state's look. Its last argument says whether the change
    // may show at once, which the second half of the test tries with both values.
    QfUIButton* b = button();
    b->setOpacityForState(100, State::Highlighted, false);
    b->setColorForState(Color3B(1, 2, 3), State::Highlighted, false);
    EXPECT_EQ(b->getOpacity(), 255);  // not on show, not applied
    EXPECT_EQ(b->getOpacityForState(State::Highlighted), 100);
    EXPECT_EQ(b->getImageForState(State::Highlighted), "h.png");  // the other fields stay

    b->setHighlighted(true);
    EXPECT_EQ(b->getOpacity(), 100);
    EXPECT_EQ(b->getColor(), Color3B(1, 2, 3));
    b->setHighlighted(false);  // the normal look says nothing of opacity; white is a colour like any other
    // The highlighted look's 100 stays because a look without an opacity leaves the current value
    // alone, while its colour is applied on each switch.
    EXPECT_EQ(b->getOpacity(), 100);
    EXPECT_EQ(b->getColor(), Color3B::WHITE);

    // apply: at once for the displayed state only.
    b->setOpacityForState(50, State::Normal, false);
    EXPECT_EQ(b->getOpacity(), 100);
    b->setOpacityForState(60, State::Normal, true);
    EXPECT_EQ(b->getOpacity(), 60);
    // Applied, but to a state that is not on show, so the size stays that of n.png until the
    // normal image is changed too.
    b->setImageForState("other.png", State::Disabled, true);
    EXPECT_EQ(b->getContentSize(), Size(40, 20));
    b->setImageForState("other.png", State::Normal, true);
    EXPECT_EQ(b->getContentSize(), Size(10, 10));

    // 3 is normal plus selected. getDisplayedState() would reduce it to 2, but looks are found by
    // the exact value, so an empty look comes back: no image, and -1 for an opacity that is not
    // set.
    EXPECT_EQ(b->getLookForState(static_cast<State>(3)).image, "");  // no look under exactly that value
    EXPECT_EQ(b->getLookForState(static_cast<State>(3)).opacity, -1);
}

TEST_F(ButtonTest, InitKeepsALookFiledBeforeIt) {
    // Made by hand, because the factories run the init before a look could be filed. The button is
    // not autoreleased, so the test releases it at the end.
    auto* b = new QfUIButton();
    QfUIButton::Look kept;
    kept.image = "other.png";
    b->setLookForState(kept, State::Disabled, false);
    ASSERT_TRUE(b->initWithImages("n.png", "h.png", "d.png", "s.png"));
    // The init fills in images just for states that have no look yet: disabled keeps other.png,
    // selected receives s.png.
    EXPECT_EQ(b->getImageForState(State::Disabled), "other.png");
    EXPECT_EQ(b->getImageForState(State::Selected), "s.png");
    b->release();
}

// Touches

TEST_F(ButtonTest, TapsDragsAndCancelsSendTheirEventsInOrder) {
    QfUIButton* b = button();  // (80, 90)-(120, 110)
    at(&TouchInjector::begin, 100, 100);
    EXPECT_TRUE(b->isPushed());
    EXPECT_TRUE(b->isHighlighted());
    EXPECT_EQ(b->getContentSize(), Size(42, 22));
    at(&TouchInjector::end, 100, 100);
    EXPECT_FALSE(b->isPushed());
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));

    // The finger crosses the right edge at x = 120 on the way to 150 (exit), comes back at 110
    // (enter) and leaves again for 300 (exit). A move that crosses reports the crossing alone;
    // DragInside and DragOutside come from moves that stay on their side, as to 105 and to 160.
    at(&TouchInjector::begin, 100, 100);
    at(&TouchInjector::move, 105, 100);
    at(&TouchInjector::move, 150, 100);
    EXPECT_FALSE(b->isHighlighted());
    at(&TouchInjector::move, 160, 100);
    at(&TouchInjector::move, 110, 105);
    EXPECT_TRUE(b->isHighlighted());
    at(&TouchInjector::move, 300, 300);
    at(&TouchInjector::end, 300, 300);
    EXPECT_EQ(take(), (Events{"Down", "DragInside", "DragExit", "DragOutside", "DragEnter", "DragExit",
                              "UpOutside"}));

    // A cancelled touch ends with Cancel and no Up event, though the finger is still over the
    // button.
    at(&TouchInjector::begin, 100, 100);
    at(&TouchInjector::cancel, 100, 100);
    EXPECT_FALSE(b->isPushed());
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(take(), (Events{"Down", "Cancel"}));
}

TEST_F(ButtonTest, TheTouchToleranceWidensTheButton) {
    QfUIButton* b = button();
    // 5 points past the right edge at 120.
    tap(125, 100);
    EXPECT_TRUE(take().empty());
    // The fourth inset acts on the right side: the button now takes touches up to x = 130, so the
    // same tap hits.
    b->setTouchTolerance(QfEdgeInsets(0, 0, 0, 10));
    tap(125, 100);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));
}

TEST_F(ButtonTest, DisabledHiddenOrSelectedButtons) {
    QfUIButton* b = button();
    b->setEnabled(false);
    tap(100, 100);
    EXPECT_TRUE(take().empty());
    b->setEnabled(true);

    scene->setVisible(false);  // a hidden ancestor
    tap(100, 100);
    // Shown again before the check, so that the later parts of the test start from a visible
    // button.
    scene->setVisible(true);
    EXPECT_TRUE(take().empty());

    // Disabled during the touch: moves only drop the highlight, the release still counts.
    at(&TouchInjector::begin, 100, 100);
    // The touch has already been accepted, so disabling the button does not take the release from
    // it. The move sends no DragInside, which is why the list holds two events.
    b->setEnabled(false);
    at(&TouchInjector::move, 102, 100);
    EXPECT_FALSE(b->isHighlighted());
    at(&TouchInjector::end, 102, 100);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));
    b->setEnabled(true);

    // A selected button hears no drags and loses its highlight.
    b->setSelected(true);
    at(&TouchInjector::begin, 100, 100);
    EXPECT_TRUE(b->isHighlighted());
    // Still inside the button, yet the highlight goes and no DragInside is sent; the size is that
    // of s.png again, the selected look.
    at(&TouchInjector::move, 102, 100);
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(b->getContentSize(), Size(46, 26));
    at(&TouchInjector::move, 300, 300);
    // The release is reported even so, and as outside, because it is judged by where the finger
    // is.
    at(&TouchInjector::end, 300, 300);
    EXPECT_EQ(take(), (Events{"Down", "UpOutside"}));
}

TEST_F(ButtonTest, AButtonOutsideTheClipBoxCannotBeHit) {
    // Clipped to (0, 0)-(100, 200): the button's right half is cut off.
    QfNode* clip = QfNode::create();
    clip->setContentSize(Size(100, 200));
    clip->setClippingEnabled(true);
    scene->addChild(clip);
    QfUIButton* b = button(Vec2(100, 100), clip);
    // The hit rectangle is the parent's clip box and not the button's own bounds. A touch has to
    // lie in both.
    EXPECT_EQ(b->getHitRect(), Rect(0, 0, 100, 200));

    tap(110, 100);  // on the button, outside the clip box
    EXPECT_TRUE(take().empty());
    // Inside the clip box and on the left half of the button, which reaches from x = 80 to 120.
    tap(90, 100);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));

    // Out of the clipping parent the whole button counts again.
    b->retain();
    b->removeFromParent();
    scene->addChild(b);
    b->release();
    // The clip box is taken during a visit, so without this frame the button would still have the
    // old one.
    frame(1.0f / 60);
    EXPECT_EQ(b->getHitRect(), QfGLView::NO_SCISSOR_RECT);
    tap(110, 100);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));
}

TEST_F(ButtonTest, InsideAScrollingParentTouchesPassOnAndScrolledTapsAreDropped) {
    ScrollingParent* content = ScrollingParent::create();
    scene->addChild(content);
    // Behind the button, as the scroll node is: it hears what the button does not swallow.
    int behind = 0;
    auto* listener = engine::EventListenerTouchOneByOne::create();
    // Counts the touch but returns false and so does not claim it; the listener watches without
    // taking part.
    listener->onTouchBegan = [&behind](engine::Touch*, engine::Event*) {
        ++behind;
        return false;
    };
    scene->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
    QfUIButton* b = button(Vec2(100, 100), content);
    EXPECT_TRUE(b->isInsideScroll());
    // Inside scrolling content the button must let the touch through, or the scroll node behind it
    // would never see the drag begin.
    EXPECT_FALSE(QfTouchDispatcher::sharedManager()->getRawTouchListener(b)->isSwallowTouches());

    tap(100, 100);
    EXPECT_EQ(behind, 1);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));

    // The content moves under the finger; the release is over the button either way.
    const std::vector<std::pair<float, bool>> moves = {
        {2.0f, true}, {-2.0f, true}, {3.0f, false}, {-2.5f, false}};
    // In this loop tap is the row's flag and hides the fixture's function of that name.
    for (const auto& [dy, tap] : moves) {
        SCOPED_TRACE(dy);
        content->setPosition(0, 0);
        // Draws the content at its start position before the touch begins, so that each row
        // measures its own movement and not the reset from the row before.
        frame(1.0f / 60);
        at(&TouchInjector::begin, 100, 100);
        content->setPosition(0, dy);
        // The finger moves by the same dy as the content, so it stays on the same spot of the
        // button and the distance scrolled alone decides.
        at(&TouchInjector::end, 100, 100 + dy);
        // A dropped tap sends neither UpOutside nor Cancel; observers hear the Down and nothing
        // after it.
        EXPECT_EQ(take(), tap ? (Events{"Down", "UpInside"}) : (Events{"Down"}));
    }

    // Out of the scroll node it swallows again.
    b->retain();
    b->removeFromParent();
    scene->addChild(b);
    b->release();
    frame(1.0f / 60);
    EXPECT_FALSE(b->isInsideScroll());
    EXPECT_TRUE(QfTouchDispatcher::sharedManager()->getRawTouchListener(b)->isSwallowTouches());
    behind = 0;
    content->setPosition(0, 0);
    tap(100, 100);
    // The swallowed touch does not reach the listener on the scene, though it would have been
    // counted a moment ago.
    EXPECT_EQ(behind, 0);
}

// In a real scroll node: (0, 0)-(200, 200), content 200 x 600 scrolled to its middle, the button at
// (100, 100) on screen.
class ButtonInScrollNodeTest : public ButtonTest {
  protected:
    // Positions are given in the content: with an offset of -200, y = 300 in the content is y =
    // 100 on screen. The content can scroll from -400 to 0, so there is room in both directions.
    QfUIButton* inScrollNode(const Vec2& contentPosition = Vec2(100, 300)) {
        engine::Node* content = engine::Node::create();
        content->setContentSize(Size(200, 600));
        scroll = QfUIScrollNode::create(Size(200, 200), content);
        EXPECT_NE(scroll, nullptr);
        scroll->setAnchorPoint(Vec2::ZERO);
        scroll->setDirection(engine::ScrollView::Direction::VERTICAL);
        scroll->setContentOffset(Vec2(0, -200));
        scene->addChild(scroll);
        // Created after the scroll node is in the scene, so the button's first frame already
        // visits it as scrolled content.
        return button(contentPosition, content);
    }
    QfUIScrollNode* scroll = nullptr;
};

TEST_F(ButtonInScrollNodeTest, TheScrollNodeStillScrollsAndATapThatScrolledIsDropped) {
    // The finger moves the content only once it has passed the scroll view's threshold, then point for
    // point.
    const float threshold = engine::ScrollView::MOVE_THRESHOLD;
    for (const auto& [scrolled, tapped] : std::vector<std::pair<float, bool>>{{2.0f, true}, {3.0f, false}}) {
        SCOPED_TRACE(scrolled);
        // A new scroll node and button for each row; the old ones are removed at the end of the
        // loop, or two buttons would lie at the same place.
        QfUIButton* b = inScrollNode();
        EXPECT_TRUE(b->isInsideScroll());
        EXPECT_FALSE(QfTouchDispatcher::sharedManager()->getRawTouchListener(b)->isSwallowTouches());
        const float before = scroll->getContentOffset().y;
        at(&TouchInjector::begin, 100, 100);
        at(&TouchInjector::move, 100, 100 + threshold / 2);
        at(&TouchInjector::move, 100, 100 + threshold);
        // The first two moves use up the threshold without scrolling; this one carries the content
        // along by scrolled. The button follows by that much only, so the finger ends above its
        // middle by the threshold.
        at(&TouchInjector::move, 100, 100 + threshold + scrolled);
        ASSERT_FLOAT_EQ(scroll->getContentOffset().y - before, scrolled);  // the scroll node heard the touch
        at(&TouchInjector::end, 100, 100 + threshold + scrolled);          // over the button still
        // All three moves are inside the button and reported as such, whether or not the content
        // moved. Only the release depends on the distance scrolled.
        Events expected{"Down", "DragInside", "DragInside", "DragInside"};
        if (tapped) expected.push_back("UpInside");
        EXPECT_EQ(take(), expected);
        scroll->removeFromParent();
    }
}

TEST_F(ButtonInScrollNodeTest, ContentScrolledOutOfViewCannotBeTapped) {
    // At the top edge of the view: (80, 190)-(120, 210), the upper half scrolled out.
    QfUIButton* b = inScrollNode(Vec2(100, 400));
    // The scroll node's view is the clip box here, without clipping being asked for by the test.
    EXPECT_EQ(b->getHitRect(), Rect(0, 0, 200, 200));
    // On the button, but above the view's top edge at y = 200.
    tap(100, 205);
    EXPECT_TRUE(take().empty());
    tap(100, 195);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));
}

// Always built in the same storage, so that a new button takes the address of a destroyed one.
class RecycledButton : public QfUIButton {
  public:
    static RecycledButton* create() {
        auto* button = new RecycledButton();
        EXPECT_TRUE(button->initWithImages("n.png", "", "", ""));
        button->autorelease();
        return button;
    }
    static void* operator new(std::size_t size);
    // Does nothing, since the storage is static: the destructor has run and the bytes wait for the
    // next button. Two of these must not be alive at once, as the second would be built over the
    // first.
    static void operator delete(void*) {}
    // Declared without a size, because sizeof(RecycledButton) is not known until the class is
    // complete; the definition below supplies it.
    static unsigned char storage[];
};
// Aligned for any ordinary type, which a plain array of bytes does not promise.
alignas(std::max_align_t) unsigned char RecycledButton::storage[sizeof(RecycledButton)];
void* RecycledButton::operator new(std::size_t size) {
    EXPECT_LE(size, sizeof(storage));
    return storage;
}

TEST_F(ButtonTest, ADestroyedButtonLeavesNoObserverBehind) {
    RecycledButton* old = RecycledButton::create();
    old->setPosition(100, 100);
    scene->addChild(old);
    observe(old);
    old->removeFromParent();
    // The scene has let go of the button, and this drops the pool's reference, so it is destroyed
    // here and its storage is free before the next create().
    engine::PoolManager::getInstance()->getCurrentPool()->clear();

    RecycledButton* fresh = RecycledButton::create();
    // The test means nothing unless both buttons have the same address, since an observer left
    // behind would be found through it.
    ASSERT_EQ(static_cast<void*>(fresh), static_cast<void*>(old));
    fresh->setPosition(100, 100);
    scene->addChild(fresh);
    frame(1.0f / 60);
    tap(100, 100);
    // The new button has not been observed yet, so any event here would come from an observer of
    // the destroyed one.
    EXPECT_TRUE(take().empty());
    observe(fresh);
    tap(100, 100);
    EXPECT_EQ(take(), (Events{"Down", "UpInside"}));
}

// Title and localisation

class ButtonTitleTest : public ButtonTest {
  protected:
    void SetUp() override {
        ButtonTest::SetUp();
        // Found from this source file's own path, so the source tree must be there when the test
        // runs.
        const std::filesystem::path font =
            std::filesystem::path(__FILE__).parent_path() / ".." / "fixtures" / "fonts" / "DejaVuSans.ttf";
        std::ifstream in(font, std::ios::binary);
        resource(kFont, std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
        resource("bg.png", qftest::rgbaPng(30, 30));
    }
    // Measures the text with a label of its own, so that the tests compare against the font's real
    // size and need no fixed numbers. Without a label the size is zero, which the checks on
    // text.width then catch.
    Size textSize(const std::string& text, float size) {
        QfLabel* label = QfLabel::createWithFontName(text, kFont, size);
        return label ? label->getContentSize() : Size::ZERO;
    }
    QfUIButton* titled(const std::string& title, const Size& preferred, const Size& max) {
        QfUIButton* b = QfUIButton::createWithImages("bg.png", "", "", "");
        EXPECT_NE(b, nullptr);
        // Set before there is a label and without applying it; configureTitle() makes the label
        // and gives it this colour.
        b->setTitleColorForState(Color3B(10, 20, 30), State::Normal, false);
        // The last two numbers are the margins on each side, 8 across and 4 up and down, so the
        // button is 16 wider and 8 taller than its text unless a preferred or maximum size
        // decides.
        b->configureTitle(QfEdgeInsets(), preferred, max, title, kFont, 20, engine::TextHAlignment::CENTER,
                          engine::TextVAlignment::CENTER, 8, 4);
        scene->addChild(b);
        return b;
    }
    static constexpr const char* kFont = "fonts/DejaVuSans.ttf";
};

TEST_F(ButtonTitleTest, TheBackgroundGrowsAroundTheTitle) {
    const Size text = textSize("Play", 20);
    ASSERT_GT(text.width, 0);
    QfUIButton* b = titled("Play", Size(20, 60), Size::ZERO);
    ASSERT_NE(b->getTitleLabel(), nullptr);
    EXPECT_TRUE(b->isScale9Sprite());
    // Checked without a frame in between: configureTitle() lays the button out at once, while
    // later changes of the text wait for the next frame.
    EXPECT_FLOAT_EQ(b->getContentSize().width, text.width + 16);  // wider than preferred
    EXPECT_FLOAT_EQ(b->getContentSize().height, 60);              // preferred is taller
    EXPECT_EQ(b->getTitleLabel()->getPosition(), Vec2(b->getContentSize().width / 2, 30));
    EXPECT_EQ(b->getTitleLabel()->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(b->getTitleForState(State::Normal), "Play");
    EXPECT_FLOAT_EQ(b->getTitleFontSize(), 20);

    // The highlighted look's title replaces the text; only a new text asks for a layout.
    b->setTitle("Play");
    // The text is the same as before, so there is nothing to lay out.
    EXPECT_FALSE(b->isTitleLayoutPending());
    b->setTitleForState("Go", State::Highlighted, false);
    b->setHighlighted(true);
    EXPECT_EQ(b->getTitleLabel()->getString(), "Go");
    // The new string shows at once, but the background keeps its old width until a frame has done
    // the layout.
    EXPECT_TRUE(b->isTitleLayoutPending());
    frame(1.0f / 60);
    EXPECT_FALSE(b->isTitleLayoutPending());
    EXPECT_FLOAT_EQ(b->getContentSize().width, textSize("Go", 20).width + 16);
}

TEST_F(ButtonTitleTest, ATitleWiderThanTheMaximumShrinks) {
    // A maximum of 0 sets no limit in that direction, so only the width is held to 100.
    QfUIButton* b = titled("Play", Size::ZERO, Size(100, 0));
    EXPECT_FLOAT_EQ(b->getTitleLabel()->getFontSize(), 20);

    const std::string longer = "Play the next level";
    const Size text = textSize(longer, 20);
    ASSERT_GT(text.width, 100);
    b->setTitle(longer);
    frame(1.0f / 60);
    EXPECT_FLOAT_EQ(b->getContentSize().width, 100);
    // The height comes from the text at its full size of 20, so the button does not get lower when
    // the text shrinks.
    EXPECT_FLOAT_EQ(b->getContentSize().height, text.height + 8);
    // The margins leave 100 - 16 = 84 points for the text: one 168 wide at size 20 would be set at
    // size 10.
    EXPECT_NEAR(b->getTitleLabel()->getFontSize(), 20 * (100 - 16) / text.width, 1e-3);
    // Keeping the size asked for apart from the size shown is what lets the text grow back below.
    EXPECT_FLOAT_EQ(b->getTitleFontSize(), 20);  // the layout's size stays

    // A larger maximum lets the text grow back.
    b->setMaxSize(Size(1000, 0));
    frame(1.0f / 60);
    EXPECT_FLOAT_EQ(b->getTitleLabel()->getFontSize(), 20);
    EXPECT_FLOAT_EQ(b->getContentSize().width, text.width + 16);
}

TEST_F(ButtonTitleTest, TitleSettersNeedALabel) {
    // Made from images alone and so without a title label. The setters have to accept that and
    // must not ask for a layout.
    QfUIButton* plain = button();
    plain->setTitle("x");
    plain->setTitleFontName(kFont);
    plain->setTitleOutline(engine::Color4B::BLACK, 2);
    EXPECT_FALSE(plain->isTitleLayoutPending());
    plain->assignTitleLabel(nullptr);
    EXPECT_EQ(plain->getTitleLabel(), nullptr);

    QfLabel* label = QfLabel::createWithFontName("Hi", kFont, 14);
    label->setOpacity(120);
    // The button takes the label as its child and reads the normal state's text, opacity and font
    // size from it.
    plain->assignTitleLabel(label);
    EXPECT_EQ(label->getParent(), plain);
    EXPECT_EQ(plain->getTitleForState(State::Normal), "Hi");
    EXPECT_EQ(plain->getTitleOpacityForState(State::Normal), 120);
    EXPECT_FLOAT_EQ(plain->getTitleFontSize(), 14);
    QfLabel* second = QfLabel::createWithFontName("Ho", kFont, 14);
    // A second label takes the first one's place, and the first is left without a parent.
    plain->assignTitleLabel(second);
    EXPECT_EQ(label->getParent(), nullptr);
    EXPECT_EQ(plain->getTitleLabel(), second);
}

TEST_F(ButtonTest, TheLocalisationCallbackHearsLanguageChangesUntilMuted) {
    QfUIButton* b = button();
    int calls = 0;
    // The final true calls the function once straight away, so a button can set its text for the
    // current language.
    b->setOnLocalizationChangeFunc([&calls](QfNotification*) { ++calls; }, true);
    EXPECT_EQ(calls, 1);
    // Posting the notification by hand stands for a change of language; the callback hears it
    // through the centre.
    QfNotificationCenter::sharedManager()->postNotification(Localization::kLocalizationNotification, nullptr,
                                                            nullptr);
    EXPECT_EQ(calls, 2);
    b->setOnLocalizationChangeFunc([&calls](QfNotification*) { calls += 10; }, false);  // replaces
    QfNotificationCenter::sharedManager()->postNotification(Localization::kLocalizationNotification, nullptr,
                                                            nullptr);
    // 2 + 10: the new function was not called when it was set, because of the false, and the first
    // one is gone, or the sum would be 13.
    EXPECT_EQ(calls, 12);
    b->muteLocalizationChange();
    QfNotificationCenter::sharedManager()->postNotification(Localization::kLocalizationNotification, nullptr,
                                                            nullptr);
    EXPECT_EQ(calls, 12);
}
