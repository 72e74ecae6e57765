// The server-side save against a local HTTPS server that keeps the values as the game server does: the
// paging of long values (values holding the separator text included), the stamp check, the serial queue,
// batched reads and deletes, other players' values, and answers of every kind.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "net/GameSaveManager.h"
#include "signed_server_fixture.h"

namespace {

using qftest::HttpServer;
using qftest::SignedRequest;

QfMap* parsed(const std::string& text) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The game server's store: per area the raw entries and the page indices exactly as they were sent.
struct SaveStore {
    std::map<std::string, std::string> raw[2];  // public, private
    std::map<std::string, std::string> page[2];
    std::map<std::string, std::string> otherRaw;  // another player's public values
    std::map<std::string, std::string> otherPage;
    int stamp = 5;
    bool stampInSaveAnswer = true;
};

const char* const kAreas[] = {"public", "private"};

std::string jsonText(const std::string& text) {
    return QfSerializeKit::serialize(QfValue::create(text), false);
}

std::string areaJson(const std::map<std::string, std::string>& entries,
                     const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& key : keys) {
        auto it = entries.find(key);
        if (it == entries.end()) continue;
        out += (out.empty() ? "" : ",") + jsonText(key) + ":" + jsonText(it->second);
    }
    return "{" + out + "}";
}

HttpServer::Response serveSave(SaveStore& store, const SignedRequest& r) {
    HttpServer::Response response;
    if (!r.signatureOk) return {401, {}, R"({"code": 9})", 0};
    if (r.path.find("gamesave/info") != std::string::npos) {
        response.body = R"({"body": {"last_modified": )" + std::to_string(store.stamp) + "}}";
        return response;
    }
    if (r.raw.method == "POST") {
        QfMap* body = parsed(r.raw.body);
        for (int area = 0; area < 2; ++area) {
            for (const char* part : {"raw", "page"}) {
                auto* entries =
                    dynamic_cast<QfMap*>(QfMapKit::getObject(QfMapKit::getObject(body, part), kAreas[area]));
                if (!entries) continue;
                for (const auto& e : *entries)
                    (std::string(part) == "raw" ? store.raw : store.page)[area][e.first] =
                        QfMapKit::getString(entries, e.first);
            }
        }
        ++store.stamp;
        response.body = store.stampInSaveAnswer
                            ? R"({"body": {"last_modified": )" + std::to_string(store.stamp) + "}}"
                            : R"({"body": {}})";
        return response;
    }
    const std::vector<std::string> keys = split(r.entry("keys"));
    if (r.raw.method == "DELETE") {
        for (const std::string& key : keys)
            for (int area = 0; area < 2; ++area) store.raw[area].erase(key), store.page[area].erase(key);
        response.body = R"({"body": {}})";
        return response;
    }
    if (r.entry("qfuser_ids") != "<none>") {
        response.body = R"({"body": {)" + jsonText(r.entry("qfuser_ids")) + R"(: {"raw": {"public": )" +
                        areaJson(store.otherRaw, keys) + R"(}, "page": {"public": )" +
                        areaJson(store.otherPage, keys) + "}}}}";
        return response;
    }
    response.body = R"({"body": {"raw": {"public": )" + areaJson(store.raw[0], keys) + R"(, "private": )" +
                    areaJson(store.raw[1], keys) + R"(}, "page": {"public": )" +
                    areaJson(store.page[0], keys) + R"(, "private": )" + areaJson(store.page[1], keys) +
                    "}}}";
    return response;
}

class ServerSaveTest : public qftest::SignedServerTest {
  protected:
    void SetUp() override {
        SignedServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        watch({kGameSaveManagerCheckSaveOnSuccess, kGameSaveManagerCheckSaveOnFailed,
               kGameSaveManagerGetKeysOnSuccess, kGameSaveManagerGetKeysOnFailed,
               kGameSaveManagerSaveChangesOnSuccess, kGameSaveManagerSaveChangesOnFailed,
               kGameSaveManagerDeleteKeysOnSuccess, kGameSaveManagerDeleteKeysOnFailed,
               kGameSaveManagerGetUserKeyOnSuccess, kGameSaveManagerGetUserKeyOnFailed,
               kQfAPISessionInvalidError});
        useStore();
        save = GameSaveManager::getInstance();
        const std::string base = server->baseUrl();
        logIn(R"({"gamesave": {"enabled": true, "url": ")" + base + R"("}})");
        ASSERT_TRUE(save->isEnabled());
        ASSERT_TRUE(runUntil([&] { return !save->isBusy(); })) << "the first stamp check";
        ASSERT_EQ(save->getLastModified(), 5);
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
        posted.clear();
    }

