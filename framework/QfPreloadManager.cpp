/*
 * Loads textures, sprite sheets, property lists and audio ahead of use, with the slow part on
 * worker threads. Names wait in one queue per kind; startPreload() and tick() move them into
 * _taskList, workers take them from there, run the WillBegin step and put them into _finishedList,
 * and tick() runs the DidFinish step, counts and posts progress. Files are queued, startPreload()
 * is called, and tick() has to keep running until did-finish is posted. The queues, the task list
 * and the finished list have a mutex each.
 */
#include "framework/QfPreloadManager.h"

#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "engine/image.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfThread.h"

const char* const QfPreloadManager::kTextureQueue = "Texture";
const char* const QfPreloadManager::kSpriteSheetQueue = "SpriteSheet";
const char* const QfPreloadManager::kPlistQueue = "Plist";
const char* const QfPreloadManager::kMusicQueue = "Music";
const char* const QfPreloadManager::kSoundEffectQueue = "SoundEffect";
const char* const QfPreloadManager::kPreloadProgressNotification =
    "QfPreloadManager_PreloadProgressNotification";
const char* const QfPreloadManager::kPreloadDidFinishNotification =
    "QfPreloadManager_PreloadDidFinishNotification";
const char* const QfPreloadManager::kProgressKey = "QfPreloadManager_UserInfo_Progress_Key";
const char* const QfPreloadManager::kFilenameKey = "QfPreloadManager_UserInfo_Filename_Key";
const char* const QfPreloadManager::kDefaultPreloadPlist = "Preload.plist";
const char* const QfPreloadManager::kTexturePathKey = "TexturePath";
const char* const QfPreloadManager::kTextureDataKey = "TextureData";
const char* const QfPreloadManager::kPlistDataKey = "PlistData";

// Index of the worker that tick() wakes next. It is static, so it carries on from one preloader to
// another.
int QfPreloadManager::s_nextWorker = 0;

