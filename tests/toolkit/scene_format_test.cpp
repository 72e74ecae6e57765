// The scene-file format: field ids and defaults of the schema, the unit rules, and the compiler.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scene_loader_support.h"
#include "schemas/rapidccb_generated.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace {

// Readers of other tools and old files rely on the vtable offsets: 4 + 2 x field id.
TEST(SceneFormatTest, FieldsKeepTheirIds) {
    // voffset is the constant generated from the schema; id is written by hand, so that a field
    // moved in the schema no longer matches.
    struct Field {
        const char* name;
        int voffset;
        int id;
    };
    const Field fields[] = {
        {"Root.node", rapidccb::Root::VT_NODE, 0},
        {"Root.sequences", rapidccb::Root::VT_SEQUENCES, 1},
        {"Sequence.id", rapidccb::Sequence::VT_ID, 0},
        {"Sequence.next", rapidccb::Sequence::VT_NEXT, 4},
        {"Node.type", rapidccb::Node::VT_TYPE, 0},
        {"Node.props", rapidccb::Node::VT_PROPS, 4},
        {"Node.splines", rapidccb::Node::VT_SPLINES, 5},
        {"Props.opacity", rapidccb::Props::VT_OPACITY, 10},
        {"Props.spriteFrame", rapidccb::Props::VT_SPRITEFRAME, 12},
        {"Props.insetBottom", rapidccb::Props::VT_INSETBOTTOM, 18},
        {"Props.resetOnVisibilityToggle", rapidccb::Props::VT_RESETONVISIBILITYTOGGLE, 32},
        {"Props.text", rapidccb::Props::VT_TEXT, 41},
        {"Props.fntFile", rapidccb::Props::VT_FNTFILE, 54},
        {"Props.titleNormal", rapidccb::Props::VT_TITLENORMAL, 57},
        {"Props.titleHighlighted", rapidccb::Props::VT_TITLEHIGHLIGHTED, 63},
        {"Props.titleOpacitySelected", rapidccb::Props::VT_TITLEOPACITYSELECTED, 80},
        {"Props.titlePadding", rapidccb::Props::VT_TITLEPADDING, 85},
        {"Props.containerFile", rapidccb::Props::VT_CONTAINERFILE, 87},
        {"Props.placeholder", rapidccb::Props::VT_PLACEHOLDER, 96},
        {"Spline.sequence", rapidccb::Spline::VT_SEQUENCE, 0},
        {"Spline.spriteFrame", rapidccb::Spline::VT_SPRITEFRAME, 8},
        {"Keyframe.easing", rapidccb::Keyframe::VT_EASING, 1},
        {"Keyframe.position", rapidccb::Keyframe::VT_POSITION, 2},
        {"Keyframe.spriteFrame", rapidccb::Keyframe::VT_SPRITEFRAME, 9},
        {"Easing.rate", rapidccb::Easing::VT_RATE, 1},
    };
    // A vtable begins with two 16-bit sizes, which take 4 bytes, followed by one 16-bit entry per
    // field. Props.opacity with id 10 is therefore at 4 + 2 x 10 = 24. Inserting a field before it
    // would move it to 26, and readers built on 24 would take another field for the opacity.
    for (const Field& field : fields) EXPECT_EQ(field.voffset, 4 + 2 * field.id) << field.name;
    // A track's value field sits 2 bytes after the track in the spline.
    EXPECT_EQ(rapidccb::Keyframe::VT_POSITION, rapidccb::Spline::VT_POSITION + 2);
    EXPECT_EQ(rapidccb::Keyframe::VT_OPACITY, rapidccb::Spline::VT_OPACITY + 2);
    // The rule holds up to the last track: spriteFrame has id 8 in the spline and 9 in the
    // keyframe, which gives offsets 20 and 22.
    EXPECT_EQ(rapidccb::Keyframe::VT_SPRITEFRAME, rapidccb::Spline::VT_SPRITEFRAME + 2);
}