    void useStore() {
        setReply([this](const SignedRequest& r) {
            std::lock_guard<std::mutex> lock(storeMutex);
            return serveSave(store, r);
        });
    }
    // Under the store's lock: the server thread reads it.
    template <class F>
    void withStore(F f) {
        std::lock_guard<std::mutex> lock(storeMutex);
        f(store);
    }

    QfMap* dataOf(const std::string& info) {
        return dynamic_cast<QfMap*>(QfMapKit::getObject(parsed(info), kGameSaveManagerDataKey));
    }
    // A read of these keys from the server: the caches are emptied by a stamp another device moved.
    QfMap* readFromServer(const std::vector<std::string>& keys) {
        withStore([](SaveStore& s) { ++s.stamp; });
        save->checkSaveLatest();
        waitFor(kGameSaveManagerCheckSaveOnSuccess);
        EXPECT_TRUE(save->publicCache()->empty() && save->privateCache()->empty());
        save->getKeys(keys, "read");
        return dataOf(waitFor(kGameSaveManagerGetKeysOnSuccess));
    }

    GameSaveManager* save = nullptr;
    std::mutex storeMutex;
    SaveStore store;
};

// --- paging helpers ---

// Which keys are page keys, and where their base key ends.
TEST(ServerSavePaging, PageKeysAndIndices) {
    struct Case {
        const char* key;
        size_t end;
    } cases[] = {{"deck~01~", 4}, {"deck~12~", 4}, {"a~b~03~", 3}, {"deck~00~", 0}, {"~01~", 0},
                 {"deck~x1~", 0}, {"deck~~", 0},   {"deck~01", 0}, {"deck", 0},     {"d~1~", 1}};
    for (const Case& c : cases) EXPECT_EQ(GameSaveManager::checkIfPageData(c.key), c.end) << c.key;

    EXPECT_EQ(GameSaveManager::pageKey("deck", 2), "deck~02~");
    EXPECT_EQ(GameSaveManager::pageKey("deck", 100), "deck~100~");
    using Keys = std::vector<std::string>;
    EXPECT_EQ(GameSaveManager::parsePageIndex("deck", "~deck~01~deck~02~"), (Keys{"deck~01~", "deck~02~"}));
    EXPECT_EQ(GameSaveManager::parsePageIndex("a~b", "~a~b~01~a~b~02~"), (Keys{"a~b~01~", "a~b~02~"}))
        << "a key holding the separator";
    for (const char* bad : {"deck~01~", "~deck~01", "~other~01~", "~deck~00~", "~deck~01~x", "~", ""})
        EXPECT_TRUE(GameSaveManager::parsePageIndex("deck", bad).empty()) << bad;
}

// Values of 3800 bytes and more go as pages of 3800, the index naming them in order; shorter go raw.
TEST(ServerSavePaging, LongValuesAreSplitIntoPages) {
    engine::AutoreleasePool pool;
    QfMap* changes = QfMap::create();
    changes->insert("short", QfValue::create(std::string(3799, 's')));
    changes->insert("one", QfValue::create(std::string(3800, 'o')));
    changes->insert("three", QfValue::create(std::string(7601, 't')));
    QfMap* raw = QfMap::create();
    QfMap* page = QfMap::create();
    EXPECT_EQ(GameSaveManager::processSaveChanges(changes, raw, page).size(), 3u);
    EXPECT_EQ(QfMapKit::getString(raw, "short").size(), 3799u);
    EXPECT_EQ(QfMapKit::getString(raw, "one~01~").size(), 3800u);
    EXPECT_EQ(QfMapKit::getString(page, "one"), "~one~01~");
    EXPECT_EQ(QfMapKit::getString(raw, "three~01~").size(), 3800u);
    EXPECT_EQ(QfMapKit::getString(raw, "three~02~").size(), 3800u);
    EXPECT_EQ(QfMapKit::getString(raw, "three~03~"), "t");
    EXPECT_EQ(QfMapKit::getString(page, "three"), "~three~01~three~02~three~03~");
    EXPECT_EQ(raw->size(), 5u);
    EXPECT_EQ(page->size(), 2u);
}

// --- against the server ---

