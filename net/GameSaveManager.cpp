/*
 * Keeps the player's key/value save in step with the server. Checks, writes, saves, reads and
 * deletions run as queued operations, one at a time; an operation ends in finishOperation, which
 * posts its notification and starts the next. setKey only records a change, and saveChanges
 * uploads the recorded changes and moves them into the caches once the server accepts them. The
 * public and private areas each have a change map and a cache. Reads of other players' keys bypass
 * both queue and caches. A session counter, raised by onSessionInvalid, lets late answers be
 * recognised and dropped.
 */
#include "net/GameSaveManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/log.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "net/QfAPIAnswer.h"
#include "net/QfAPICall.h"
#include "net/QfAPIClient.h"

// Names of the notifications that end the operations, one pair per kind. The GetUserKey pair is
// posted directly by getUserKeys and sendUserKeys; the others go through finishOperation. setKey
// has no pair and ends silently.
const char* const kGameSaveManagerCheckSaveOnSuccess = "kGameSaveManagerCheckSaveOnSuccess";
const char* const kGameSaveManagerCheckSaveOnFailed = "kGameSaveManagerCheckSaveOnFailed";
const char* const kGameSaveManagerGetKeysOnSuccess = "kGameSaveManagerGetKeysOnSuccess";
const char* const kGameSaveManagerGetKeysOnFailed = "kGameSaveManagerGetKeysOnFailed";
const char* const kGameSaveManagerSaveChangesOnSuccess = "kGameSaveManagerSaveChangesOnSuccess";
const char* const kGameSaveManagerSaveChangesOnFailed = "kGameSaveManagerSaveChangesOnFailed";
const char* const kGameSaveManagerDeleteKeysOnSuccess = "kGameSaveManagerDeleteKeysOnSuccess";
const char* const kGameSaveManagerDeleteKeysOnFailed = "kGameSaveManagerDeleteKeysOnFailed";
const char* const kGameSaveManagerGetUserKeyOnSuccess = "kGameSaveManagerGetUserKeyOnSuccess";
const char* const kGameSaveManagerGetUserKeyOnFailed = "kGameSaveManagerGetUserKeyOnFailed";
// Keys of the map sent along with a notification: the result, and the caller's own cargo text
// handed back unchanged so that an observer can match an answer to its request.
const char* const kGameSaveManagerDataKey = "kGameSaveManagerDataKey";
const char* const kGameSaveManagerCargoKey = "kGameSaveManagerCargoKey";

namespace {

const char* const kLogTag = "GameSaveManager";
// The info route answers only the staleness check; reads, saves and deletions share the data route
// and differ by HTTP method.
const char* const kInfoRoute = "GameSaveInfo_BundleVersion";
const char* const kDataRoute = "GameSaveData_BundleVersion";

// The owning reference of the singleton. Requests in flight hold references of their own, so
// clearing this one does not necessarily destroy the manager at once.
engine::RefPtr<GameSaveManager> g_instance;

// An empty object that serves as the observer's identity in the notification center, so that the
// destructor can remove whatever was registered under it.
struct LogoutWatcher : engine::Ref {};

// Joins the keys for the "keys" query parameter: {"a", "b"} gives "a,b", and an empty list gives
// "". The comma is added only once the text holds something, so there is none at the front.
std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ",") + key;
    return text;
}

// Up to `count` keys taken from the end of `from`.
std::vector<std::string> takeFromEnd(std::vector<std::string>* from, size_t count) {
    // The count is capped at the size, so a short list is emptied rather than overrun. With 25
    // keys and a count of 20, the keys at positions 5 to 24 are returned and the first 5 stay.
    // Taking from the end spares shifting the rest.
    const size_t n = std::min(count, from->size());
    std::vector<std::string> taken(from->end() - static_cast<std::ptrdiff_t>(n), from->end());
    from->resize(from->size() - n);
    return taken;
}

// An area of an answer's "raw" or "page" part: *out is the object, or null when the part or the area is
// absent. False when either is present but not an object.
bool areaOf(QfMap* body, const char* part, const char* area, QfMap** out) {
    *out = nullptr;
    // For {"raw": {"public": {...}}}, asking for "private" gives true with a null *out, while a
    // "raw" that holds a plain number gives false. Callers must therefore check both the result
    // and the pointer.
    engine::Ref* partValue = body->at(part);
    if (!partValue) return true;
    auto* partMap = dynamic_cast<QfMap*>(partValue);
    if (!partMap) return false;
    engine::Ref* areaValue = partMap->at(area);
    if (!areaValue) return true;
    *out = dynamic_cast<QfMap*>(areaValue);
    return *out != nullptr;
}

