// The Facebook bridge beyond login and requests: the identity getters, the image share with its outcomes,
// and the tie between the Facebook account and the player's server account, over HTTPS to a local game
// server that checks each request's signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "engine/image.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "identity_server_support.h"
#include "net/QfAppConfigManager.h"
#include "platform/FacebookManager.h"
#include "support/image_fixtures.h"

using bridgetest::takeCalls;

namespace {

const char* const kJava = "com/quillfen/QfPortableGameClient/FacebookSDK/FacebookManager";
const char* const kAppId = "1234567890";
// Ends in the same application id as kAppId. The id is also written out in the configuration below
// and in the lookup test's query, so a change has to be made in all of these places.
const char* const kProvider = "F1.FB.1234567890";

// The bridge as the launch makes it, with this test's application id.
FacebookManager* facebookWithAppId() {
    // The application id has to be configured before the bridge is asked for.
    QfAppConfigManager::sharedManager()->updateAppConfig(R"({"facebook": {"id": "1234567890"}})");
    return FacebookManager::getInstance();
}

void openSession(const char* user, const char* token) {
    engine::JniHelper::callStaticVoidMethod(kJava, "setSession", "(Ljava/lang/String;Ljava/lang/String;)V",
                                            user, token);
}

// Goes through a PNG so that the image holds pixels its own decoder produced. The bytes follow a
// pattern that wraps at 256, for example 252 at index 36 and 3 at index 37, so shifted or cut data
// changes the checksum.
engine::RefPtr<engine::Image> rgbaImage(int width, int height) {
    std::vector<unsigned char> pixels;
    for (int i = 0; i < width * height * 4; ++i) pixels.push_back(static_cast<unsigned char>(i * 7));
    const std::vector<unsigned char> png = qftest::encodePng(width, height, pixels, 4);
    auto image = engine::RefPtr<engine::Image>::adopt(new engine::Image());
    // An ASSERT cannot be used in a function that returns a value, so a failed decode is recorded
    // here and the helper goes on.
    EXPECT_TRUE(image->initWithImageData(png.data(), png.size()));
    return image;
}

// The common CRC-32 worked out bit by bit: it starts with all bits set, takes the low bit first
// and inverts the result, so it can be compared with what Java computed. No bytes at all give 0,
// which is why the share without an image expects "crc 0".
std::string crcHex(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero when it is not, so the
        // polynomial is mixed in only for a set bit, without a branch. The wrap-around is well
        // defined because the values are unsigned.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    char text[16];
    // Lower-case hex without leading zeros; the Java side's text has to be in the same form for
    // the comparison to hold.
    snprintf(text, sizeof text, "%x", crc ^ 0xFFFFFFFFu);
    return text;
}

class FacebookBridgeTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        facebook = facebookWithAppId();
        ASSERT_NE(facebook, nullptr);
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, hence the check for a JVM. The reset ends any
        // session a test opened, as the getter test relies on starting without a user.
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        RenderingThreadTest::TearDown();
    }

    FacebookManager* facebook = nullptr;
};

class FacebookLinkTest : public bridgetest::IdentityLinkTest {
  protected:
    void SetUp() override {
        IdentityLinkTest::SetUp();
        // The base SetUp may have skipped or failed, and its return does not end this function.
        if (IsSkipped() || HasFatalFailure()) return;
        facebook = facebookWithAppId();
        ASSERT_NE(facebook, nullptr);
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        // The session error belongs to the API client and not to this bridge. It is observed as
        // well so that the link test can show that it arrives alone when the server ends the
        // session.
        for (const char* name : {kFacebookManagerLinkFacebookOnSuccess, kFacebookManagerLinkFacebookOnFailed,
                                 kFacebookManagerGetQfUserByFacebookOnSuccess,
                                 kFacebookManagerGetQfUserByFacebookOnFailed, kQfAPISessionInvalidError})
            observe(name);
    }
    void TearDown() override {
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        IdentityLinkTest::TearDown();
    }

