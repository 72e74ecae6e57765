// The knowledge library: items built once from the knowledge table, completed by the fragments the save
// holds, and the index from fragment to item, on the sample game's data and on records of every shape.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "knowledge_fixture.h"

using knowledgetest::key;
using knowledgetest::KnowledgeTest;
using knowledgetest::SampleKnowledgeTest;
using knowledgetest::text;
using knowledgetest::texts;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

std::string idOf(TbKnowledgeObject* object) {
    return object ? object->getKnowledgeID() : "<null>";
}

}  // namespace

TEST_F(SampleKnowledgeTest, AnItemCompletesWhenEachFragmentIsOwnedOnce) {
    TbKnowledgeObject* item = knowledge()->getKnowledgeObject("Knowledge1-1");
    ASSERT_NE(item, nullptr);
    // Owned twice counts once; a count of 0 or below is not owned.
    own({"Fragment1-1-1"}, 2);
    own({"Fragment1-1-2"}, 1);
    own({"Fragment1-1-3"}, 0);
    EXPECT_EQ(item->getUnlockedFragmentCount(), 2);
    EXPECT_FALSE(item->isKnowledgeUnlocked());
    EXPECT_EQ(item->getIconName(), "library_thumbnail.png");
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 0);
    EXPECT_FALSE(knowledge()->getIsKnowledge1Unlocked());

    own({"Fragment1-1-3"});
    EXPECT_EQ(item->getUnlockedFragmentCount(), 3);
    EXPECT_TRUE(item->isKnowledgeUnlocked());
    EXPECT_EQ(item->getIconName(), "know_knowledge1-1.png");
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 1);
    EXPECT_TRUE(knowledge()->getIsKnowledge1Unlocked());

    completeSampleKnowledge2_1();
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 2);
}

TEST_F(SampleKnowledgeTest, PositionsFragmentsAndLayoutsOfTheSampleItems) {
    // "Knowledge2-2" is listed, but its record comes with the second chapter.
    const struct {
        int index;
        const char* id;
    } positions[] = {{-1, "<null>"}, {0, "Knowledge1-1"}, {2, "Knowledge2-1"}, {3, "<null>"}, {4, "<null>"}};
    for (const auto& c : positions)
        EXPECT_EQ(idOf(knowledge()->getKnowledgeObjectWithIndex(c.index)), c.id) << c.index;
    // One object per ID.
    EXPECT_EQ(knowledge()->getKnowledgeObjectWithIndex(2), knowledge()->getKnowledgeObject("Knowledge2-1"));
    EXPECT_EQ(knowledge()->getKnowledgeObject("NoSuchKnowledge"), nullptr);

    const struct {
        const char* fragment;
        const char* id;
        bool ofKnowledge1;
    } fragments[] = {{"Fragment1-1-2", "Knowledge1-1", true},
                     {"Fragment1-2-1", "Knowledge1-2", false},
                     {"Fragment2-1-4", "Knowledge2-1", false},
                     {"NoSuchFragment", "", false},
                     {"", "", false}};
    for (const auto& c : fragments) {
        EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID(c.fragment), c.id) << c.fragment;
        EXPECT_EQ(knowledge()->getIsKnowledge1Fragment(c.fragment), c.ofKnowledge1) << c.fragment;
    }

    TbKnowledgeObject* jars = knowledge()->getKnowledgeObject("Knowledge2-1");
    ASSERT_NE(jars, nullptr);
    EXPECT_EQ(jars->getItemCCBName(), "TbKnowledgeItem_4.ccb");
    EXPECT_EQ(knowledge()->getKnowledgeObject("Knowledge1-2")->getItemCCBName(), "TbKnowledgeItem_2.ccb");
    const struct {
        int index;
        const char* fragment;
    } slots[] = {{-1, ""}, {0, "Fragment2-1-1"}, {3, "Fragment2-1-4"}, {4, ""}};
    for (const auto& c : slots) EXPECT_EQ(jars->getFragmentID(c.index), c.fragment) << c.index;
    EXPECT_EQ(jars->getKnowledgeName(), "Canopic jars");
    EXPECT_NE(jars->getDesc(), "KNOWLEDGE2_1_DESC");
    EXPECT_TRUE(reports().empty());
}

// The sample's fourth item is recorded in the second chapter's file: once that chapter loads, the item
// exists and its fragments lead to it, though the manager was built before.
TEST_F(SampleKnowledgeTest, AnItemOfAChapterLoadedLaterJoinsTheLibraryAndTheFragmentIndex) {
    ASSERT_NE(knowledge(), nullptr);
    EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID("Fragment2-2-1"), "");

    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    EXPECT_EQ(idOf(knowledge()->getKnowledgeObjectWithIndex(3)), "Knowledge2-2");
    EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID("Fragment2-2-1"), "Knowledge2-2");
    EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID("Fragment1-1-1"), "Knowledge1-1");
    own({"Fragment2-2-1", "Fragment2-2-2"});
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 1);
}

class KnowledgeRecordsTest : public KnowledgeTest {
  protected:
    void SetUp() override {
        KnowledgeTest::SetUp();
        writeKnowledgeData(
            key("KnowledgeList") + texts({"kA", "kB", "kEmpty", "kNone", "kNoID", "kMixed", "kMissing"}) +
            key("KnowledgeData") + "<dict>" +                                                  //
            key("kA") + "<dict>" + key("ID") + text("kA") + key("iconName") + text("a.png") +  //
            key("fragmentList") + texts({"f1", "f2"}) + "</dict>" +                            //
            key("kB") + "<dict>" + key("ID") + text("kB") + key("fragmentList") + texts({"f2", "f3"}) +
            "</dict>" +  //
            key("kEmpty") + "<dict>" + key("ID") + text("kEmpty") + key("iconName") + text("e.png") +
            key("fragmentList") + "<array/></dict>" +  //
            key("kNone") + "<dict>" + key("ID") + text("kNone") + key("iconName") + text("n.png") +
            "</dict>" +  //
            key("kNoID") + "<dict>" + key("desc") + text("D") + key("fragmentList") + texts({"f9"}) +
            "</dict>" +  //
            key("kMixed") + "<dict>" + key("ID") + text("kMixed") + key("fragmentList") + "<array>" +
            text("f4") + "<dict/></array></dict>" +  //
            "</dict>");
    }
};

