// The raw file cache: read once, keyed by the name as asked, verified on entry; and the string-field kit.
#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfStringKit.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "schemas/rapidccb_generated.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/scenefiles/QfFlatBuffersKit.h"
#include "tools/ccb_compiler.h"

namespace {

// The ordinary check against the schema's root type, for tests that do not count verifier calls.
const FlatBuffersManager::BufferVerifier kScene = &FlatBuffersManager::verifyRoot<rapidccb::Root>;

// Compiles a minimal scene whose root node carries the given name, so that a test can tell by the
// name which file a block came from. The name is pasted into the JSON without escaping and must
// not contain quotes or backslashes.
std::vector<unsigned char> scene(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(qfccb::compileJson("{ node: { type: \"CCNode\", props: { name: \"" + name + "\" } } }",
                                   &bytes, &error))
        << error;
    return bytes;
}

// Turns a null block into a text that no test scene uses as its name, so a failed load shows up as
// a mismatch instead of a crash. A block that is not null must have a node, props and a name, as
// those of scene() do; the chain does not check them.
std::string rootName(const uint8_t* buffer) {
    if (!buffer) return "<null>";
    return rapidccb::GetRoot(buffer)->node()->props()->name()->str();
}

// Kept outside the verifier because a plain function has no object to hold its count. It outlives
// a test, so SetUp sets it back to zero.
int g_verifierCalls = 0;
// Counts the call and then gives the real verdict, so it can replace kScene without changing what
// is accepted.
bool countingVerifier(const uint8_t* data, size_t size) {
    ++g_verifierCalls;
    return FlatBuffersManager::verifyRoot<rapidccb::Root>(data, size);
}
// Refuses valid buffers too, which shows whether a verifier is consulted for a block that is
// already cached.
bool refuseAll(const uint8_t*, size_t) {
    return false;
}

class RawFileCacheTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // A fatal failure here keeps the test body from running against the wrong asset root.
        ASSERT_TRUE(ndk::AssetManager::setRoot(dir.path()));
        g_verifierCalls = 0;
    }
    FlatBuffersManager* cache() { return FlatBuffersManager::sharedManager(); }

    qftest::TempDir dir;
    // Lies outside the asset root, so its files are reached through the paths set in
    // PackageManager and not by a plain lookup.
    qftest::TempDir downloads;
};

TEST_F(RawFileCacheTest, ReadsOnceAndServesTheFirstBlockWhateverHappensToTheFile) {
    dir.write("a.ccb", scene("first"));
    const uint8_t* block = cache()->getBuffers("a.ccb", &countingVerifier);
    EXPECT_EQ(rootName(block), "first");

    // Neither a rewrite of the file nor a package copy that arrives later is seen.
    dir.write("a.ccb", scene("rewritten"));
    const std::string packaged = downloads.write("a.ccb", scene("packaged"));
    PackageManager::sharedManager()->setResourcePathForTesting("a.ccb", packaged);
    // Compares addresses, not contents: a second read would fail here even if it returned the same
    // bytes.
    EXPECT_EQ(cache()->getBuffers("a.ccb", &countingVerifier), block);
    EXPECT_EQ(rootName(block), "first");
    EXPECT_EQ(g_verifierCalls, 1);  // verified once, on entry

    // A name first asked for while a package holds it comes from the package.
    dir.write("b.ccb", scene("bundled"));
    const std::string packagedB = downloads.write("b.ccb", scene("packaged b"));
    PackageManager::sharedManager()->setResourcePathForTesting("b.ccb", packagedB);
    // Both copies exist and this name has no cache entry yet, so the package's copy is preferred
    // to the bundled one.
    EXPECT_EQ(rootName(cache()->getBuffers("b.ccb", kScene)), "packaged b");
}

TEST_F(RawFileCacheTest, NamesThatResolveToOneFileGetBlocksOfTheirOwn) {
    dir.write("scenes/a.ccb", scene("shared"));
    // Lets the bare name find scenes/a.ccb, so both names below lead to the same file.
    engine::FileUtils::getInstance()->addSearchPath("scenes");
    const uint8_t* bare = cache()->getBuffers("a.ccb", kScene);
    const uint8_t* prefixed = cache()->getBuffers("scenes/a.ccb", kScene);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(prefixed, nullptr);
    // The key is the name as asked, not the path it resolves to, so the two spellings are read and
    // stored separately.
    EXPECT_NE(bare, prefixed);
    EXPECT_EQ(rootName(bare), rootName(prefixed));
}