// The entries of `page` whose keys the operation asked for: an index for any other key (a page key, say)
// would let the server extend the fetch without end.
QfMap* indicesOfWanted(QfMap* page, const std::set<std::string>& wanted) {
    // A null page gives an empty map rather than null, so the caller can pass the result on
    // without a check.
    QfMap* kept = QfMap::create();
    if (page)
        for (const auto& entry : *page)
            if (wanted.count(entry.first)) kept->insert(entry.first, entry.second);
    return kept;
}

// One area's part of an answer into the staging map: indices first, so that pages in the same answer
// find their assembly, then the raw values. Returns false for a malformed part; appends the page keys
// still missing to `fetch`.
bool stageArea(QfMap* raw, QfMap* page, const std::set<std::string>& wanted, QfMap* staged,
               GameSaveManager::PageAssemblies* assemblies, std::vector<std::string>* fetch) {
    // The returned page keys are only candidates: pages may come in the raw part of this same
    // answer, so what is still missing can be decided only after the raw values have been stored.
    const std::vector<std::string> pageKeys =
        GameSaveManager::savePageDataToCache(indicesOfWanted(page, wanted), staged, assemblies);
    if (raw && !GameSaveManager::saveRawDataToCache(raw, staged, assemblies)) return false;
    for (const std::string& key : pageKeys) {
        // The value from checkIfPageData is the length of the base key within the page key, and
        // the base key is what the assemblies are filed under. A page is fetched only while its
        // assembly exists and lacks it.
        const size_t end = GameSaveManager::checkIfPageData(key);
        auto it = assemblies->find(key.substr(0, end));
        if (it != assemblies->end() && !it->second.pages.count(key)) fetch->push_back(key);
    }
    return true;
}

// Reports each assembly still in the map when the fetching is over, for example as 2 of its 3
// pages. An incomplete value does not fail the operation; its key is merely left out and logged.
void logIncomplete(const GameSaveManager::PageAssemblies& assemblies) {
    for (const auto& entry : assemblies)
        engine::log(kLogTag, "\"%s\" is left out: %zu of its %zu pages arrived", entry.first.c_str(),
                    entry.second.pages.size(), entry.second.pageKeys.size());
}

}  // namespace

// The state of one getKeys operation across its requests. What arrives is staged and reaches the caches
// only when every request has succeeded.
struct GameSaveManager::GetKeysState {
    // The caller's list as given, with duplicates and keys already known locally; the final answer
    // is built from it, not from what was fetched.
    std::vector<std::string> keys;
    std::string cargo;
    // Fixed once runGetKeys has filled it. It also removes duplicates there, and later decides
    // which page indices are accepted.
    std::set<std::string> wanted;  // the keys asked of the server
    // Every key already sent, page keys included. A page that was asked for and did not come is
    // not queued again, which keeps the chain of requests finite.
    std::set<std::string> requested;
    std::vector<std::string> pending;
    std::vector<std::string> batch;
    // Held by reference-counted pointers because the maps must outlive the call that created them
    // and last through several asynchronous requests.
    engine::RefPtr<QfMap> stagedPublic = engine::RefPtr<QfMap>(QfMap::create());
    engine::RefPtr<QfMap> stagedPrivate = engine::RefPtr<QfMap>(QfMap::create());
    // Page assemblies persist between answers, since the index of a value and its pages may arrive
    // in different requests. Each area has its own, so the same key in both areas cannot mix its
    // pages.
    PageAssemblies publicPages;
    PageAssemblies privatePages;
    // The manager's session number when the operation began; an answer is ignored once the two
    // differ.
    unsigned session = 0;
};

// The state of one deletion across its requests: `deleting` is the batch now at the server,
// `pending` what is still to be sent. Unlike a read, nothing is staged, so each confirmed batch
// takes effect locally at once.
struct GameSaveManager::DeleteKeysState {
    std::string cargo;
    std::vector<std::string> pending;
    std::vector<std::string> deleting;
    unsigned session = 0;
};