TEST_F(KnowledgeRecordsTest, RecordsOfEveryShapeGiveSafeItems) {
    ASSERT_NE(knowledge(), nullptr);
    const std::vector<std::string> built = reports();
    EXPECT_THAT(built, Contains("[TbKnowledgeObject] INVALID KnowledgeID found"));
    EXPECT_THAT(built, Contains("[TbKnowledgeObject] Create knowledge object fail (kNoID)"));
    EXPECT_THAT(built, Contains(HasSubstr("kMixed: fragment 1 is not a fragment ID")));
    EXPECT_EQ(knowledge()->getKnowledgeObject("kNoID"), nullptr);
    EXPECT_EQ(knowledge()->getKnowledgeObjectWithIndex(6), nullptr);

    // Of two items listing a fragment, the later one in the list has it; a fragment of an item that
    // cannot be built belongs to none.
    const struct {
        const char* fragment;
        const char* id;
    } owners[] = {{"f1", "kA"}, {"f2", "kB"}, {"f3", "kB"}, {"f4", "kMixed"}, {"f9", ""}};
    for (const auto& c : owners) EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID(c.fragment), c.id);

    // An empty list is complete from the start; no list never is.
    TbKnowledgeObject* empty = knowledge()->getKnowledgeObject("kEmpty");
    TbKnowledgeObject* none = knowledge()->getKnowledgeObject("kNone");
    ASSERT_TRUE(empty && none);
    EXPECT_TRUE(empty->isKnowledgeUnlocked());
    EXPECT_EQ(empty->getIconName(), "e.png");
    EXPECT_EQ(empty->getItemCCBName(), "TbKnowledgeItem_0.ccb");
    EXPECT_FALSE(none->isKnowledgeUnlocked());
    EXPECT_EQ(none->getFragmentList(), nullptr);
    EXPECT_EQ(none->getFragmentID(0), "");
    EXPECT_EQ(none->getItemCCBName(), "TbKnowledgeItem_0.ccb");
    EXPECT_EQ(none->getIconName(), "library_thumbnail.png");
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 1);
    EXPECT_FALSE(knowledge()->getIsKnowledge1Unlocked());

    // An item without "iconName" shows an empty name once complete.
    own({"f2", "f3", "f4"});
    TbKnowledgeObject* b = knowledge()->getKnowledgeObject("kB");
    EXPECT_TRUE(b->isKnowledgeUnlocked());
    EXPECT_EQ(b->getIconName(), "");
    EXPECT_TRUE(knowledge()->getKnowledgeObject("kA")->getUnlockedFragmentCount() == 1);
    // The element that is no fragment ID can never be received.
    TbKnowledgeObject* mixed = knowledge()->getKnowledgeObject("kMixed");
    EXPECT_EQ(mixed->getFragmentID(1), "");
    EXPECT_EQ(mixed->getUnlockedFragmentCount(), 1);
    EXPECT_FALSE(mixed->isKnowledgeUnlocked());
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 2);
}

// A chapter loaded later replaces a record in the knowledge table; the item built from the old record
// keeps its fragments even when nothing else holds that record any more.
TEST_F(KnowledgeTest, AnItemKeepsItsFragmentsWhenAChapterReplacesItsRecord) {
    writeKnowledgeData(key("KnowledgeList") + texts({"k_both"}) + key("KnowledgeData") + "<dict>" +
                       key("k_both") + "<dict>" + key("ID") + text("k_both") + key("fragmentList") +
                       texts({"fa", "fb"}) + "</dict></dict>");
    TbKnowledgeObject* item = knowledge()->getKnowledgeObject("k_both");
    ASSERT_NE(item, nullptr);
    PlistManager::sharedManager()->removeAllPlist();
    pool.clear();
    ASSERT_NE(data()->getChapterDataWithChapterID("ch2"), nullptr);
    EXPECT_EQ(QfMapKit::getString(data()->getKnowledgeData("k_both"), "desc"), "from ch2");
    pool.clear();

    EXPECT_EQ(knowledge()->getKnowledgeObject("k_both"), item);
    ASSERT_NE(item->getFragmentList(), nullptr);
    EXPECT_EQ(item->getFragmentList()->size(), 2u);
    EXPECT_EQ(item->getFragmentID(1), "fb");
    EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID("fa"), "k_both");
}

TEST_F(KnowledgeTest, WithoutTheKnowledgeFileEveryQueryGivesNothing) {
    removeAsset("KnowledgeData.plist");
    ASSERT_NE(knowledge(), nullptr);
    EXPECT_EQ(knowledge()->getKnowledgeObjectWithIndex(0), nullptr);
    EXPECT_EQ(knowledge()->getKnowledgeObject("k_file"), nullptr);
    EXPECT_EQ(knowledge()->getKnowledgeIDWithFragmentID("f1"), "");
    EXPECT_EQ(knowledge()->getUnlockedKnowledgeCount(), 0);
    EXPECT_FALSE(knowledge()->getIsKnowledge1Unlocked());
    EXPECT_THAT(reports(), Contains(HasSubstr("KnowledgeData.plist not found")));
}
