// QfUIEditBox over the engine's edit box: the nine-slice background, the settings kept by the platform
// field, and the keyboard opened by taps and by the game, with the native side fed as the player would.
#include "toolkit/ui/QfUIEditBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/sprite_batch_node.h"
#include "foundation/Localization.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/qf_sprite_support.h"

using engine::Color3B;
using engine::Color4B;
using engine::EditBox;
using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace {

// What the native field reported, in order.
class RecordingDelegate : public engine::EditBoxDelegate {
  public:
    // Each callback is stored as a short string, so a test can compare kind, order and text of the
    // events with one vector comparison.
    void editBoxEditingDidBegin(EditBox*) override { calls.push_back("begin"); }
    void editBoxTextChanged(EditBox*, const std::string& text) override { calls.push_back("text " + text); }
    void editBoxReturn(EditBox*) override { calls.push_back("return"); }
    void editBoxEditingDidEnd(EditBox*) override { calls.push_back("end"); }
    // Swapping hands over the events and leaves `calls` empty, so the next take() returns only
    // what happened since this one.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
    std::vector<std::string> calls;
};

class EditBoxTest : public qftest::QfSpriteFixture {
  protected:
    void SetUp() override {
        QfSpriteFixture::SetUp();
        // The view is 480 by 320 and is set before the scene runs and before a box is made.
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("game", Rect(0, 0, 480, 320)));
        scene = runInScene(engine::Node::create());
        // A 30 by 30 image makes the cuts easy to follow: a third is 10, so each corner piece is
        // 10 by 10.
        resource("bg.png", qftest::rgbaPng(30, 30));
    }
    // The quad of a background piece after a frame, in the background's space.
    Rect piece(QfUIEditBox* box, const char* name) {
        // The frame comes first so that the quads reflect the latest size; without it a check
        // after setContentSize could read the old geometry. The size is then the difference
        // between the top right and bottom left corners. `name` must be an existing slice, as the
        // lookup is not checked for null.
        frame(1.0f / 60);
        auto* p = static_cast<engine::Sprite*>(box->getBackground()->getSlices()->getChildByName(name));
        const Vec2 bl = p->getQuad().bl.position, tr = p->getQuad().tr.position;
        return Rect(bl, Size(tr.x - bl.x, tr.y - bl.y));
    }
    // Takes scene coordinates and converts them, because the injector works in screen coordinates.
    void tap(float x, float y) {
        const Vec2 p = TouchInjector::toScreen(Vec2(x, y));
        touches.tap(p.x, p.y);
    }

    engine::Scene* scene = nullptr;
    TouchInjector touches;
};

}  // namespace

TEST_F(EditBoxTest, TheBackgroundIsCutInThirdsAndFollowsTheBoxSize) {
    // Empty insets ask for the default cut, in thirds. The 90 by 60 box keeps 10 on every side,
    // leaving 90 - 20 = 70 by 60 - 20 = 40 for the middle piece.
    QfUIEditBox* box =
        QfUIEditBox::create(Size(90, 60), EditBox::InputMode::EMAIL_ADDRESS, "bg.png", QfEdgeInsets());
    ASSERT_NE(box, nullptr);
    scene->addChild(box);
    EXPECT_EQ(box->getInputMode(), EditBox::InputMode::EMAIL_ADDRESS);
    QfSprite* background = box->getBackground();
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(background->isScale9Sprite());
    EXPECT_TRUE(box->getChildren().empty());  // a protected child, not an ordinary one
    EXPECT_EQ(box->getProtectedChildren(), std::vector<engine::Node*>{background});
    EXPECT_EQ(background->getParent(), box);
    EXPECT_TRUE(background->isRunning());
    EXPECT_EQ(background->getContentSize(), Size(90, 60));
    // The background is centred in the box, so its position is half the size and has to move with
    // every resize: (45, 30) here, (75, 20) once the box is 150 by 40.
    EXPECT_EQ(background->getPosition(), Vec2(45, 30));
    EXPECT_EQ(piece(box, "TL").size, Size(10, 10));
    EXPECT_EQ(piece(box, "MC").size, Size(70, 40));

    // Only the middle parts stretch.
    box->setContentSize(Size(150, 40));
    EXPECT_EQ(piece(box, "TL").size, Size(10, 10));
    EXPECT_EQ(piece(box, "BR").size, Size(10, 10));
    // An edge piece stretches along one axis only: the top centre grows to 150 - 20 = 130 wide but
    // stays 10 high.
    EXPECT_EQ(piece(box, "TC").size, Size(130, 10));
    EXPECT_EQ(piece(box, "MC").size, Size(130, 20));
    EXPECT_EQ(background->getContentSize(), Size(150, 40));
    EXPECT_EQ(background->getPosition(), Vec2(75, 20));

    // Drawn below the box's own children.
    engine::Sprite* child = engine::Sprite::create("bg.png");
    // The order of -1 is deliberate. It would put an ordinary child beneath its siblings of order
    // 0, yet the background must still be drawn before it.
    box->addChild(child, -1);
    frame(1.0f / 60);
    const std::vector<const engine::Node*> drawn =
        engine::Director::getInstance()->getRenderer()->getDrawnNodes();
    // Two entries only: the nine slices are drawn as one node, and the box adds nothing of its
    // own.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], background->getSlices());
    EXPECT_EQ(drawn[1], child);
}