// The state of one read of another player's keys. It works like GetKeysState but has a single
// area, because only the public part of the answer is read, and its result goes to the observers
// without entering the caches.
struct GameSaveManager::UserKeysState {
    std::string userIds;
    std::string cargo;
    std::set<std::string> wanted;
    std::set<std::string> requested;
    std::vector<std::string> pending;
    std::vector<std::string> batch;
    engine::RefPtr<QfMap> result = engine::RefPtr<QfMap>(QfMap::create());
    PageAssemblies pages;
    unsigned session = 0;
};

// --- the singleton ---

GameSaveManager* GameSaveManager::getInstance() {
    // Created on first use. The reference is stored before the hook is added, so a nested
    // getInstance call finds this object instead of making a second one. The hook captures a plain
    // pointer, so it does not keep the manager alive; the destructor has to remove it.
    if (!g_instance) {
        g_instance = engine::RefPtr<GameSaveManager>::adopt(new GameSaveManager());
        GameSaveManager* manager = g_instance.get();
        QfAPIClient::sharedManager()->addMetaHook("gamesave", manager,
                                                  [manager](QfMap* meta) { manager->updateSettings(meta); });
    }
    return g_instance.get();
}

void GameSaveManager::releaseInstance() {
    g_instance = engine::RefPtr<GameSaveManager>();
}

GameSaveManager::GameSaveManager()
    : _publicCache(QfMap::create()),
      _privateCache(QfMap::create()),
      _publicChanges(QfMap::create()),
      _privateChanges(QfMap::create()),
      _logoutWatcher(engine::RefPtr<engine::Ref>::adopt(new LogoutWatcher())) {}

GameSaveManager::~GameSaveManager() {
    // The client is asked for only if it still exists, so that destroying the manager late does
    // not call on a client that is gone. The removal names this manager as owner, matching the
    // registration in getInstance.
    if (QfAPIClient::hasInstance()) QfAPIClient::sharedManager()->removeMetaHook("gamesave", this);
    QfNotificationCenter::sharedManager()->removeAllObservers(_logoutWatcher.get());
}

// --- settings and session ---

void GameSaveManager::updateSettings(QfMap* meta) {
    if (!meta) return;
    // The address is refreshed on every settings update, even when "enabled" is absent or
    // unchanged, so later requests follow a moved service.
    _url = QfAPIClient::serviceUrlFromSettings(meta, "gamesave");
    if (!QfMapKit::getScalar(meta, "enabled")) return;
    const bool wanted = QfMapKit::getBool(meta, "enabled");
    // An unchanged flag ends here, so repeated settings do not register the logout observer twice
    // or start another check.
    if (wanted == _enabled) return;
    if (!wanted) {
        onSessionInvalid();
        return;
    }
    // Must be set before checkSaveLatest, which does nothing while the manager is disabled.
    _enabled = true;
    QfNotificationCenter::sharedManager()->addObserver(
        _logoutWatcher.get(), [this](QfNotification*) { onSessionInvalid(); }, kQfAPIClientLogoutOnSuccess,
        nullptr);
    checkSaveLatest();
}

// Returns the manager to its disabled starting state, on logout or when the settings switch it
// off. Unsaved changes are dropped along with the caches, and queued operations vanish without a
// notification. Only a later settings update with "enabled" true brings it back.
void GameSaveManager::onSessionInvalid() {
    QfNotificationCenter::sharedManager()->removeObserver(_logoutWatcher.get(), kQfAPIClientLogoutOnSuccess,
                                                          nullptr);
    _lastModified = 0;
    _enabled = false;
    // Marks the answers still under way as stale. Their callbacks compare session numbers and
    // return before touching the caches or the queue, which is why _busy may be cleared below
    // although a request is still running.
    ++_session;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _busy = false;
        _operationQueue.clear();
    }
    discardChanges();
    clearCaches();
}

void GameSaveManager::discardChanges() {
    _publicChanges->clear();
    _privateChanges->clear();
}

void GameSaveManager::clearCaches() {
    _publicCache->clear();
    _privateCache->clear();
}

bool GameSaveManager::isBusy() const {
    std::lock_guard<std::mutex> lock(_queueMutex);
    return _busy;
}

size_t GameSaveManager::queuedOperations() const {
    std::lock_guard<std::mutex> lock(_queueMutex);
    return _operationQueue.size();
}

// --- the queue ---

void GameSaveManager::startOperation(const Operation& operation) {
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        if (_busy) {
            _operationQueue.push_back(operation);
            return;
        }
        _busy = true;
    }
    run(operation);
}