// Long values travel as pages and come back whole, also when they hold their own page keys or index
// text (joining pages by searching for their keys corrupted those), and under a key holding "~".
TEST_F(ServerSaveTest, PagedValuesHoldingTheSeparatorComeBackWhole) {
    const std::string tricky =
        "k~02~" + std::string(3790, 'a') + "k~03~~k~01~" + std::string(3800, 'b') + "k~02~";
    const std::string boundary = std::string(3795, 'c') + "k~02~" + std::string(10, 'd');
    const std::string tilde = std::string(4000, '~');
    const std::string looksPaged = "~k~01~";  // short: raw, not an index
    save->setKey("k", tricky, false);
    save->setKey("b", boundary, true);
    save->setKey("a~b", tilde, true);
    save->setKey("s", looksPaged, false);
    save->saveChanges();
    QfMap* saved = dataOf(waitFor(kGameSaveManagerSaveChangesOnSuccess));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->size(), 4u);
    EXPECT_TRUE(save->publicChanges()->empty() && save->privateChanges()->empty());

    // The wire format others read: pages under "<key>~NN~", the index under the key.
    const SignedRequest post = requests().back();
    EXPECT_EQ(post.raw.header("Content-type"), "application/json");
    withStore([&](SaveStore& s) {
        EXPECT_EQ(s.page[0]["k"], "~k~01~k~02~k~03~");
        EXPECT_TRUE(s.raw[0]["k~01~"] + s.raw[0]["k~02~"] + s.raw[0]["k~03~"] == tricky);
        EXPECT_EQ(s.page[1]["a~b"], "~a~b~01~a~b~02~");
        EXPECT_EQ(s.raw[0]["s"], looksPaged);
        EXPECT_EQ(s.page[0].count("s"), 0u);
    });

    QfMap* read = readFromServer({"k", "b", "a~b", "s"});
    ASSERT_NE(read, nullptr);
    // Compared whole, reported short: the values run to thousands of bytes.
    EXPECT_TRUE(QfMapKit::getString(read, "k") == tricky) << QfMapKit::getString(read, "k").size();
    EXPECT_TRUE(QfMapKit::getString(read, "b") == boundary) << QfMapKit::getString(read, "b").size();
    EXPECT_TRUE(QfMapKit::getString(read, "a~b") == tilde) << QfMapKit::getString(read, "a~b").size();
    EXPECT_EQ(QfMapKit::getString(read, "s"), looksPaged);
    EXPECT_EQ(read->size(), 4u);
    EXPECT_TRUE(QfMapKit::getString(save->privateCache(), "b") == boundary) << "cached in its area";
    EXPECT_FALSE(save->publicCache()->contains("k~01~")) << "pages are not values";
    for (const SignedRequest& r : requests()) EXPECT_TRUE(r.signatureOk) << r.raw.target;
}

// Keys are fetched 20 to a request, wherever they stand in the list: keys from position 20 on are never
// left out, also when every key before them is known locally.
TEST_F(ServerSaveTest, GetKeysFetchesEveryUnknownKeyInBatches) {
    std::vector<std::string> keys;
    withStore([&](SaveStore& s) {
        for (int i = 0; i < 25; ++i) {
            keys.push_back("key" + std::to_string(i));
            s.raw[i % 2]["key" + std::to_string(i)] = "v" + std::to_string(i);
        }
    });
    save->getKeys(keys, "cargo 1");
    std::string info = waitFor(kGameSaveManagerGetKeysOnSuccess);
    QfMap* data = dataOf(info);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(QfMapKit::getString(data, keys[i]), "v" + std::to_string(i));
    EXPECT_EQ(QfMapKit::getString(parsed(info), kGameSaveManagerCargoKey), "cargo 1");
    std::vector<SignedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(split(sent[0].entry("keys")).size(), 20u);
    EXPECT_EQ(split(sent[1].entry("keys")).size(), 5u);
    EXPECT_EQ(sent[0].raw.method, "GET");
    EXPECT_FALSE(sent[0].raw.hasHeader("Content-type"));

    // The first 20 known, the rest not: the rest is still fetched.
    std::vector<std::string> later(keys.begin(), keys.begin() + 20);
    for (int i = 25; i < 28; ++i) {
        later.push_back("late" + std::to_string(i));
        withStore([&](SaveStore& s) { s.raw[0]["late" + std::to_string(i)] = "L"; });
    }
    later.push_back("absent");
    save->getKeys(later, "");
    data = dataOf(waitFor(kGameSaveManagerGetKeysOnSuccess));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size(), 23u) << "a key the server does not know is left out";
    EXPECT_EQ(QfMapKit::getString(data, "late27"), "L");
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(split(requests().back().entry("keys")).size(), 4u);
}

