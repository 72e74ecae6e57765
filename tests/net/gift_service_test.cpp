// The gift service against a local HTTPS server that checks signatures: the lists and their paging
// token, the id calls with their limits, claiming against a server that grants each gift once, and
// creating gifts.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfVector.h"
#include "net/QfAPIClientGifts.h"
#include "signed_server_fixture.h"

namespace {

using qftest::HttpServer;
using qftest::SignedRequest;

// The cast turns text whose top level is not a map into null, "null" and "[1, 2]" included, so a
// caller that needs the map itself tests the pointer before it reads through it.
QfMap* parsed(const std::string& text) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

// The texts of an array under key of the user info's data map.
std::vector<std::string> texts(const std::string& info, const char* key) {
    // Each item is given in its serialized form, so a string keeps its quotes: the id g1 comes out
    // as "\"g1\"" and is compared that way below.
    std::vector<std::string> out;
    auto* list = dynamic_cast<QfVector*>(
        QfMapKit::getObject(QfMapKit::getObject(parsed(info), kQfAPIClientDataKey), key));
    // A missing key, a value of another kind and an empty array all give an empty vector. A size
    // of 0 therefore says nothing about success, and the tests first wait for the notification
    // that tells it.
    if (list)
        for (engine::Ref* item : *list) out.push_back(QfSerializeKit::serialize(item, false));
    return out;
}

// Each test starts logged in with the gift service on. A call's outcome arrives as a notification:
// waitFor gives the info text of the one named, and posted keeps them in order for tests that
// count outcomes or expect none.
class GiftServiceTest : public qftest::SignedServerTest {
  protected:
    void SetUp() override {
        SignedServerTest::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // asked for here; otherwise the login would run on a fixture that is only half set up.
        if (IsSkipped() || HasFatalFailure()) return;
        // Both outcomes of each call are watched, along with the session error, so that a count of
        // posted can show that a success brought no failure with it and the other way round.
        watch({kQfAPIClientGetUnreadEventGiftsOnSuccess,
               kQfAPIClientGetUnreadEventGiftsOnFailed,
               kQfAPIClientGetReadEventGiftsOnSuccess,
               kQfAPIClientGetReadEventGiftsOnFailed,
               kQfAPIClientGetAllEventGiftsOnSuccess,
               kQfAPIClientGetAllEventGiftsOnFailed,
               kQfAPIClientGetUnreadCustomGiftsOnSuccess,
               kQfAPIClientGetUnreadCustomGiftsOnFailed,
               kQfAPIClientGetReadCustomGiftsOnSuccess,
               kQfAPIClientGetReadCustomGiftsOnFailed,
               kQfAPIClientGetAllCustomGiftsOnSuccess,
               kQfAPIClientGetAllCustomGiftsOnFailed,
               kQfAPIClientGetUnreadGiftByCategoryOnSuccess,
               kQfAPIClientGetUnreadGiftByCategoryOnFailed,
               kQfAPIClientGetReadGiftByCategoryOnSuccess,
               kQfAPIClientGetReadGiftByCategoryOnFailed,
               kQfAPIClientGetAllGiftByCategoryOnSuccess,
               kQfAPIClientGetAllGiftByCategoryOnFailed,
               kQfAPIClientGetGiftByGiftIDsOnSuccess,
               kQfAPIClientGetGiftByGiftIDsOnFailed,
               kQfAPIClientReadGiftsOnSuccess,
               kQfAPIClientReadGiftsOnFailed,
               kQfAPIClientClaimGiftsOnSuccess,
               kQfAPIClientClaimGiftsOnFailed,
               kQfAPIClientCreateGiftOnSuccess,
               kQfAPIClientCreateGiftOnFailed,
               kQfAPIClientCreateFamilyGiftOnSuccess,
               kQfAPIClientCreateFamilyGiftOnFailed,
               kQfAPISessionInvalidError});
        logIn();
        client = QfAPIClient::sharedManager();
        // A service that is off neither sends nor posts, so without this stop each test would wait
        // for notifications that cannot come.
        ASSERT_TRUE(client->isGiftServiceEnabled());
    }

