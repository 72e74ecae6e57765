// The Facebook friends on the real bridge (its Java stand-in on the real JVM plays the SDK's answers):
// both lists following login, graph replies and logout; pictures downloaded over HTTPS from a local
// server through the real transport into their own folder, named after the friend's ID; and picture
// addresses or IDs that try to reach other files refused.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "engine/jni_helper.h"
#include "engine/ref_ptr.h"
#include "foundation/QfSerializeKit.h"
#include "game/core/TbFacebookManager.h"
#include "game/game_screen_fixture.h"
#include "net/QfAppConfigManager.h"
#include "platform/FacebookManager.h"
#include "support/http_server.h"
#include "support/image_fixtures.h"
#include "support/jvm.h"
#include "support/net_test_support.h"

namespace {

namespace fs = std::filesystem;
using qftest::HttpServer;

const char* const kJava = "com/quillfen/QfPortableGameClient/FacebookSDK/FacebookManager";

// A missing Java side gives "<no Java>", so a comparison fails with a readable text instead of an
// empty one.
std::string javaCalls() {
    return engine::JniHelper::callStaticStringMethod(kJava, "takeRecordedCalls", "()Ljava/lang/String;")
        .value_or("<no Java>");
}

// The cargo decides the Java signature: two strings with it, one without. ASSERT_TRUE leaves only
// this helper, so a failed call marks the test as failed but the calling test runs on.
void fire(const char* method, const std::string& text, const char* cargo = nullptr) {
    const bool fired =
        cargo ? engine::JniHelper::callStaticVoidMethod(
                    kJava, method, "(Ljava/lang/String;Ljava/lang/String;)V", text.c_str(), cargo)
              : engine::JniHelper::callStaticVoidMethod(kJava, method, "(Ljava/lang/String;)V", text.c_str());
    ASSERT_TRUE(fired) << method;
}

// A friend record of the graph reply; an empty url is a silhouette.
std::string friendRecord(const std::string& id, const std::string& name, const std::string& url) {
    // The ID, name and address are pasted in without JSON escaping, so callers must pass texts
    // free of quotes and backslashes. friendRecord("104", "Fen", "") gives a picture of {"data":
    // {"is_silhouette": true}} and no "url" key.
    const std::string picture = url.empty()
                                    ? R"({"data": {"is_silhouette": true}})"
                                    : R"({"data": {"is_silhouette": false, "url": ")" + url + R"("}})";
    return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "picture": )" + picture + "}";
}

// Records go in verbatim, which lets a test mix in entries that are no friend records, such as a
// bare text or an array. An empty vector gives {"data": []}.
std::string reply(const std::vector<std::string>& records) {
    std::string data;
    for (const std::string& r : records) data += (data.empty() ? "" : ", ") + r;
    return R"({"data": [)" + data + "]}";
}

// Turns the encoders' byte vectors into the string form used by response bodies and readFile. The
// range constructor keeps zero bytes, which image data may hold.
std::string bytes(const std::vector<unsigned char>& data) {
    return std::string(data.begin(), data.end());
}

// A file that cannot be opened reads as empty, so comparing with a non-empty text also proves that
// the file exists. Binary mode keeps image bytes unchanged.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TbFacebookManager* friends() {
    return TbFacebookManager::sharedManager();
}

// Null for a missing list, a position past its end or an item of another type. The tests use the
// result unchecked, so they must ask only for positions their last reply filled.
TbFbFriend* invitable(size_t i) {
    QfVector* list = friends()->getInvitableFriendList();
    return list && i < list->size() ? dynamic_cast<TbFbFriend*>(list->at(i)) : nullptr;
}

// Needs a list that exists. The unchecked cast relies on the manager having left out entries that
// are no records, which the list test covers by sending an array between two friends.
std::vector<std::string> invitableIDs() {
    std::vector<std::string> ids;
    for (engine::Ref* item : *friends()->getInvitableFriendList())
        ids.push_back(static_cast<TbFbFriend*>(item)->getFdID());
    return ids;
}

class FacebookFriendsTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        start();
        QFTEST_REQUIRE_JVM();
        // The folder must exist before the property names it; the tests then look for pictures and
        // place their own file below this path.
        downloads = fs::path(dir.path()) / "download";
        fs::create_directories(downloads);
        downloadDir.set(downloads.string());
        // The app ID is configured before this set-up asks for the bridge, which must exist for
        // the fired events to have a receiver.
        QfAppConfigManager::sharedManager()->updateAppConfig(R"({"facebook": {"id": "1234567890"}})");
        ASSERT_NE(FacebookManager::getInstance(), nullptr);
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        friends();
        // Each notification is logged under its own name, so take() can be compared with a list of
        // names. The lambda copies the pointer because it runs long after the loop variable is
        // gone.
        for (const char* name : {TbFacebookManager::kFbInstalledFriendsUpdatedNotification,
                                 TbFacebookManager::kFbInvitableFriendsUpdatedNotification,
                                 TbFacebookManager::kFbProfilePicUpdatedNotification})
            record(name, [name](QfNotification*) { return std::string(name); });
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a SetUp that stopped early, so the JVM is checked
        // again before Java is called.
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        GameScreenTest::TearDown();
    }

    // The server's authority trusted by the transport.
    void trust(const HttpServer& server) {
        // The temporary stream closes at the end of the statement, so the certificate is fully
        // written before a download can start. Call this before asking for a picture.
        std::ofstream(engine::FileUtils::getInstance()->getWritablePath() + "ca-bundle.crt")
            << server.caPem();
    }
    // Two frames are needed for the list's notification to arrive, so it is already in the log on
    // return. Tests interested only in later notifications empty the log with take() first.
    void invitableReply(const std::vector<std::string>& records) {
        fire("fireGraphAPIResult", reply(records), TbFacebookManager::kInvitableFriendsCargo);
        frames(2);
    }
    // Settled means that no download is pending, not that the pictures arrived: a PNG or an error
    // page settles as well.
    bool picturesSettled() {
        return qftest::runFramesUntil([] { return friends()->getPendingPictureCount() == 0; });
    }

    fs::path downloads;
    qftest::JavaProperty downloadDir{"qf.download.dir"};
};

// Names and addresses that must never choose a file of ours.
TEST(FacebookFriendPictureNames, OnlySafeIDsAndHttpsAddressesAreUsed) {
    struct NameCase {
        const char* id;
        const char* file;
    };
    // An accepted ID becomes folder + ID + ".jpg"; a refused one gives the empty text. Digits,
    // letters, "_" and "-" pass, while a dot, slash, space or non-ASCII byte refuses the whole ID
    // rather than being stripped out.
    const NameCase names[] = {
        {"1029384756", "fb_friend_pictures/1029384756.jpg"},
        {"AVkg_K9f-Lx", "fb_friend_pictures/AVkg_K9f-Lx.jpg"},
        {"", ""},
        {"..", ""},
        {"../packages/catalogue", ""},
        {"/etc/passwd", ""},
        {"a b", ""},
        {"a.jpg", ""},
        {"caf\xc3\xa9", ""},
    };
    for (const NameCase& c : names) EXPECT_EQ(TbFbFriend::pictureFileNameForID(c.id), c.file) << c.id;
    // The length limit from both sides: 128 characters are accepted, 129 refused.
    EXPECT_EQ(TbFbFriend::pictureFileNameForID(std::string(128, 'a')),
              "fb_friend_pictures/" + std::string(128, 'a') + ".jpg");
    EXPECT_EQ(TbFbFriend::pictureFileNameForID(std::string(129, 'a')), "");

    struct UrlCase {
        const char* url;
        bool accepted;
    };
    const UrlCase urls[] = {
        {"https://graph.example.com/pic/photo.jpg?size=50", true},
        {"HTTPS://graph.example.com/p", true},
        {"http://graph.example.com/photo.jpg", false},
        {"https:///etc/passwd", false},
        {"https://", false},
        {"file:///data/packages/catalogue.db", false},
        {"/data/packages/catalogue.db", false},
        {"../../catalogue.db", false},
        {"https://host/a b.jpg", false},
        {"https://host/a\n.jpg", false},
        {"", false},
    };
    for (const UrlCase& c : urls) EXPECT_EQ(TbFbFriend::isAcceptablePictureURL(c.url), c.accepted) << c.url;
}

