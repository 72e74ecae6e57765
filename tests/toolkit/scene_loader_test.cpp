// The scene-file loader: node kinds and their property groups, custom classes and dictionaries, nested
// files, existing nodes, malformed files, localised texts and timelines.
#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/scene.h"
#include "engine/texture2d.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "scene_loader_support.h"
#include "schemas/rapidccb_generated.h"
#include "toolkit/actions/QfTimeline.h"
#include "toolkit/nodes/QfClippingNode.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfPostProcessNode.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUICollectionNode.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"
#include "toolkit/ui/QfUIEditBox.h"
#include "toolkit/ui/QfUIScrollNode.h"
#include "toolkit/ui/QfUITableNode.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace {

using qftest::SceneFileTest;

// Finds a node by the name its scene file gave it. Null means the loader built no such node, so
// most callers assert on the result before using it. Nodes further down are reached one step at a
// time, as "particles" is through "group".
engine::Node* child(engine::Node* node, const std::string& name) {
    return QfNodeKit::getChildByName(node, name, false);
}

// Collects the names in the order of getChildren(), so one comparison catches a missing node, an
// extra one and a changed order. Z order plays no part in the expected lists: "common" has z order
// 3 and still stands first among the root's children.
std::vector<std::string> childNames(const engine::Node* node) {
    std::vector<std::string> names;
    for (const engine::Node* c : node->getChildren()) names.push_back(c->getName());
    return names;
}

// Adds nothing to SceneFileTest but a suite name. Each test therefore starts from SetUp(): an
// asset root in a temporary folder, a 480 by 320 view and the localisation plists already written.
class SceneLoaderTest : public SceneFileTest {};