TEST(SceneFormatTest, AbsentFieldsReadAsTheirDefaults) {
    std::vector<uint8_t> bytes;
    std::string error;
    // The tables are present but nearly empty, so the accessors below can be followed without null
    // checks while their values come from the schema's defaults.
    ASSERT_TRUE(qfccb::compileJson(R"({ sequences: [ { name: "s" } ], node: { props: {},
        splines: [ { position: [ { easing: {} } ] } ] } })",
                                   &bytes, &error))
        << error;
    const rapidccb::Root* root = rapidccb::GetRoot(bytes.data());
    const rapidccb::Sequence* sequence = root->sequences()->Get(0);
    EXPECT_LT(sequence->id(), 0);  // an absent id makes the sequence ignored
    EXPECT_EQ(sequence->duration(), 0);
    EXPECT_TRUE(sequence->autoPlay());
    EXPECT_EQ(sequence->next(), -1);

    const rapidccb::Props* props = root->node()->props();
    // Absent strings and tables read as null, not as empty ones, so a reader has to test the
    // pointer first.
    EXPECT_EQ(root->node()->type(), nullptr);
    EXPECT_EQ(props->name(), nullptr);
    EXPECT_EQ(props->position(), nullptr);
    EXPECT_EQ(props->rotation(), 0);
    EXPECT_EQ(props->tag(), -1);
    EXPECT_TRUE(props->visible());
    // A negative default keeps an absent opacity apart from a written 0, which is a real value.
    // The button opacities below follow the same rule.
    EXPECT_LT(props->opacity(), 0);
    for (float inset : {props->insetLeft(), props->insetRight(), props->insetTop(), props->insetBottom(),
                        props->titleInsetLeft(), props->titleInsetRight(), props->titleInsetTop(),
                        props->titleInsetBottom()}) {
        // Here -1 marks an absent inset, so an inset written as 0 can still be told from one left
        // out.
        EXPECT_EQ(inset, -1);
    }
    for (float opacity :
         {props->opacityNormal(), props->titleOpacityNormal(), props->opacityHighlighted(),
          props->titleOpacityHighlighted(), props->opacityDisabled(), props->titleOpacityDisabled(),
          props->opacitySelected(), props->titleOpacitySelected()}) {
        EXPECT_LT(opacity, 0);
    }
    EXPECT_EQ(props->emitterMode(), 0);
    EXPECT_EQ(props->emissionRate(), 80);
    // Differs from the sequence's duration, which defaults to 0 although the field has the same
    // name.
    EXPECT_EQ(props->duration(), -1);
    EXPECT_EQ(props->totalParticles(), 250);
    EXPECT_TRUE(props->resetOnVisibilityToggle());
    EXPECT_EQ(props->languageFont(), 0);
    EXPECT_FALSE(props->horizontal());
    EXPECT_FALSE(props->vertical());
    EXPECT_TRUE(props->bounces());
    EXPECT_EQ(props->editFontSize(), 17);
    EXPECT_EQ(props->placeholderFontSize(), 17);

    const rapidccb::Spline* spline = root->node()->splines()->Get(0);
    // An absent sequence reads as 0, a usable id, while a sequence without an id of its own reads
    // as negative. The two defaults therefore do not match each other.
    EXPECT_EQ(spline->sequence(), 0);
    const rapidccb::Keyframe* keyframe = spline->position()->Get(0);
    EXPECT_EQ(keyframe->time(), 0);
    EXPECT_EQ(keyframe->rotation(), 0);
    EXPECT_TRUE(keyframe->visible());
    // A keyframe's opacity defaults to 1, not to the negative mark used in the props: the absent
    // value is an ordinary one here.
    EXPECT_EQ(keyframe->opacity(), 1);
    EXPECT_EQ(keyframe->spriteFrame(), nullptr);
    // An easing table without fields reads as type 1 with rate 1.
    EXPECT_EQ(keyframe->easing()->type(), 1);
    EXPECT_EQ(keyframe->easing()->rate(), 1);
}