    FacebookManager* facebook = nullptr;
};

// Calls the static completions directly with made-up answers, so it needs neither the JVM nor the
// game server.
class FacebookCompletionTest : public bridgetest::RenderingThreadTest {};

}  // namespace

TEST_F(FacebookBridgeTest, TheIdentityGettersReadTheSdkAndGiveEmptyTextsWithoutIt) {
    EXPECT_EQ(facebook->getFacebookAppID(), kAppId);
    EXPECT_EQ(facebook->getFacebookUserID(), "");
    openSession("fb-user-9", "EAAB-secret-token");
    EXPECT_EQ(facebook->getFacebookUserID(), "fb-user-9");
    EXPECT_EQ(facebook->getFacebookAccessToken(), "EAAB-secret-token");
    // Even the application id turns empty, although the configuration still holds it: all three
    // getters ask the Java side and keep no native copy.
    qftest::NoJvmScope noJvm;
    EXPECT_EQ(facebook->getFacebookAppID(), "");
    EXPECT_EQ(facebook->getFacebookUserID(), "");
    EXPECT_EQ(facebook->getFacebookAccessToken(), "");
}

// The image's decoded bytes reach Java whole (their size and CRC-32 as Java computed them), and the
// reply comes back under the image-share keys with the cargo.
TEST_F(FacebookBridgeTest, AnImageShareHandsOverTheBytesAndItsOutcomesArriveWithTheCargo) {
    // Width and height differ, so swapped arguments would show in the recorded call. The data is 5
    // * 3 pixels of 4 bytes, 60 in all.
    const auto image = rgbaImage(5, 3);
    ASSERT_EQ(image->getDataLen(), 5u * 3u * 4u);
    QfMap* params = static_cast<QfMap*>(QfSerializeKit::deserialize(R"({"caption": "Mummy #3"})", true));
    facebook->fbImageShare("My mummy 🎮", params, image.get(), "share-7");
    // Nothing to share is still handed over: missing parameters become an empty text, and a
    // missing image becomes zero bytes with a size of 0 by 0.
    facebook->fbImageShare("", nullptr, nullptr, "");
    // The parameters arrive as compact JSON, without the space that the source text had after the
    // colon.
    EXPECT_EQ(takeCalls(kJava), R"(fbImageShare("My mummy 🎮", "{"caption":"Mummy #3"}", "bytes 60 crc )" +
                                    crcHex(image->getData(), image->getDataLen()) + R"(", 5, 3, "share-7"))" +
                                    "\n" + R"(fbImageShare("", "", "bytes 0 crc 0", 0, 0, ""))");

    observe(FacebookManager::onFbImageShareResultNotification);
    observe(FacebookManager::onFbImageShareErrorNotification);
    const char* const sig = "(Ljava/lang/String;Ljava/lang/String;)V";
    ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(kJava, "fireImageShareResult", sig,
                                                        R"({"post_id":"1_2"})", "share-7"));
    ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(kJava, "fireImageShareError", sig, "no image", ""));
    EXPECT_TRUE(received.empty());
    frames();
    // The items are sorted by key, so the cargo comes first. The empty cargo of the failed share
    // keeps its key, with an empty text.
    EXPECT_EQ(received, (std::vector<std::string>{
                            std::string(FacebookManager::onFbImageShareResultNotification) +
                                " {FacebookManagerFBCargoReturnkey=text:share-7, "
                                R"(FacebookManagerFbImageShareReturnKey=text:{"post_id":"1_2"}})",
                            std::string(FacebookManager::onFbImageShareErrorNotification) +
                                " {FacebookManagerFBCargoReturnkey=text:, "
                                "FacebookManagerFbImageShareErrorKey=text:no image}",
                        }));
    EXPECT_FALSE(offThread);
}