// Loads one large fixture and reads the properties back through each node's own getters. The
// images and the two further scene files are written before the load, because frames, textures and
// nested trees are expected to be in place as soon as RapidCCB::node() returns.
TEST_F(SceneLoaderTest, BuildsEveryKindWithItsPropertyGroup) {
    installImages();
    fixtureScene("all_kinds");
    fixtureScene("inner");
    fixtureScene("container");

    engine::Node* root = RapidCCB::node("all_kinds.ccb");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->getName(), "root");

    engine::Node* common = child(root, "common");
    ASSERT_NE(common, nullptr);
    // typeid asks for exactly this class, where a dynamic_cast would also accept a subclass. Here
    // it shows that a plain node kind does not come back as QfNode or another derived class.
    EXPECT_EQ(typeid(*common), typeid(engine::Node));
    EXPECT_EQ(common->getPosition(), engine::Vec2(350, 290));
    EXPECT_EQ(common->getContentSize(), engine::Size(200, 280));
    EXPECT_EQ(common->getAnchorPoint(), engine::Vec2(0.25f, 0.75f));
    EXPECT_FLOAT_EQ(common->getScaleX(), 2);
    EXPECT_FLOAT_EQ(common->getScaleY(), 3);
    EXPECT_FLOAT_EQ(common->getRotation(), 30);
    EXPECT_FLOAT_EQ(common->getSkewX(), 5);
    EXPECT_FLOAT_EQ(common->getSkewY(), 6);
    EXPECT_EQ(common->getTag(), 7);
    EXPECT_FALSE(common->isVisible());
    EXPECT_EQ(common->getColor(), engine::Color3B(255, 127, 0));
    EXPECT_EQ(common->getOpacity(), 127);
    EXPECT_EQ(common->getLocalZOrder(), 3);
    EXPECT_TRUE(common->isCascadeColorEnabled());
    EXPECT_TRUE(common->isCascadeOpacityEnabled());
    // The loader hands the dictionary on; it does not keep it on the node.
    EXPECT_EQ(common->getUserObject(), nullptr);

    auto* sprite = dynamic_cast<QfSprite*>(child(root, "sprite"));
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getSpriteFrame(), nullptr);
    // Compares pointers, so the sprite has to hold the very frame object in the cache and not an
    // equal copy. The null check above matters: without it, a frame missing on both sides would
    // compare equal.
    EXPECT_EQ(sprite->getSpriteFrame(),
              engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("b.png"));
    EXPECT_FALSE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());
    ASSERT_NE(sprite->getTexture(), nullptr);
    // The source factor depends on whether the texture's alpha is already multiplied into its
    // colours, so the expectation asks the loaded texture instead of fixing one factor. The
    // destination factor is the same in both cases.
    EXPECT_EQ(sprite->getBlendFunc().src, sprite->getTexture()->hasPremultipliedAlpha()
                                              ? engine::BlendFunc::ONE
                                              : engine::BlendFunc::SRC_ALPHA);
    EXPECT_EQ(sprite->getBlendFunc().dst, engine::BlendFunc::ONE_MINUS_SRC_ALPHA);

    auto* sliced = dynamic_cast<QfSprite*>(child(root, "sliced"));
    ASSERT_NE(sliced, nullptr);
    EXPECT_TRUE(sliced->isScale9Sprite());
    // The four insets have four different values, 4, 2, 5 and 3, so a loader that mixed up two
    // sides would fail here.
    EXPECT_EQ(sliced->getScale9Insets().top, 4);
    EXPECT_EQ(sliced->getScale9Insets().left, 2);
    EXPECT_EQ(sliced->getScale9Insets().bottom, 5);
    EXPECT_EQ(sliced->getScale9Insets().right, 3);
    EXPECT_EQ(sliced->getContentSize(), engine::Size(40, 30));

    auto* label = dynamic_cast<QfLabel*>(child(root, "label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Bonjour");  // the default language's translation of "hello"
    EXPECT_FLOAT_EQ(label->getFontSize(), Localization::adjustLanguageFontSize(10) == 10 ? 10 : 10);
    EXPECT_EQ(label->getTextColor(), engine::Color4B(255, 0, 0, 255));
    EXPECT_EQ(label->getDimensions(), engine::Size(100, 40));
    EXPECT_EQ(label->getHorizontalAlignment(), engine::TextHAlignment::CENTER);
    EXPECT_EQ(label->getVerticalAlignment(), engine::TextVAlignment::BOTTOM);
    EXPECT_FLOAT_EQ(label->getOutlineSize(), 2);
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_EQ(label->getShadowOffset(), engine::Size(2, -2));
    EXPECT_FLOAT_EQ(label->getShadowBlurRadius(), 3);
    EXPECT_TRUE(label->isUnderlineEnabled());
    EXPECT_FALSE(label->isStrikethroughEnabled());  // never together with underline
    EXPECT_EQ(label->getOverflow(), engine::Label::Overflow::SHRINK);

    auto* bitmap = dynamic_cast<QfLabel*>(child(root, "bitmap"));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->getLabelType(), engine::Label::LabelType::BMFONT);
    EXPECT_EQ(bitmap->getString(), "no_such_key");  // no translation: the key
    EXPECT_TRUE(bitmap->isForcedSingleline());

    auto* button = dynamic_cast<QfUIButton*>(child(root, "button"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->getTouchTolerance().top, 1);
    EXPECT_EQ(button->getTouchTolerance().right, 4);
    // The looks show what the loader stored for each button state. The title label checked further
    // down is the live node that displays the text, so both the stored and the shown title are
    // covered.
    const QfUIButton::Look normal = button->getLookForState(QfUIButton::State::Normal);
    EXPECT_EQ(normal.image, "panel.png");
    EXPECT_EQ(normal.opacity, 255);
    EXPECT_EQ(normal.colour, engine::Color3B(255, 255, 0));
    EXPECT_EQ(normal.title, "Bonjour");
    const QfUIButton::Look highlighted = button->getLookForState(QfUIButton::State::Highlighted);
    EXPECT_EQ(highlighted.image, "a.png");
    EXPECT_EQ(highlighted.title, "pressed");
    EXPECT_EQ(button->getPreferredSize(), engine::Size(60, 20));
    EXPECT_EQ(button->getMaxSize(), engine::Size(120, 40));
    EXPECT_FLOAT_EQ(button->getHorizontalPadding(), 2);
    EXPECT_FLOAT_EQ(button->getVerticalPadding(), 2);
    ASSERT_NE(button->getTitleLabel(), nullptr);
    EXPECT_EQ(button->getTitleLabel()->getString(), "Bonjour");
    EXPECT_EQ(button->getTitleLabel()->getSystemFontName(), "Arial");

    auto* scroll = dynamic_cast<QfUIScrollNode*>(child(root, "scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getViewSize(), engine::Size(200, 100));
    EXPECT_EQ(scroll->getAnchorPoint(), engine::Vec2::ZERO);  // no anchorPoint in the file
    EXPECT_EQ(scroll->getDirection(), engine::ScrollView::Direction::VERTICAL);
    EXPECT_FALSE(scroll->isBounceable());
    EXPECT_FALSE(scroll->isScrollBarEnabled());
    EXPECT_EQ(scroll->getContentInsets().left, 2);
    ASSERT_NE(scroll->getContainer(), nullptr);
    EXPECT_EQ(scroll->getContainer()->getName(), "container");

    auto* clip = dynamic_cast<QfNode*>(child(root, "clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->isClippingEnabled());
    EXPECT_NE(dynamic_cast<QfClippingNode*>(child(root, "stencil")), nullptr);
    EXPECT_NE(dynamic_cast<QfUIButton*>(child(root, "control")), nullptr);

    auto* edit = dynamic_cast<QfUIEditBox*>(child(root, "edit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getContentSize(), engine::Size(100, 30));
    ASSERT_NE(edit->getBackground(), nullptr);
    EXPECT_EQ(edit->getText(), "Bonjour");
    EXPECT_EQ(edit->getPlaceHolder(), "no_such_key");
    ASSERT_NE(edit->getEditBoxImpl(), nullptr);
    EXPECT_EQ(edit->getEditBoxImpl()->getFontName(), "Arial");
    EXPECT_EQ(edit->getEditBoxImpl()->getFontSize(), 15);
    EXPECT_EQ(edit->getEditBoxImpl()->getPlaceholderFontName(),
              "");  // a font file is not for the native field
    EXPECT_EQ(edit->getEditBoxImpl()->getPlaceholderFontSize(), 17);
    EXPECT_EQ(edit->getEditBoxImpl()->getPlaceholderFontColor(), engine::Color4B(0, 255, 0, 255));
    EXPECT_EQ(edit->getInputMode(), engine::EditBoxInputMode::NUMERIC);
    EXPECT_EQ(edit->getMaxLength(), 8);

    auto* table = dynamic_cast<QfUITableNode*>(child(root, "table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getFillOrder(), QfUITableNode::FILL_ORDER_ORIGIN);
    EXPECT_EQ(table->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));  // given, so kept
    EXPECT_EQ(table->getDirection(), engine::ScrollView::Direction::HORIZONTAL);
    auto* cell = dynamic_cast<QfUITableNodeCell*>(child(root, "cell"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getReuseID(), "row");
    EXPECT_NE(dynamic_cast<QfPostProcessNode*>(child(root, "post")), nullptr);
    auto* collection = dynamic_cast<QfUICollectionNode*>(child(root, "collection"));
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->getDirection(), engine::ScrollView::Direction::VERTICAL);
    EXPECT_NE(dynamic_cast<QfUICollectionNodeCell*>(child(root, "collection cell")), nullptr);

    auto* group = dynamic_cast<QfParticleGroup*>(child(root, "group"));
    ASSERT_NE(group, nullptr);
    EXPECT_FLOAT_EQ(group->getDuration(), 2);  // the emitter was configured before it joined the group
    auto* particles = dynamic_cast<QfParticleSystemQuad*>(child(group, "particles"));
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->getEmitterMode(), engine::ParticleSystem::Mode::RADIUS);
    EXPECT_EQ(particles->getPosVar(), engine::Vec2(3, 4));
    EXPECT_FLOAT_EQ(particles->getEmissionRate(), 20);
    EXPECT_EQ(particles->getTotalParticles(), 40);
    EXPECT_FLOAT_EQ(particles->getLife(), 1);
    EXPECT_FLOAT_EQ(particles->getLifeVar(), 0.5f);
    EXPECT_FLOAT_EQ(particles->getAngle(), 90);
    EXPECT_FLOAT_EQ(particles->getStartColor().r, 1);
    EXPECT_FLOAT_EQ(particles->getEndColor().b, 1);
    EXPECT_FLOAT_EQ(particles->getStartRadius(), 30);
    EXPECT_FLOAT_EQ(particles->getRotatePerSecond(), 45);
    EXPECT_EQ(particles->getGravity(), engine::Vec2::ZERO);  // a gravity-mode value in radius mode
    EXPECT_FALSE(particles->getResetOnVisibilityToggle());
    EXPECT_EQ(particles->getPositionType(), engine::ParticleSystem::PositionType::GROUPED);
    EXPECT_EQ(particles->getTexture(),
              engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("a.png")->getTexture());
    // The sheet is 32 by 16 and holds two frames side by side. The emitter has to take the 16 by
    // 16 rectangle of "a.png" along with the texture; with the texture alone each particle would
    // show both frames.
    EXPECT_EQ(particles->getTextureRect(), engine::Rect(0, 0, 16, 16));

    // A nested file: its root with the outer file's common properties, its children, then the outer ones.
    engine::Node* nested = child(root, "nested");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->getPosition(), engine::Vec2(5, 6));
    EXPECT_EQ(nested->getTag(), -1);  // the outer props' default wins over the inner 11
    EXPECT_EQ(childNames(nested), (std::vector<std::string>{"inner child", "added by the outer file"}));

    EXPECT_EQ(childNames(root),
              (std::vector<std::string>{"common", "sprite", "sliced", "label", "bitmap", "button", "scroll",
                                        "clip", "stencil", "edit", "control", "table", "cell", "group",
                                        "post", "collection", "collection cell", "nested"}));
}

// Checks how position, size and scale are worked out from the parent's size and the content scale
// factor. The same file is loaded at factors 1 and 2, which separates the values that grow with
// the factor from those that follow the parent.
TEST_F(SceneLoaderTest, PositionsAndSizesFollowTheContentScaleFactor) {
    scene("units.ccb", R"({ node: { type: "CCNode", props: { name: "n",
        position: [10, 0.5, 1, 1, 2], contentSize: [0.5, 20, 2, 4], scale: [1.5, 2, 1] } } })");
    engine::Node* parent = engine::Node::create();
    // This size differs from the 480 by 320 view, so a loader that measured against the view
    // instead of the given parent would produce other numbers.
    parent->setContentSize(engine::Size(400, 300));
    for (float factor : {1.0f, 2.0f}) {
        SCOPED_TRACE(factor);
        // The factor has to be set before the load, because the loader turns the file's values
        // into final coordinates while it builds the node. A node that is already built is not
        // checked again after a change.
        engine::Director::getInstance()->setContentScaleFactor(factor);
        // Drops the buffers the manager holds, so the second pass does not lean on data left over
        // from the first.
        FlatBuffersManager::sharedManager()->removeAllBuffers();
        // The second argument is null because there is no existing node to fill. The third
        // supplies the size that relative values are measured against.
        engine::Node* node = RapidCCB::node("units.ccb", nullptr, parent);
        ASSERT_NE(node, nullptr);
        // The x value 10 scales with the factor, giving 10 and then 20. The y value 0.5 is a share
        // of the parent's height, 0.5 * 300 = 150, taken off the top edge, so it is the same in
        // both passes.
        EXPECT_EQ(node->getPosition(), engine::Vec2(10 * factor, 300 - 150));
        // The width is half of the parent's 400, whatever the factor. The height is the parent's
        // 300 less a scaled margin of 20, which gives 280 at factor 1 and 260 at factor 2.
        EXPECT_EQ(node->getContentSize(), engine::Size(200, 300 - 20 * factor));
        // This scale is multiplied by the factor as well: 1.5 and 2 become 3 and 4 in the second
        // pass.
        EXPECT_FLOAT_EQ(node->getScaleX(), 1.5f * factor);
        EXPECT_FLOAT_EQ(node->getScaleY(), 2 * factor);
    }
    // Without a parent the reference is the visible size.
    engine::Node* loose = RapidCCB::node("units.ccb");
    ASSERT_NE(loose, nullptr);
    const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    // The factor is still 2 from the last pass of the loop, so x is 10 * 2 = 20. The y value is
    // again half a height, this time of the visible size.
    EXPECT_EQ(loose->getPosition(), engine::Vec2(20, visible.height - 0.5f * visible.height));
}

// Registers creators and callbacks under several names, then loads one file that uses them in
// fitting and unfitting places. A creator's node enters the tree only when its class suits the
// kind given in the file; otherwise the loader builds the kind's own class.
TEST_F(SceneLoaderTest, CustomClassesComeFromTheRegistryWhenTheyFitTheKind) {
    // Holds what a callback received last and how often it ran. Later calls overwrite the node and
    // the dictionary, so only the count tells about earlier ones.
    struct Calls {
        engine::Node* node = nullptr;
        QfMap* dict = nullptr;
        int count = 0;
    };
    // Static storage lets the lambdas below write to these without capturing anything.
    static Calls labelMaker, fitting, second;
    // Statics keep their values when the test is repeated within one process, so the counts have
    // to be cleared at the start.
    labelMaker = fitting = second = Calls{};
    EXPECT_FALSE(RapidCCB::registerClass(
        "", [] { return engine::Node::create(); }, nullptr));
    RapidCCB::registerClass(
        "LabelMaker", [] { return static_cast<engine::Node*>(QfLabel::create()); },
        [](engine::Node* node, QfMap* dict) {
            // The right-hand side is evaluated before the assignment, so the old count is read
            // first and the tally goes on while the other two fields are replaced.
            labelMaker = {node, dict, labelMaker.count + 1};
        });
    RapidCCB::registerClass(
        "Fitting", [] { return static_cast<engine::Node*>(QfNode::create()); },
        [](engine::Node*, QfMap*) { ADD_FAILURE() << "replaced entry called"; });
    // Registering a name again replaces the whole entry, creator and callback. The first callback
    // reports a failure if it is ever called.
    RapidCCB::registerClass(
        "Fitting", [] { return static_cast<engine::Node*>(QfNode::create()); },
        [](engine::Node* node, QfMap* dict) {
            second = {node, dict, second.count + 1};
        });
    // An entry without a creator counts as no entry at all: the node is built as its plain kind
    // and the callback stays silent.
    RapidCCB::registerClass("NoCreator", nullptr,
                            [](engine::Node*, QfMap*) { ADD_FAILURE() << "no creator"; });
    RapidCCB::registerClass(
        "QfSprite", [] { return engine::Node::create(); },
        [](engine::Node*, QfMap*) { ADD_FAILURE() << "built-in names never reach the registry"; });

    // Each child pairs a kind with a custom class to reach one branch of the choice: a creator of
    // the wrong class, one that fits, an unknown name, an entry without a creator, built-in names,
    // and a file node that names no file.
    scene("classes.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCSprite", customClass: "LabelMaker", customDict: "{\"k\": \"v\"}", props: { name: "label maker" } },
        { type: "CCNode", customClass: "Fitting", props: { name: "fitting" } },
        { type: "CCNode", customClass: "Unregistered", props: { name: "unregistered" } },
        { type: "CCNode", customClass: "NoCreator", props: { name: "no creator" } },
        { type: "CCSprite", customClass: "QfSprite", props: { name: "built-in sprite" } },
        { type: "CCSprite", customClass: "QfUIButton", props: { name: "sprite button" } },
        { type: "CCLabelTTF", customClass: "QfLabelTTF", props: { name: "ttf" } },
        { type: "CCButton", customClass: "LabelMaker", props: { name: "button" } },
        { type: "CCBFile", customClass: "LabelMaker", props: { name: "file" } }
    ] } })");
    engine::Node* root = RapidCCB::node("classes.ccb");
    ASSERT_NE(root, nullptr);

    // A creator's node of another class is not used, but the callback still gets it.
    engine::Node* made = child(root, "label maker");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(QfSprite));
    // Three children name this class, but the file node is dropped before any callback, so the
    // count stops at 2.
    EXPECT_EQ(labelMaker.count, 2);  // the sprite and the button
    // This is the label made for the button, the last of the two calls, and it is not part of the
    // tree. The cast reads the object itself, so it must still be alive here; the test runs no
    // frame between the load and this check.
    EXPECT_NE(dynamic_cast<QfLabel*>(labelMaker.node), nullptr);
    // typeid on a null pointer to a polymorphic class throws std::bad_typeid, so a missing child
    // ends the test with an exception instead of a failed comparison. The same holds for the other
    // unasserted lookups below.
    EXPECT_EQ(typeid(*child(root, "button")), typeid(QfUIButton));

    engine::Node* fits = child(root, "fitting");
    EXPECT_EQ(typeid(*fits), typeid(QfNode));
    EXPECT_EQ(second.count, 1);
    // When the creator's node fits, the callback and the tree share one object, so whatever a
    // callback sets up stays with the node that is shown.
    EXPECT_EQ(second.node, fits);
    EXPECT_EQ(second.dict, nullptr);

    EXPECT_EQ(typeid(*child(root, "unregistered")), typeid(engine::Node));
    EXPECT_EQ(typeid(*child(root, "no creator")), typeid(engine::Node));
    EXPECT_EQ(typeid(*child(root, "built-in sprite")), typeid(QfSprite));
    // A built-in class name outranks the kind: this child is declared as a sprite and still
    // becomes a button. Code that casts by the kind in the file has to allow for that.
    EXPECT_EQ(typeid(*child(root, "sprite button")), typeid(QfUIButton));
    EXPECT_EQ(typeid(*child(root, "ttf")), typeid(QfLabel));
    EXPECT_EQ(child(root, "file"), nullptr);  // a "CCBFile" without a file, whatever its class
}