TEST_F(EditBoxTest, OnlyANineSliceBackgroundIsKept) {
    // A plain sprite is turned down as a background, but the box itself is still created. The same
    // holds below for an image that cannot be found.
    QfUIEditBox* plain =
        QfUIEditBox::create(Size(90, 60), EditBox::InputMode::ANY, QfSprite::create("bg.png"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getBackground(), nullptr);
    EXPECT_TRUE(plain->getProtectedChildren().empty());

    QfUIEditBox* missing =
        QfUIEditBox::create(Size(90, 60), EditBox::InputMode::ANY, "none.png", QfEdgeInsets());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getBackground(), nullptr);

    QfUIEditBox* empty = QfUIEditBox::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getContentSize(), Size::ZERO);
    EXPECT_EQ(empty->getInputMode(), EditBox::InputMode::SINGLE_LINE);

    // setBackground: a null or missing image changes nothing; an image replaces the old background.
    empty->setBackground(nullptr);
    empty->setBackground("none.png");
    EXPECT_EQ(empty->getBackground(), nullptr);
    // Sized before the background is set, to show that a new background takes the box's current
    // size at once and does not wait for the next resize.
    empty->setContentSize(Size(60, 30));
    empty->setBackground("bg.png");
    QfSprite* first = empty->getBackground();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isScale9Sprite());
    EXPECT_EQ(first->getContentSize(), Size(60, 30));
    // The extra reference keeps the old background alive after it is replaced. Without it the
    // parent check could read a destroyed node, and a new sprite might reuse the address and upset
    // the comparison.
    first->retain();
    empty->setBackground("bg.png");
    EXPECT_NE(empty->getBackground(), first);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(empty->getProtectedChildren().size(), 1u);
    first->release();

    // Without the platform's native field there is no box.
    engine::EditBoxImpl::setNativeInputAvailable(false);
    EXPECT_EQ(QfUIEditBox::create(), nullptr);
}

TEST_F(EditBoxTest, SettingsAreKeptByThePlatformField) {
    // The null background leaves the box bare; only the link between the box and its platform
    // field matters here.
    QfUIEditBox* box = QfUIEditBox::create(Size(200, 40), EditBox::InputMode::NUMERIC, nullptr);
    ASSERT_NE(box, nullptr);
    engine::EditBoxImpl* field = box->getEditBoxImpl();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getSize(), Size(200, 40));

    box->setText("Nefertiti");
    box->setPlaceHolder("Your name");
    box->setFont("fonts/DejaVuSans.ttf", 18);
    box->setPlaceholderFont("Arial", 14);
    box->setPlaceholderFontColor(Color3B(9, 8, 7));
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    box->setReturnType(EditBox::ReturnType::DONE);
    // The limit is set after a nine-character text and does not shorten it. It applies to what the
    // player types, as the keyboard test shows.
    box->setMaxLength(4);
    EXPECT_EQ(box->getText(), "Nefertiti");  // the game's text is not cut
    EXPECT_EQ(box->getPlaceHolder(), "Your name");
    EXPECT_EQ(field->getFontName(), "fonts/DejaVuSans.ttf");
    EXPECT_EQ(field->getFontSize(), 18);
    EXPECT_EQ(field->getPlaceholderFontName(), "Arial");
    EXPECT_EQ(field->getPlaceholderFontSize(), 14);
    // The colour is given without alpha and reaches the field fully opaque, with alpha 255.
    EXPECT_EQ(field->getPlaceholderFontColor(), Color4B(9, 8, 7, 255));
    EXPECT_EQ(box->getInputFlag(), EditBox::InputFlag::PASSWORD);
    EXPECT_EQ(box->getReturnType(), EditBox::ReturnType::DONE);
    EXPECT_EQ(box->getMaxLength(), 4);

    // setColor colours the typed text, not the node.
    box->setColor(Color3B(200, 100, 50));
    EXPECT_EQ(box->getFontColor(), Color4B(200, 100, 50, 255));
    EXPECT_EQ(box->getColor(), Color3B::WHITE);

    // A resize must reach the field too, or the native input area would no longer match the box.
    box->setContentSize(Size(120, 30));
    EXPECT_EQ(field->getSize(), Size(120, 30));
}