// Login sends both graph requests; the replies fill the lists (each posting its notification once, at the
// next frame); errors and other cargo leave them alone; logout empties both.
TEST_F(FacebookFriendsTest, ListsFollowLoginRepliesAndLogout) {
    fire("fireLoginSuccess", "{}");
    frames(1);
    // Compared to the letter, including the order of the two requests and the spelling of the
    // cargo.
    EXPECT_EQ(
        javaCalls(),
        R"(fbGraphAPI("me/invitable_friends", "{"fields":"id,name,picture"}", "GET", "user_friends", "invitabelFriends"))"
        "\n"
        R"(fbGraphAPI("me/friends", "{"fields":"limit=30"}", "GET", "user_friends", "installedFriends"))");

    // The third entry is a bare JSON text. The installed list keeps it and counts 3, whereas the
    // invitable list below drops its odd entry.
    fire("fireGraphAPIResult",
         reply({friendRecord("p1", "Ana", ""), friendRecord("p2", "Bo", ""), R"("odd")"}),
         TbFacebookManager::kInstalledFriendsCargo);
    frames(1);
    EXPECT_TRUE(take().empty()) << "posted for the next frame";
    frames(1);
    EXPECT_EQ(take(), gametest::Log{TbFacebookManager::kFbInstalledFriendsUpdatedNotification});
    EXPECT_EQ(friends()->getInstalledFriendList()->size(), 3u) << "kept as received";

    invitableReply({friendRecord("10", "Cleo", ""), R"(["not a record"])", friendRecord("11", "Dedi", "")});
    EXPECT_EQ(take(), gametest::Log{TbFacebookManager::kFbInvitableFriendsUpdatedNotification});
    EXPECT_EQ(invitableIDs(), (std::vector<std::string>{"10", "11"}));
    EXPECT_EQ(invitable(0)->getFdName(), "Cleo");

    // Three replies that must change nothing: an error under the right cargo, a valid reply under
    // an unknown cargo, and unreadable text under the right cargo. Three frames are more than a
    // notification needs, so an empty log means none was posted.
    fire("fireGraphAPIError", "(#200) permission missing", TbFacebookManager::kInvitableFriendsCargo);
    fire("fireGraphAPIResult", reply({}), "somethingElse");
    fire("fireGraphAPIResult", "not json", TbFacebookManager::kInvitableFriendsCargo);
    frames(3);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(invitableIDs().size(), 2u);

    // After logout both lists are still there but hold nothing, so callers get an empty list
    // rather than null.
    fire("fireLogoutResult", "ok");
    frames(3);
    EXPECT_EQ(take(), (gametest::Log{TbFacebookManager::kFbInstalledFriendsUpdatedNotification,
                                     TbFacebookManager::kFbInvitableFriendsUpdatedNotification}));
    EXPECT_EQ(friends()->getInstalledFriendList()->size(), 0u);
    EXPECT_EQ(friends()->getInvitableFriendList()->size(), 0u);
}

// A JPEG becomes the picture under the ID's name (the address's "photo.jpg?size=50" plays no part); asking
// twice while it runs downloads once; a PNG or an error page is deleted and the placeholder stays; the
// next list finds the picture at once, and a silhouette never downloads.
TEST_F(FacebookFriendsTest, PicturesAreFetchedOverHttpsUnderTheFriendsID) {
    const std::string jpeg = bytes(qftest::encodeJpeg(24, 16, std::vector<unsigned char>(24 * 16 * 3, 90)));
    const std::string png = bytes(qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 90), 4));
    // The handler holds the images by reference, so they are declared before the server and
    // outlive it.
    HttpServer server(
        [&](const HttpServer::Request& request) {
            HttpServer::Response response;
            // Matched by prefix because the target carries the query "?size=50".
            if (request.target.rfind("/pic/photo.jpg", 0) == 0)
                response.body = jpeg;
            else if (request.target == "/pic/other.png")
                response.body = png;
            else
                response = HttpServer::Response{404, {}, "not here", 0};
            return response;
        },
        true);
    ASSERT_TRUE(server.ok());
    trust(server);
    const std::string base = server.baseUrl();

    // One friend for each outcome: a JPEG, a PNG, a 404 page and no address at all.
    invitableReply({friendRecord("101", "Cleo", base + "pic/photo.jpg?size=50"),
                    friendRecord("102", "Dedi", base + "pic/other.png"),
                    friendRecord("103", "Ebo", base + "missing.jpg"), friendRecord("104", "Fen", "")});
    take();
    // Asking for the file name is what starts a download; until it succeeds the answer is the
    // placeholder.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(invitable(i)->getFdProfilePicFileName(), TbFbFriend::kPlaceholderFileName) << i;
    EXPECT_EQ(invitable(0)->getFdProfilePicFileName(), TbFbFriend::kPlaceholderFileName);
    EXPECT_EQ(friends()->getPendingPictureCount(), 3u) << "one each, none for the silhouette";
    ASSERT_TRUE(picturesSettled());
    frames(2);
    EXPECT_EQ(server.requestCount(), 3u);
    // Three notifications for one saved picture: a failed download is announced too.
    EXPECT_EQ(take(), gametest::Log(3, TbFacebookManager::kFbProfilePicUpdatedNotification));

    const fs::path pictures = downloads / TbFbFriend::kPictureFolder;
    EXPECT_EQ(invitable(0)->getFdProfilePicFileName(), "fb_friend_pictures/101.jpg");
    EXPECT_EQ(readFile(pictures / "101.jpg"), jpeg);
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 1)
        << "the PNG and the error page are gone";
    EXPECT_TRUE(fs::exists(downloads / "fb_friend_pictures"));
    EXPECT_FALSE(fs::exists(downloads / "photo.jpg"));

    // The request count staying at 3 shows that the file on disk answers for friend 101 without a
    // new download.
    invitableReply(
        {friendRecord("101", "Cleo", base + "pic/photo.jpg?size=50"), friendRecord("104", "Fen", "")});
    EXPECT_EQ(invitable(0)->getFdProfilePicFileName(), "fb_friend_pictures/101.jpg") << "found at once";
    EXPECT_EQ(invitable(1)->getFdProfilePicFileName(), TbFbFriend::kPlaceholderFileName);
    EXPECT_EQ(friends()->getPendingPictureCount(), 0u);
    EXPECT_EQ(server.requestCount(), 3u);
}