    QfAPIClient* client = nullptr;
};

// The next page's token is made of the last gift's id and create_time, here "g1.15". The first
// gift has other values, so a token taken from the wrong end would read "g0.3".
const char* const kTwoGifts =
    R"({"body": {"result": [{"gift_id": "g0", "create_time": 3}, {"gift_id": "g1", "create_time": 15}],
                 "hasPaging": true}})";

// Each list's route and filter, the paging entry only when given, and the token of the next page. The
// category holds characters that would split the query unencoded; the server reads it back whole and
// the signature covers the query as sent.
TEST_F(GiftServiceTest, ListsSendTheirFilterAndGiveTheNextPageToken) {
    // One reply serves all eighteen requests of this test, nine lists with two paging values each.
    setReply(answer(200, kTwoGifts));
    const std::string category = "gems & gold=1";
    struct Case {
        // A std::function rather than a plain function pointer, because the three category rows
        // capture category. They hold it by reference, so it has to outlive the table.
        std::function<void(QfAPIClient*, const std::string&)> send;
        const char* route;
        const char* filterKey;
        std::string filter;
        const char* onSuccess;
    } cases[] = {
        {[](QfAPIClient* c, const std::string& p) { c->getUnreadEventGifts(p); },
         "GiftsInfoUnread_BundleVersion", "gift_type", "event", kQfAPIClientGetUnreadEventGiftsOnSuccess},
        {[](QfAPIClient* c, const std::string& p) { c->getReadEventGifts(p); }, "GiftsInfoRead_BundleVersion",
         "gift_type", "event", kQfAPIClientGetReadEventGiftsOnSuccess},
        {[](QfAPIClient* c, const std::string& p) { c->getAllEventGifts(p); }, "GiftsInfoAll_BundleVersion",
         "gift_type", "event", kQfAPIClientGetAllEventGiftsOnSuccess},
        {[](QfAPIClient* c, const std::string& p) { c->getUnreadCustomGifts(p); },
         "GiftsInfoUnread_BundleVersion", "gift_type", "custom", kQfAPIClientGetUnreadCustomGiftsOnSuccess},
        {[](QfAPIClient* c, const std::string& p) { c->getReadCustomGifts(p); },
         "GiftsInfoRead_BundleVersion", "gift_type", "custom", kQfAPIClientGetReadCustomGiftsOnSuccess},
        {[](QfAPIClient* c, const std::string& p) { c->getAllCustomGifts(p); }, "GiftsInfoAll_BundleVersion",
         "gift_type", "custom", kQfAPIClientGetAllCustomGiftsOnSuccess},
        {[&](QfAPIClient* c, const std::string& p) { c->getUnreadGiftByCategory(category, p); },
         "GiftsInfoUnread_BundleVersion", "gift_category", category,
         kQfAPIClientGetUnreadGiftByCategoryOnSuccess},
        {[&](QfAPIClient* c, const std::string& p) { c->getReadGiftByCategory(category, p); },
         "GiftsInfoRead_BundleVersion", "gift_category", category,
         kQfAPIClientGetReadGiftByCategoryOnSuccess},
        {[&](QfAPIClient* c, const std::string& p) { c->getAllGiftByCategory(category, p); },
         "GiftsInfoAll_BundleVersion", "gift_category", category, kQfAPIClientGetAllGiftByCategoryOnSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.filter);
        // The empty token asks for the first page and must leave no paging entry in the query, not
        // even an empty one.
        for (const std::string paging : {"", "g1.15"}) {
            c.send(client, paging);
            const std::string info = waitFor(c.onSuccess);
            EXPECT_EQ(QfMapKit::getString(QfMapKit::getObject(parsed(info), kQfAPIClientDataKey), "next"),
                      "g1.15");
            EXPECT_EQ(texts(info, "gifts").size(), 2u);
            // The last recorded request is the one just answered, since the loop waits for each
            // outcome before it sends the next.
            const SignedRequest r = requests().back();
            EXPECT_EQ(r.raw.method, "GET");
            EXPECT_EQ(r.path, QfAPIClient::pathForRoute(c.route));
            EXPECT_TRUE(r.signatureOk);
            // A GET carries no body and so no content type; the POST calls are checked for
            // "application/json" in their own tests.
            EXPECT_FALSE(r.raw.hasHeader("Content-type"));
            EXPECT_EQ(r.entry(c.filterKey), c.filter) << r.query;
            // The filter alone makes 1 entry and the paging token makes 2. An unencoded "&" in the
            // category would cut it after "gems " and add an entry, so the count catches what a
            // look at single keys could miss.
            EXPECT_EQ(r.entries.size(), paging.empty() ? 1u : 2u) << r.query;
            if (!paging.empty()) {
                EXPECT_EQ(r.entry("paging"), paging);
            }
        }
    }
}