void GameSaveManager::finishOperation(const char* name, engine::Ref* sender, QfMap* userInfo) {
    // Posted while _busy is still true, so an operation that an observer starts in response is
    // queued behind those already waiting. A null name ends the operation silently.
    if (name) QfNotificationCenter::sharedManager()->postNotification(name, sender, userInfo);
    Operation next;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        if (_operationQueue.empty()) {
            _busy = false;
            return;
        }
        // Moved out under the lock and run outside it. _busy stays true across the handover, so no
        // other operation can slip in between.
        next = std::move(_operationQueue.front());
        _operationQueue.pop_front();
    }
    run(next);
}

void GameSaveManager::run(Operation operation) {
    // Operations that finish at once start the next from inside their own call: hand it to the loop
    // below instead, so that a long queue of them does not nest.
    if (_running) {
        // One slot is enough: an operation finishes once, and its finishOperation passes on at
        // most one successor.
        _handoff = std::move(operation);
        return;
    }
    // An operation or one of its observers may drop the last outside reference to the manager;
    // this one keeps it alive until _running has been written.
    engine::RefPtr<GameSaveManager> guard(this);
    _running = true;
    // An operation that finishes at once leaves its successor in _handoff and the loop goes on.
    // One that waits for the server leaves it empty, so the loop ends, and the answer's
    // finishOperation later enters run afresh.
    while (operation) {
        Operation current = std::move(operation);
        // A moved-from std::function has an unspecified state, so both it and _handoff are emptied
        // explicitly; otherwise the loop could run an operation twice.
        operation = nullptr;
        current();
        operation = std::move(_handoff);
        _handoff = nullptr;
    }
    _running = false;
}

void GameSaveManager::send(const char* method, const char* route, QfMap* query, const std::string& body,
                           const std::function<void(int, const std::string&)>& completion) {
    // Without a call object the completion runs at once, with status 0 and an empty answer, so the
    // operation fails through its ordinary path and the queue moves on. Callers must expect
    // completion to run before send returns.
    QfAPICall* call = QfAPICall::create(method, _url, QfAPIClient::pathForRoute(route));
    if (!call) {
        engine::log(kLogTag, "no host for the save; the operation fails");
        completion(0, "");
        return;
    }
    if (query) call->setQuery(query);
    call->setBody(body);
    QfMap* header = QfMap::create();
    // The signature is made from the call itself, so the query and the body are set before it is
    // asked for.
    header->insert("Authorization", qfapi::text(QfAPIClient::sharedManager()->getQFCSNSign(call)));
    if (call->getMethod() != "GET") header->insert("Content-type", qfapi::text("application/json"));
    call->setHeader(QfSerializeKit::serialize(header, false));
    // The captured reference keeps the manager alive until the request has completed, even if
    // releaseInstance is called meanwhile.
    call->setCompleteCallback(
        [self = engine::RefPtr<GameSaveManager>(this), completion](int, int status, bool, const void* data,
                                                                   unsigned size, const std::string&) {
            // Built with the given size, since the data need not end in a zero byte; a null
            // pointer becomes an empty answer.
            completion(status, data ? std::string(static_cast<const char*>(data), size) : std::string());
        });
    call->execute();
}

void GameSaveManager::finishFailed(const std::string& answer, const char* onFailed, QfMap* userInfo) {
    // Remembered before the error is handled, because handling it can lead to a logout and so to
    // onSessionInvalid, which raises _session.
    const unsigned session = _session;
    const bool handled = QfAPIClient::sharedManager()->handleResponseError(answer);
    // A handled session error has reset the queue already, unless nothing here was listening.
    if (handled && session != _session) return;
    // An error the client has handled gets no failure notification, but the operation must still
    // end or the queue would stand still.
    finishOperation(handled ? nullptr : onFailed, this, handled ? nullptr : userInfo);
}

// Changes are searched before caches, so a value set but not yet saved hides the server's older
// one; within each kind the private area comes first. Returns null when no map holds the key.
engine::Ref* GameSaveManager::localValue(const std::string& key) const {
    for (QfMap* map : {_privateChanges.get(), _publicChanges.get(), _privateCache.get(), _publicCache.get()})
        if (engine::Ref* value = map->at(key)) return value;
    return nullptr;
}

// --- check latest ---

void GameSaveManager::checkSaveLatest() {
    if (!_enabled) return;
    startOperation([this] { runCheckSaveLatest(); });
}