// Each callback leaves one entry in the list: the node's name, followed by "=" and the value of
// "k" if it was handed a dictionary. An entry without "=" therefore means that the callback ran
// with null.
TEST_F(SceneLoaderTest, TheDictionaryReachesTheCallbackOnlyWhenItIsANonEmptyObject) {
    static std::vector<std::string> seen;
    seen.clear();
    RapidCCB::registerClass(
        "Probe", [] { return engine::Node::create(); },
        [](engine::Node* node, QfMap* dict) {
            // The name comes from the file's properties, so finding it here also proves that the
            // properties are applied before the callback runs.
            seen.push_back(node->getName() + (dict ? "=" + QfMapKit::getString(dict, "k") : ""));
        });
    fixtureScene("malformed");
    engine::Node* root = RapidCCB::node("malformed.ccb");
    ASSERT_NE(root, nullptr);
    // Nodes that have no kind, no props, an unknown kind or no loadable nested file are dropped.
    EXPECT_EQ(childNames(root),
              (std::vector<std::string>{"wrong lengths", "bad json", "array", "empty object", "good"}));
    // Text that does not parse, an array and an empty object cost the node its dictionary but not
    // its callback. Only "good" arrives with one.
    EXPECT_EQ(seen, (std::vector<std::string>{"bad json", "array", "empty object", "good=1"}));

    // Vectors of the wrong length count as absent.
    engine::Node* odd = child(root, "wrong lengths");
    EXPECT_EQ(odd->getPosition(), engine::Vec2::ZERO);
    EXPECT_EQ(odd->getContentSize(), engine::Size::ZERO);
    EXPECT_EQ(odd->getAnchorPoint(), engine::Vec2::ZERO);
    EXPECT_FLOAT_EQ(odd->getScaleX(), 1);
    EXPECT_FLOAT_EQ(odd->getSkewX(), 0);
    EXPECT_EQ(odd->getColor(), engine::Color3B::WHITE);
}