TEST(SceneFormatTest, UnitsAndCorners) {
    const engine::Size parent(400, 300);
    struct PositionCase {
        float x, y, corner, xUnit, yUnit, factor;
        engine::Vec2 expected;
    };
    // Corner 0 measures from the bottom left, 1 from the top left, 2 from the top right and 3 from
    // the bottom right. Unit 0 takes the number as written, 1 multiplies it by the factor and 2
    // takes it as a fraction of the parent. The unit comes before the corner: (0.5, 0.25) of 400 x
    // 300 is (200, 75), and from the top right that is (400 - 200, 300 - 75) = (200, 225). A
    // factor of 0 switches off the units and the corner.
    const PositionCase positions[] = {
        {50, 10, 2, 0, 0, 1, {350, 290}},     {50, 10, 1, 0, 0, 1, {50, 290}},
        {50, 10, 3, 0, 0, 1, {350, 10}},      {50, 10, 0, 0, 0, 1, {50, 10}},
        {50, 10, 9, 0, 0, 1, {50, 10}},  // unknown corner: bottom-left
        {10, 5, 0, 1, 1, 2, {20, 10}},        {10, 5, 0, 1, 1, 1, {10, 5}},
        {0.5f, 0.25f, 0, 2, 2, 2, {200, 75}}, {0.5f, 0.25f, 2, 2, 2, 2, {200, 225}},
        {10, 5, 2, 2, 1, 0, {10, 5}},    // no factor: as written
        {10, 5, -1, -1, 7, 1, {10, 5}},  // negative and unknown kinds: as written
    };
    for (const PositionCase& c : positions) {
        EXPECT_EQ(RapidCCB::convertPosition(c.x, c.y, c.corner, c.xUnit, c.yUnit, parent, c.factor),
                  c.expected)
            << c.x << "," << c.y << " corner " << c.corner << " units " << c.xUnit << "," << c.yUnit
            << " factor " << c.factor;
    }

    struct SizeCase {
        float width, height, widthUnit, heightUnit, factor;
        engine::Size expected;
    };
    // Units 0 to 2 work as for positions. Unit 3 subtracts the value from the parent's side, 300 -
    // 20 = 280, and unit 4 first multiplies it by the factor, 300 - 20 x 2 = 260. The unknown unit
    // 5 leaves the number as written, and so does a factor of 0, whatever the units.
    const SizeCase sizes[] = {
        {0.5f, 20, 2, 3, 1, {200, 280}}, {10, 20, 1, 4, 2, {20, 260}},    {10, 20, 1, 4, 1, {10, 280}},
        {10, 20, 0, 5, 2, {10, 20}},     {0.5f, 20, 2, 3, 0, {0.5f, 20}},
    };
    for (const SizeCase& c : sizes) {
        EXPECT_EQ(RapidCCB::convertSize(c.width, c.height, c.widthUnit, c.heightUnit, parent, c.factor),
                  c.expected)
            << c.width << "x" << c.height << " units " << c.widthUnit << "," << c.heightUnit << " factor "
            << c.factor;
    }

    EXPECT_EQ(RapidCCB::convertScalar(12, 1, 2), 24);
    EXPECT_EQ(RapidCCB::convertScalar(12, 0, 2), 12);
    // A factor of 0 means that there is none, so the result is 12 and not 12 x 0.
    EXPECT_EQ(RapidCCB::convertScalar(12, 1, 0), 12);
}

TEST(SceneFormatTest, TheCompilerSortsSequencesAndReportsErrors) {
    std::vector<uint8_t> bytes;
    std::string error;
    // The ids are deliberately out of order, 9, 0, 4. Lookup by key is a binary search and relies
    // on the compiler having sorted the vector.
    ASSERT_TRUE(qfccb::compileJson(R"({ sequences: [ { id: 9, name: "c" }, { id: 0, name: "a" },
        { id: 4, name: "b" } ] })",
                                   &bytes, &error))
        << error;
    const auto* sequences = rapidccb::GetRoot(bytes.data())->sequences();
    ASSERT_EQ(sequences->size(), 3u);
    EXPECT_EQ(sequences->Get(0)->id(), 0);  // written, though 0 is no default
    EXPECT_EQ(sequences->LookupByKey(4)->name()->str(), "b");

    EXPECT_FALSE(qfccb::compileJson("{ node: { colour: 1 } }", &bytes, &error));
    // The message has to contain the unknown field's name, so that the mistake can be found in a
    // large scene.
    EXPECT_NE(error.find("colour"), std::string::npos) << error;
    // Input that ends in the middle of an object is an error too, not a scene with an empty node.
    EXPECT_FALSE(qfccb::compileJson("{ node: ", &bytes, &error));

    // A failed run leaves the target as it was.
    qftest::TempDir dir;
    const std::string source = dir.write("bad.json", {'{', '!'});
    const std::string target = dir.path() + "/bad.ccb";
    EXPECT_FALSE(qfccb::compileFile(source, target, &error));
    // The target did not exist before, so it must not exist now, not even as an empty file.
    EXPECT_EQ(std::fopen(target.c_str(), "rb"), nullptr);
    // An empty object is a valid scene: no field of the root is required.
    const std::string good = dir.write("good.json", {'{', '}'});
    EXPECT_TRUE(qfccb::compileFile(good, target, &error)) << error;
    // A source that cannot be read is reported as a failure, although the target already exists
    // from the run before.
    EXPECT_FALSE(qfccb::compileFile(dir.path() + "/missing.json", target, &error));
}

}  // namespace