// The stamp records what the caches reflect: a check against an unchanged stamp keeps unsaved changes, a
// stamp another device moved discards changes and caches, and the client's own save moves it too.
TEST_F(ServerSaveTest, TheStampDecidesWhatACheckDiscards) {
    save->setKey("a", "1", false);
    save->checkSaveLatest();
    waitFor(kGameSaveManagerCheckSaveOnSuccess);
    EXPECT_EQ(QfMapKit::getString(save->publicChanges(), "a"), "1") << "same stamp: kept";

    save->saveChanges();
    waitFor(kGameSaveManagerSaveChangesOnSuccess);
    EXPECT_EQ(save->getLastModified(), 6) << "the save answer's stamp";
    save->setKey("b", "2", true);
    save->checkSaveLatest();
    waitFor(kGameSaveManagerCheckSaveOnSuccess);
    EXPECT_EQ(QfMapKit::getString(save->privateChanges(), "b"), "2") << "our own save discards nothing";
    EXPECT_EQ(QfMapKit::getString(save->publicCache(), "a"), "1");

    // A save answer without a stamp leaves it unknown: the next check takes the server's.
    withStore([](SaveStore& s) { s.stampInSaveAnswer = false; });
    save->saveChanges();
    waitFor(kGameSaveManagerSaveChangesOnSuccess);
    save->setKey("c", "3", false);
    save->checkSaveLatest();
    waitFor(kGameSaveManagerCheckSaveOnSuccess);
    EXPECT_EQ(save->getLastModified(), 7);
    EXPECT_TRUE(save->publicChanges()->contains("c"));

    withStore([](SaveStore& s) { s.stamp = 40; });
    save->checkSaveLatest();
    waitFor(kGameSaveManagerCheckSaveOnSuccess);
    EXPECT_EQ(save->getLastModified(), 40);
    EXPECT_TRUE(save->publicChanges()->empty());
    EXPECT_TRUE(save->publicCache()->empty() && save->privateCache()->empty());
}

// Setting a value: equal to a pending change or to the cached value, nothing is sent; back to the cached
// value after another one was set, the pending one is dropped (else the save would overwrite the value
// the player went back to); moving a key to the other area drops it there.
TEST_F(ServerSaveTest, SettingValuesAndWhatASaveSends) {
    save->saveChanges();
    ASSERT_EQ(posted.size(), 1u) << "nothing to save: success at once";
    EXPECT_EQ(posted[0].name, kGameSaveManagerSaveChangesOnSuccess);
    EXPECT_EQ(posted[0].info, "null");
    EXPECT_EQ(requestCount(), 0u);

    save->setKey("p", "A", true);
    save->setKey("", "x", true);  // ignored
    save->saveChanges();
    waitFor(kGameSaveManagerSaveChangesOnSuccess);
    save->setKey("p", "A", true);
    EXPECT_TRUE(save->privateChanges()->empty()) << "equal to the cached value";
    save->setKey("p", "B", true);
    save->setKey("p", "A", true);
    EXPECT_TRUE(save->privateChanges()->empty()) << "back to the cached value";
    save->setKey("p", "C", false);
    EXPECT_FALSE(save->privateCache()->contains("p"));
    EXPECT_EQ(QfMapKit::getString(save->publicChanges(), "p"), "C");
    save->saveChanges();
    waitFor(kGameSaveManagerSaveChangesOnSuccess);
    QfMap* body = parsed(requests().back().raw.body);
    EXPECT_EQ(QfSerializeKit::serialize(body, false), R"({"raw":{"public":{"p":"C"}}})");
    withStore([](SaveStore& s) { EXPECT_EQ(s.raw[1]["p"], "A"); });
}