void GameSaveManager::runCheckSaveLatest() {
    const unsigned session = _session;
    send("GET", kInfoRoute, nullptr, "", [this, session](int status, const std::string& answer) {
        // An answer from an ended session must not reach finishOperation: _busy was reset with the
        // session, and a new operation may be running that it would end too early.
        if (session != _session) return;
        const QfValue* stamp = QfMapKit::getScalar(qfapi::usableBody(status, answer), "last_modified");
        const auto type = stamp ? stamp->value().getType() : engine::Value::Type::NONE;
        // Only whole-number stamps are accepted. A missing answer, a missing stamp or a stamp of
        // another type all count as a failed check and leave the caches as they are.
        if (type != engine::Value::Type::INTEGER && type != engine::Value::Type::UNSIGNED) {
            finishFailed(answer, kGameSaveManagerCheckSaveOnFailed, nullptr);
            return;
        }
        const int serverStamp = stamp->value().asInt();
        // 0: no stamp known (nothing read since the session began, or a save whose answer named none),
        // so there is nothing to be stale against.
        if (_lastModified != 0 && serverStamp != _lastModified) {
            discardChanges();
            clearCaches();
        }
        _lastModified = serverStamp;
        finishOperation(kGameSaveManagerCheckSaveOnSuccess, this, nullptr);
    });
}

// --- set key ---

void GameSaveManager::setKey(const std::string& key, const std::string& value, bool isPrivate) {
    if (!_enabled || key.empty()) return;
    // Even a purely local write goes through the queue, so it cannot alter the change maps while a
    // save built from them is at the server.
    startOperation([this, key, value, isPrivate] { runSetKey(key, value, isPrivate); });
}

void GameSaveManager::runSetKey(const std::string& key, const std::string& value, bool isPrivate) {
    QfMap* changes = isPrivate ? _privateChanges.get() : _publicChanges.get();
    QfMap* cache = isPrivate ? _privateCache.get() : _publicCache.get();
    QfMap* otherChanges = isPrivate ? _publicChanges.get() : _privateChanges.get();
    QfMap* otherCache = isPrivate ? _publicCache.get() : _privateCache.get();
    auto holds = [&key, &value](QfMap* map) {
        std::string text;
        return qfapi::plainText(map, key, &text) && text == value;
    };
    // The same value is already waiting to be saved, so there is nothing to do but end the
    // operation.
    if (holds(changes)) {
        finishOperation(nullptr, this, nullptr);
        return;
    }
    // With "5" in the cache and "7" waiting, setting "5" again removes the waiting change and
    // nothing is sent for the key. The comparison with the waiting change has to come first.
    if (holds(cache)) {
        // Back to what the server has: a change still waiting would overwrite it.
        changes->erase(key);
        finishOperation(nullptr, this, nullptr);
        return;
    }
    // The key may be moving between areas. A leftover private entry would otherwise hide a new
    // public value, since localValue looks at the private map first.
    otherChanges->erase(key);
    otherCache->erase(key);
    changes->insert(key, qfapi::text(value));
    finishOperation(nullptr, this, nullptr);
}

// --- save changes ---

void GameSaveManager::saveChanges() {
    if (!_enabled) return;
    startOperation([this] { runSaveChanges(); });
}

