// The push-notification and photo-album bridges on the real JVM: the push service's ids, opened push
// notifications handed over from Java threads, and images saved to the stand-in's album folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.h"
#include "engine/autorelease_pool.h"
#include "engine/image.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "platform/PushNotificationManager.h"
#include "platform/QfFileKitExtension.h"
#include "support/image_fixtures.h"

namespace {

// Covers two paths between Java and the game. Opened pushes start in Java, have their data parsed
// on the native side and wait for a frame, after which the tests inspect the delivered maps in
// `kept`. Image saves start in native code, show up in the Java call log at once, and are answered
// by a notification that also waits for a frame. The ids of the push service are plain queries
// that need neither.
const char* const kBridge =
    "com/quillfen/QfPortableGameClient/PushNotification/PushNotificationManagerBridge";
const char* const kManager = "com/quillfen/QfPortableGameClient/PushNotification/PushNotificationManager";
const char* const kFileKit = "com/quillfen/QfPortableGameClient/QfFileKitExtension/QfFileKitExtension";

// The data travels as raw text, so parsing is left to the native side. The result covers the call
// into Java only; delivery shows after frames().
bool fireOpened(const std::string& message, const std::string& data, bool isActive) {
    return engine::JniHelper::callStaticVoidMethod(
        kManager, "fireOpened", "(Ljava/lang/String;Ljava/lang/String;Z)V", message, data, isActive);
}

class PushAlbumTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        // Taking the log also empties it, so calls left over from earlier tests do not end up in
        // this test's comparison.
        takeCalls();
    }
    void TearDown() override {
        if (qftest::startJvm()) {
            // Puts the ids back to empty, which the ids test relies on when it expects an empty
            // player id at its start.
            engine::JniHelper::callStaticVoidMethod(kBridge, "setIdentity",
                                                    "(Ljava/lang/String;Ljava/lang/String;)V", "", "");
        }
        RenderingThreadTest::TearDown();
    }

    static std::string takeCalls() { return bridgetest::takeCalls(kFileKit); }

    // Keeps each delivered user info for a closer look.
    void keep(const char* name) {
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                if (std::this_thread::get_id() != renderingThread) offThread = true;
                // Holds a reference to the map, so the test can still look into it after the
                // notification is gone.
                kept.emplace_back(n->userInfo);
            },
            name, nullptr);
    }

    std::vector<engine::RefPtr<QfMap>> kept;
};

// Has no SetUp of its own because PushAlbumTest's needs a JVM.
class PushOpenedOffThreadTest : public bridgetest::RenderingThreadTest {};

}  // namespace

TEST_F(PushAlbumTest, ThePushServiceIdsComeFromJavaAndAreEmptyWithoutIt) {
    EXPECT_EQ(PushNotificationManager::getInstance()->getPlayerId(), "");
    // The emoji lies outside the basic plane: Java holds it as a surrogate pair and JNI's modified
    // UTF-8 writes it differently from standard UTF-8, so a plain byte copy would not compare
    // equal.
    ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(
        kBridge, "setIdentity", "(Ljava/lang/String;Ljava/lang/String;)V", "player-1", "token-🎮"));
    EXPECT_EQ(PushNotificationManager::getInstance()->getPlayerId(), "player-1");
    EXPECT_EQ(PushNotificationManager::getInstance()->getPushToken(), "token-🎮");
    // The ids set above must read as empty now, so they are asked from Java each time and not
    // remembered on the native side.
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(PushNotificationManager::getInstance()->getPlayerId(), "");
    EXPECT_EQ(PushNotificationManager::getInstance()->getPushToken(), "");
}