// Addresses over http, without a host or outside the web, and IDs that are paths, never start a download;
// and a server cannot name (and so replace or delete) a file of ours through its address.
TEST_F(FacebookFriendsTest, PictureAddressesAndIDsCannotReachOurFiles) {
    const std::string png = bytes(qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 90), 4));
    HttpServer server(
        [&](const HttpServer::Request&) {
            return HttpServer::Response{200, {}, png, 0};
        },
        true);
    HttpServer plain([&](const HttpServer::Request&) { return HttpServer::Response{200, {}, png, 0}; });
    ASSERT_TRUE(server.ok() && plain.ok());
    trust(server);
    // What a downloaded package keeps in the same download folder.
    const std::string catalogue = "package catalogue";
    // Lies one level above the picture folder, so an unchecked ID of "../catalogue" would lead to
    // "fb_friend_pictures/../catalogue.jpg", which is this very file.
    std::ofstream(downloads / "catalogue.jpg") << catalogue;

    // The first four have a usable ID and a bad address, the last two a good address and a bad ID,
    // so each refusal has a single cause.
    invitableReply({friendRecord("201", "Cleo", plain.baseUrl() + "catalogue.jpg"),
                    friendRecord("202", "Dedi", "https:///catalogue.jpg"),
                    friendRecord("203", "Ebo", "file://" + (downloads / "catalogue.jpg").string()),
                    friendRecord("204", "Fen", "../catalogue.jpg"),
                    friendRecord("../catalogue", "Gus", server.baseUrl() + "a.jpg"),
                    friendRecord("/tmp/x", "Hut", server.baseUrl() + "a.jpg")});
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(invitable(i)->getFdProfilePicFileName(), TbFbFriend::kPlaceholderFileName) << i;
    }
    EXPECT_EQ(friends()->getPendingPictureCount(), 0u);
    EXPECT_EQ(invitable(0)->getFdProfilePicURL(), "") << "an http address is not kept";

    // The address names our file; the PNG it sends is deleted from where we put it, nowhere else.
    invitableReply({friendRecord("205", "Ika", server.baseUrl() + "catalogue.jpg")});
    // The name is not needed here; the call is made to start the download.
    invitable(0)->getFdProfilePicFileName();
    ASSERT_TRUE(picturesSettled());
    // Counts the whole test, so 1 also proves that the two friends with path-like IDs asked this
    // server for nothing.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(readFile(downloads / "catalogue.jpg"), catalogue);
    EXPECT_FALSE(fs::exists(downloads / TbFbFriend::kPictureFolder / "205.jpg"));
    // Asking again also starts a new download, hence the one pending below.
    EXPECT_EQ(invitable(0)->getFdProfilePicFileName(), TbFbFriend::kPlaceholderFileName)
        << "a failed picture may be asked again";
    EXPECT_EQ(friends()->getPendingPictureCount(), 1u);
    // Waits for that second download, as the servers and the PNG they send end with this scope.
    ASSERT_TRUE(picturesSettled());
}

}  // namespace
