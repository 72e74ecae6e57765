// The client's identity and user calls against a local HTTPS server that checks signatures: each call's
// request, each kind of answer and what it changes, the gates, and that no credential reaches the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "net/QfAPIClientIdentity.h"
#include "signed_server_fixture.h"

namespace {

using qftest::HttpServer;
using qftest::SignedRequest;

// Null comes back when the text does not deserialise to a map, because the cast fails. Callers
// that may be handed "null" as a notification's info have to test for that before they compare
// keys.
QfMap* parsed(const std::string& text) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

// Reads one string from the object nested under "identity", so a body of {"identity": {"provider":
// "oudid"}} gives "oudid" for the field "provider".
std::string identityOf(const std::string& body, const char* field) {
    return QfMapKit::getString(QfMapKit::getObject(parsed(body), "identity"), field);
}

class IdentityCallsTest : public qftest::SignedServerTest {
  protected:
    void SetUp() override {
        SignedServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, not from this
        // one. Without this check the login below would run against a fixture that was never set
        // up.
        if (IsSkipped() || HasFatalFailure()) return;
        // Both outcomes of a call are watched, not just the one a test expects. A count of zero,
        // or an empty posted list, would prove nothing about a name that nobody recorded.
        watch({kQfAPIClientGetQfUserByInstallIDOnSuccess,
               kQfAPIClientGetQfUserByInstallIDOnFailed,
               kQfAPIClientChangeQfUserOnSuccess,
               kQfAPIClientChangeQfUserOnFailed,
               kQfAPIClientLinkDeviceOnSuccess,
               kQfAPIClientLinkDeviceOnFailed,
               kQfAPIClientUnlinkDeviceOnSuccess,
               kQfAPIClientUnlinkDeviceOnFailed,
               kQfAPIClientGetQfUserByDeviceOnSuccess,
               kQfAPIClientGetQfUserByDeviceOnFailed,
               kQfAPIClientGeneratePlayerIDOnSuccess,
               kQfAPIClientGeneratePlayerIDOnFailed,
               kQfAPIClientLinkPlayerIDOnSuccess,
               kQfAPIClientLinkPlayerIDOnFailed,
               kQfAPIClientLinkPlayerCredentialOnSuccess,
               kQfAPIClientLinkPlayerCredentialOnFailed,
               kQfAPIClientGetQfUserByPlayerIDOnSuccess,
               kQfAPIClientGetQfUserByPlayerIDOnFailed,
               kQfAPIClientGetQfUserByPlayerCredentialOnSuccess,
               kQfAPIClientGetQfUserByPlayerCredentialOnFailed,
               kQfAPIClientLogoutOnSuccess,
               kQfAPISessionInvalidError});
        // The calls under test are gated on a login, so each test starts logged in, as the user U1
        // that the login answer names. The tests of closed gates then log out or switch a service
        // off themselves.
        logIn();
        client = QfAPIClient::sharedManager();
    }