// The additional data is outside input: only text that parses is carried, as the tree it parses to.
TEST_F(PushAlbumTest, AnOpenedPushArrivesOnTheRenderingThreadWithItsParsedData) {
    keep(PushNotificationManager::s_pPushNotificationHandleOpenedPushNotification);
    struct Case {
        const char* data;
        const char* expected;  // the JSON of "additionalData"; "" when absent
    };
    // Empty, malformed and cut-off text leave the key out, while a bare number is valid JSON and
    // is carried. The checks below address rows 3 and 4 by index, so a new row belongs at the end.
    const Case cases[] = {
        {"", ""},
        {"not json", ""},
        {R"({"chapter": 2)", ""},
        {"[1, 2]", "[1,2]"},
        {R"({"chapter": 2, "scene": "tomb"})", ""},  // checked by key below: a map's order is its own
        {"7", "7"},
    };
    // Alternates from push to push, so rows 1, 3 and 5 are sent as active; the checking loop
    // starts from false again and repeats the same pattern.
    bool active = false;
    for (const Case& c : cases) {
        ASSERT_TRUE(fireOpened(std::string("Energy is full ") + c.data, c.data, active));
        active = !active;
    }
    EXPECT_TRUE(kept.empty());
    frames();
    ASSERT_EQ(kept.size(), std::size(cases));
    EXPECT_FALSE(offThread);
    active = false;
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(cases[i].data);
        QfMap* info = kept[i].get();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(QfMapKit::getString(info, "message"), std::string("Energy is full ") + cases[i].data);
        // The key must be present before its value is compared, or a missing flag might pass for
        // false in half of the rows.
        ASSERT_TRUE(QfMapKit::getScalar(info, "isActive"));
        EXPECT_EQ(QfMapKit::getBool(info, "isActive"), active);
        active = !active;
        engine::Ref* data = info->at("additionalData");
        // The object row is checked key by key and skips the text comparison, so its empty
        // `expected` is never read.
        if (i == 4) {
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(typeid(*data), typeid(QfMap));
            EXPECT_EQ(QfMapKit::getInt(data, "chapter"), 2);
            EXPECT_EQ(QfMapKit::getString(data, "scene"), "tomb");
            continue;
        }
        EXPECT_EQ(QfSerializeKit::serialize(data, false), cases[i].expected);
        // The message and the flag make two entries and parsed data a third, so this shows that
        // unusable text leaves no key behind.
        EXPECT_EQ(info->size(), std::string(cases[i].expected).empty() ? 2u : 3u);
    }
    const auto* pair = dynamic_cast<QfVector*>(kept[3]->at("additionalData"));
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->size(), 2u);
    const auto* second = dynamic_cast<const QfValue*>(pair->at(1));
    ASSERT_NE(second, nullptr);
    // The serialized text alone does not show how a number is stored, so the element's type is
    // checked as well.
    EXPECT_EQ(second->value().getType(), engine::Value::Type::INTEGER);
    EXPECT_EQ(second->value().asInt(), 2);
}

TEST_F(PushAlbumTest, AnImageIsSavedToTheAlbumWithAllItsBytes) {
    // The process id keeps test processes running side by side out of each other's folder;
    // removing it first clears what an earlier run with the same id may have left, since exactly
    // one file is expected later.
    const std::filesystem::path album =
        std::filesystem::path(testing::TempDir()) / ("qf_album_" + std::to_string(::getpid()));
    std::filesystem::remove_all(album);
    std::filesystem::create_directories(album);
    qftest::JavaProperty albumDir("qf.album.dir", album.string());
    observe(kQfFileKitSaveImageToAlbumOnSuccess);
    // Failures are observed too, so an unexpected one would appear in `received` and break the
    // exact comparison.
    observe(kQfFileKitSaveImageToAlbumOnFailed);

    std::vector<unsigned char> pixels;
    // 4 by 2 pixels of 4 bytes make 32 bytes, running from 255 down to 224 with no value twice, so
    // a lost or swapped byte would show.
    for (int i = 0; i < 4 * 2 * 4; ++i) pixels.push_back(static_cast<unsigned char>(255 - i));
    const std::vector<unsigned char> png = qftest::encodePng(4, 2, pixels, 4);
    auto image = engine::RefPtr<engine::Image>::adopt(new engine::Image());
    ASSERT_TRUE(image->initWithImageData(png.data(), png.size()));
    QfFileKitExtension::saveImageToPhotoAlbum(image.get());
    // The call reaches Java at once with all 32 bytes; only its answer waits for the frame.
    EXPECT_EQ(takeCalls(), "saveImageToPhotoAlbum(4, 2, \"bytes 32\")");
    EXPECT_TRUE(received.empty());
    frames();
    EXPECT_EQ(received, std::vector<std::string>{"kQfFileKitSaveImageToAlbumOnSuccess null"});
    EXPECT_FALSE(offThread);

    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(album), {});
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file starts with width 4 and height 2 as big-endian 32-bit numbers, then the pixels, 40
    // bytes in all. The length 8 is given because the literal contains zero bytes. The pixels are
    // compared with what the image holds after decoding, not with the values put into the PNG.
    const std::string expected =
        std::string("\0\0\0\4\0\0\0\2", 8) +
        std::string(reinterpret_cast<const char*>(image->getData()), image->getDataLen());
    EXPECT_EQ(written, expected);
    std::filesystem::remove_all(album);
}

