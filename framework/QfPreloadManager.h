#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"

// One file on its way through the preloader: queued by the rendering thread, decoded by a worker, handed
// back to the rendering thread and deleted there.
struct QfPreloadTask {
    QfPreloadTask(int kind_, const std::string& fileName_) : kind(kind_), fileName(fileName_) {}
    ~QfPreloadTask();
    QfPreloadTask(const QfPreloadTask&) = delete;
    QfPreloadTask& operator=(const QfPreloadTask&) = delete;

    int kind;
    // The decoded image of a texture, the map of a sprite sheet; null otherwise.
    engine::RefPtr<engine::Ref> result;
    // As queued, then the resolved path of what was decoded.
    std::string fileName;
};

// Fills the engine's caches ahead of a screen: one queue per kind of asset, decoding on worker threads,
// every decoded asset registered in the caches on the rendering thread, progress and completion posted
// through the notification centre. Files are named in groups of the preload list ("Preload.plist": group
// key -> array of file names) so that a screen's assets can be unloaded together.
//
// Threads: every public operation and tick() belong to the rendering thread, which never waits for the
// preloader: it only try-locks the task and finished lists, and a busy lock postpones the work to the
// next frame. The queues and the totals are changed on the rendering thread only. Workers look files
// up, read and decode them and fill the property-list cache; the texture and sprite-frame caches are
// touched on the rendering thread only.
class QfPreloadManager : public engine::Ref, public QfSingleton<QfPreloadManager> {
  public:
    // Kinds of asset (there is no kind 3).
    static constexpr int kKindTexture = 1;
    static constexpr int kKindSpriteSheet = 2;
    static constexpr int kKindPlist = 4;
    static constexpr int kKindMusic = 5;
    static constexpr int kKindSoundEffect = 6;

    static const char* const kTextureQueue;      // "Texture"
    static const char* const kSpriteSheetQueue;  // "SpriteSheet"
    static const char* const kPlistQueue;        // "Plist"
    static const char* const kMusicQueue;        // "Music"
    static const char* const kSoundEffectQueue;  // "SoundEffect"

    // Sender: the preloader. User info: kProgressKey (float) and, for a named file, kFilenameKey.
    static const char* const kPreloadProgressNotification;  // "QfPreloadManager_PreloadProgressNotification"
    // Sender: the preloader, no user info.
    static const char* const
        kPreloadDidFinishNotification;              // "QfPreloadManager_PreloadDidFinishNotification"
    static const char* const kProgressKey;          // "QfPreloadManager_UserInfo_Progress_Key"
    static const char* const kFilenameKey;          // "QfPreloadManager_UserInfo_Filename_Key"
    static const char* const kDefaultPreloadPlist;  // "Preload.plist"

    // Keys of a decoded sprite sheet's map.
    static const char* const kTexturePathKey;  // "TexturePath"
    static const char* const kTextureDataKey;  // "TextureData"
    static const char* const kPlistDataKey;    // "PlistData"

    static const char* getClassName() { return "QfPreloadManager"; }
    static QfPreloadManager* createInstance() { return qfCreateInstance<QfPreloadManager>(); }

    QfPreloadManager();
    // Ends the workers (waiting for each) and drops the tasks still under way. The workers run the
    // will-begin hooks: a subclass that overrides them must not be destroyed while a preload is under way.
    ~QfPreloadManager() override;

    virtual bool init();
    // The per-frame schedule.
    virtual void update(float dt);
    // The hand-back of decoded assets; only while preloading.
    virtual void tick();
    // Counts every queued file into the total, feeds the workers (starting them on first use) and turns
    // preloading on.
    virtual void startPreload();
    // finished / total; 1 when the total is 0.
    virtual float getCurrentPreloadProgress();
    virtual bool isPreloading();
    virtual void updatePreloadProgress(const std::string& file);
    // Moves the first entry of the first non-empty queue to the task list; false when every queue is
    // empty or a lock is busy.
    virtual bool preloadNextItem();
    virtual void preloadDidFinish();
    virtual void preloadDidFinish(float delay);
    virtual void setPreloadPlistFilename(const std::string& name);
    virtual void removePreloadKey(const std::string& key);
    virtual void removeAllPreloadKeys();
    // Routes by extension: music and sound-effect files to their queues, images to Texture, ".plist" to
    // SpriteSheet (which passes lists without an image on to Plist); anything else is ignored.
    virtual void addFileToPreloadQueue(const std::string& name);
    virtual void addFileToPreloadQueue(QfValue* value);
    // Images and sprite sheets only: music, sound effects and property lists stay loaded.
    virtual void unloadFile(const std::string& name);
    virtual void unloadFile(QfValue* value);
    // Every QfValue of the array; with a key, a copy of the array becomes that group.
    virtual void addFilesToPreloadQueue(QfVector* files, const char* key);
    // The group's array from the preload list, when it has one.
    virtual void addFilesToPreloadQueueForKey(const std::string& key);
    virtual void unloadFiles(QfVector* files);
    // Unloads the group and forgets it.
    virtual void unloadFilesForKey(const std::string& key);
    virtual bool isKeyPreloaded(const std::string& key);