void GameSaveManager::runSaveChanges() {
    // Nothing to upload counts as success and is announced without a request and without a data
    // map.
    if (_publicChanges->empty() && _privateChanges->empty()) {
        finishOperation(kGameSaveManagerSaveChangesOnSuccess, this, nullptr);
        return;
    }
    QfMap* rawPublic = QfMap::create();
    QfMap* pagePublic = QfMap::create();
    QfMap* rawPrivate = QfMap::create();
    QfMap* pagePrivate = QfMap::create();
    // Splits the changes into raw values and pages for the request. The change maps keep their
    // entries until the server accepts them, so a failed save can be repeated by the next
    // saveChanges.
    std::vector<std::string> changed = processSaveChanges(_publicChanges.get(), rawPublic, pagePublic);
    const std::vector<std::string> changedPrivate =
        processSaveChanges(_privateChanges.get(), rawPrivate, pagePrivate);
    changed.insert(changed.end(), changedPrivate.begin(), changedPrivate.end());
    // Gives null when both areas are empty, so that the body leaves out a "raw" or "page" part
    // with no content; an empty area is left out in the same way.
    auto part = [](QfMap* publicArea, QfMap* privateArea) -> QfMap* {
        if (publicArea->empty() && privateArea->empty()) return nullptr;
        QfMap* map = QfMap::create();
        if (!publicArea->empty()) map->insert("public", publicArea);
        if (!privateArea->empty()) map->insert("private", privateArea);
        return map;
    };
    QfMap* body = QfMap::create();
    if (QfMap* raw = part(rawPublic, rawPrivate)) body->insert("raw", raw);
    if (QfMap* page = part(pagePublic, pagePrivate)) body->insert("page", page);
    const unsigned session = _session;
    send("POST", kDataRoute, nullptr, QfSerializeKit::serialize(body, false),
         [this, session, changed](int status, const std::string& answer) {
             if (session != _session) return;
             QfMap* answerBody = qfapi::usableBody(status, answer);
             if (!answerBody) {
                 finishFailed(answer, kGameSaveManagerSaveChangesOnFailed, nullptr);
                 return;
             }
             QfMap* saved = QfMap::create();
             for (const std::string& key : changed) {
                 // Moves each saved value from its change map to the cache of the same area.
                 // setKey and deleteKeys wait in the queue meanwhile, so the values found here are
                 // those that were sent.
                 for (const auto& area : {std::make_pair(_publicChanges.get(), _publicCache.get()),
                                          std::make_pair(_privateChanges.get(), _privateCache.get())}) {
                     engine::Ref* value = area.first->at(key);
                     if (!value) continue;
                     area.second->insert(key, value);
                     saved->insert(key, value);
                     // Erased last, because `value` was looked up in this map and is still needed
                     // for the two inserts.
                     area.first->erase(key);
                     break;
                 }
             }
             // The save moved the server's stamp; when the answer names it the caches reflect it, else
             // it is unknown and the next check takes the server's without discarding.
             const QfValue* stamp = QfMapKit::getScalar(answerBody, "last_modified");
             _lastModified = stamp ? stamp->value().asInt() : 0;
             finishOperation(kGameSaveManagerSaveChangesOnSuccess, this,
                             qfapi::info(kGameSaveManagerDataKey, saved));
         });
}

// --- get keys ---

void GameSaveManager::getKeys(const std::vector<std::string>& keys, const std::string& cargo) {
    if (!_enabled) return;
    startOperation([this, keys, cargo] { runGetKeys(keys, cargo); });
}

void GameSaveManager::runGetKeys(const std::vector<std::string>& keys, const std::string& cargo) {
    auto state = std::make_shared<GetKeysState>();
    state->keys = keys;
    state->cargo = cargo;
    state->session = _session;
    // Every unknown key is fetched, whatever its position: 20 per request.
    std::vector<std::string> unknown;
    // Only keys with no local value are asked for, each once: for {"a", "b", "a"} with "b" cached,
    // the list becomes {"a"}.
    for (const std::string& key : keys)
        if (!localValue(key) && state->wanted.insert(key).second) unknown.push_back(key);
    // Everything is known locally, or no key was given, so the operation succeeds without a
    // request.
    if (unknown.empty()) {
        QfMap* answers = QfMap::create();
        for (const std::string& key : keys) answers->insert(key, localValue(key));
        finishOperation(
            kGameSaveManagerGetKeysOnSuccess, this,
            qfapi::info(kGameSaveManagerDataKey, answers, kGameSaveManagerCargoKey, qfapi::text(cargo)));
        return;
    }
    // The first batch comes from the front, later ones from the end of what remains. With 45
    // unknown keys the requests carry 20, 20 and 5, plus any page keys found on the way. The order
    // does not matter, as answers are matched by key.
    const size_t first = std::min(unknown.size(), kKeysPerRequest);
    state->batch.assign(unknown.begin(), unknown.begin() + static_cast<std::ptrdiff_t>(first));
    state->pending.assign(unknown.begin() + static_cast<std::ptrdiff_t>(first), unknown.end());
    sendGetKeys(state);
}