    QfAPIClient* client = nullptr;
};

// One call with fixed arguments and the two notifications that can end it. The name does double
// duty: call() finds the row by it, and isInFlight() is asked about the same string, so it must
// match the name the client uses for the call.
struct Call {
    const char* name;
    // The client is passed in rather than captured, since the table is static and outlives the
    // fixture of any single test.
    std::function<void(QfAPIClient*)> send;
    const char* onSuccess;
    const char* onFailed;
};

// Every call but changeQfUser (which logs out; tested on its own).
const std::vector<Call>& calls() {
    // Built once and kept for the whole run, so the references that call() returns stay valid. The
    // arguments here ("P7", "ann", "my cargo") reappear in the tests' expected queries, bodies and
    // infos; change them together.
    static const std::vector<Call> table = {
        {"getQfUserByInstallID", [](QfAPIClient* c) { c->getQfUserByInstallID(); },
         kQfAPIClientGetQfUserByInstallIDOnSuccess, kQfAPIClientGetQfUserByInstallIDOnFailed},
        {"linkDevice", [](QfAPIClient* c) { c->linkDevice(); }, kQfAPIClientLinkDeviceOnSuccess,
         kQfAPIClientLinkDeviceOnFailed},
        {"unlinkDevice", [](QfAPIClient* c) { c->unlinkDevice(); }, kQfAPIClientUnlinkDeviceOnSuccess,
         kQfAPIClientUnlinkDeviceOnFailed},
        {"getQfUserByDevice", [](QfAPIClient* c) { c->getQfUserByDevice(); },
         kQfAPIClientGetQfUserByDeviceOnSuccess, kQfAPIClientGetQfUserByDeviceOnFailed},
        {"generatePlayerID", [](QfAPIClient* c) { c->generatePlayerID(); },
         kQfAPIClientGeneratePlayerIDOnSuccess, kQfAPIClientGeneratePlayerIDOnFailed},
        {"linkPlayerID", [](QfAPIClient* c) { c->linkPlayerID("P7"); }, kQfAPIClientLinkPlayerIDOnSuccess,
         kQfAPIClientLinkPlayerIDOnFailed},
        {"linkPlayerCredential", [](QfAPIClient* c) { c->linkPlayerCredential("ann", "s3cret pass&word"); },
         kQfAPIClientLinkPlayerCredentialOnSuccess, kQfAPIClientLinkPlayerCredentialOnFailed},
        {"getQfUserByPlayerID", [](QfAPIClient* c) { c->getQfUserByPlayerID("P7", "my cargo"); },
         kQfAPIClientGetQfUserByPlayerIDOnSuccess, kQfAPIClientGetQfUserByPlayerIDOnFailed},
        {"getQfUserByPlayerCredential",
         [](QfAPIClient* c) { c->getQfUserByPlayerCredential("ann", "s3cret pass&word"); },
         kQfAPIClientGetQfUserByPlayerCredentialOnSuccess, kQfAPIClientGetQfUserByPlayerCredentialOnFailed},
    };
    return table;
}

const Call& call(const std::string& name) {
    for (const Call& c : calls())
        if (name == c.name) return c;
    // A misspelt name in a test's table ends that test with the name as the message, instead of
    // quietly leaving a call untested.
    throw std::runtime_error(name);
}

// Each request as the server expects it: method, route, query, body, headers, and a signature over
// exactly what was sent (the credential's query holds characters the query must encode).
TEST_F(IdentityCallsTest, EachCallSendsItsSignedRequest) {
    // One reply serves the whole table because it carries both ids and each call takes only its
    // own: getQfUserByInstallID posts "U9", generatePlayerID posts "P8", and the link calls ignore
    // both and post null.
    setReply(answer(200, R"({"body": {"qfuser_id": "U9", "player_id": "P8"}})"));
    const std::string udid = QfPlatformKit::getOpenUDID();
    // The credential's provider id is the player name, a dot and the hex HMAC-SHA1 of the
    // password. Without jvm the expected value is just the "ann." prefix.
    const std::string hash = "ann." + (jvm ? qftest::hmacSha1Hex("73958147", "s3cret pass&word") : "");
    struct Expect {
        const char* name;
        const char* method;
        const char* route;
        std::vector<std::pair<std::string, std::string>> query;
        // This also decides how the body is checked: with a provider the identity inside is
        // compared, with null the body has to be empty.
        const char* provider;  // of the body's identity; null for none
        std::string providerId;
        const char* policy;  // "linkProviderPolicy"; null for none
        bool contentType;
        // The exact text of the success info. A row that leaves it blank has its info compared key
        // by key instead, as getQfUserByPlayerID needs for its two keys.
        const char* info;
    } cases[] = {
        {"getQfUserByInstallID",
         "GET",
         "QfUser_BundleVersion",
         {},
         nullptr,
         "",
         nullptr,
         false,
         R"({"kQfAPIClientDataKey":"U9"})"},
        {"linkDevice", "POST", "Identity_BundleVersion", {}, "oudid", udid, "allow_duplicate", true, "null"},
        {"unlinkDevice",
         "DELETE",
         "Identity_BundleVersion",
         {{"provider", "oudid"}, {"provider_id", udid}},
         nullptr,
         "",
         nullptr,
         true,
         "null"},
        {"getQfUserByDevice",
         "GET",
         "QfUser_BundleVersion",
         {{"provider", "oudid"}, {"provider_id", udid}},
         nullptr,
         "",
         nullptr,
         false,
         R"({"kQfAPIClientDataKey":"U9"})"},
        {"generatePlayerID",
         "GET",
         "GenPlayerID_BundleVersion",
         {},
         nullptr,
         "",
         nullptr,
         false,
         R"({"kQfAPIClientDataKey":"P8"})"},
        {"linkPlayerID", "POST", "Identity_BundleVersion", {}, "F1.PlayerID", "P7", nullptr, true, "null"},
        {"linkPlayerCredential",
         "POST",
         "Identity_BundleVersion",
         {},
         "F1.PlayerCredential",
         hash,
         "replace",
         true,
         "null"},
        {"getQfUserByPlayerID",
         "GET",
         "QfUser_BundleVersion",
         {{"provider", "F1.PlayerID"}, {"provider_id", "P7"}},
         nullptr,
         "",
         nullptr,
         false,
         ""},
        {"getQfUserByPlayerCredential",
         "GET",
         "QfUser_BundleVersion",
         {{"provider", "F1.PlayerCredential"}, {"provider_id", hash}},
         nullptr,
         "",
         nullptr,
         false,
         R"({"kQfAPIClientDataKey":"U9"})"},
    };
    // Four characters of "ann." and the 40 hex digits of a 20-byte SHA-1 digest make 44. This
    // keeps a helper that returned nothing from weakening the expectation unnoticed.
    if (jvm) {
        ASSERT_EQ(hash.size(), 4u + 40u);
    }
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.name);
        // The counter runs on across the rows, so each call is measured against its own starting
        // point.
        const size_t before = requestCount();
        const Call& c = call(e.name);
        c.send(client);
        // This has to come before waitFor: the flag goes up with the send and is down again once
        // the success has been posted, as the check after the wait shows.
        EXPECT_TRUE(client->isInFlight(e.name));
        const std::string info = waitFor(c.onSuccess);
        EXPECT_FALSE(client->isInFlight(e.name));
        if (*e.info) {
            EXPECT_EQ(info, e.info);
        } else {
            QfMap* map = parsed(info);
            EXPECT_EQ(QfMapKit::getString(map, kQfAPIClientDataKey), "U9");
            EXPECT_EQ(QfMapKit::getString(map, kQfAPIClientCargoKey), "my cargo");
        }
        // Exactly one new request, and fatal if not, because the next line takes the last request
        // to be this call's. Otherwise the checks would run on the previous row's request.
        ASSERT_EQ(requestCount(), before + 1);
        const SignedRequest r = requests().back();
        EXPECT_EQ(r.raw.method, e.method);
        EXPECT_EQ(r.path, QfAPIClient::pathForRoute(e.route));
        EXPECT_TRUE(r.signatureOk) << r.raw.header("Authorization");
        // The header follows the method, not the presence of a body: unlinkDevice is a DELETE with
        // an empty body and still carries it, while the GET calls do not.
        EXPECT_EQ(r.raw.hasHeader("Content-type"), e.contentType);
        // The loop below finds only missing or wrong entries; comparing the sizes first is what
        // catches an entry that should not be there.
        EXPECT_EQ(r.entries.size(), e.query.size()) << r.query;
        for (const auto& q : e.query) EXPECT_EQ(r.entry(q.first), q.second) << r.query;
        if (e.provider) {
            EXPECT_EQ(identityOf(r.raw.body, "provider"), e.provider);
            EXPECT_EQ(identityOf(r.raw.body, "provider_id"), e.providerId);
            // A row without a policy expects an empty string, which is how an absent key reads. So
            // linkPlayerID must send no policy, while linkDevice sends "allow_duplicate" and
            // linkPlayerCredential sends "replace".
            EXPECT_EQ(QfMapKit::getString(parsed(r.raw.body), "linkProviderPolicy"),
                      e.policy ? e.policy : "");
        } else {
            EXPECT_EQ(r.raw.body, "");
        }
    }
}