    // Textures: an image file decoded into an engine image, added to the texture cache under its path.
    virtual void addFileToPreloadTextureQueue(const std::string& name);
    virtual void addFileToPreloadTextureQueue(QfValue* value);
    virtual void addFilesToPreloadTextureQueue(QfVector* files);
    virtual void cleanPreloadTextureQueue();
    virtual void unloadTexture(const std::string& name);
    virtual void unloadTexture(QfValue* value);
    virtual bool preloadNextTexture();
    virtual void preloadNextTextureWillBegin(QfPreloadTask* task);
    virtual void preloadNextTextureDidFinish(QfPreloadTask* task);

    // Sprite sheets: queued as the sheet's image name; the image and its list are read on the worker, the
    // texture and the frames added on the rendering thread.
    virtual void addFileToPreloadSpriteSheetQueue(const std::string& name);
    virtual void addFileToPreloadSpriteSheetQueue(QfValue* value);
    virtual void addFilesToPreloadSpriteSheetQueue(QfVector* files);
    virtual void cleanPreloadSpriteSheetQueue();
    virtual void unloadSpriteSheet(const std::string& name);
    virtual void unloadSpriteSheet(QfValue* value);
    virtual bool preloadNextSpriteSheet();
    virtual void preloadNextSpriteSheetWillBegin(QfPreloadTask* task);
    virtual void preloadNextSpriteSheetDidFinish(QfPreloadTask* task);

    // Property lists: parsed into the property-list cache on the worker.
    virtual void addFileToPreloadPlistQueue(const std::string& name);
    virtual void addFileToPreloadPlistQueue(QfValue* value);
    virtual void addFilesToPreloadPlistQueue(QfVector* files);
    virtual void cleanPreloadPlistQueue();
    virtual void unloadPlist(const std::string& name);
    virtual void unloadPlist(QfValue* value);
    virtual bool preloadNextPlist();
    virtual void preloadNextPlistWillBegin(QfPreloadTask* task);
    virtual void preloadNextPlistDidFinish(QfPreloadTask* task);

    // Music: decoded into the audio engine's cache on the worker.
    virtual void addFileToPreloadMusicQueue(const std::string& name);
    virtual void addFileToPreloadMusicQueue(QfValue* value);
    virtual void addFilesToPreloadMusicQueue(QfVector* files);
    virtual void cleanPreloadMusicQueue();
    virtual void unloadMusic(const std::string& name);
    virtual void unloadMusic(QfValue* value);
    virtual bool preloadNextMusic();
    virtual void preloadNextMusicWillBegin(QfPreloadTask* task);
    virtual void preloadNextMusicDidFinish(QfPreloadTask* task);

    // Sound effects: decoded into the audio engine's cache on the worker.
    virtual void addFileToPreloadSoundEffectQueue(const std::string& name);
    virtual void addFileToPreloadSoundEffectQueue(QfValue* value);
    virtual void addFilesToPreloadSoundEffectQueue(QfVector* files);
    virtual void cleanPreloadSoundEffectQueue();
    virtual void unloadSoundEffect(const std::string& name);
    virtual void unloadSoundEffect(QfValue* value);
    virtual bool preloadNextSoundEffect();
    virtual void preloadNextSoundEffectWillBegin(QfPreloadTask* task);
    virtual void preloadNextSoundEffectDidFinish(QfPreloadTask* task);

    // Observation for tests and tools.
    int getFinishedCount() const { return _finishedCount; }
    int getTotalCount() const { return _totalCount; }
    // Entries waiting in the named queue.
    size_t getQueueLength(const std::string& queueName) const;
    // Worker threads started so far (they stay until the preloader is destroyed).
    size_t getWorkerThreadCount() const { return _workerThreads.size(); }
    const std::string& getPreloadPlistFilename() const { return _preloadPlistFilename; }

  protected:
    void preloadThreadMain(int index);

  private:
    void addToQueue(const char* queueName, QfValue* value);
    void addAllToQueue(QfVector* files, void (QfPreloadManager::*add)(QfValue*));
    void cleanQueue(const char* queueName);
    bool dispatchNext(const char* queueName, int kind);
    void runWillBegin(QfPreloadTask* task);
    void runDidFinish(QfPreloadTask* task);
    // The first of stem + ".webp", ".png", ".pvr" among the resources; empty when there is none.
    static std::string findSpriteSheetImage(const std::string& listName);

    bool _preloading = false;
    QfMap _queues;
    std::mutex _queueMutex;
    int _finishedCount = 0;
    int _totalCount = 0;
    int _workerCount = 2;
    std::map<int, std::condition_variable> _workerConditions;
    int _stopRequest = 0;
    std::vector<QfPreloadTask*> _taskList;
    std::mutex _taskListMutex;
    std::vector<QfPreloadTask*> _finishedList;
    std::mutex _finishedListMutex;
    std::string _preloadPlistFilename;
    QfMap _groups;
    // Joined on destruction, so that no worker outlives the preloader's locks.
    std::vector<std::thread> _workerThreads;

    static int s_nextWorker;
};