TEST_F(RawFileCacheTest, MissingEmptyAndRefusedFilesAreNullAndNeverCached) {
    EXPECT_EQ(cache()->getBuffers("", &countingVerifier), nullptr);
    // An empty name is turned away before there is any data to verify.
    EXPECT_EQ(g_verifierCalls, 0);
    EXPECT_EQ(cache()->getBuffers("late.ccb", kScene), nullptr);
    // Asked twice before the file exists. If a miss were remembered, the read after the write
    // below would still give null.
    EXPECT_EQ(cache()->getBuffers("late.ccb", kScene), nullptr);
    dir.write("late.ccb", scene("late"));
    EXPECT_EQ(rootName(cache()->getBuffers("late.ccb", kScene)), "late");

    dir.write("empty.ccb", {});
    EXPECT_EQ(cache()->getBuffers("empty.ccb", kScene), nullptr);
    dir.write("a.ccb", scene("a"));
    // The file is valid, so the null comes from the absent verifier: a block is not handed out
    // unchecked.
    EXPECT_EQ(cache()->getBuffers("a.ccb", nullptr), nullptr);

    // A file the verifier refuses reads as missing, and is tried again once it is repaired.
    std::vector<unsigned char> bytes = scene("cut");
    // Half of a valid buffer, as an interrupted write might leave it.
    dir.write("cut.ccb", std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_EQ(cache()->getBuffers("cut.ccb", kScene), nullptr);
    dir.write("cut.ccb", bytes);
    EXPECT_EQ(rootName(cache()->getBuffers("cut.ccb", kScene)), "cut");
}

TEST_F(RawFileCacheTest, GarbageInPlaceOfAFileIsRefused) {
    // Offsets are little-endian. The second buffer's root offset is 0x7fffffff, in a buffer of
    // eight bytes. In the third the root table is at byte 8, and its vtable is found by
    // subtracting 0x7ffffff0 from that position, which lands far before the start. Following such
    // offsets without a check would read foreign memory.
    const std::vector<std::vector<unsigned char>> garbage = {
        {0x01},                                                  // shorter than the root offset
        {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0},                    // root offset far outside
        {0x08, 0, 0, 0, 0x04, 0, 0, 0, 0xf0, 0xff, 0xff, 0x7f},  // vtable outside the buffer
    };
    for (size_t i = 0; i < garbage.size(); ++i) {
        // A name for each case, so that no result can come from an earlier entry.
        const std::string name = "garbage" + std::to_string(i) + ".ccb";
        dir.write(name, garbage[i]);
        EXPECT_EQ(cache()->getBuffers(name, kScene), nullptr) << name;
    }
}

TEST_F(RawFileCacheTest, ACachedBlockAskedWithAnotherVerifierIsCheckedAgainstIt) {
    dir.write("a.ccb", scene("a"));
    const uint8_t* block = cache()->getBuffers("a.ccb", kScene);
    ASSERT_NE(block, nullptr);
    // The entry was accepted by kScene, but that verdict does not carry over to another verifier.
    EXPECT_EQ(cache()->getBuffers("a.ccb", &refuseAll), nullptr);
    // The same block again: the refusal above did not evict it, and the new verifier runs on the
    // cached bytes.
    EXPECT_EQ(cache()->getBuffers("a.ccb", &countingVerifier), block);
    EXPECT_EQ(cache()->getBuffers("a.ccb", &countingVerifier), block);
    // Two calls but one check: a verifier that has accepted a block is not run on it again.
    EXPECT_EQ(g_verifierCalls, 1);
    EXPECT_EQ(cache()->getBuffers("a.ccb", kScene), block);
}

TEST_F(RawFileCacheTest, RemovedEntriesAreReadAgain) {
    dir.write("a.ccb", scene("a1"));
    dir.write("b.ccb", scene("b1"));
    EXPECT_EQ(rootName(cache()->getBuffers("a.ccb", kScene)), "a1");
    EXPECT_EQ(rootName(cache()->getBuffers("b.ccb", kScene)), "b1");
    dir.write("a.ccb", scene("a2"));
    dir.write("b.ccb", scene("b2"));
    // An empty name and an unknown one must leave the entries alone.
    cache()->removeBuffers("");
    cache()->removeBuffers("unknown.ccb");
    cache()->removeBuffers("a.ccb");
    // The removed entry is read from the changed file, while b.ccb, changed as well, still gives
    // its old block.
    EXPECT_EQ(rootName(cache()->getBuffers("a.ccb", kScene)), "a2");
    EXPECT_EQ(rootName(cache()->getBuffers("b.ccb", kScene)), "b1");
    cache()->removeAllBuffers();
    // The new contents of b.ccb appear once its own entry is gone.
    EXPECT_EQ(rootName(cache()->getBuffers("b.ccb", kScene)), "b2");
    cache()->removeAllBuffers();
    cache()->removeBuffers("a.ccb");  // on an empty cache
}

// Adds nothing to its base. Its type alone lets the dynamic_cast below tell that the registered
// class was used.
class SubstituteCache : public FlatBuffersManager {};

TEST_F(RawFileCacheTest, IsAnOverridableSingleton) {
    EXPECT_STREQ(FlatBuffersManager::getClassName(), "FlatBuffersManager");
    // The key must equal the text of getClassName(), and the registration comes before this test
    // first asks for the manager. The factory makes the instance that sharedManager() then
    // returns.
    AutoClassManager::sharedManager()->registerAutoClass(
        "FlatBuffersManager", []() -> engine::Ref* { return qfCreateInstance<SubstituteCache>(); });
    EXPECT_NE(dynamic_cast<SubstituteCache*>(FlatBuffersManager::sharedManager()), nullptr);
    // Repeated calls must give one instance, not run the factory anew.
    EXPECT_EQ(FlatBuffersManager::sharedManager(), FlatBuffersManager::sharedManager());
}

// One FlatBuffers string at the root of its own buffer.
class StringField {
  public:
    explicit StringField(const std::string& text) {
        // Finish makes the string the root of the buffer. It has to run before GetBufferPointer,
        // which needs a finished buffer.
        _builder.Finish(_builder.CreateString(text));
        _field = flatbuffers::GetRoot<flatbuffers::String>(_builder.GetBufferPointer());
    }
    // Valid while this object lives. In a call such as getString(StringField("").get(), "def") the
    // temporary lasts until the whole expression has been evaluated.
    const flatbuffers::String* get() const { return _field; }

  private:
    flatbuffers::FlatBufferBuilder _builder;
    // Points into the memory of _builder and owns nothing.
    const flatbuffers::String* _field = nullptr;
};

TEST(QfFlatBuffersKitTest, StringsKeepEveryByteAndOnlyAnAbsentFieldTakesTheDefault) {
    EXPECT_EQ(QfFlatBuffersKit::getString(nullptr, "def"), "def");
    // A field that is present but empty stays empty; the default is for a null pointer.
    EXPECT_EQ(QfFlatBuffersKit::getString(StringField("").get(), "def"), "");
    // The explicit length keeps both zero bytes. Built from the literal alone, the string would
    // end at the first zero and hold just "a".
    const std::string zeros("a\0b\0", 4);
    EXPECT_EQ(QfFlatBuffersKit::getString(StringField(zeros).get(), "def"), zeros);
}

TEST(QfFlatBuffersKitTest, GeometryIsParsedFromCommaSeparatedText) {
    const engine::Vec2 def(-1, -1);
    EXPECT_EQ(QfFlatBuffersKit::getVec2(nullptr, def), def);
    // Unlike getString, the geometry readers take the default for empty text as well, since it
    // holds no numbers.
    EXPECT_EQ(QfFlatBuffersKit::getVec2(StringField("").get(), def), def);
    EXPECT_EQ(QfFlatBuffersKit::getVec2(StringField("3,4").get(), def), engine::Vec2(3, 4));

    EXPECT_EQ(QfFlatBuffersKit::getSize(StringField("5,6").get(), engine::Size::ZERO), engine::Size(5, 6));
    EXPECT_EQ(QfFlatBuffersKit::getSize(StringField("").get(), engine::Size(1, 1)), engine::Size(1, 1));
    EXPECT_EQ(QfFlatBuffersKit::getRect(StringField("1,2,3,4").get(), engine::Rect::ZERO),
              engine::Rect(1, 2, 3, 4));
    EXPECT_EQ(QfFlatBuffersKit::getColor3B(StringField("10,20,30").get(), engine::Color3B::WHITE),
              engine::Color3B(10, 20, 30));
    EXPECT_EQ(QfFlatBuffersKit::getColor4B(nullptr, engine::Color4B(1, 2, 3, 4)),
              engine::Color4B(1, 2, 3, 4));
    EXPECT_EQ(QfFlatBuffersKit::getColor4B(StringField("10,20,30,40").get(), engine::Color4B::WHITE),
              engine::Color4B(10, 20, 30, 40));
    // The text lists top, left, bottom, right. Four different numbers would reveal two sides that
    // were swapped.
    const QfEdgeInsets insets = QfFlatBuffersKit::getEdgeInsets(StringField("1,2,3,4").get(), QfEdgeInsets());
    EXPECT_EQ(insets.top, 1);
    EXPECT_EQ(insets.left, 2);
    EXPECT_EQ(insets.bottom, 3);
    EXPECT_EQ(insets.right, 4);
    const QfColorTransform transform =
        QfFlatBuffersKit::getColorTransform(StringField("1,2,3,4,5,6,7,8").get(), QfColorTransform());
    // Both sides are turned into text in the same way, so all eight values are compared at once
    // and in order.
    EXPECT_EQ(QfStringKit::stringify(transform, ','),
              QfStringKit::stringify(QfColorTransform(1, 2, 3, 4, 5, 6, 7, 8), ','));
}

}  // namespace