// What each kind of answer posts. "unhandled" answers (any error but the session's) post the failure;
// 404 and 409 carry the texts callers read, each spelled and placed as posted; a 200 that is not an
// answer of the expected shape is a failure too.
TEST_F(IdentityCallsTest, EachAnswerKindPostsItsOutcome) {
    // The same status can mean different things to different calls, so a row pairs the two: a 404
    // gives getQfUserByDevice a text, but getQfUserByInstallID and unlinkDevice only null. For
    // linkPlayerID the code in the body decides as well: 101409 and 102409 each have their text,
    // and any other 409 posts an empty map.
    struct Case {
        const char* call;
        int status;
        const char* body;
        bool success;
        const char* info;
    } cases[] = {
        {"getQfUserByDevice", 404, "{}", false, R"({"kQfAPIClientDataKey":"Not Found"})"},
        {"getQfUserByDevice", 500, "oops", false, "null"},
        {"getQfUserByDevice", 200, "not json", false, "null"},
        {"getQfUserByDevice", 200, R"({"body": {"qfuser_id": {"nested": 1}}})", false, "null"},
        {"getQfUserByInstallID", 200, R"({"body": {}})", false, "null"},
        {"getQfUserByInstallID", 404, "{}", false, "null"},
        {"linkDevice", 409, "{}", false, R"({"kQfAPIClientErrorKey":"Linked Other"})"},
        {"linkDevice", 500, R"({"code": 5})", false, "null"},
        {"linkDevice", 200, "garbage", false, "null"},
        {"unlinkDevice", 404, "{}", false, "null"},
        {"generatePlayerID", 200, R"({"body": {"player_id": [1]}})", false, "null"},
        {"linkPlayerID", 409, R"({"code": 101409})", false, R"({"kQfAPIClientErrorKey":"Linked Other"})"},
        {"linkPlayerID", 409, R"({"code": 102409})", false, R"({"kQfAPIClientErrorKey":"Mismatch"})"},
        {"linkPlayerID", 409, R"({"code": 7})", false, "{}"},
        {"linkPlayerID", 409, "unparsable", false, "{}"},
        {"linkPlayerCredential", 409, "{}", false, R"({"kQfAPIClientErrorKey":"Linked Other"})"},
        {"linkPlayerCredential", 200, R"({"body": {}})", true, "null"},
        {"getQfUserByPlayerID", 404, "{}", false,
         R"({"kQfAPIClientErrorKey":"not found","kQfAPIClientCargoKey":"my cargo"})"},
        {"getQfUserByPlayerID", 500, "{}", false, R"({"kQfAPIClientCargoKey":"my cargo"})"},
        {"getQfUserByPlayerCredential", 404, "{}", false, R"({"kQfAPIClientErrorKey":"not found"})"},
        {"getQfUserByPlayerCredential", 500, "", false, "null"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.call) + " " + std::to_string(k.status) + " " + k.body);
        // The rows share one login and one client, so the reply has to be replaced before each
        // send.
        setReply(answer(k.status, k.body));
        const Call& c = call(k.call);
        c.send(client);
        // Waits for the outcome the row predicts, so the opposite notification is not accepted in
        // its place.
        const std::string info = waitFor(k.success ? c.onSuccess : c.onFailed);
        // Two keys in a hash map serialise in either order.
        QfMap* got = parsed(info);
        // Keys are compared only if both texts are maps. An expected "null" is not one and goes to
        // the plain text comparison, which also fails, showing both texts, when just one side is a
        // map.
        QfMap* want = parsed(k.info);
        if (got && want) {
            // Catches surplus keys, which the loop over the expected ones would pass over. For
            // "{}" it is the whole check: both sizes are 0 and the loop has nothing to do.
            EXPECT_EQ(got->size(), want->size()) << info;
            for (const auto& entry : *want)
                EXPECT_EQ(QfMapKit::getString(got, entry.first), QfMapKit::getString(want, entry.first))
                    << info;
        } else {
            EXPECT_EQ(info, k.info);
        }
    }
    // Checking once at the end is enough, since nothing in the loop logs in again: a logout caused
    // by any row would still show here.
    EXPECT_TRUE(client->isLoggedIn()) << "no answer here is the session's error";
}