// Covers the ways a load can end without a node: no such file, no root, a root without properties
// and data that has been cut short. The caller gets null in each case, so it needs just one check.
TEST_F(SceneLoaderTest, BrokenAndEmptyFilesGiveNull) {
    EXPECT_EQ(RapidCCB::node(""), nullptr);
    EXPECT_EQ(RapidCCB::node("missing.ccb"), nullptr);
    scene("no_root.ccb", R"({ sequences: [ { id: 1, name: "a" } ] })");
    EXPECT_EQ(RapidCCB::node("no_root.ccb"), nullptr);
    // The root follows the same rule as a child: without props there is nothing to build, even
    // though its kind is known.
    scene("no_props.ccb", R"({ node: { type: "CCNode" } })");
    EXPECT_EQ(RapidCCB::node("no_props.ccb"), nullptr);

    // Every cut of a good file that loses more than the final padding is refused; none crashes the reader.
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(qfccb::compileJson(
        qftest::readFixture(qftest::fixturesFolder() / "scenes" / "timelines.json"), &bytes, &error))
        << error;
    // A step of 7 shares no factor with the 4 and 8 byte alignment of the format, so the cuts fall
    // at changing offsets within a word: 0, 7, 14, 21. The first pass writes an empty file.
    for (size_t length = 0; length < bytes.size(); length += 7) {
        // A name for each length keeps one cut from being answered with a buffer held for another.
        const std::string name = "cut" + std::to_string(length) + ".ccb";
        dir.write(name, std::vector<unsigned char>(bytes.begin(), bytes.begin() + length));
        engine::Node* node = RapidCCB::node(name);
        // With up to 7 bytes gone, only padding may be missing, so either result is accepted there
        // and the load just has to return. For 100 bytes, the cut at 91 must give null and the one
        // at 98 may give a node. Adding 8 on the left avoids the unsigned wrap that size() - 8
        // would have on a very short file.
        if (length + 8 <= bytes.size()) {
            EXPECT_EQ(node, nullptr) << length << " of " << bytes.size();
        }
    }
}