void GameSaveManager::sendGetKeys(const std::shared_ptr<GetKeysState>& state) {
    state->requested.insert(state->batch.begin(), state->batch.end());
    send("GET", kDataRoute, qfapi::info("keys", qfapi::text(joined(state->batch))), "",
         [this, state](int status, const std::string& answer) {
             // The batches form one operation: _busy stays true between them, and each answer has
             // to belong to the session in which the operation began.
             if (state->session != _session) return;
             QfMap* failInfo = qfapi::info(kGameSaveManagerCargoKey, qfapi::text(state->cargo));
             QfMap* body = qfapi::usableBody(status, answer);
             QfMap *rawPublic = nullptr, *rawPrivate = nullptr, *pagePublic = nullptr, *pagePrivate = nullptr;
             std::vector<std::string> fetch;
             // The chain stops at the first malformed area. Whatever was staged before that lives
             // only in the state object, so a failure in a late request leaves the caches
             // untouched.
             const bool wellFormed = body && areaOf(body, "raw", "public", &rawPublic) &&
                                     areaOf(body, "raw", "private", &rawPrivate) &&
                                     areaOf(body, "page", "public", &pagePublic) &&
                                     areaOf(body, "page", "private", &pagePrivate) &&
                                     stageArea(rawPublic, pagePublic, state->wanted,
                                               state->stagedPublic.get(), &state->publicPages, &fetch) &&
                                     stageArea(rawPrivate, pagePrivate, state->wanted,
                                               state->stagedPrivate.get(), &state->privatePages, &fetch);
             if (!wellFormed) {
                 finishFailed(answer, kGameSaveManagerGetKeysOnFailed, failInfo);
                 return;
             }
             for (const std::string& key : fetch)
                 if (!state->requested.count(key)) state->pending.push_back(key);
             // Page keys discovered in this answer join the keys not yet sent, and the operation
             // ends only when both have run out.
             if (!state->pending.empty()) {
                 state->batch = takeFromEnd(&state->pending, kKeysPerRequest);
                 sendGetKeys(state);
                 return;
             }
             logIncomplete(state->publicPages);
             logIncomplete(state->privatePages);
             // The caches must be filled before the answers are built, because localValue reads
             // them.
             for (const auto& entry : *state->stagedPublic) _publicCache->insert(entry.first, entry.second);
             for (const auto& entry : *state->stagedPrivate) _privateCache->insert(entry.first, entry.second);
             QfMap* answers = QfMap::create();
             for (const std::string& key : state->keys) answers->insert(key, localValue(key));
             finishOperation(kGameSaveManagerGetKeysOnSuccess, this,
                             qfapi::info(kGameSaveManagerDataKey, answers, kGameSaveManagerCargoKey,
                                         qfapi::text(state->cargo)));
         });
}

// --- delete keys ---

void GameSaveManager::deleteKeys(const std::vector<std::string>& keys, const std::string& cargo) {
    if (!_enabled) return;
    startOperation([this, keys, cargo] { runDeleteKeys(keys, cargo); });
}

void GameSaveManager::runDeleteKeys(const std::vector<std::string>& keys, const std::string& cargo) {
    // An empty list must not reach sendDeleteKeys, which would send a request naming no key.
    if (keys.empty()) {
        // Nothing to send, but the operation must end for the queue to move on.
        finishOperation(kGameSaveManagerDeleteKeysOnSuccess, this,
                        qfapi::info(kGameSaveManagerDataKey, QfVector::create(), kGameSaveManagerCargoKey,
                                    qfapi::text(cargo)));
        return;
    }
    auto state = std::make_shared<DeleteKeysState>();
    state->cargo = cargo;
    state->session = _session;
    const size_t first = std::min(keys.size(), kKeysPerRequest);
    state->deleting.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(first));
    state->pending.assign(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
    sendDeleteKeys(state);
}

void GameSaveManager::sendDeleteKeys(const std::shared_ptr<DeleteKeysState>& state) {
    send("DELETE", kDataRoute, qfapi::info("keys", qfapi::text(joined(state->deleting))), "",
         [this, state](int status, const std::string& answer) {
             if (state->session != _session) return;
             if (!qfapi::usableBody(status, answer)) {
                 finishFailed(answer, kGameSaveManagerDeleteKeysOnFailed,
                              qfapi::info(kGameSaveManagerCargoKey, qfapi::text(state->cargo)));
                 return;
             }
             // The key is removed from the change maps as well; otherwise the next save would
             // write it back to the server. Batches confirmed before a later failure stay deleted.
             for (const std::string& key : state->deleting)
                 for (QfMap* map :
                      {_publicCache.get(), _privateCache.get(), _publicChanges.get(), _privateChanges.get()})
                     map->erase(key);
             if (!state->pending.empty()) {
                 state->deleting = takeFromEnd(&state->pending, kKeysPerRequest);
                 sendDeleteKeys(state);
                 return;
             }
             QfVector* batch = QfVector::create();
             for (const std::string& key : state->deleting) batch->pushBack(qfapi::text(key));
             finishOperation(kGameSaveManagerDeleteKeysOnSuccess, this,
                             qfapi::info(kGameSaveManagerDataKey, batch, kGameSaveManagerCargoKey,
                                         qfapi::text(state->cargo)));
         });
}