// The session's error posts its own notifications in place of the call's failure, and the logout it
// causes closes the player service's gate.
TEST_F(IdentityCallsTest, TheSessionErrorReplacesTheFailure) {
    setReply(answer(401, R"({"code": 101403, "errorMessage": "expired"})"));
    // This call's ordinary failure would hand the cargo back to the caller. Under the session's
    // error that notification is not posted at all, so its cargo does not come back either.
    client->getQfUserByPlayerID("P7", "c");
    // The text posted under the error key is the errorMessage of the answer, unchanged.
    EXPECT_EQ(waitFor(kQfAPISessionInvalidError), R"({"kQfAPIClientErrorKey":"expired"})");
    EXPECT_EQ(count(kQfAPIClientLogoutOnSuccess), 1u);
    EXPECT_EQ(count(kQfAPIClientGetQfUserByPlayerIDOnFailed), 0u);
    EXPECT_FALSE(client->isLoggedIn());
    EXPECT_FALSE(client->isPlayerServiceEnabled());
}

// Closed gates and calls already under way send nothing and post nothing. Proved by a call that does go
// out afterwards being the only request the server saw.
TEST_F(IdentityCallsTest, ClosedGatesAndCallsInFlightSendNothing) {
    setReply(answer(200, R"({"body": {"qfuser_id": "U9"}})"));
    client->getQfUserByDevice();
    client->getQfUserByDevice();  // in flight: dropped
    waitFor(kQfAPIClientGetQfUserByDeviceOnSuccess);
    // Two sends but one request and one success: the second call is dropped, not queued behind the
    // first.
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(count(kQfAPIClientGetQfUserByDeviceOnSuccess), 1u);

    // Switching the player service off leaves the device calls open.
    QfMap* off = parsed(R"({"enabled": false})");
    // Closes the five player calls while the login stays. The getQfUserByInstallID sent after them
    // is the proof: the device call and this one make 2 requests, and each player call that
    // slipped through would add one more.
    client->updatePlayerSettings(off);
    for (const char* name : {"generatePlayerID", "linkPlayerID", "linkPlayerCredential",
                             "getQfUserByPlayerID", "getQfUserByPlayerCredential"})
        call(name).send(client);
    client->getQfUserByInstallID();
    waitFor(kQfAPIClientGetQfUserByInstallIDOnSuccess);
    EXPECT_EQ(requestCount(), 2u);

    client->logoutUser();
    // The logout posts a notification of its own that is being watched. Clearing the list here
    // lets the final check speak only for the calls made after it.
    posted.clear();
    for (const char* name : {"getQfUserByInstallID", "linkDevice", "unlinkDevice", "getQfUserByDevice"})
        call(name).send(client);
    client->changeQfUser("U2");
    // With the client logged out there is no open call left to send as proof, so the flags are
    // used instead. A call that goes out is in flight as soon as it is sent, so a flag that is
    // down right after the call means it was dropped.
    for (const char* name : {"getQfUserByInstallID", "linkDevice", "unlinkDevice", "getQfUserByDevice"})
        EXPECT_FALSE(client->isInFlight(name)) << name;
    EXPECT_FALSE(client->isInFlight("changeQfUser"));
    EXPECT_TRUE(posted.empty());
}