// A chain of nested "CCNode"s, depth levels below the root.
std::vector<unsigned char> deepTree(int depth) {
    flatbuffers::FlatBufferBuilder fbb;
    // FlatBuffers needs a child's offset before its parent can be written, so the chain grows from
    // the leaf upwards.
    auto node = rapidccb::CreateNodeDirect(fbb, "CCNode", nullptr, nullptr, nullptr,
                                           rapidccb::CreatePropsDirect(fbb, "leaf"));
    for (int level = 0; level < depth; ++level) {
        // Wraps the node made so far as the only child of the next one. A depth of 2 gives level,
        // level, leaf, which is three nodes. The loop does not recurse, so building a very deep
        // tree takes no stack here.
        std::vector<flatbuffers::Offset<rapidccb::Node>> children{node};
        node = rapidccb::CreateNodeDirect(fbb, "CCNode", &children, nullptr, nullptr,
                                          rapidccb::CreatePropsDirect(fbb, "level"));
    }
    fbb.Finish(rapidccb::CreateRoot(fbb, node));
    // The bytes belong to the builder, which is gone once the function returns, so they are copied
    // out.
    return std::vector<unsigned char>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// Fifty levels must load in full, while a hundred thousand must be refused before the loader walks
// them, since recursion that deep could exhaust the stack. The refusal looks like a missing file
// to the caller.
TEST_F(SceneLoaderTest, TreesDeeperThanTheVerifierAllowsReadAsMissing) {
    dir.write("deep.ccb", deepTree(50));
    engine::Node* node = RapidCCB::node("deep.ccb");
    int depth = 0;
    // Counts the steps from the root down to the leaf, so 51 nodes give 50. Testing the pointer
    // first turns a failed load into a depth of 0 rather than a crash.
    for (; node && node->getChildrenCount() == 1; node = node->getChildren()[0]) ++depth;
    EXPECT_EQ(depth, 50);
    dir.write("too_deep.ccb", deepTree(100000));
    EXPECT_EQ(RapidCCB::node("too_deep.ccb"), nullptr);
}

TEST_F(SceneLoaderTest, AFileThatIncludesItselfFailsOnlyWhereTheLoopCloses) {
    fixtureScene("self_include");
    engine::Node* self = RapidCCB::node("self_include.ccb");
    ASSERT_NE(self, nullptr);
    // The failed inclusion costs only the place that asked for it: the scroll node is kept and the
    // sibling after it is still built.
    ASSERT_EQ(childNames(self), (std::vector<std::string>{"scroll", "sibling"}));
    auto* scroll = dynamic_cast<QfUIScrollNode*>(child(self, "scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_NE(scroll->getContainer(), nullptr);  // the scroll node's own empty container, not the file
    EXPECT_EQ(scroll->getContainer()->getName(), "");

    fixtureScene("loop_a");
    fixtureScene("loop_b");
    engine::Node* a = RapidCCB::node("loop_a.ccb");
    ASSERT_NE(a, nullptr);
    engine::Node* b = child(a, "to b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getChildrenCount(), 0u);  // b's inclusion of a closes the loop
    // The guard lasts only as long as the load: loading again, and loading b on its own, work.
    EXPECT_NE(RapidCCB::node("loop_a.ccb"), nullptr);
    // Starting from b moves the point where the loop closes. Now b's inclusion of a succeeds, and
    // it is a's inclusion of b that comes back without a node.
    engine::Node* alone = RapidCCB::node("loop_b.ccb");
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(child(alone, "to a"), nullptr);
    EXPECT_EQ(child(alone, "to a")->getChildrenCount(), 0u);
}

// Loads files into nodes that already exist. The last two arguments of node() are tried one at a
// time below: the first applies the file root's own properties, the second builds its children.
TEST_F(SceneLoaderTest, AppliesAFileToAnExistingNode) {
    scene("button.ccb", R"({ node: { type: "CCButton", props: { name: "button" } } })");
    QfSprite* sprite = QfSprite::create();
    sprite->setName("mine");
    // The file's root is a button, which a sprite cannot stand in for. The load is refused before
    // anything is written, so the sprite keeps its name.
    EXPECT_EQ(RapidCCB::node("button.ccb", sprite), nullptr);
    EXPECT_EQ(sprite->getName(), "mine");

    scene("tree.ccb", R"({ node: { type: "CCNode", props: { name: "root", tag: 4 },
        children: [ { type: "CCNode", props: { name: "child", tag: 5 } } ] } })");
    engine::Node* existing = engine::Node::create();
    existing->setName("kept");
    // Only the children are wanted here. The root's name and tag 4 are left out, so the node keeps
    // "kept" and the default tag -1, while the child arrives with its own tag 5.
    EXPECT_EQ(RapidCCB::node("tree.ccb", existing, nullptr, false, true), existing);
    EXPECT_EQ(existing->getName(), "kept");
    EXPECT_EQ(existing->getTag(), -1);
    ASSERT_EQ(childNames(existing), (std::vector<std::string>{"child"}));
    EXPECT_EQ(existing->getChildren()[0]->getTag(), 5);

    // Particle groups load their file into themselves.
    scene("effect.ccb", R"({ node: { type: "CCNode", props: { name: "effect" }, children: [
        { type: "CCParticleSystem", props: { name: "sparks", duration: 1.5 } } ] } })");
    engine::Node* owner = engine::Node::create();
    // The group is given the name without ".ccb" and still finds "effect.ccb". The file's plain
    // root is loaded into the group itself, and the group then reports the 1.5 seconds of the
    // emitter among its children.
    QfParticleGroup* group = QfParticleGroup::create("effect", owner, engine::Vec2(1, 2), false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getParent(), owner);
    EXPECT_FLOAT_EQ(group->getDuration(), 1.5f);

    // The opposite choice: the root's properties are applied, so the tag is 4, and the child in
    // the file is not built.
    engine::Node* bare = RapidCCB::node("tree.ccb", nullptr, nullptr, true, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getTag(), 4);
    EXPECT_EQ(bare->getChildrenCount(), 0u);
}