TEST_F(PushAlbumTest, AFailedSaveCarriesTheJavaSidesReason) {
    observe(kQfFileKitSaveImageToAlbumOnFailed);
    QfFileKitExtension::saveImageToPhotoAlbum(nullptr);  // no album folder, and no image either
    // A null image is still passed on to Java, as 0 by 0 with no bytes, so the reason reported
    // below comes from there.
    EXPECT_EQ(takeCalls(), "saveImageToPhotoAlbum(0, 0, \"bytes 0\")");
    frames();
    EXPECT_EQ(received,
              std::vector<std::string>{"kQfFileKitSaveImageToAlbumOnFailed {error=text:no photo album}"});
    {
        qftest::NoJvmScope noJvm;
        QfFileKitExtension::saveImageToPhotoAlbum(nullptr);
    }
    // Read after the scope has closed, when the log can be reached again; the save made without
    // Java must have left no entry.
    EXPECT_EQ(takeCalls(), "");
}

// Without the JVM too (so also in sanitizer builds): a callback thread of its own builds the map, with
// nothing left in its autorelease pool, and the rendering thread receives it whole.
TEST_F(PushOpenedOffThreadTest, ANestedPayloadBuiltOnAnotherThreadArrivesWhole) {
    std::vector<engine::RefPtr<QfMap>> kept;
    center->addObserver(
        &observer, [&kept](QfNotification* n) { kept.emplace_back(n->userInfo); },
        PushNotificationManager::s_pPushNotificationHandleOpenedPushNotification, nullptr);
    size_t pending = 99;
    std::thread java([&pending] {
        // Calls the handler directly, so no Java is involved. The payload nests a map in a list in
        // a map, which shows whether the inner levels survive the change of thread.
        PushNotificationManager::getInstance()->handleOpenedPushNotification(
            "Tomb open", R"({"chapter": {"scenes": [1, 2, {"id": "s3"}]}, "gift": "gems"})", true);
        pending =
            engine::PoolManager::hasInstance() ? engine::PoolManager::getInstance()->pendingCount() : 0u;
    });
    // The join comes before `pending` is read and before the frames that deliver the map.
    java.join();
    EXPECT_EQ(pending, 0u);
    frames();
    ASSERT_EQ(kept.size(), 1u);
    engine::Ref* data = kept[0]->at("additionalData");
    ASSERT_NE(data, nullptr);
    engine::Ref* scenes = QfMapKit::getObject(QfMapKit::getObject(data, "chapter"), "scenes");
    ASSERT_NE(dynamic_cast<QfVector*>(scenes), nullptr);
    // Only this branch is compared as text: its one map has a single key, so the order of keys
    // cannot vary.
    EXPECT_EQ(QfSerializeKit::serialize(scenes, false), R"([1,2,{"id":"s3"}])");
    EXPECT_EQ(QfMapKit::getString(data, "gift"), "gems");
    EXPECT_TRUE(QfMapKit::getBool(kept[0].get(), "isActive"));
}