// A list answer gives a token only when the server says there are more pages and its last gift names
// both parts; a "result" missing or of another kind is a failure, and a session error posts only its own.
TEST_F(GiftServiceTest, ListAnswersOfEveryKind) {
    struct Case {
        int status;
        const char* body;
        const char* posted;
        const char* next;  // "" for none
        size_t gifts;
    } cases[] = {
        {200, kTwoGifts, kQfAPIClientGetAllEventGiftsOnSuccess, "g1.15", 2},
        {200, R"({"body": {"result": [{"gift_id": "g1", "create_time": 15}], "hasPaging": false}})",
         kQfAPIClientGetAllEventGiftsOnSuccess, "", 1},
        {200, R"({"body": {"result": [], "hasPaging": true}})", kQfAPIClientGetAllEventGiftsOnSuccess, "", 0},
        {200, R"({"body": {"result": [{"gift_id": "g1"}], "hasPaging": true}})",
         kQfAPIClientGetAllEventGiftsOnSuccess, "", 1},
        {200, R"({"body": {"result": [7], "hasPaging": true}})", kQfAPIClientGetAllEventGiftsOnSuccess, "",
         1},
        {200, R"({"body": {"hasPaging": true}})", kQfAPIClientGetAllEventGiftsOnFailed, "", 0},
        {200, R"({"body": {"result": {"gift_id": "g1"}}})", kQfAPIClientGetAllEventGiftsOnFailed, "", 0},
        {200, "<html>", kQfAPIClientGetAllEventGiftsOnFailed, "", 0},
        {404, "{}", kQfAPIClientGetAllEventGiftsOnFailed, "", 0},
        {500, R"({"code": 1})", kQfAPIClientGetAllEventGiftsOnFailed, "", 0},
        {401, R"({"code": 101403})", kQfAPISessionInvalidError, "", 0},
    };
    // The row with the session error has to stay last: it ends the gift service, and a row after
    // it would send nothing and wait in vain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        setReply(answer(c.status, c.body));
        // Cleared before the call, so that the count below covers this row's outcome alone.
        posted.clear();
        client->getAllEventGifts("");
        const std::string info = waitFor(c.posted);
        EXPECT_EQ(posted.size(), 1u) << "one outcome only";
        if (std::string(c.posted) == kQfAPIClientGetAllEventGiftsOnSuccess) {
            QfMap* data = dynamic_cast<QfMap*>(QfMapKit::getObject(parsed(info), kQfAPIClientDataKey));
            EXPECT_EQ(QfMapKit::getString(data, "next"), c.next);
            // An absent token and an empty one both read as "" in the check above, so the key
            // itself is asked for as well: it may exist only in the first row, where hasPaging is
            // true and the last gift has both parts.
            EXPECT_EQ(data && data->contains("next"), *c.next != 0);
            // The row with [7] expects 1 gift: an item that is no map is still handed through in
            // the list, it only cannot give a token.
            EXPECT_EQ(texts(info, "gifts").size(), c.gifts);
        } else if (std::string(c.posted) == kQfAPIClientGetAllEventGiftsOnFailed) {
            // A failed list carries no map at all, so a receiver of this notification must not
            // look for the data key in it.
            EXPECT_EQ(info, "null");
        }
    }
    EXPECT_FALSE(client->isGiftServiceEnabled()) << "the session error ended the service";
}