// A changed user is stored at once and logs the client out before the success is posted, switching off
// the services the login had switched on; the next login asks for the new user with the old keys.
TEST_F(IdentityCallsTest, ChangingTheUserStoresItAndLogsOut) {
    setReply(answer(200, R"({"body": {"qfuser_id": "U2"}})"));
    client->changeQfUser("U2");
    waitFor(kQfAPIClientChangeQfUserOnSuccess);
    // Guards the index below, which reads the last notification but one. The order is the point:
    // the logout comes directly before the success that waitFor returned on.
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[posted.size() - 2].name, kQfAPIClientLogoutOnSuccess);
    EXPECT_EQ(posted.back().info, "null");
    const SignedRequest r = requests().back();
    EXPECT_EQ(r.raw.method, "POST");
    EXPECT_EQ(QfMapKit::getString(parsed(r.raw.body), "qfuser_id"), "U2");
    EXPECT_EQ(r.raw.header("Content-type"), "application/json");
    EXPECT_TRUE(r.signatureOk);
    EXPECT_EQ(client->getQfUserID(), "U2");
    EXPECT_FALSE(client->isLoggedIn());
    EXPECT_FALSE(client->isPlayerServiceEnabled());
    EXPECT_FALSE(client->isGiftServiceEnabled());
    // Dropping the manager and opening the file again makes the next check read what was stored on
    // disk, not a profile still held in memory.
    QfProfileManager::releaseManager();
    ASSERT_TRUE(QfProfileManager::sharedManager()->_open((dir / "profile.sqlite").string()));
    EXPECT_EQ(QfMapKit::getString(QfProfileManager::sharedManager()->getCurrentProfile()->dict(),
                                  QfAPIClient::kUserIdKey),
              "U2");

    // A failed change keeps the user.
    logIn();
    // The status is a success, but the answer names no user, and that alone makes the change fail.
    setReply(answer(200, R"({"body": {}})"));
    client->changeQfUser("U3");
    EXPECT_EQ(waitFor(kQfAPIClientChangeQfUserOnFailed), "null");
    EXPECT_EQ(client->getQfUserID(), "U1") << "the login answer's user";
    EXPECT_TRUE(client->isLoggedIn());
}

