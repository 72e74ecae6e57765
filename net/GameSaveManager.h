#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"

// Notifications of the server-side save and the keys of their user info (each text equals its name).
extern const char* const kGameSaveManagerCheckSaveOnSuccess;
extern const char* const kGameSaveManagerCheckSaveOnFailed;
extern const char* const kGameSaveManagerGetKeysOnSuccess;      // data: QfMap key -> text; cargo
extern const char* const kGameSaveManagerGetKeysOnFailed;       // cargo
extern const char* const kGameSaveManagerSaveChangesOnSuccess;  // data: QfMap of the values saved
extern const char* const kGameSaveManagerSaveChangesOnFailed;
extern const char* const kGameSaveManagerDeleteKeysOnSuccess;  // data: QfVector, the last batch; cargo
extern const char* const kGameSaveManagerDeleteKeysOnFailed;   // cargo
extern const char* const kGameSaveManagerGetUserKeyOnSuccess;  // data: {user ids: QfMap key -> text}; cargo
extern const char* const kGameSaveManagerGetUserKeyOnFailed;   // cargo
extern const char* const kGameSaveManagerDataKey;
extern const char* const kGameSaveManagerCargoKey;

// A player's save as text values under string keys on the game server, in a public area (other players
// may read it) and a private one. Reads and saves are cached; local changes wait for saveChanges; long
// values travel as pages. Every operation but getUserKeys runs through one serial queue, so at most one
// talks to the server at a time. The server switches the feature on, and names its host, through the
// "gamesave" settings of a login answer; a logout or an invalid session switches it off and drops all
// local state.
//
// Threads: operations and completions run on the rendering thread; the queue's lock is held only while
// its state is tested or changed, never while an operation runs or a notification is posted.
class GameSaveManager : public engine::Ref {
  public:
    // Values of kPageSize bytes or more travel as pages of at most kPageSize bytes.
    static constexpr size_t kPageSize = 3800;
    // Keys per request.
    static constexpr size_t kKeysPerRequest = 20;

    using Operation = std::function<void()>;

    // A value arriving in pages: its page keys in order and the pages received so far. Pages are joined
    // by position, never by searching the text, so a value may contain anything, page keys included.
    struct PageAssembly {
        std::vector<std::string> pageKeys;
        std::map<std::string, std::string> pages;
    };
    using PageAssemblies = std::map<std::string, PageAssembly>;

    // Created on first use; registers the "gamesave" meta hook.
    static GameSaveManager* getInstance();
    // Drops the singleton (its hook and observation go with it); the next getInstance makes a fresh one.
    static void releaseInstance();

    GameSaveManager();
    ~GameSaveManager() override;
    GameSaveManager(const GameSaveManager&) = delete;
    GameSaveManager& operator=(const GameSaveManager&) = delete;

    // The "gamesave" hook: "url" (https only; else the server's own address) and "enabled".
    void updateSettings(QfMap* meta);
    // Switches off and drops the caches, the changes and every queued operation.
    void onSessionInvalid();

    // Each does nothing while disabled; otherwise it queues its operation.
    void checkSaveLatest();
    void getKeys(const std::vector<std::string>& keys, const std::string& cargo);
    // Also nothing for an empty key.
    void setKey(const std::string& key, const std::string& value, bool isPrivate);
    void saveChanges();
    // An empty list finishes at once with success and an empty batch.
    void deleteKeys(const std::vector<std::string>& keys, const std::string& cargo);
    // Other players' public values; not queued. userIds is sent as "qfuser_ids".
    void getUserKeys(const std::string& userIds, const std::vector<std::string>& keys,
                     const std::string& cargo);
    void discardChanges();

    // The queue: run at once when idle, else after the operations queued before it.
    void startOperation(const Operation& operation);
    // Posts the notification (when named), then starts the next queued operation or goes idle.
    void finishOperation(const char* name, engine::Ref* sender, QfMap* userInfo);

    // --- paging (static: they touch only what they are given) ---
    // The page key of page `index` (from 1): "<key>~NN~".
    static std::string pageKey(const std::string& key, int index);
    // Where the base key of a page key ends (the position of its "~"); 0 for a key that is not a page key.
    static size_t checkIfPageData(const std::string& key);
    // The page keys an index text names for `key`; empty when the text is not a well-formed index of it.
    static std::vector<std::string> parsePageIndex(const std::string& key, const std::string& index);
    // Splits each change into raw (values under kPageSize, and the pages of longer ones) and page (the
    // index texts of the paged ones). Returns the changed keys.
    static std::vector<std::string> processSaveChanges(QfMap* changes, QfMap* raw, QfMap* page);
    // Stores the index texts of `page` as assemblies. Returns the page keys still to fetch.
    static std::vector<std::string> savePageDataToCache(QfMap* page, QfMap* cache,
                                                        PageAssemblies* assemblies);
    // Stores plain values into the cache and pages into their assemblies; a completed assembly becomes
    // its key's value. Returns false for a value that is not text (nothing of it is stored).
    static bool saveRawDataToCache(QfMap* raw, QfMap* cache, PageAssemblies* assemblies);

    // --- state, for the screens that show it and the tests ---
    bool isEnabled() const { return _enabled; }
    bool isBusy() const;
    size_t queuedOperations() const;
    int getLastModified() const { return _lastModified; }
    const std::string& getUrl() const { return _url; }
    QfMap* publicCache() const { return _publicCache.get(); }
    QfMap* privateCache() const { return _privateCache.get(); }
    QfMap* publicChanges() const { return _publicChanges.get(); }
    QfMap* privateChanges() const { return _privateChanges.get(); }

  private:
    struct GetKeysState;
    struct DeleteKeysState;
    struct UserKeysState;

    // Runs an operation; one started from inside another's call waits for that call to return.
    void run(Operation operation);
    void runCheckSaveLatest();
    void runSetKey(const std::string& key, const std::string& value, bool isPrivate);
    void runSaveChanges();
    void runGetKeys(const std::vector<std::string>& keys, const std::string& cargo);
    void sendGetKeys(const std::shared_ptr<GetKeysState>& state);
    void runDeleteKeys(const std::vector<std::string>& keys, const std::string& cargo);
    void sendDeleteKeys(const std::shared_ptr<DeleteKeysState>& state);
    void sendUserKeys(const std::shared_ptr<UserKeysState>& state);
    // A signed request to the save's host on a route; the completion gets status and answer text.
    void send(const char* method, const char* route, QfMap* query, const std::string& body,
              const std::function<void(int, const std::string&)>& completion);
    // Ends the running operation after a failed answer: silently for a handled session error.
    void finishFailed(const std::string& answer, const char* onFailed, QfMap* userInfo);
    // The value of key in the first of the changes and caches that holds it (private first), or null.
    engine::Ref* localValue(const std::string& key) const;
    void clearCaches();

    int _lastModified = 0;
    bool _enabled = false;
    bool _busy = false;
    std::string _url;
    mutable std::mutex _queueMutex;
    std::deque<Operation> _operationQueue;
    engine::RefPtr<QfMap> _publicCache;
    engine::RefPtr<QfMap> _privateCache;
    engine::RefPtr<QfMap> _publicChanges;
    engine::RefPtr<QfMap> _privateChanges;
    bool _running = false;
    Operation _handoff;
    // Session losses so far: a completion of an older session must not touch the state of this one.
    unsigned _session = 0;
    // The target of the logout observation.
    engine::RefPtr<engine::Ref> _logoutWatcher;
};