// --- other players' keys ---

void GameSaveManager::getUserKeys(const std::string& userIds, const std::vector<std::string>& keys,
                                  const std::string& cargo) {
    // Not passed through startOperation, so this read can overlap a queued operation or another
    // read of this kind. That works because it leaves the caches and change maps alone and keeps
    // its progress in its own state.
    if (!_enabled) return;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // Answered at once, before the call returns, with an empty map under the given ids.
    if (userIds.empty() || keys.empty()) {
        center->postNotification(
            kGameSaveManagerGetUserKeyOnSuccess, this,
            qfapi::info(kGameSaveManagerDataKey, qfapi::info(userIds.c_str(), QfMap::create()),
                        kGameSaveManagerCargoKey, qfapi::text(cargo)));
        return;
    }
    auto state = std::make_shared<UserKeysState>();
    state->userIds = userIds;
    state->cargo = cargo;
    state->session = _session;
    std::vector<std::string> unique;
    for (const std::string& key : keys)
        if (state->wanted.insert(key).second) unique.push_back(key);
    const size_t first = std::min(unique.size(), kKeysPerRequest);
    state->batch.assign(unique.begin(), unique.begin() + static_cast<std::ptrdiff_t>(first));
    state->pending.assign(unique.begin() + static_cast<std::ptrdiff_t>(first), unique.end());
    sendUserKeys(state);
}

void GameSaveManager::sendUserKeys(const std::shared_ptr<UserKeysState>& state) {
    state->requested.insert(state->batch.begin(), state->batch.end());
    QfMap* query =
        qfapi::info("keys", qfapi::text(joined(state->batch)), "qfuser_ids", qfapi::text(state->userIds));
    send("GET", kDataRoute, query, "", [this, state](int status, const std::string& answer) {
        if (state->session != _session) return;
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        QfMap* body = qfapi::usableBody(status, answer);
        // The player's entry: under the ids asked for, or the only one there is.
        QfMap* player = nullptr;
        bool wellFormed = body != nullptr;
        // An empty body is a valid answer meaning that there is nothing for these keys; `player`
        // stays null and the remaining batches still go out. A body with content but no usable
        // entry for the player is a failure.
        if (body && !body->empty()) {
            engine::Ref* entry = body->at(state->userIds);
            if (!entry && body->size() == 1) entry = body->begin()->second;
            player = dynamic_cast<QfMap*>(entry);
            wellFormed = player != nullptr;
        }
        QfMap *raw = nullptr, *page = nullptr;
        std::vector<std::string> fetch;
        if (player)
            wellFormed = areaOf(player, "raw", "public", &raw) && areaOf(player, "page", "public", &page) &&
                         stageArea(raw, page, state->wanted, state->result.get(), &state->pages, &fetch);
        if (!wellFormed) {
            // No queue has to be moved on here, so finishFailed is not used; a handled error
            // simply ends the read without a notification. Values gathered from earlier batches
            // are dropped with the state.
            if (!QfAPIClient::sharedManager()->handleResponseError(answer))
                center->postNotification(kGameSaveManagerGetUserKeyOnFailed, this,
                                         qfapi::info(kGameSaveManagerCargoKey, qfapi::text(state->cargo)));
            return;
        }
        for (const std::string& key : fetch)
            if (!state->requested.count(key)) state->pending.push_back(key);
        if (!state->pending.empty()) {
            state->batch = takeFromEnd(&state->pending, kKeysPerRequest);
            sendUserKeys(state);
            return;
        }
        logIncomplete(state->pages);
        // Posted once, after the last batch, with all the values gathered under the ids as the
        // caller wrote them.
        center->postNotification(
            kGameSaveManagerGetUserKeyOnSuccess, this,
            qfapi::info(kGameSaveManagerDataKey, qfapi::info(state->userIds.c_str(), state->result.get()),
                        kGameSaveManagerCargoKey, qfapi::text(state->cargo)));
    });
}