namespace {

// The text after the last "."; empty for a name without one.
std::string extensionOf(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isImageExtension(const std::string& extension) {
    // Compared exactly, so a name needs its extension in lower case to count as an image.
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "pvr" ||
           extension == "webp";
}

std::string textOf(const QfValue* value) {
    // Null becomes an empty text, which addFileToPreloadQueue() and unloadFile() take as nothing
    // to do.
    return value ? value->value().asString() : std::string();
}

std::string fullPathOf(const std::string& name) {
    // The texture and sprite sheet steps take an empty path as not found and leave the task
    // without a result.
    if (name.empty()) return std::string();
    return engine::FileUtils::getInstance()->fullPathForFilename(name);
}

engine::TextureCache* textureCache() {
    engine::Director* director = QfDirector::getInstance();
    return director ? director->getTextureCache() : nullptr;
}

}  // namespace

QfPreloadTask::~QfPreloadTask() = default;

QfPreloadManager::QfPreloadManager() : _preloadPlistFilename(kDefaultPreloadPlist) {}

QfPreloadManager::~QfPreloadManager() {
    {
        // The stop request is set under the task-list lock, which a worker holds from its check of the
        // request to its wait: none can miss the signal.
        std::lock_guard<std::mutex> lock(_taskListMutex);
        // Each worker takes one off as it leaves. With two workers the count starts at 2; the
        // first to go leaves 1, which still stops the second, and that one brings it to 0.
        _stopRequest = static_cast<int>(_workerConditions.size());
        for (auto& entry : _workerConditions) entry.second.notify_all();
    }
    // A worker in the middle of a task finishes it first. The lists are freed after the joins,
    // when no worker can touch them, and finished tasks are deleted without their DidFinish step.
    for (std::thread& worker : _workerThreads) {
        if (worker.joinable()) worker.join();
    }
    for (QfPreloadTask* task : _taskList) delete task;
    for (QfPreloadTask* task : _finishedList) delete task;
}

bool QfPreloadManager::init() {
    return true;
}

void QfPreloadManager::update(float) {
    tick();
}

void QfPreloadManager::tick() {
    if (!_preloading) return;
    std::vector<QfPreloadTask*> finished;
    {
        // If a worker is just adding to the list, the whole tick is left to a later frame, so
        // rendering does not wait.
        std::unique_lock<std::mutex> lock(_finishedListMutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        // Takes the whole list in one step. The DidFinish steps and the observers then run without
        // the lock, and workers can go on delivering.
        finished.swap(_finishedList);
    }
    // Observers of the progress may drop the last outside reference to the preloader.
    retain();
    for (QfPreloadTask* task : finished) {
        // Runs before the count and the notification, so an observer of the progress finds a
        // loaded resource already in its cache.
        runDidFinish(task);
        ++_finishedCount;
        // For a texture or sprite sheet that loaded, the WillBegin step has replaced the queued
        // name with a full path, and that path is what observers get.
        updatePreloadProgress(task->fileName);
        delete task;
    }
    // At most two entries are handed out per tick. One worker is woken for both, since it keeps
    // taking tasks until the list is empty.
    if (preloadNextItem()) {
        preloadNextItem();
        auto worker = _workerConditions.find(s_nextWorker);
        if (worker != _workerConditions.end()) worker->second.notify_one();
        // Wake-ups go round in turn: with three workers the order is 0, 1, 2, 0.
        ++s_nextWorker;
        if (s_nextWorker >= static_cast<int>(_workerConditions.size())) s_nextWorker = 0;
    }
    // With nothing queued, 0 >= 0 ends the preload on the first tick. Tasks that failed to load
    // are counted as finished too, so a missing file does not hold up the end.
    if (_preloading && _finishedCount >= _totalCount) {
        QfAFile::sharedManager()->purgeReadFilePointer();
        preloadDidFinish();
    }
    release();
}

void QfPreloadManager::startPreload() {
    {
        // Counted before the first entry is handed out: dispatched entries leave their queue and
        // would be missing from the total.
        std::lock_guard<std::mutex> lock(_queueMutex);
        int total = 0;
        for (const auto& entry : _queues) {
            if (auto* queue = dynamic_cast<QfVector*>(entry.second)) total += static_cast<int>(queue->size());
        }
        _totalCount = total;
        _finishedCount = 0;
    }
    for (int i = 0; i < _workerCount; ++i) {
        // Two entries per worker give it something to do at once; with two workers up to four are
        // handed out before the first tick.
        preloadNextItem();
        preloadNextItem();
        auto worker = _workerConditions.find(i);
        // A worker from an earlier preload is still waiting, so it is woken and no second thread
        // is started for its index.
        if (worker != _workerConditions.end()) {
            worker->second.notify_one();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(_taskListMutex);
            // Creates the entry before the thread starts. The lock is needed because workers
            // already running use the same map.
            _workerConditions[i];
        }
        try {
            _workerThreads.emplace_back(&QfPreloadManager::preloadThreadMain, this, i);
        } catch (const std::system_error&) {
            // Without this worker the others take its share of the tasks.
            std::lock_guard<std::mutex> lock(_taskListMutex);
            _workerConditions.erase(i);
        }
    }
    // Set after the total has been taken. From here on addToQueue() and cleanQueue() adjust the
    // total themselves, and tick() begins to work.
    _preloading = true;
}

float QfPreloadManager::getCurrentPreloadProgress() {
    // An empty preload counts as complete, which also avoids dividing by zero. Three of four files
    // give 0.75.
    if (_totalCount == 0) return 1.0f;
    return static_cast<float>(_finishedCount) / static_cast<float>(_totalCount);
}

bool QfPreloadManager::isPreloading() {
    return _preloading;
}

void QfPreloadManager::updatePreloadProgress(const std::string& file) {
    QfMap* userInfo = QfMap::create();
    userInfo->insert(kProgressKey, QfValue::create(getCurrentPreloadProgress()));
    if (!file.empty()) userInfo->insert(kFilenameKey, QfValue::create(file));
    QfNotificationCenter::sharedManager()->postNotification(kPreloadProgressNotification, this, userInfo);
}

bool QfPreloadManager::preloadNextItem() {
    // Serves the first queue that has entries, in the order of the map, so one kind is used up
    // before the next begins. False can also mean that a lock was busy, not just that nothing is
    // left.
    for (const auto& entry : _queues) {
        auto* queue = dynamic_cast<QfVector*>(entry.second);
        if (!queue || queue->empty()) continue;
        const std::string& name = entry.first;
        if (name == kTextureQueue) return preloadNextTexture();
        if (name == kSpriteSheetQueue) return preloadNextSpriteSheet();
        if (name == kPlistQueue) return preloadNextPlist();
        if (name == kMusicQueue) return preloadNextMusic();
        if (name == kSoundEffectQueue) return preloadNextSoundEffect();
    }
    return false;
}

void QfPreloadManager::preloadDidFinish() {
    // Cleared before the notification, so an observer can start the next preload from it without
    // having the flag switched off again afterwards.
    _preloading = false;
    QfNotificationCenter::sharedManager()->postNotification(kPreloadDidFinishNotification, this, nullptr);
}

void QfPreloadManager::preloadDidFinish(float) {
    preloadDidFinish();
}

void QfPreloadManager::setPreloadPlistFilename(const std::string& name) {
    _preloadPlistFilename = name;
}

void QfPreloadManager::removePreloadKey(const std::string& key) {
    _groups.erase(key);
}

void QfPreloadManager::removeAllPreloadKeys() {
    _groups.clear();
}

void QfPreloadManager::addFileToPreloadQueue(const std::string& name) {
    if (name.empty()) return;
    addFileToPreloadQueue(QfValue::create(name));
}

void QfPreloadManager::addFileToPreloadQueue(QfValue* value) {
    const std::string name = textOf(value);
    if (name.empty()) return;
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    const std::string extension = extensionOf(name);
    // The audio engine is asked first and the extension decides just for the rest. A name that
    // fits no case is ignored and does not enter the total.
    if (audio && audio->isBackGroundMusicFile(name)) {
        addFileToPreloadMusicQueue(value);
    } else if (audio && audio->isSoundEffectFile(name)) {
        addFileToPreloadSoundEffectQueue(value);
    } else if (isImageExtension(extension)) {
        addFileToPreloadTextureQueue(value);
    } else if (extension == "plist") {
        // The sprite sheet method checks for an image beside the list and passes a plain property
        // list on to the plist queue.
        addFileToPreloadSpriteSheetQueue(value);
    }
}

void QfPreloadManager::unloadFile(const std::string& name) {
    if (name.empty()) return;
    unloadFile(QfValue::create(name));
}

void QfPreloadManager::unloadFile(QfValue* value) {
    const std::string name = textOf(value);
    if (name.empty()) return;
    const std::string extension = extensionOf(name);
    // Audio names match neither case; unloadMusic() and unloadSoundEffect() are the calls for
    // those.
    if (isImageExtension(extension)) {
        unloadTexture(value);
    } else if (extension == "plist") {
        unloadSpriteSheet(value);
    }
}

void QfPreloadManager::addFilesToPreloadQueue(QfVector* files, const char* key) {
    if (!files) return;
    for (engine::Ref* file : *files) {
        if (auto* value = dynamic_cast<QfValue*>(file)) addFileToPreloadQueue(value);
    }
    if (key) {
        // The group gets a list of its own, so later changes to the caller's list do not alter
        // what unloadFilesForKey() unloads.
        const auto group = engine::RefPtr<QfVector>::adopt(new (std::nothrow) QfVector(*files));
        if (!group) return;
        _groups.insert(key, group.get());
    }
}

void QfPreloadManager::addFilesToPreloadQueueForKey(const std::string& key) {
    // The preload list maps a key to an array of file names. If the list or the key is missing,
    // nothing is queued and no group is recorded.
    QfMap* list = PlistManager::sharedManager()->getPlistForResource(_preloadPlistFilename.c_str(), false);
    if (!list) return;
    auto* files = dynamic_cast<QfVector*>(list->at(key));
    if (files) addFilesToPreloadQueue(files, key.c_str());
}

void QfPreloadManager::unloadFiles(QfVector* files) {
    if (!files) return;
    for (engine::Ref* file : *files) {
        if (auto* value = dynamic_cast<QfValue*>(file)) unloadFile(value);
    }
}

void QfPreloadManager::unloadFilesForKey(const std::string& key) {
    auto* group = dynamic_cast<QfVector*>(_groups.at(key));
    if (!group) return;
    // The group is forgotten below while its files are still being walked.
    const engine::RefPtr<QfVector> keep(group);
    unloadFiles(group);
    _groups.erase(key);
}

bool QfPreloadManager::isKeyPreloaded(const std::string& key) {
    // True once the key's files have been queued, whether or not they have finished loading.
    return _groups.contains(key);
}

size_t QfPreloadManager::getQueueLength(const std::string& queueName) const {
    auto* queue = dynamic_cast<QfVector*>(_queues.at(queueName));
    // Counts waiting entries; those already handed to the workers are no longer included.
    return queue ? queue->size() : 0;
}

// Queues

void QfPreloadManager::addToQueue(const char* queueName, QfValue* value) {
    if (!value) return;
    std::lock_guard<std::mutex> lock(_queueMutex);
    auto* queue = dynamic_cast<QfVector*>(_queues.at(queueName));
    if (!queue) {
        // The queue is made on first use. The local reference keeps it alive until the end of the
        // call, past the insertion.
        const auto made = engine::RefPtr<QfVector>::adopt(new (std::nothrow) QfVector());
        if (!made) return;
        _queues.insert(queueName, made.get());
        queue = made.get();
    }
    queue->pushBack(value);
    // A file added during a preload raises the total, so progress can fall: 3 of 4 is 0.75 and
    // becomes 3 of 5, or 0.6.
    if (_preloading) ++_totalCount;
}

void QfPreloadManager::addAllToQueue(QfVector* files, void (QfPreloadManager::*add)(QfValue*)) {
    if (!files) return;
    for (engine::Ref* file : *files) {
        // Goes through the kind's own method and not straight to addToQueue(), so its extra work,
        // such as the image lookup for sprite sheets, is done for lists too. Entries that are not
        // a QfValue are skipped.
        if (auto* value = dynamic_cast<QfValue*>(file)) (this->*add)(value);
    }
}

void QfPreloadManager::cleanQueue(const char* queueName) {
    std::lock_guard<std::mutex> lock(_queueMutex);
    auto* queue = dynamic_cast<QfVector*>(_queues.at(queueName));
    if (!queue) return;
    // Takes off the waiting entries alone. With 10 in total, 3 finished, 2 with the workers and 5
    // waiting, the total becomes 5 and is reached when those 2 are done.
    if (_preloading) _totalCount -= static_cast<int>(queue->size());
    queue->clear();
}

bool QfPreloadManager::dispatchNext(const char* queueName, int kind) {
    // The rendering thread never waits here: a busy lock leaves the entry for a later frame.
    std::unique_lock<std::mutex> queueLock(_queueMutex, std::try_to_lock);
    if (!queueLock.owns_lock()) return false;
    // Both locks are held before the queue is touched, so a busy task list leaves the entry in its
    // place.
    std::unique_lock<std::mutex> taskLock(_taskListMutex, std::try_to_lock);
    if (!taskLock.owns_lock()) return false;
    auto* queue = dynamic_cast<QfVector*>(_queues.at(queueName));
    if (!queue || queue->empty()) return false;
    // Holds the entry past the erase, which drops the queue's reference before the name is read.
    const engine::RefPtr<engine::Ref> entry(queue->front());
    queue->erase(queue->begin());
    if (auto* value = dynamic_cast<QfValue*>(entry.get())) {
        auto* task = new (std::nothrow) QfPreloadTask(kind, textOf(value));
        if (task) _taskList.push_back(task);
    }
    return true;
}

// Workers

void QfPreloadManager::preloadThreadMain(int index) {
    // The thread needs a pool of its own for objects autoreleased outside a task. It is made first
    // and released last, on this same thread.
    QfThread::createAutoreleasePool();
    // dispatchNext() adds tasks under this lock, so a worker either sees a new task in its check
    // or is already waiting when the wake-up comes.
    std::unique_lock<std::mutex> lock(_taskListMutex);
    std::condition_variable& condition = _workerConditions[index];
    while (_stopRequest == 0) {
        if (_taskList.empty()) {
            // After waking, the loop tests the stop request and the list again, since a wake-up
            // may be spurious or another worker may have taken the task.
            condition.wait(lock);
            continue;
        }
        QfPreloadTask* task = _taskList.front();
        _taskList.erase(_taskList.begin());
        // Released for the slow work, so other workers can take tasks and the try-lock in
        // dispatchNext() can succeed.
        lock.unlock();
        {
            // What the decoders autorelease goes with the task, not with the thread.
            engine::AutoreleasePool pool;
            runWillBegin(task);
        }
        {
            // Once in this list the task belongs to the rendering thread, which may delete it at
            // any moment, so the worker must not use it again.
            std::lock_guard<std::mutex> finishedLock(_finishedListMutex);
            _finishedList.push_back(task);
        }
        lock.lock();
    }
    // Still under the lock, as the count and the map are shared with the other workers. The
    // condition reference is invalid after the erase.
    --_stopRequest;
    _workerConditions.erase(index);
    lock.unlock();
    QfThread::releaseAutoreleasePool(nullptr);
}

void QfPreloadManager::runWillBegin(QfPreloadTask* task) {
    // Runs on a worker. A new kind needs a case here, in runDidFinish() and in preloadNextItem();
    // a task without one would be counted as finished with nothing loaded.
    switch (task->kind) {
        case kKindTexture:
            preloadNextTextureWillBegin(task);
            break;
        case kKindSpriteSheet:
            preloadNextSpriteSheetWillBegin(task);
            break;
        case kKindPlist:
            preloadNextPlistWillBegin(task);
            break;
        case kKindMusic:
            preloadNextMusicWillBegin(task);
            break;
        case kKindSoundEffect:
            preloadNextSoundEffectWillBegin(task);
            break;
        default:
            break;
    }
}

void QfPreloadManager::runDidFinish(QfPreloadTask* task) {
    // Runs on the rendering thread, from tick(), for failed tasks as well. The steps that use a
    // result therefore have to cope with none.
    switch (task->kind) {
        case kKindTexture:
            preloadNextTextureDidFinish(task);
            break;
        case kKindSpriteSheet:
            preloadNextSpriteSheetDidFinish(task);
            break;
        case kKindPlist:
            preloadNextPlistDidFinish(task);
            break;
        case kKindMusic:
            preloadNextMusicDidFinish(task);
            break;
        case kKindSoundEffect:
            preloadNextSoundEffectDidFinish(task);
            break;
        default:
            break;
    }
}

// Textures

void QfPreloadManager::addFileToPreloadTextureQueue(const std::string& name) {
    addFileToPreloadTextureQueue(QfValue::create(name));
}

void QfPreloadManager::addFileToPreloadTextureQueue(QfValue* value) {
    addToQueue(kTextureQueue, value);
}

void QfPreloadManager::addFilesToPreloadTextureQueue(QfVector* files) {
    addAllToQueue(files, &QfPreloadManager::addFileToPreloadTextureQueue);
}

void QfPreloadManager::cleanPreloadTextureQueue() {
    cleanQueue(kTextureQueue);
}

void QfPreloadManager::unloadTexture(const std::string& name) {
    if (engine::TextureCache* cache = textureCache()) cache->removeTextureForKey(name);
}

void QfPreloadManager::unloadTexture(QfValue* value) {
    unloadTexture(textOf(value));
}

bool QfPreloadManager::preloadNextTexture() {
    return dispatchNext(kTextureQueue, kKindTexture);
}

void QfPreloadManager::preloadNextTextureWillBegin(QfPreloadTask* task) {
    // Only the file lookup and the decoding happen on the worker. Creating the texture is left to
    // the DidFinish step on the rendering thread.
    const std::string path = fullPathOf(task->fileName);
    if (path.empty()) return;
    auto image = engine::RefPtr<engine::Image>::adopt(new (std::nothrow) engine::Image());
    if (!image || !image->initWithImageFile(path)) return;
    // Written after the decode has succeeded: the path becomes the texture's cache key, while a
    // failed task keeps the name it was queued with.
    task->fileName = path;
    task->result = std::move(image);
}

void QfPreloadManager::preloadNextTextureDidFinish(QfPreloadTask* task) {
    auto* image = dynamic_cast<engine::Image*>(task->result.get());
    if (image) {
        if (engine::TextureCache* cache = textureCache()) cache->addImage(image, task->fileName);
    }
    // Lets go of the decoded image before the progress observers run, not when the task is
    // deleted.
    task->result = nullptr;
}

// Sprite sheets

std::string QfPreloadManager::findSpriteSheetImage(const std::string& listName) {
    const size_t dot = listName.find_last_of('.');
    const size_t slash = listName.find_last_of('/');
    // A dot counts just when it follows the last slash. In "ui/v1.2/menu" the dot is at 5 and the
    // slash at 7, so the whole name is the stem; "ui/menu.plist" gives "ui/menu".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? listName.substr(0, dot) : listName;
    // The order is the preference: if both "ui/menu.webp" and "ui/menu.png" exist, the first is
    // returned.
    for (const char* extension : {".webp", ".png", ".pvr"}) {
        const std::string candidate = stem + extension;
        if (QfFileKit::checkFileExistsForResource(candidate.c_str())) return candidate;
    }
    return std::string();
}

void QfPreloadManager::addFileToPreloadSpriteSheetQueue(const std::string& name) {
    addFileToPreloadSpriteSheetQueue(QfValue::create(name));
}

void QfPreloadManager::addFileToPreloadSpriteSheetQueue(QfValue* value) {
    if (!value) return;
    // The queue holds the image's name, not the list's: "ui/menu.plist" is queued as "ui/menu.png"
    // when that is the image found. The worker derives the list's name from it again.
    const std::string image = findSpriteSheetImage(textOf(value));
    if (image.empty()) {
        addFileToPreloadPlistQueue(value);
        return;
    }
    addToQueue(kSpriteSheetQueue, QfValue::create(image));
}

void QfPreloadManager::addFilesToPreloadSpriteSheetQueue(QfVector* files) {
    addAllToQueue(files, &QfPreloadManager::addFileToPreloadSpriteSheetQueue);
}

void QfPreloadManager::cleanPreloadSpriteSheetQueue() {
    cleanQueue(kSpriteSheetQueue);
}

void QfPreloadManager::unloadSpriteSheet(const std::string& name) {
    engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
    // Covers frames that were loaded by list name; those from a preload are removed through their
    // texture further down.
    frames->removeSpriteFramesFromFile(name);
    const std::string image = findSpriteSheetImage(name);
    if (image.empty()) return;
    engine::TextureCache* cache = textureCache();
    if (!cache) return;
    engine::Texture2D* texture = cache->getTextureForKey(image);
    if (!texture) return;
    // Frames added from a preloaded sheet's text are not remembered by list name: they go with the
    // sheet's texture.
    frames->removeSpriteFramesFromTexture(texture);
    // Comes after the frames, which are found by comparing their texture with this one.
    cache->removeTexture(texture);
}

void QfPreloadManager::unloadSpriteSheet(QfValue* value) {
    unloadSpriteSheet(textOf(value));
}

bool QfPreloadManager::preloadNextSpriteSheet() {
    return dispatchNext(kSpriteSheetQueue, kKindSpriteSheet);
}

void QfPreloadManager::preloadNextSpriteSheetWillBegin(QfPreloadTask* task) {
    // A reference into the task, so it stands for the image just until fileName is overwritten at
    // the end.
    const std::string& imageName = task->fileName;
    const std::string imagePath = fullPathOf(imageName);
    if (imagePath.empty()) return;
    // The dot is kept by the + 1, so "ui/menu.png" gives "ui/menu." and then "ui/menu.plist".
    const size_t dot = imageName.find_last_of('.');
    const std::string listName =
        (dot == std::string::npos ? imageName + "." : imageName.substr(0, dot + 1)) + "plist";
    const std::string listPath = fullPathOf(listName);
    std::vector<unsigned char> bytes;
    const bool listRead = !listPath.empty() && engine::FileUtils::getInstance()->getContents(
                                                   listPath, &bytes) == engine::FileUtils::Status::OK;
    const auto image = engine::RefPtr<engine::Image>::adopt(new (std::nothrow) engine::Image());
    // The sheet is all or nothing: without its list the image is not decoded, and the task ends
    // with no result. The read is tested first because decoding is the costlier step.
    if (!image || !listRead || !image->initWithImageFile(imagePath)) return;
    auto sheet = engine::RefPtr<QfMap>::adopt(new (std::nothrow) QfMap());
    if (!sheet) return;
    sheet->insert(kTexturePathKey, QfValue::create(imagePath));
    sheet->insert(kTextureDataKey, image.get());
    // The list travels as unparsed text, built from the exact bytes read, and is parsed in the
    // DidFinish step.
    sheet->insert(kPlistDataKey, QfValue::create(std::string(bytes.begin(), bytes.end())));
    // Progress then names the list's full path, although the image was what had been queued.
    task->fileName = listPath;
    task->result = std::move(sheet);
}

void QfPreloadManager::preloadNextSpriteSheetDidFinish(QfPreloadTask* task) {
    auto* sheet = dynamic_cast<QfMap*>(task->result.get());
    if (sheet) {
        auto* path = dynamic_cast<QfValue*>(sheet->at(kTexturePathKey));
        auto* image = dynamic_cast<engine::Image*>(sheet->at(kTextureDataKey));
        auto* list = dynamic_cast<QfValue*>(sheet->at(kPlistDataKey));
        engine::TextureCache* cache = textureCache();
        if (path && image && cache) {
            // Cached under the image's full path. The frames below are tied to this texture
            // directly, so the image is not loaded again for them.
            engine::Texture2D* texture = cache->addImage(image, textOf(path));
            if (texture && list) {
                const std::string text = textOf(list);
                // Parsed from memory with an explicit length, so the file is not read a second
                // time.
                const engine::ValueMap frames =
                    engine::FileUtils::getInstance()->getValueMapFromData(text.data(), text.size());
                engine::SpriteFrameCache::getInstance()->addSpriteFramesWithDictionary(frames, texture);
            }
        }
    }
    task->result = nullptr;
}

// Property lists

void QfPreloadManager::addFileToPreloadPlistQueue(const std::string& name) {
    addFileToPreloadPlistQueue(QfValue::create(name));
}

void QfPreloadManager::addFileToPreloadPlistQueue(QfValue* value) {
    addToQueue(kPlistQueue, value);
}

void QfPreloadManager::addFilesToPreloadPlistQueue(QfVector* files) {
    addAllToQueue(files, &QfPreloadManager::addFileToPreloadPlistQueue);
}

void QfPreloadManager::cleanPreloadPlistQueue() {
    cleanQueue(kPlistQueue);
}

void QfPreloadManager::unloadPlist(const std::string& name) {
    PlistManager::sharedManager()->removePlistForResource(name.c_str());
}

void QfPreloadManager::unloadPlist(QfValue* value) {
    unloadPlist(textOf(value));
}

bool QfPreloadManager::preloadNextPlist() {
    return dispatchNext(kPlistQueue, kKindPlist);
}

void QfPreloadManager::preloadNextPlistWillBegin(QfPreloadTask* task) {
    // The returned list is not used: the call is made for what PlistManager keeps, and
    // unloadPlist() removes it there.
    PlistManager::sharedManager()->getPlistForResource(task->fileName.c_str(), false);
}

// The task carries no result, so nothing is left for the rendering thread but the counting in
// tick().
void QfPreloadManager::preloadNextPlistDidFinish(QfPreloadTask*) {}

// Music

void QfPreloadManager::addFileToPreloadMusicQueue(const std::string& name) {
    addFileToPreloadMusicQueue(QfValue::create(name));
}

void QfPreloadManager::addFileToPreloadMusicQueue(QfValue* value) {
    // The audio engine starts on the rendering thread, before any worker asks for it.
    QfAudioEngine::getInstance();
    addToQueue(kMusicQueue, value);
}

void QfPreloadManager::addFilesToPreloadMusicQueue(QfVector* files) {
    addAllToQueue(files, &QfPreloadManager::addFileToPreloadMusicQueue);
}

void QfPreloadManager::cleanPreloadMusicQueue() {
    cleanQueue(kMusicQueue);
}

void QfPreloadManager::unloadMusic(const std::string& name) {
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->unloadBackGroundMusic(name);
}

void QfPreloadManager::unloadMusic(QfValue* value) {
    unloadMusic(textOf(value));
}

bool QfPreloadManager::preloadNextMusic() {
    return dispatchNext(kMusicQueue, kKindMusic);
}

void QfPreloadManager::preloadNextMusicWillBegin(QfPreloadTask* task) {
    // Waits for the decode, whose answer comes through the rendering thread's frames.
    if (QfAudioEngine* audio = QfAudioEngine::getInstance())
        audio->preloadBackGroundMusic(task->fileName, nullptr);
}

void QfPreloadManager::preloadNextMusicDidFinish(QfPreloadTask*) {}

// Sound effects

void QfPreloadManager::addFileToPreloadSoundEffectQueue(const std::string& name) {
    addFileToPreloadSoundEffectQueue(QfValue::create(name));
}

void QfPreloadManager::addFileToPreloadSoundEffectQueue(QfValue* value) {
    // Called for its side effect, as for music: the engine is started before a worker needs it.
    QfAudioEngine::getInstance();
    addToQueue(kSoundEffectQueue, value);
}

void QfPreloadManager::addFilesToPreloadSoundEffectQueue(QfVector* files) {
    addAllToQueue(files, &QfPreloadManager::addFileToPreloadSoundEffectQueue);
}

void QfPreloadManager::cleanPreloadSoundEffectQueue() {
    cleanQueue(kSoundEffectQueue);
}

void QfPreloadManager::unloadSoundEffect(const std::string& name) {
    if (QfAudioEngine* audio = QfAudioEngine::getInstance()) audio->unloadSoundEffect(name);
}

void QfPreloadManager::unloadSoundEffect(QfValue* value) {
    unloadSoundEffect(textOf(value));
}

bool QfPreloadManager::preloadNextSoundEffect() {
    return dispatchNext(kSoundEffectQueue, kKindSoundEffect);
}

void QfPreloadManager::preloadNextSoundEffectWillBegin(QfPreloadTask* task) {
    // Runs on a worker, with no completion callback. Without an audio engine the task passes
    // through and is still counted.
    if (QfAudioEngine* audio = QfAudioEngine::getInstance())
        audio->preloadSoundEffect(task->fileName, nullptr);
}

void QfPreloadManager::preloadNextSoundEffectDidFinish(QfPreloadTask*) {}