// Labels are built once and then have to follow a change of language in place, without another
// load. The profile is opened first because the language is changed later on.
TEST_F(SceneLoaderTest, TextsFollowTheLanguage) {
    openProfile();
    scene("texts.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCLabelTTF", props: { name: "translated", text: "hello", fontSize: [20, 0] } },
        { type: "CCLabelTTF", props: { name: "key only", text: "no_such_key" } },
        { type: "CCLabelTTF", props: { name: "language font", text: "no_such_key", fontSize: [20, 0],
                                        languageFont: 1 } }
    ] } })");
    engine::Node* root = RapidCCB::node("texts.ccb");
    ASSERT_NE(root, nullptr);
    auto* translated = static_cast<QfLabel*>(child(root, "translated"));
    auto* keyOnly = static_cast<QfLabel*>(child(root, "key only"));
    auto* languageFont = static_cast<QfLabel*>(child(root, "language font"));
    EXPECT_EQ(translated->getString(), "Bonjour");
    EXPECT_FLOAT_EQ(translated->getFontSize(), 20);
    // The factor is applied before the offset: 20 * 1.2 - 2 = 22, where the other order would give
    // 21.6. Only the label with languageFont set is adjusted; "translated" has the same size in
    // the file and stays at 20.
    EXPECT_FLOAT_EQ(languageFont->getFontSize(), 20 * 1.2f - 2);  // French: factor 1.2, offset -2

    Localization::sharedManager()->setCurrentLanguage("en");
    EXPECT_EQ(translated->getString(), "Hello");
    EXPECT_FLOAT_EQ(translated->getFontSize(), 20);
    EXPECT_EQ(keyOnly->getString(), "no_such_key");
    // The size is worked out again from the file's 20 and not from the adjusted 22, so switching
    // languages back and forth does not make it drift.
    EXPECT_FLOAT_EQ(languageFont->getFontSize(), 20);  // English has no size adjustment
}

