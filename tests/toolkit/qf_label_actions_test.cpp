/*
 * Checks the actions that write a label's text over time: counting numbers, numbers with grouped
 * thousands, and typing letter by letter. Most checks start an action on a label and put it
 * straight at a fraction of its duration, then read the text. Others let the scene's frames drive
 * it, to see the order of the texts. CountingLabel records how often its text is set, which shows
 * whether an action writes just when something changes. How typing shows its letters depends on
 * the label: a system-font label gets a growing text, a TTF label fades its letters in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/node.h"
#include "engine/scene.h"
#include "engine/texture2d.h"
#include "support/shared_state.h"
#include "toolkit/actions/QfLabelActions.h"
#include "toolkit/nodes/QfLabel.h"

using namespace engine;

namespace {

std::string fontFixture(const std::string& name) {
    namespace fs = std::filesystem;
    // Starts from this source file's folder, so tests/toolkit/../fixtures/fonts becomes
    // tests/fixtures/fonts. The dots are folded in the text alone, without a look at the disk.
    return (fs::path(__FILE__).parent_path() / ".." / "fixtures" / "fonts" / name)
        .lexically_normal()
        .string();
}

// A system-font label that counts the texts it is given.
class CountingLabel : public Label {
  public:
    static CountingLabel* create(const std::string& text) {
        CountingLabel* label = new CountingLabel();
        label->initWithSystemFont(text, "Helvetica", 12, Size::ZERO, TextHAlignment::LEFT,
                                  TextVAlignment::TOP);
        label->autorelease();
        // Starts the count after the set-up, so a text set during initialisation is not counted.
        label->sets = 0;
        return label;
    }
    void setString(const std::string& text) override {
        // Counts every call, also one with the text the label already has; that is what reveals
        // needless writes.
        ++sets;
        Label::setString(text);
    }
    int sets = 0;
};

class LabelActionsTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    static void frame(float dt) { Director::getInstance()->runFrame(dt); }
    // Puts a freshly started action at t, a fraction of its duration and not seconds, and returns
    // the text it left on the label. No frames are involved.
    std::string at(ActionInterval* action, Label* label, float t) {
        action->startWithTarget(label);
        action->update(t);
        return label->getString();
    }

    Scene* scene = nullptr;
};

}  // namespace

TEST_F(LabelActionsTest, LabelCountShowsTheTruncatedValueInItsFormat) {
    // The value is from + (to - from) * t, cut towards zero: -10 + 20 * 0.25 = -5. A format
    // without a conversion is allowed and shows as it is. In the last row the difference is
    // 4,000,000,000, more than a 32-bit int holds, so it has to be worked out in a wider type.
    const struct {
        int from, to;
        const char* format;
        float t;
        const char* text;
    } cases[] = {
        {0, 100, "%d", 0.333f, "33"},
        {0, 100, "%d", 1.0f, "100"},
        {0, 100, "%d", 0.0f, "0"},
        {100, 0, "%d", 0.333f, "66"},  // towards zero: 66.7
        {-10, 10, "%d", 0.25f, "-5"},
        {0, 100, "x%03d pts", 0.5f, "x050 pts"},
        {0, 100, "%d%%", 0.75f, "75%"},
        {0, 100, "%+5d", 0.5f, "  +50"},
        {0, 255, "%x", 1.0f, "ff"},
        {0, 100, "score", 0.5f, "score"},
        {0, 20000001, "%d", 1.0f, "20000001"},  // beyond float precision, still exact at the end
        {-2000000000, 2000000000, "%d", 1.0f, "2000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.from << ".." << c.to << " at " << c.t);
        Label* label = CountingLabel::create("");
        LabelCount* count = LabelCount::create(1, c.from, c.to, c.format);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(at(count, label, c.t), c.text);
    }
    EXPECT_EQ(LabelCount::create(1, 0, 1)->valueAt(1.5f), 1);  // overshooting time passes the end

    // The format is given exactly one int. These would read a different type, read a second
    // argument (a star takes one for the width or precision), write through a pointer, or end in
    // the middle of a conversion. create refuses them before any text is formatted.
    for (const char* unsafe : {"%s", "%d %d", "%*d", "%ld", "%f", "%n", "%", "%.*d", "%p"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_FALSE(LabelCount::isIntegerFormat(unsafe));
        EXPECT_EQ(LabelCount::create(1, 0, 1, unsafe), nullptr);
    }
}

TEST_F(LabelActionsTest, LabelCountDrivenByFramesSetsTheTextOnlyWhenItChanges) {
    CountingLabel* label = CountingLabel::create("");
    scene->addChild(label);
    label->runAction(LabelCount::create(1, 0, 3));
    std::vector<std::string> shown;
    // Two frames more than the second needs, so rounding in the sum of the steps can't leave the
    // count unfinished.
    for (int i = 0; i < 62; ++i) {
        frame(1.0f / 60.0f);
        if (shown.empty() || shown.back() != label->getString()) shown.push_back(label->getString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "1", "2", "3"}));
    // Four writes in 62 frames, one for each number shown: the action compares before it sets the
    // text.
    EXPECT_EQ(label->sets, 4);
    EXPECT_EQ(label->getNumberOfRunningActions(), 0u);

    // A QfLabel is a label too.
    QfLabel* qf = QfLabel::createWithSystemFont("", "Helvetica", 12);
    ASSERT_NE(qf, nullptr);
    LabelCount* count = LabelCount::create(1, 0, 100);
    count->startWithTarget(qf);
    count->update(0.333f);
    EXPECT_EQ(qf->getString(), "33");

    // Anything else is left alone.
    Node* plain = Node::create();
    // The same action is started again on a node that has no text. There is nothing to compare;
    // the check is that the update gets through.
    count->startWithTarget(plain);
    count->update(1);
}

TEST_F(LabelActionsTest, LabelDigitGroupsThousands) {
    Label* label = CountingLabel::create("");
    EXPECT_EQ(at(LabelDigit::create(1, 0, 1234567), label, 1.0f), "1,234,567");
    // Half of 1234567 is 617283.5, cut before the digits are grouped.
    EXPECT_EQ(at(LabelDigit::create(1, 0, 1234567), label, 0.5f), "617,283");
    // The sign is not counted as a digit when the groups are made.
    EXPECT_EQ(at(LabelDigit::create(1, 0, -4321), label, 1.0f), "-4,321");
    EXPECT_EQ(at(LabelDigit::create(1, 0, 999), label, 1.0f), "999");
}

TEST_F(LabelActionsTest, SystemFontLabelTypesWholeCharacters) {
    CountingLabel* label = CountingLabel::create(u8"h\u00e9llo w\u00f6rld");  // 11 letters, 13 bytes
    // The number of letters is t * 11 rounded up: 0.05 gives 0.55, so one letter, and 0.5 gives
    // 5.5, so six, the space included. Counting bytes would cut the é in half at 0.1. The last row
    // goes back from the end to the middle, which works only if the letters come from the text
    // kept at the start, not from what the label shows now.
    const struct {
        float t;
        std::string text;
    } cases[] = {
        {0.0f, ""},
        {0.05f, "h"},
        {0.1f, u8"h\u00e9"},
        {0.3f, u8"h\u00e9ll"},
        {0.99f, u8"h\u00e9llo w\u00f6rld"},
        {1.0f, u8"h\u00e9llo w\u00f6rld"},
        {0.5f, u8"h\u00e9llo "},
    };
    LabelTyping* typing = LabelTyping::create(1);
    typing->startWithTarget(label);
    for (const auto& c : cases) {
        typing->update(c.t);
        EXPECT_EQ(label->getString(), c.text) << c.t;
    }

    // Driven by frames: one more letter every 0.125 s, the whole text at the end.
    label->setString("abcd");
    scene->addChild(label);
    label->runAction(LabelTyping::create(0.5f));
    std::vector<std::string> shown;
    // The fourth frame reaches 0.5 s and shows the whole text; the fifth checks that it stays.
    for (int i = 0; i < 5; ++i) {
        frame(0.125f);
        shown.push_back(label->getString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "ab", "abc", "abcd", "abcd"}));

    CountingLabel* empty = CountingLabel::create("");
    LabelTyping* nothing = LabelTyping::create(1);
    nothing->startWithTarget(empty);
    nothing->update(0.5f);
    // With no letters to type the label is not written to at all.
    EXPECT_EQ(empty->sets, 0);
}

TEST_F(LabelActionsTest, AtlasLabelsFadeInAndCharacterMapsAreLeftAlone) {
    Label* ttf = Label::createWithTTF("Hello", fontFixture("DejaVuSans.ttf"), 20);
    ASSERT_NE(ttf, nullptr);
    LabelTyping* typing = LabelTyping::create(1);
    typing->startWithTarget(ttf);
    typing->update(0);
    EXPECT_EQ(ttf->getOpacity(), 0);
    typing->update(0.5f);
    // The label's own opacity stays 0 until the end, while the letters carry theirs one by one.
    EXPECT_EQ(ttf->getOpacity(), 0);
    EXPECT_EQ(ttf->getString(), "Hello");  // the text stays
    // Each letter has its own opacity on the way.
    const int expected[] = {255, 255, 127, 0, 0};
    // 0.5 * 5 = 2.5 letters: two are full, the third is half way at 127.5, cut to 127, and the
    // rest have not begun.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ttf->getLetterOpacity(i), expected[i]) << "letter " << i;
    typing->update(1);
    EXPECT_EQ(ttf->getOpacity(), 255);

    // Letter i of n fades in while t runs from i/n to (i+1)/n.
    EXPECT_EQ(LabelTyping::letterOpacity(0, 4, 0.0f), 0);
    EXPECT_EQ(LabelTyping::letterOpacity(0, 4, 0.125f), 127);
    EXPECT_EQ(LabelTyping::letterOpacity(0, 4, 0.25f), 255);
    // 0.2 * 4 = 0.8 has not reached letter 1, so the result is held at 0 instead of going
    // negative.
    EXPECT_EQ(LabelTyping::letterOpacity(1, 4, 0.2f), 0);
    EXPECT_EQ(LabelTyping::letterOpacity(3, 4, 0.875f), 127);
    EXPECT_EQ(LabelTyping::letterOpacity(3, 4, 1.0f), 255);

    Texture2D* texture = new Texture2D();
    // White, opaque pixels of 4 bytes each. At 80 x 12 the texture holds ten cells of 8 x 12, one
    // for each digit from '0'.
    std::vector<unsigned char> pixels(80 * 12 * 4, 255);
    ASSERT_TRUE(
        texture->initWithData(pixels.data(), pixels.size(), Texture2D::PixelFormat::RGBA8888, 80, 12));
    texture->autorelease();
    Label* digits = Label::createWithCharMap(texture, 8, 12, '0');
    ASSERT_NE(digits, nullptr);
    digits->setString("123");
    // The action used on the TTF label starts again here. For a character map it must change
    // neither text nor opacity, not even at 0, where the TTF label went dark.
    typing->startWithTarget(digits);
    typing->update(0);
    typing->update(0.5f);
    EXPECT_EQ(digits->getString(), "123");
    EXPECT_EQ(digits->getOpacity(), 255);
}