// Both calls refuse at once, without a request, while either session is missing.
TEST_F(FacebookLinkTest, WithoutEitherSessionTheFailureIsPostedAtOnceAndNothingIsSent) {
    // With both sessions missing, the reason given is the game server's, so that session is
    // checked before the Facebook one. No frame is run before the comparison: these failures are
    // posted directly and not queued.
    facebook->linkFacebook();
    facebook->getQfUserByFacebook();
    EXPECT_EQ(received,
              (std::vector<std::string>{
                  "kFacebookManagerLinkFacebookOnFailed {kFacebookManagerErrorKey=text:session not valid}",
                  "kFacebookManagerGetQfUserByFacebookOnFailed {kFacebookManagerErrorKey=text:session "
                  "not valid}",
              }));
    received.clear();
    // Now only the Facebook session is missing, and the reason changes accordingly.
    login();
    facebook->linkFacebook();
    facebook->getQfUserByFacebook();
    EXPECT_EQ(
        received,
        (std::vector<std::string>{
            "kFacebookManagerLinkFacebookOnFailed {kFacebookManagerErrorKey=text:Facebook not logged in}",
            "kFacebookManagerGetQfUserByFacebookOnFailed {kFacebookManagerErrorKey=text:Facebook not "
            "logged in}",
        }));
    // The frames give a request that was merely waiting the chance to go out before the server's
    // count is read.
    frames(3);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FacebookLinkTest, TheLinkSendsTheSignedIdentityAndReportsEachAnswer) {
    struct Case {
        int status;
        const char* body;
        const char* posted;  // what arrives; null: nothing of the bridge's
    };
    // Only a 409 posts a user-info map. Codes 101409 and 102409 put the bridge's own wording in it
    // and not the server's errorMessage; another code or a body that is not JSON leaves the map
    // empty, shown as {}. The 500 carries no map at all, shown as null, so observers have to cope
    // with both forms.
    const Case cases[] = {
        {200, R"({"code": 0})", "kFacebookManagerLinkFacebookOnSuccess null"},
        {409, R"({"code": 101409, "errorMessage": "linked"})",
         "kFacebookManagerLinkFacebookOnFailed {kFacebookManagerErrorKey=text:Linked Other}"},
        {409, R"({"code": 102409})",
         "kFacebookManagerLinkFacebookOnFailed {kFacebookManagerErrorKey=text:Mismatch}"},
        {409, R"({"code": 100409})", "kFacebookManagerLinkFacebookOnFailed {}"},
        {409, "<html>conflict</html>", "kFacebookManagerLinkFacebookOnFailed {}"},
        {500, R"({"code": 100500})", "kFacebookManagerLinkFacebookOnFailed null"},
        // The session ended on the server: the client's own notifications tell it, the bridge stays quiet.
        {403, R"({"code": 101403, "errorMessage": "session expired"})",
         "kQfAPISessionInvalidError {kQfAPIClientErrorKey=text:session expired}"},
    };
    openSession("fb-user-9", "EAAB-secret-token");
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // Logs in on the first pass, and again for any case that follows one which ended the
        // session.
        if (!QfAPIClient::sharedManager()->isLoggedIn()) login();
        server.setLinkAnswer(c.status, c.body);
        facebook->linkFacebook();
        ASSERT_TRUE(waitForReceived(1));
        // Waiting stops at the first notification, so two more frames let an unwanted second one
        // arrive before the list is compared.
        frames(2);
        EXPECT_EQ(received, std::vector<std::string>{c.posted});
        received.clear();
        // Exactly one request per link, with no retry after an error status. The login is not part
        // of this count.
        ASSERT_EQ(server.requestCount(), ++sent);
        const qftest::HttpServer::Request request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-type"), "application/json");
        QfMap* body = static_cast<QfMap*>(QfSerializeKit::deserialize(request.body, true));
        engine::Ref* identity = QfMapKit::getObject(body, "identity");
        EXPECT_EQ(QfMapKit::getString(identity, "provider"), kProvider);
        EXPECT_EQ(QfMapKit::getString(identity, "provider_id"), "fb-user-9");
        // The user id travels in the body, and the Facebook access token must not turn up in the
        // authorization header.
        EXPECT_EQ(request.header("Authorization").find("EAAB"), std::string::npos);
    }
    // Holds because the 403 case comes last; a case added after it would log in again.
    EXPECT_FALSE(QfAPIClient::sharedManager()->isLoggedIn());
}