// Builds two buttons that differ only in the left title inset. Without a complete layout a button
// gets no title label and does not follow the language, but its images, opacity and stored titles
// are set all the same.
TEST_F(SceneLoaderTest, ButtonTitlesNeedTheWholeTitleLayout) {
    openProfile();
    installImages();
    // Holds all the properties both buttons share. The left inset is left out because each button
    // supplies its own: 1 for the complete layout, -1 for one that counts as missing.
    const std::string layout = R"(titleInsetRight: 1, titleInsetTop: 1, titleInsetBottom: 1,
        preferredSize: [60, 20, 0, 0], maxSize: [120, 40, 0, 0], fontName: "Arial", fontSize: [12, 0],
        titlePadding: [2, 0], titleNormal: "hello", frameNormal: ["", "panel.png"],
        titleDisabled: "hello", frameDisabled: ["", "panel.png"], opacityDisabled: 0.5, titleSelected: "hello")";
    scene("buttons.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCButton", props: { name: "laid out", titleInsetLeft: 1, )" +
                             layout + R"( } },
        { type: "CCButton", props: { name: "one inset missing", titleInsetLeft: -1, )" +
                             layout + R"( } }
    ] } })");
    engine::Node* root = RapidCCB::node("buttons.ccb");
    ASSERT_NE(root, nullptr);
    auto* laidOut = static_cast<QfUIButton*>(child(root, "laid out"));
    auto* missing = static_cast<QfUIButton*>(child(root, "one inset missing"));
    ASSERT_NE(laidOut->getTitleLabel(), nullptr);
    EXPECT_EQ(missing->getTitleLabel(), nullptr);
    for (QfUIButton* button : {laidOut, missing}) {
        EXPECT_EQ(button->getLookForState(QfUIButton::State::Normal).image, "panel.png");
        // 0.5 * 255 is 127.5, and the fraction is cut off instead of being rounded up to 128.
        EXPECT_EQ(button->getLookForState(QfUIButton::State::Disabled).opacity, 127);
        EXPECT_EQ(button->getLookForState(QfUIButton::State::Disabled).title, "Bonjour");
        // A state without a frame is left as it was, title included.
        EXPECT_EQ(button->getLookForState(QfUIButton::State::Selected).title, "");
    }

    Localization::sharedManager()->setCurrentLanguage("en");
    EXPECT_EQ(laidOut->getTitleLabel()->getString(), "Hello");
    // The change of language rewrites the stored title of a state that is not being shown, so the
    // button would display the new text on entering that state later.
    EXPECT_EQ(laidOut->getLookForState(QfUIButton::State::Disabled).title, "Hello");
    EXPECT_EQ(missing->getLookForState(QfUIButton::State::Normal).title, "Bonjour");  // no callback
}

// First checks that each sequence in the file became an action on the node it animates, then runs
// the director to see one of them move the node and hand over to the next.
TEST_F(SceneLoaderTest, SequencesBecomeTimelinesOnTheirNodes) {
    installImages();
    fixtureScene("timelines");
    engine::Node* root = RapidCCB::node("timelines.ccb");
    ASSERT_NE(root, nullptr);
    engine::Node* mover = child(root, "mover");
    ASSERT_NE(mover, nullptr);

    // Timelines are stored as actions under a tag derived from the sequence name. The cast gives
    // null both when there is no such action and when the action is of another class.
    auto timeline = [](engine::Node* node, const std::string& name) {
        return dynamic_cast<QfTimeline*>(node->getActionByTag(QfTimeline::tagForName(name)));
    };
    QfTimeline* move = timeline(mover, "move");
    QfTimeline* wait = timeline(mover, "wait");
    QfTimeline* loop = timeline(mover, "loop");
    QfTimeline* dangling = timeline(mover, "dangling");
    ASSERT_NE(move, nullptr);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(dangling, nullptr);
    EXPECT_EQ(mover->getNumberOfRunningActions(), 4u);  // the spline of an unknown or ignored sequence: none
    EXPECT_EQ(move->getTimeline().next, "wait");
    EXPECT_TRUE(move->getTimeline().autoPlay);
    EXPECT_FLOAT_EQ(move->getTimeline().duration, 1);
    EXPECT_EQ(wait->getTimeline().next, "");
    EXPECT_FALSE(wait->getTimeline().autoPlay);
    EXPECT_EQ(loop->getTimeline().next, "loop");
    EXPECT_EQ(dangling->getTimeline().next, "");

    // From here on this local hides the fixture's scene() method, so any further file has to be
    // compiled before this line.
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(root);
    engine::Director::getInstance()->runWithScene(scene);
    // A frame of zero length brings the scene on stage without using up animation time, so the
    // half second that follows counts in full.
    frame(0);
    frame(0.5f);
    // Half of the one-second "move" has passed. Positions are interpolated in floating point,
    // hence the small tolerance.
    EXPECT_NEAR(mover->getPositionX(), 50, 1e-3);
    frame(0.5f);
    frame(0.1f);  // "move" ends and hands over to "wait"
    EXPECT_NEAR(mover->getPositionY(), 50, 1e-3);

    // The keyframe's pair is (frame name, sheet).
    auto* flipbook = dynamic_cast<QfSprite*>(child(root, "flipbook"));
    ASSERT_NE(flipbook, nullptr);
    EXPECT_EQ(flipbook->getSpriteFrame(),
              engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("b.png"));

    // "loop" sits on the child "mover" while the call is made on the root. The two calls differ
    // only in the last argument: with true the result is the timeline's 2, with false it is 0.
    EXPECT_FLOAT_EQ(RapidCCB::playTimeline(root, "loop", true), 2);
    EXPECT_FLOAT_EQ(RapidCCB::playTimeline(root, "loop", false), 0);
}

}  // namespace