TEST_F(EditBoxTest, ATapOpensTheKeyboardAndTheNativeSideReportsBack) {
    QfUIEditBox* box = QfUIEditBox::create(Size(100, 40), EditBox::InputMode::SINGLE_LINE, nullptr);
    box->setPosition(100, 100);  // anchored at its bottom left: (100, 100)-(200, 140)
    box->setAnchorPoint(Vec2::ZERO);
    scene->addChild(box);
    RecordingDelegate delegate;
    box->setDelegate(&delegate);
    engine::EditBoxImpl* field = box->getEditBoxImpl();
    box->setMaxLength(5);

    // Nothing is asserted at once; the event list further down would contain this text if the
    // field had accepted it.
    field->nativeInsertText("ignored");  // no keyboard, no typing
    // x = 90 lies just left of the box, which starts at 100, so only the second tap hits it.
    tap(90, 120);
    EXPECT_FALSE(field->isKeyboardOpen());
    tap(150, 120);
    EXPECT_TRUE(field->isKeyboardOpen());

    field->nativeInsertText("Ra");
    // "Ra" plus these five characters makes seven, so the last two are dropped. The accented
    // letter takes two bytes, so the kept text has five characters but six bytes; a limit counted
    // in bytes would cut it one letter earlier.
    field->nativeInsertText("m\xC3\xA9s!!");  // cut at 5 characters, counted as code points
    field->nativeDeleteBackward();
    // The second deletion removes the accented letter whole, both bytes, and leaves "Ram".
    // Removing one byte would leave invalid UTF-8.
    field->nativeDeleteBackward();
    field->nativeReturn();
    EXPECT_FALSE(field->isKeyboardOpen());
    EXPECT_EQ(box->getText(), "Ram");
    // The delegate gets the text after the cut, once per edit, and the return key reports "return"
    // before "end".
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"begin", "text Ra", "text Ram\xC3\xA9s",
                                                         "text Ram\xC3\xA9", "text Ram", "return", "end"}));

    // The game opens and closes it; opening twice opens once.
    box->openKeyboard();
    box->openKeyboard();
    // The player closes the keyboard first, so the game's own close finds nothing open and reports
    // no second "end".
    field->nativeDismissKeyboard();
    box->closeKeyboard();
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"begin", "end"}));
    // One opening came from the tap and one from the game; the repeated openKeyboard() is not
    // counted.
    EXPECT_EQ(field->getKeyboardOpenCount(), 2u);
    EXPECT_EQ(field->getKeyboardCloseCount(), 2u);

    // A hidden box or one with touches off does not open.
    box->setVisible(false);
    tap(150, 120);
    // Shown again before touches are switched off, so the second tap is held back by that setting
    // alone.
    box->setVisible(true);
    box->setTouchEnabled(false);
    tap(150, 120);
    EXPECT_FALSE(field->isKeyboardOpen());
}

TEST_F(EditBoxTest, TheLocalisationCallbackHearsLanguageChangesUntilMuted) {
    QfUIEditBox* box = QfUIEditBox::create();
    int calls = 0;
    // The lambda tells its callers apart: a null notification adds 10, a real one adds 1. Passing
    // true calls it immediately with null, hence 10 before anything is posted and 11 after the
    // first post.
    box->setOnLocalizationChangeFunc([&calls](QfNotification* n) { calls += n ? 1 : 10; }, true);
    EXPECT_EQ(calls, 10);
    QfNotificationCenter::sharedManager()->postNotification(Localization::kLocalizationNotification, nullptr,
                                                            nullptr);
    EXPECT_EQ(calls, 11);
    // A null function ends the listening, so the second post leaves the count at 11.
    box->setOnLocalizationChangeFunc(nullptr, false);
    QfNotificationCenter::sharedManager()->postNotification(Localization::kLocalizationNotification, nullptr,
                                                            nullptr);
    EXPECT_EQ(calls, 11);
}