TEST_F(FacebookLinkTest, TheLookupAsksWithTheSignedQueryAndReportsEachAnswer) {
    struct Case {
        int status;
        const char* body;
        const char* posted;
    };
    // The id may be text or a number, and 4077 is passed on as the text "4077". A 200 whose id is
    // missing or is a map counts as a failure without user info. Of the failures, only the 404
    // carries a reason.
    const Case cases[] = {
        {200, R"({"body": {"qfuser_id": "U77"}})",
         "kFacebookManagerGetQfUserByFacebookOnSuccess {kFacebookManagerDataKey=text:U77}"},
        {200, R"({"body": {"qfuser_id": 4077}})",
         "kFacebookManagerGetQfUserByFacebookOnSuccess {kFacebookManagerDataKey=text:4077}"},
        {200, R"({"body": {"qfuser": "U77"}})", "kFacebookManagerGetQfUserByFacebookOnFailed null"},
        {200, R"({"body": {"qfuser_id": {"id": "U77"}}})",
         "kFacebookManagerGetQfUserByFacebookOnFailed null"},
        {404, "", "kFacebookManagerGetQfUserByFacebookOnFailed {kFacebookManagerErrorKey=text:not found}"},
        {502, "", "kFacebookManagerGetQfUserByFacebookOnFailed null"},
    };
    openSession("fb-user-9", "EAAB-secret-token");
    login();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        server.setLookupAnswer(c.status, c.body);
        facebook->getQfUserByFacebook();
        ASSERT_TRUE(waitForReceived(1));
        frames(2);
        EXPECT_EQ(received, std::vector<std::string>{c.posted});
        received.clear();
    }
    ASSERT_FALSE(server.requests().empty());
    // Only the last request is looked at, since the query is the same for every case and just the
    // answer changes.
    const qftest::HttpServer::Request request = server.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_NE(request.target.find("provider=F1.FB.1234567890"), std::string::npos) << request.target;
    EXPECT_NE(request.target.find("provider_id=fb-user-9"), std::string::npos) << request.target;
    // A GET has no body, so it must not announce a content type either.
    EXPECT_FALSE(request.hasHeader("Content-type"));
    EXPECT_EQ(request.body, "");
}

// The completions on their own: an answer the server did not mean for us is never a success.
TEST_F(FacebookCompletionTest, OnlyTheDocumentedAnswersSucceed) {
    for (const char* name :
         {kFacebookManagerLinkFacebookOnSuccess, kFacebookManagerLinkFacebookOnFailed,
          kFacebookManagerGetQfUserByFacebookOnSuccess, kFacebookManagerGetQfUserByFacebookOnFailed})
        observe(name);
    // Status 0 with an empty body stands for no usable answer. A 201 fails although its code is 0,
    // so the link accepts 200 and not any 2xx. The 409 body is a list instead of a map, so the
    // code inside it is not found and the map stays empty.
    FacebookManager::linkFacebookComplete(0, "");
    FacebookManager::linkFacebookComplete(201, R"({"code": 0})");
    FacebookManager::linkFacebookComplete(409, R"([101409])");
    FacebookManager::getQfUserByFacebookComplete(0, "");
    FacebookManager::getQfUserByFacebookComplete(200, "not json");
    // Compared without running a frame, because the completions post straight to the observers.
    EXPECT_EQ(received, (std::vector<std::string>{
                            "kFacebookManagerLinkFacebookOnFailed null",
                            "kFacebookManagerLinkFacebookOnFailed null",
                            "kFacebookManagerLinkFacebookOnFailed {}",
                            "kFacebookManagerGetQfUserByFacebookOnFailed null",
                            "kFacebookManagerGetQfUserByFacebookOnFailed null",
                        }));
}