// A server that keeps who claimed what: a gift is granted once, a second claim of it fails, and the
// unread list no longer holds a claimed gift. The client hands the server's lists through.
TEST_F(GiftServiceTest, GiftsAreListedThenClaimedOnce) {
    // The lock makes each reply one step on the set, so a list cannot be built while a claim is
    // removing ids from it.
    std::mutex gate;
    std::set<std::string> unclaimed = {"g1", "g2"};
    setReply([&](const SignedRequest& r) {
        std::lock_guard<std::mutex> lock(gate);
        HttpServer::Response response;
        // A badly signed request is turned away before it touches the set, so each success awaited
        // below also shows that the signature held.
        if (!r.signatureOk) return HttpServer::Response{401, {}, R"({"code": 3})", 0};
        if (r.raw.method == "GET") {
            std::string result;
            // The comma goes in front of each gift but the first, which keeps the JSON valid for
            // no gifts, one or several.
            for (const std::string& id : unclaimed)
                result += (result.empty() ? "" : ",") + std::string(R"({"gift_id": ")") + id +
                          R"(", "create_time": 1})";
            response.body = R"({"body": {"result": [)" + result + R"(], "hasPaging": false}})";
            return response;
        }
        // Any request that is not a GET lands here, so claimGifts and readGifts are both answered
        // by the same claiming code.
        auto* ids = dynamic_cast<QfVector*>(QfMapKit::getObject(parsed(r.raw.body), "gift_ids"));
        std::string succeeded, failed;
        for (engine::Ref* id : *ids) {
            const std::string text = QfSerializeKit::serialize(id, false);
            // The serialized id is 4 characters long for g1, quotes included; taking 2 from
            // position 1 leaves the bare id that the set holds. This works because the ids have no
            // characters that JSON escapes.
            const std::string bare = text.substr(1, text.size() - 2);
            // erase returns 1 for an id still in the set and 0 for one already gone, which picks
            // the list in the same step that marks the gift as claimed. An id repeated within one
            // request would succeed once and then fail.
            std::string& list = unclaimed.erase(bare) ? succeeded : failed;
            list += (list.empty() ? "" : ",") + text;
        }
        // succeed_list is there even when empty, but fail_list is left out when nothing failed, so
        // the first claim below gets an answer with one list and the second an answer with two.
        response.body = R"({"body": {"succeed_list": [)" + succeeded + "]" +
                        (failed.empty() ? std::string() : R"(, "fail_list": [)" + failed + "]") + "}}";
        return response;
    });
    client->getUnreadEventGifts("");
    EXPECT_EQ(texts(waitFor(kQfAPIClientGetUnreadEventGiftsOnSuccess), "gifts").size(), 2u);

    client->claimGifts({"g1"});
    std::string info = waitFor(kQfAPIClientClaimGiftsOnSuccess);
    EXPECT_EQ(texts(info, "succeed"), (std::vector<std::string>{"\"g1\""}));
    EXPECT_EQ(texts(info, "fail"), std::vector<std::string>{}) << "no fail_list: an empty one";
    const SignedRequest claim = requests().back();
    EXPECT_EQ(claim.raw.method, "POST");
    EXPECT_EQ(claim.path, QfAPIClient::pathForRoute("GiftsClaim_BundleVersion"));
    EXPECT_EQ(claim.raw.header("Content-type"), "application/json");
    EXPECT_TRUE(claim.signatureOk);

    // g1 left the set with the first claim, so its erase now gives 0 and it goes to the fail list,
    // while g2 goes to the other. A partly refused claim is still posted as a success, and the
    // caller has to read both lists.
    client->claimGifts({"g1", "g2"});
    info = waitFor(kQfAPIClientClaimGiftsOnSuccess);
    EXPECT_EQ(texts(info, "succeed"), (std::vector<std::string>{"\"g2\""}));
    EXPECT_EQ(texts(info, "fail"), (std::vector<std::string>{"\"g1\""})) << "claimed once only";

    client->getUnreadEventGifts("");
    // Both ids are claimed by now, so the server answers with an empty array. Waiting for the
    // success notification is what tells this 0 from a failed call.
    EXPECT_EQ(texts(waitFor(kQfAPIClientGetUnreadEventGiftsOnSuccess), "gifts").size(), 0u);

    // The server puts g1 in fail_list again, with an empty succeed_list, and the call still counts
    // as a success: the outcome follows the shape of the answer, not what became of each id.
    client->readGifts({"g1"});
    waitFor(kQfAPIClientReadGiftsOnSuccess);
    EXPECT_EQ(requests().back().path, QfAPIClient::pathForRoute("GiftsRead_BundleVersion"));
    EXPECT_EQ(requests().back().raw.method, "POST");
}