// One operation at a time, in call order; the observers of one's notification run before the next
// starts; an empty delete ends (the queue would stall behind it otherwise).
TEST_F(ServerSaveTest, OperationsRunOneAtATimeInCallOrder) {
    withStore([](SaveStore& s) { s.raw[0]["x"] = "1"; });
    size_t requestsWhenObserved = 99;
    QfNotificationCenter::sharedManager()->addObserver(
        &observer, [&](QfNotification*) { requestsWhenObserved = requestCount(); },
        kGameSaveManagerGetKeysOnSuccess, nullptr);
    save->getKeys({"x"}, "g");
    save->deleteKeys({}, "nothing");
    save->setKey("y", "2", false);
    save->saveChanges();
    save->deleteKeys({"x"}, "d");
    EXPECT_TRUE(save->isBusy());
    EXPECT_EQ(save->queuedOperations(), 4u);
    ASSERT_TRUE(runUntil([&] { return count(kGameSaveManagerDeleteKeysOnSuccess) == 2; }));
    EXPECT_FALSE(save->isBusy());
    std::vector<std::string> names;
    for (const Posted& p : posted) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         kGameSaveManagerGetKeysOnSuccess, kGameSaveManagerDeleteKeysOnSuccess,
                         kGameSaveManagerSaveChangesOnSuccess, kGameSaveManagerDeleteKeysOnSuccess}));
    EXPECT_EQ(requestsWhenObserved, 1u) << "the save had not started";
    QfMap* empty = parsed(posted[1].info);
    auto* batch = dynamic_cast<QfVector*>(QfMapKit::getObject(empty, kGameSaveManagerDataKey));
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(batch->empty());
    EXPECT_EQ(QfMapKit::getString(empty, kGameSaveManagerCargoKey), "nothing");
    std::vector<std::string> methods;
    for (const SignedRequest& r : requests()) methods.push_back(r.raw.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"GET", "POST", "DELETE"}));
}

// Deletes go 20 keys to a request, take the keys out of every local map, and report the last batch.
TEST_F(ServerSaveTest, DeletesGoInBatches) {
    std::vector<std::string> keys;
    for (int i = 0; i < 45; ++i) keys.push_back("d" + std::to_string(i));
    save->setKey("d3", "local", false);
    save->deleteKeys(keys, "dc");
    QfMap* info = parsed(waitFor(kGameSaveManagerDeleteKeysOnSuccess));
    auto* batch = dynamic_cast<QfVector*>(QfMapKit::getObject(info, kGameSaveManagerDataKey));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->size(), 5u);
    EXPECT_EQ(QfMapKit::getString(info, kGameSaveManagerCargoKey), "dc");
    std::vector<SignedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    size_t total = 0;
    for (const SignedRequest& r : sent) {
        EXPECT_EQ(r.raw.method, "DELETE");
        EXPECT_EQ(r.raw.header("Content-type"), "application/json");
        total += split(r.entry("keys")).size();
    }
    EXPECT_EQ(total, 45u);
    EXPECT_FALSE(save->publicChanges()->contains("d3"));
}