namespace {

// Out-of-range numbers are held or refused, each with a log line naming the file and the node: label
// effect widths are held at a sane pixel count instead of cast to int (1e30 gave INT_MIN, so no outline),
// font sizes at a size a system-font texture can take (30000 took gigabytes), particle counts at the emitter
// limit (two billion ended the process on an uncaught bad_alloc, five million took a gigabyte), and particle
// colours that are not finite are refused instead of reaching a byte conversion as NaN.
TEST_F(SceneLoaderTest, OutOfRangeNumbersAreHeldOrRefusedWithALogLine) {
    fixtureScene("out_of_range");
    // Only the load is captured. The text is fetched before the first assertion, because a failing
    // ASSERT would leave the test with the capture still open, and GoogleTest allows just one
    // capture of a stream at a time.
    testing::internal::CaptureStderr();
    engine::Node* root = RapidCCB::node("out_of_range.ccb");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(root, nullptr);
    // The seven labels and four emitters looked up below make eleven: a bad number costs the node
    // that value, not its place in the tree.
    ASSERT_EQ(root->getChildrenCount(), 11u);

    auto label = [&](const char* name) { return dynamic_cast<QfLabel*>(child(root, name)); };
    // A finite value that is too large is held at the limit and the effect stays on. A value that
    // is not a number cannot be held at anything, so the outline is left off and the label stays
    // NORMAL.
    EXPECT_EQ(label("huge outline")->getLabelEffectType(), engine::Label::LabelEffect::OUTLINE);
    EXPECT_FLOAT_EQ(label("huge outline")->getOutlineSize(), 128);
    EXPECT_EQ(label("nan outline")->getLabelEffectType(), engine::Label::LabelEffect::NORMAL);
    EXPECT_FLOAT_EQ(label("huge blur")->getShadowBlurRadius(), 128);
    // A negative blur is held at 0 and the shadow remains, only sharp. An infinite one is refused,
    // and the shadow goes with it.
    EXPECT_TRUE(label("negative blur")->isShadowEnabled());
    EXPECT_FLOAT_EQ(label("negative blur")->getShadowBlurRadius(), 0);
    EXPECT_FALSE(label("infinite blur")->isShadowEnabled());
    EXPECT_FLOAT_EQ(label("huge font")->getFontSize(), 512);
    // A width above zero shows that the text was really laid out at the held size, not just that
    // the number was stored.
    EXPECT_GT(label("huge font")->getContentSize().width, 0);
    // Compares with a fresh label instead of a fixed number, so the check still holds if the
    // default font size changes.
    EXPECT_FLOAT_EQ(label("nan font")->getFontSize(), QfLabel::create()->getFontSize());

    const int limit = engine::ParticleSystem::MAX_PARTICLES;
    auto emitter = [&](const char* name) { return dynamic_cast<QfParticleSystemQuad*>(child(root, name)); };
    for (const char* name : {"two billion", "five million"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(emitter(name)->getTotalParticles(), limit);
        // Checks the storage as well as the reported total, since the memory set aside is what a
        // huge count would exhaust.
        EXPECT_EQ(emitter(name)->getAllocatedParticles(), limit);
    }
    EXPECT_EQ(emitter("negative")->getTotalParticles(), 1);  // the emitter's own

    QfParticleSystemQuad* colours = emitter("nan colours");
    EXPECT_EQ(colours->getStartColor(), engine::Color4F());  // refused: left as it was
    EXPECT_EQ(colours->getEndColor(), engine::Color4F());
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(root);
    engine::Director::getInstance()->runWithScene(scene);
    // Three steps of 0.05 seconds give the emitter time to produce particles. The assertion after
    // the loop guards the read of element 0.
    for (int i = 0; i < 3; ++i) frame(0.05f);
    ASSERT_GT(colours->getParticleCount(), 0);
    EXPECT_TRUE(std::isfinite(colours->getParticles()[0].color.r));

    // These are fragments to be found anywhere in the log, so the surrounding text may change. The
    // first spells out 10000 where the check above uses MAX_PARTICLES, so changing that constant
    // means changing this text too.
    for (const char* line :
         {"out_of_range.ccb: node \"two billion\": totalParticles 2000000000 held at 10000",
          "node \"huge outline\": outlineSize 1e+30 held at 128",
          "node \"huge font\": fontSize 1e+06 held at 512",
          "node \"nan outline\": outlineSize is not a finite number", "node \"nan colours\": startColor",
          "node \"nan colours\": endColor"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

}  // namespace