// No ids: success without a request; more than ten: "Limit Exceeded" without a request. The id query
// goes byte for byte as before ("," is not encoded) and its answer is the body's array.
TEST_F(GiftServiceTest, IdCallsCheckTheirListsAndReadTheirAnswers) {
    // One more than the limit of ten, the smallest list that must be refused.
    const std::vector<std::string> eleven = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
    client->readGifts({});
    client->claimGifts(eleven);
    client->getGiftsByGiftIDs({});
    client->readGifts(eleven);
    // Nothing is waited for here: these four outcomes are posted inside the calls themselves, so
    // they stand in call order. The assertion also guards the indexes used below.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].name, kQfAPIClientReadGiftsOnSuccess);
    EXPECT_EQ(posted[0].info, "null");
    EXPECT_EQ(posted[1].name, kQfAPIClientClaimGiftsOnFailed);
    EXPECT_EQ(posted[1].info, R"({"kQfAPIClientErrorKey":"Limit Exceeded"})");
    EXPECT_EQ(posted[2].name, kQfAPIClientGetGiftByGiftIDsOnSuccess);
    EXPECT_EQ(posted[3].name, kQfAPIClientReadGiftsOnFailed);

    setReply(answer(200, R"({"body": [{"gift_id": "a"}, {"gift_id": "b"}]})"));
    client->getGiftsByGiftIDs({"a", "b"});
    EXPECT_EQ(texts(waitFor(kQfAPIClientGetGiftByGiftIDsOnSuccess), "gifts").size(), 2u);
    ASSERT_EQ(requestCount(), 1u) << "only this call reached the server";
    const SignedRequest r = requests().back();
    // The raw target is compared because a decoded entry would read "a,b" whether the comma was
    // sent as it is or as %2C.
    EXPECT_EQ(r.raw.target, "/" + QfAPIClient::pathForRoute("GiftsInfoByID_BundleVersion") + "?gift_ids=a,b");
    EXPECT_TRUE(r.signatureOk);

    // All three come with status 200, so the failure can only come from reading the text: a body
    // that is a map, a top level that is an array, and text that is not JSON.
    for (const char* bad : {R"({"body": {"gifts": []}})", "[1, 2]", "nonsense"}) {
        setReply(answer(200, bad));
        client->getGiftsByGiftIDs({"a"});
        EXPECT_EQ(waitFor(kQfAPIClientGetGiftByGiftIDsOnFailed), "null") << bad;
    }
    setReply(answer(200, R"({"body": {"succeed_list": {"a": 1}}})"));
    client->claimGifts({"a"});
    EXPECT_EQ(waitFor(kQfAPIClientClaimGiftsOnFailed), "null") << "a list of another kind is malformed";
}