// The player credential's hash travels in a query, and the auth token signs every call: neither may reach
// the log, also when the transfer fails and the transport reports it.
TEST_F(IdentityCallsTest, NoCredentialReachesTheLog) {
    // Kept without the "ann." prefix, so that the hash is found in the log whatever is written
    // before it.
    const std::string hash = (jvm ? qftest::hmacSha1Hex("73958147", "s3cret pass&word") : "");
    // Capturing starts after SetUp, so the output of the login is not part of what is searched.
    testing::internal::CaptureStderr();
    setReply(answer(500, "{}"));
    client->linkPlayerCredential("ann", "s3cret pass&word");
    waitFor(kQfAPIClientLinkPlayerCredentialOnFailed);
    client->getQfUserByPlayerCredential("ann", "s3cret pass&word");
    waitFor(kQfAPIClientGetQfUserByPlayerCredentialOnFailed);
    // A refused connection: the transport logs its failure.
    QfMap* nowhere = parsed(R"({"url": "https://127.0.0.1:9/"})");
    // Only the player service's url moves, which is enough because the call that follows belongs
    // to that service.
    client->updatePlayerSettings(nowhere);
    client->getQfUserByPlayerCredential("ann", "s3cret pass&word");
    waitFor(kQfAPIClientGetQfUserByPlayerCredentialOnFailed);
    const std::string log = testing::internal::GetCapturedStderr();
    // Without this the searches below would pass on an empty log and prove nothing.
    EXPECT_NE(log.find("NetworkInterface"), std::string::npos) << "the failure was logged: " << log;
    // The password is searched for by its first part, which has no character a query would encode,
    // so it is found in plain or encoded form. "provider_id" stands for the whole query: if the
    // key is absent, the query was not logged. Without jvm the hash is empty and has to be
    // skipped, because find() reports an empty string at position 0 of any log.
    for (const std::string& secret : {hash, std::string("s3cret"), std::string("QFCSN"),
                                      std::string("provider_id"), std::string("app/qfuser")})
        if (!secret.empty()) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in: " << log;
        }
}

}  // namespace