// Answers are outside input: anything but a well-formed answer is a failure that carries the cargo, and
// a read that fails part way stores nothing of what its earlier requests brought.
TEST_F(ServerSaveTest, MalformedAnswersFailAndStoreNothing) {
    struct Case {
        int status;
        const char* body;
        bool usableBody;  // a delete, which reads nothing of the answer, then succeeds
    } cases[] = {{200, "not json", false},
                 {200, "[]", false},
                 {200, R"({"body": {"raw": ["x"]}})", true},
                 {200, R"({"body": {"raw": {"public": {"x": {"deep": 1}}}}})", true},
                 {404, R"({"body": {}})", false},
                 {500, "{}", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        setReply(answer(c.status, c.body));
        save->getKeys({"x"}, "gc");
        EXPECT_EQ(waitFor(kGameSaveManagerGetKeysOnFailed), R"({"kGameSaveManagerCargoKey":"gc"})");
        if (!c.usableBody) {
            save->deleteKeys({"x"}, "dc");
            EXPECT_EQ(waitFor(kGameSaveManagerDeleteKeysOnFailed), R"({"kGameSaveManagerCargoKey":"dc"})");
        }
        save->checkSaveLatest();
        EXPECT_EQ(waitFor(kGameSaveManagerCheckSaveOnFailed), "null");
    }
    setReply(answer(200, R"({"body": {"last_modified": "soon"}})"));
    save->checkSaveLatest();
    waitFor(kGameSaveManagerCheckSaveOnFailed);
    EXPECT_TRUE(save->publicCache()->empty());

    // The first batch answers, the second fails: nothing reaches the caches.
    std::vector<std::string> keys;
    for (int i = 0; i < 21; ++i) keys.push_back("k" + std::to_string(i));
    withStore([&](SaveStore& s) {
        for (const std::string& k : keys) s.raw[0][k] = "v";
    });
    int served = 0;
    setReply([&](const SignedRequest& r) {
        if (++served == 2) return HttpServer::Response{500, {}, "{}", 0};
        std::lock_guard<std::mutex> lock(storeMutex);
        return serveSave(store, r);
    });
    save->getKeys(keys, "");
    waitFor(kGameSaveManagerGetKeysOnFailed);
    EXPECT_TRUE(save->publicCache()->empty());
    EXPECT_FALSE(save->isBusy());
}

// The session's error ends the running operation silently and drops everything, queued work included.
TEST_F(ServerSaveTest, TheSessionErrorDropsEverything) {
    save->setKey("a", "1", false);
    setReply(answer(401, R"({"code": 101403})"));
    save->deleteKeys({"x"}, "");
    save->saveChanges();
    waitFor(kQfAPISessionInvalidError);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(save->isBusy());
    EXPECT_EQ(save->queuedOperations(), 0u);
    EXPECT_TRUE(save->publicChanges()->empty());
    EXPECT_EQ(save->getLastModified(), 0);
    EXPECT_EQ(posted.size(), 1u) << "no failure of the save's own";
    save->setKey("b", "2", false);
    save->getKeys({"b"}, "");
    EXPECT_TRUE(save->publicChanges()->empty()) << "disabled: ignored";
    EXPECT_EQ(requestCount(), 1u);
}

// Other players' public values, paged ones included; nothing to ask answers at once.
TEST_F(ServerSaveTest, OtherPlayersValues) {
    const std::string big = std::string(3800, 'x') + "o~02~" + std::string(100, 'y');
    withStore([&](SaveStore& s) {
        s.otherRaw["name"] = "Nefer";
        s.otherPage["deck"] = "~deck~01~deck~02~";
        s.otherRaw["deck~01~"] = big.substr(0, 3800);
        s.otherRaw["deck~02~"] = big.substr(3800);
    });
    save->getUserKeys("U7", {"name", "deck", "none"}, "uc");
    QfMap* info = parsed(waitFor(kGameSaveManagerGetUserKeyOnSuccess));
    QfMap* values =
        dynamic_cast<QfMap*>(QfMapKit::getObject(QfMapKit::getObject(info, kGameSaveManagerDataKey), "U7"));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(QfMapKit::getString(values, "name"), "Nefer");
    EXPECT_TRUE(QfMapKit::getString(values, "deck") == big) << QfMapKit::getString(values, "deck").size();
    EXPECT_EQ(values->size(), 2u);
    EXPECT_EQ(QfMapKit::getString(info, kGameSaveManagerCargoKey), "uc");
    EXPECT_EQ(requests().front().entry("qfuser_ids"), "U7");
    EXPECT_EQ(requests().size(), 2u) << "the names, then the pages";

    const size_t before = requestCount();
    save->getUserKeys("", {"name"}, "e");
    info = parsed(posted.back().info);
    EXPECT_EQ(posted.back().name, kGameSaveManagerGetUserKeyOnSuccess);
    EXPECT_EQ(QfSerializeKit::serialize(QfMapKit::getObject(info, kGameSaveManagerDataKey), false),
              R"({"":{}})");
    EXPECT_EQ(QfMapKit::getString(info, kGameSaveManagerCargoKey), "e");
    EXPECT_EQ(requestCount(), before);

    setReply(answer(500, "{}"));
    save->getUserKeys("U7", {"name"}, "f");
    EXPECT_EQ(waitFor(kGameSaveManagerGetUserKeyOnFailed), R"({"kGameSaveManagerCargoKey":"f"})");
    setReply(answer(200, R"({"body": {"U7": [1]}})"));
    save->getUserKeys("U7", {"name"}, "g");
    EXPECT_EQ(waitFor(kGameSaveManagerGetUserKeyOnFailed), R"({"kGameSaveManagerCargoKey":"g"})");
}

// The save's address comes from the server's settings, https only; switching off drops the state.
TEST_F(ServerSaveTest, SettingsTakeOnlyHttpsAddresses) {
    save->updateSettings(parsed(R"({"url": "http://127.0.0.1:1/"})"));
    EXPECT_EQ(save->getUrl(), QfAPIClient::sServerUrl);
    save->updateSettings(parsed(R"({"url": "https://save.example/"})"));
    EXPECT_EQ(save->getUrl(), "https://save.example/");
    save->setKey("a", "1", false);
    save->updateSettings(parsed(R"({"enabled": false})"));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(save->publicChanges()->empty());
}

}  // namespace