// The gift object of each creation, and each answer kind with the cargo handed back.
TEST_F(GiftServiceTest, CreatingGifts) {
    setReply(answer(200, R"({"body": {"gift_id": "g9"}})"));
    // The arguments are the code, category, receiver, life time, config text and cargo. The cargo
    // is not part of the gift; it only comes back in the notification, so the caller can tell its
    // calls apart.
    client->createGift("code-1", "gems", "U5", 3600, R"({"gems": 5})", "c1");
    QfMap* info = parsed(waitFor(kQfAPIClientCreateGiftOnSuccess));
    EXPECT_EQ(QfMapKit::getString(QfMapKit::getObject(info, kQfAPIClientDataKey), "gift_id"), "g9");
    EXPECT_EQ(QfMapKit::getString(info, kQfAPIClientCargoKey), "c1");
    SignedRequest r = requests().back();
    EXPECT_EQ(r.raw.method, "POST");
    EXPECT_EQ(r.path, QfAPIClient::pathForRoute("GiftCreate_BundleVersion"));
    EXPECT_EQ(r.raw.header("Content-type"), "application/json");
    EXPECT_TRUE(r.signatureOk);
    QfMap* gift = dynamic_cast<QfMap*>(QfMapKit::getObject(parsed(r.raw.body), "gift"));
    ASSERT_NE(gift, nullptr) << r.raw.body;
    // family_id, app_id and gift_type are not arguments of createGift; the client adds them
    // itself.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"unique_code", "code-1"}, {"family_id", "F1"},
        {"app_id", "A1"},          {"gift_type", "custom"},
        {"gift_category", "gems"}, {"receiver", "U5"},
        {"life_time", "3600"},     {"config_data", R"({"gems": 5})"}};
    // Comparing the sizes first makes an unexpected ninth entry fail too, which the loop over the
    // wanted fields would not notice.
    EXPECT_EQ(gift->size(), fields.size());
    for (const auto& f : fields) EXPECT_EQ(QfMapKit::getString(gift, f.first), f.second) << f.first;

    // The empty code and the life time of 0 mean "not given" and must leave their keys out. app_id
    // is missing for another reason: a family gift is sent without it whatever the arguments are.
    client->createFamilyGift("", "gems", "U5", 0, "", "c2");
    waitFor(kQfAPIClientCreateFamilyGiftOnSuccess);
    gift = dynamic_cast<QfMap*>(QfMapKit::getObject(parsed(requests().back().raw.body), "gift"));
    ASSERT_NE(gift, nullptr);
    for (const char* absent : {"unique_code", "life_time", "app_id"})
        EXPECT_FALSE(gift->contains(absent)) << absent;

    // The cargo comes back in each outcome, failures included. Only the 409 row adds an error
    // text, and an answer without a body counts as a success with empty data.
    struct Case {
        int status;
        const char* body;
        const char* posted;
        const char* info;
    } cases[] = {
        {409, "{}", kQfAPIClientCreateGiftOnFailed,
         R"({"kQfAPIClientErrorKey":"Duplicated Gift","kQfAPIClientCargoKey":"c"})"},
        {200, "{}", kQfAPIClientCreateGiftOnSuccess,
         R"({"kQfAPIClientDataKey":{},"kQfAPIClientCargoKey":"c"})"},
        {200, R"({"body": [1]})", kQfAPIClientCreateGiftOnFailed, R"({"kQfAPIClientCargoKey":"c"})"},
        {200, "garbage", kQfAPIClientCreateGiftOnFailed, R"({"kQfAPIClientCargoKey":"c"})"},
        {500, "{}", kQfAPIClientCreateGiftOnFailed, R"({"kQfAPIClientCargoKey":"c"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        setReply(answer(c.status, c.body));
        client->createGift("", "gems", "U5", 0, "", "c");
        QfMap* got = parsed(waitFor(c.posted));
        QfMap* want = parsed(c.info);
        ASSERT_NE(got, nullptr);
        // Equal sizes and then entry by entry, because the order of a map's members is not fixed
        // and comparing the whole text could fail on equal content.
        EXPECT_EQ(got->size(), want->size());
        for (const auto& entry : *want)
            EXPECT_EQ(QfSerializeKit::serialize(got->at(entry.first), false),
                      QfSerializeKit::serialize(entry.second, false))
                << entry.first;
    }
}

// While the service is off nothing is sent or posted; an address that is not https is never used.
TEST_F(GiftServiceTest, TheServiceOffOrInTheClearSendsNothing) {
    client->updateGiftSettings(parsed(R"({"enabled": false})"));
    client->getAllEventGifts("");
    client->claimGifts({"a"});
    // With the service on, an empty list posts a success at once. Here it must post nothing, so
    // the switch has to be tested before the list is.
    client->readGifts({});
    client->createGift("", "c", "r", 0, "", "");
    // Checked without waiting, which is enough for outcomes posted inside the call; a request sent
    // by mistake would show up in the count at the end of the test.
    EXPECT_TRUE(posted.empty());

    // The service goes on although its address is refused: only the url is replaced, by the
    // client's own server address, and the next list call succeeds through it.
    client->updateGiftSettings(parsed(R"({"enabled": true, "url": "http://127.0.0.1:1/"})"));
    EXPECT_EQ(client->getGiftServiceUrl(), QfAPIClient::sServerUrl);
    setReply(answer(200, kTwoGifts));
    client->getAllEventGifts("");
    waitFor(kQfAPIClientGetAllEventGiftsOnSuccess);
    EXPECT_EQ(requestCount(), 1u) << "only the call made while on, and to the server's own address";
}

}  // namespace
