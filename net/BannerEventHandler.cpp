/*
 * Turns "banner" events into pictures on disk and a rotation of banners to show. Processing an
 * event chooses the settings for a language, records picture names and sources in the current
 * profile's cache, and starts downloads into temporary files. A completed download is checked and
 * copied to its final name; when no request of the banner is outstanding, the banner joins the
 * ready list and a notification is posted. `_taskLock` guards the download tasks and pending
 * pictures, and is released before observers are notified.
 */
#include "net/BannerEventHandler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <utility>

#include "foundation/Localization.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "ndk/android_log.h"
#include "net/QfAPICall.h"
#include "net/RemoteEventHandlers.h"

const char* const BannerEventHandler::kEventType = "banner";
const char* const BannerEventHandler::kProfileBannersCacheKey = "banner_cache";
const char* const BannerEventHandler::kProfileBannerLocaleKey = "banner_locale";
const char* const BannerEventHandler::kConfigDefaultLanguage = "default_lang";
const char* const BannerEventHandler::kConfigSDImage = "imgsd";
const char* const BannerEventHandler::kConfigHDImage = "imghd";
const char* const BannerEventHandler::kBannerEventOnReady = "kBannerEventOnReady";
const char* const BannerEventHandler::kPictureFolder = "banners";
const char* const BannerEventHandler::kSourceSuffix = "_src";

namespace {

const char* const kTag = "BannerEventHandler";
const char* const kReadyKey = "ready";
const char* const kTemporaryPrefix = "tmp_";
// Both the naming and the clearing of pictures go through this list. Dropping an entry would leave
// files with that extension on disk, since `clearCache` would no longer look for them.
const char* const kExtensions[] = {"png", "jpg", "jpeg", "webp"};

// "sd" or "hd" for a slot key.
const char* slotTag(const std::string& slot) {
    return slot == BannerEventHandler::kConfigHDImage ? "hd" : "sd";
}

std::string lower(std::string text) {
    // The cast to unsigned char is required: `tolower` is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

QfMap* currentDict() {
    QfProfile* profile = QfProfileManager::sharedManager()->getCurrentProfile();
    return profile ? profile->dict() : nullptr;
}

// Null without a current profile or its dictionary. With `create`, a value of another type under
// the key is replaced by a new map as well.
QfMap* bannerCache(bool create) {
    QfMap* dict = currentDict();
    if (!dict) return nullptr;
    auto* cache = dynamic_cast<QfMap*>(dict->at(BannerEventHandler::kProfileBannersCacheKey));
    if (!cache && create) {
        cache = QfMap::create();
        if (cache) dict->insert(BannerEventHandler::kProfileBannersCacheKey, cache);
    }
    return cache;
}

// Plain text under key, "" for anything else.
std::string textAt(const engine::Ref* map, const char* key) {
    const auto* value = dynamic_cast<const QfValue*>(QfMapKit::getObject(map, key));
    if (!value) return "";
    switch (value->value().getType()) {
        case engine::Value::Type::NONE:
        case engine::Value::Type::VECTOR:
        case engine::Value::Type::MAP:
        case engine::Value::Type::INT_KEY_MAP:
            return "";
        default:
            return value->value().asString();
    }
}

// Tells an absent or structured value from a plain but empty one, which `textAt` cannot do as it
// returns "" for both.
bool hasPlainValue(const engine::Ref* map, const char* key) {
    const auto* value = dynamic_cast<const QfValue*>(QfMapKit::getObject(map, key));
    if (!value) return false;
    const engine::Value::Type type = value->value().getType();
    return type != engine::Value::Type::NONE && type != engine::Value::Type::VECTOR &&
           type != engine::Value::Type::MAP && type != engine::Value::Type::INT_KEY_MAP;
}

// A canonical decimal id (the cache's keys), else -1.
int idFromText(const std::string& text) {
    // Accepts only what `std::to_string` would produce, so key and id convert both ways: "0" gives
    // 0, "007" gives -1. Ten digits at most keep the sum far from overflowing, and the last line
    // refuses "2147483648".
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 2147483647LL ? static_cast<int>(value) : -1;
}

// A missing event or one without an end time counts as over; the very moment of the end still
// counts as running.
bool stillRunning(const QfMap* event) {
    double end = 0.0;
    return event && RemoteEventManager::endTimeOf(event, &end) && end - RemoteEventManager::now() >= 0.0;
}

void removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code error;
    // The overload with an error code does not throw for a failed removal, and a file that is not
    // there is no error.
    std::filesystem::remove(path, error);
}

}  // namespace

BannerEventHandler* BannerEventHandler::create() {
    return engine::initAutoreleased(new (std::nothrow) BannerEventHandler());
}

// Builds the local name from the id, the slot and an extension from the fixed list, so no server
// text reaches the file path. For id 7, the SD slot and a path ending in "/a/b.PNG?x=1" the result
// is "banners/7_sd.png". Anything refused gives "".
std::string BannerEventHandler::pictureFileName(int eventId, const std::string& slot,
                                                const std::string& address) {
    if (eventId < 0 || (slot != kConfigSDImage && slot != kConfigHDImage)) return "";
    if (lower(address.substr(0, 8)) != "https://") return "";
    if (address.find_first_of(" \t\r\n\\") != std::string::npos) return "";
    const size_t hostEnd = address.find_first_of("/?#", 8);
    if (hostEnd == 8 || hostEnd == std::string::npos || address[hostEnd] != '/') return "";
    const std::string host = address.substr(8, hostEnd - 8);
    if (host.find('@') != std::string::npos) return "";
    std::string path = address.substr(hostEnd);
    // Query and fragment go first, or a dot or slash inside them could decide the file name and
    // extension.
    path = path.substr(0, path.find_first_of("?#"));
    const std::string file = path.substr(path.rfind('/') + 1);
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return "";
    const std::string extension = lower(file.substr(dot + 1));
    for (const char* allowed : kExtensions)
        if (extension == allowed)
            return std::string(kPictureFolder) + "/" + std::to_string(eventId) + "_" + slotTag(slot) + "." +
                   extension;
    return "";
}

// Compares with every name that `pictureFileName` can produce for this id instead of taking the
// given name apart, so a path with extra folders cannot match.
bool BannerEventHandler::isOwnPictureName(int eventId, const std::string& name) {
    if (eventId < 0) return false;
    for (const char* tag : {"sd", "hd"})
        for (const char* extension : kExtensions)
            if (name ==
                std::string(kPictureFolder) + "/" + std::to_string(eventId) + "_" + tag + "." + extension)
                return true;
    return false;
}

bool BannerEventHandler::isAcceptableLink(const std::string& link) {
    if (link.empty()) return false;
    for (char c : link)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\\' || c == 0x7f) return false;
    // The prefix is 20 characters long, and at least one character must follow it as the id.
    if (lower(link.substr(0, 20)) == "market://details?id=") return link.size() > 20;
    if (lower(link.substr(0, 8)) != "https://") return false;
    // Unlike a picture address, a link may consist of the host alone; the host then runs to the
    // end of the text.
    const size_t hostEnd = link.find_first_of("/?#", 8);
    const std::string host = link.substr(8, hostEnd == std::string::npos ? std::string::npos : hostEnd - 8);
    return !host.empty() && host.find('@') == std::string::npos;
}

// Judges by the leading bytes, not by the extension. Twelve are read because the WEBP mark sits at
// bytes 8 to 11, after "RIFF" and a four-byte size; a shorter file is refused.
bool BannerEventHandler::isPictureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return true;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

BannerEventHandler::BannerEventHandler() {
    init();
}

BannerEventHandler::~BannerEventHandler() = default;

// Brings the profile's cache in line with the events still running: their ids become the ready
// list, and the others lose their files and records. The list is rebuilt from empty, so a repeated
// call adds no duplicates.
bool BannerEventHandler::init() {
    QfMap* cache = bannerCache(false);
    if (!cache) return true;
    std::vector<std::string> valid;
    if (QfVector* events = RemoteEventManager::sharedManager()->getEventsForType(kEventType))
        for (engine::Ref* item : *events) {
            auto* event = dynamic_cast<QfMap*>(item);
            const int id = RemoteEventManager::eventIdOf(event);
            if (id >= 0 && stillRunning(event)) valid.push_back(std::to_string(id));
        }
    _readyIds.clear();
    for (const std::string& key : cache->keys()) {
        if (std::find(valid.begin(), valid.end(), key) != valid.end()) {
            _readyIds.push_back(key);
            continue;
        }
        // A key that is no canonical id has no files to look for, but its record is still erased.
        const int id = idFromText(key);
        if (id >= 0) clearCache(id);
        cache->erase(key);
    }
    return true;
}

// Once the config leaves the decision open, the result is false on every path. Readiness is told
// through `bannerEventIsReady` instead, at once or after the downloads.
bool BannerEventHandler::onProcessEvent(QfMap* event) {
    const int decision = TypedEventHandler::decideFromConfig(event);
    if (decision >= 0) return decision == 1;
    const int id = RemoteEventManager::eventIdOf(event);
    auto* config = dynamic_cast<QfMap*>(QfMapKit::getObject(event, RemoteEventManager::kEventConfigKey));
    // The default language must be present even when the current language has settings of its own.
    if (id < 0 || !config || !hasPlainValue(config, kConfigDefaultLanguage)) return false;
    QfMap* cache = bannerCache(true);
    if (!cache) return false;
    const std::string key = std::to_string(id);
    auto* entry = dynamic_cast<QfMap*>(cache->at(key));
    if (!entry) {
        entry = QfMap::create();
        if (!entry) return false;
        cache->insert(key, entry);
    }

    const std::string language =
        Localization::sharedManager() ? Localization::sharedManager()->getCurrentLanguage() : "";
    std::string chosen = language;
    auto* settings = dynamic_cast<QfMap*>(config->at(language));
    if (!settings) {
        // `chosen` becomes the language really used. Two languages that both fall back to the
        // default therefore record the same value, and switching between them does not discard the
        // pictures.
        chosen = textAt(config, kConfigDefaultLanguage);
        settings = dynamic_cast<QfMap*>(config->at(chosen));
        if (!settings) return false;
    }
    // File names carry no language, so pictures of the former one must go before new ones take
    // their names. A new entry has no recorded language and normally passes here too, which clears
    // leftovers of the same id.
    if (textAt(entry, kProfileBannerLocaleKey) != chosen) {
        clearCache(id);
        entry->insert(kProfileBannerLocaleKey, QfValue::create(chosen));
    }

    {
        // Held just for the check, since it is taken again further down and a `std::mutex` cannot
        // be locked twice by one thread.
        const std::lock_guard<std::mutex> lock(_taskLock);
        // The pictures asked for by an earlier merge are still on their way.
        if (hasTaskForEvent(id)) return false;
    }
    auto task = std::make_unique<BannerDownloadTask>();
    task->eventId = id;
    bool havePicture = false;
    for (const char* slot : {kConfigSDImage, kConfigHDImage}) {
        if (!hasPlainValue(settings, slot)) continue;
        const std::string address = textAt(settings, slot);
        if (!address.empty() && address.back() == '/') return false;
        const std::string name = pictureFileName(id, slot, address);
        if (name.empty()) {
            __android_log_print(ANDROID_LOG_WARN, kTag,
                                "banner %d: a picture address that is not an https picture is skipped", id);
            continue;
        }
        const std::string sourceKey = std::string(slot) + kSourceSuffix;
        // Has to be worked out before the two inserts below, which overwrite the values it
        // compares with.
        const bool sameSource = textAt(entry, sourceKey.c_str()) == address && textAt(entry, slot) == name;
        entry->insert(slot, QfValue::create(name));
        entry->insert(sourceKey, QfValue::create(address));
        const std::string finalPath = QfFileKit::getPathForDownloadData(name.c_str());
        if (finalPath.empty()) {
            __android_log_print(ANDROID_LOG_WARN, kTag,
                                "no download folder: banner %d cannot keep its pictures", id);
            return false;
        }
        // A matching record is not enough: if an earlier download failed, the record is there
        // without the file, and the picture is asked for again.
        if (sameSource && QfFileKit::checkFileExists(finalPath.c_str())) {
            havePicture = true;
            continue;
        }
        const std::string folder = QfFileKit::getPathForDownloadData(kPictureFolder);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "cannot make the banner folder: %s",
                                error.message().c_str());
            return false;
        }
        // The download goes beside its final place, "banners/7_sd.png" by way of
        // "banners/tmp_7_sd.png", so unchecked data does not appear under the final name.
        const std::string fileName = name.substr(name.rfind('/') + 1);
        const std::string temporaryPath = folder + "/" + kTemporaryPrefix + fileName;
        QfAPICall* call = QfAPICall::create("get", address, "");
        if (!call) continue;
        call->setDownloadPath(temporaryPath);
        // The callback holds a reference, so the handler outlives the request even if its other
        // owners let go.
        const engine::RefPtr<BannerEventHandler> self(this);
        call->setCompleteCallback([self](int requestId, int status, bool isFile, const void* data,
                                         unsigned size, const std::string& cargo) {
            self->bannerImgDownloadComplete(requestId, status, isFile, data, size, cargo);
        });
        const int requestId = call->execute();
        (slot == std::string(kConfigSDImage) ? task->sdRequestId : task->hdRequestId) = requestId;
        const std::lock_guard<std::mutex> lock(_taskLock);
        _pending[requestId] = PendingPicture{temporaryPath, finalPath};
    }
    QfProfileManager::sharedManager()->commit();
    // -1 in both slots means nothing was requested. If a picture from an earlier run is still
    // good, the banner is announced right away.
    if (task->sdRequestId == -1 && task->hdRequestId == -1) {
        // A banner without a picture has nothing to show.
        if (havePicture) bannerEventIsReady(id);
    } else {
        const std::lock_guard<std::mutex> lock(_taskLock);
        _downloadTasks.push_back(std::move(task));
    }
    return false;
}

// The caller must hold `_taskLock`, and the pointer is good only as long as the task stays in the
// list.
BannerDownloadTask* BannerEventHandler::findTask(int requestId) {
    for (const auto& task : _downloadTasks)
        if (task->sdRequestId == requestId || task->hdRequestId == requestId) return task.get();
    return nullptr;
}

// The caller must hold `_taskLock`.
bool BannerEventHandler::hasTaskForEvent(int eventId) {
    for (const auto& task : _downloadTasks)
        if (task->eventId == eventId) return true;
    return false;
}

size_t BannerEventHandler::getDownloadTaskCount() {
    // Takes the lock itself, so it must not be called while `_taskLock` is held.
    const std::lock_guard<std::mutex> lock(_taskLock);
    return _downloadTasks.size();
}

// Settles one picture of a banner. It is kept only if the status is 200, the reported file is the
// one asked for, the event still exists, the bytes are a picture and the copy succeeds; the order
// of the tests avoids file work for requests that already failed.
void BannerEventHandler::bannerImgDownloadComplete(int requestId, int status, bool isFile, const void* data,
                                                   unsigned size, const std::string& /*cargo*/) {
    // Holds the handler for the whole call, as the notification at the end may lead to its
    // release.
    const engine::RefPtr<BannerEventHandler> keep(this);
    int readyId = -1;
    {
        const std::lock_guard<std::mutex> lock(_taskLock);
        auto pending = _pending.find(requestId);
        // Each request is settled once: its record is removed here, and a repeated completion
        // finds nothing.
        if (pending == _pending.end()) return;
        // Copied, because erasing the record would leave a reference dangling.
        const PendingPicture picture = pending->second;
        _pending.erase(pending);

        std::string reported;
        // `size` counts one byte beyond the path, which must be cut off or the comparison with the
        // temporary path would fail.
        if (isFile && data && size > 0) reported.assign(static_cast<const char*>(data), size - 1);
        BannerDownloadTask* task = findTask(requestId);
        // A banner retired meanwhile keeps nothing.
        bool kept = status == 200 && task && reported == picture.temporaryPath &&
                    RemoteEventManager::sharedManager()->getEvent(task->eventId) &&
                    isPictureFile(picture.temporaryPath) &&
                    QfFileKit::copyFile(picture.temporaryPath.c_str(), picture.finalPath.c_str());
        // Removed in either case: after a successful copy it is spare, otherwise it is unwanted.
        removeFile(picture.temporaryPath);
        if (task && !kept) {
            if (status == 200)
                __android_log_print(ANDROID_LOG_WARN, kTag, "banner %d: the picture that arrived is not kept",
                                    task->eventId);
            // One failed picture ends the whole task, so the banner is not announced by it. A
            // second picture still on its way then finds no task and is dropped, while one copied
            // earlier stays for the next processing.
            _downloadTasks.erase(std::find_if(_downloadTasks.begin(), _downloadTasks.end(),
                                              [task](const auto& t) { return t.get() == task; }));
            return;
        }
        if (!task) return;
        (task->sdRequestId == requestId ? task->sdRequestId : task->hdRequestId) = -1;
        // With requests 11 and 12 outstanding, the first to arrive sets its slot to -1 and stops
        // here; the second finds both at -1 and goes on.
        if (task->sdRequestId != -1 || task->hdRequestId != -1) return;
        // Read before the erase below, which frees the task.
        readyId = task->eventId;
        _downloadTasks.erase(std::find_if(_downloadTasks.begin(), _downloadTasks.end(),
                                          [task](const auto& t) { return t.get() == task; }));
    }
    // Outside the lock: the announcement's observers may process events again.
    bannerEventIsReady(readyId);
}

// Reached with `_taskLock` free, both from processing and from a completed download. An event that
// no longer exists is not announced, and an id already in the ready list is not added again, so a
// banner does not get two turns in the rotation.
void BannerEventHandler::bannerEventIsReady(int eventId) {
    QfMap* event = RemoteEventManager::sharedManager()->getEvent(eventId);
    if (!event) return;
    event->insert(kReadyKey, QfValue::create("1"));
    const std::string key = std::to_string(eventId);
    if (std::find(_readyIds.begin(), _readyIds.end(), key) == _readyIds.end()) _readyIds.push_back(key);
    QfMap* info = QfMap::create();
    if (info) info->insert(RemoteEventManager::kEventIDKey, QfValue::create(eventId));
    QfNotificationCenter::sharedManager()->postNotification(kBannerEventOnReady, nullptr, info);
}

void BannerEventHandler::onClearEvent(QfMap* event) {
    if (!event || !hasPlainValue(event, RemoteEventManager::kEventIDKey)) return;
    const int id = RemoteEventManager::eventIdOf(event);
    if (id < 0) return;
    // The files go first and do not depend on the cache, so they are removed even when no profile
    // is current.
    clearCache(id);
    QfMap* cache = bannerCache(false);
    if (!cache) return;
    const std::string key = std::to_string(id);
    _readyIds.erase(std::remove(_readyIds.begin(), _readyIds.end(), key), _readyIds.end());
    cache->erase(key);
    QfProfileManager::sharedManager()->commit();
}

// Tries all eight names, two tags by four extensions, because a picture's extension may have
// changed from one address to the next. Names without a file pass without effect.
void BannerEventHandler::clearCache(int eventId) {
    if (eventId < 0) return;
    // By the names we write, never by what a record says: older records hold the server's names.
    for (const char* tag : {"sd", "hd"})
        for (const char* extension : kExtensions) {
            const std::string name =
                std::string(kPictureFolder) + "/" + std::to_string(eventId) + "_" + tag + "." + extension;
            const std::string path = QfFileKit::getPathForDownloadData(name.c_str());
            removeFile(path);
        }
}

// Steps to the next ready banner and drops ended or vanished ones on the way. Each pass either
// returns or shortens the list, so the loop ends; null means none is left.
QfMap* BannerEventHandler::getNextBannerInfo() {
    RemoteEventManager* manager = RemoteEventManager::sharedManager();
    while (!_readyIds.empty()) {
        ++_rotationIndex;
        // Wraps to the first entry past the end, including when the list has become shorter since
        // the last call.
        if (_rotationIndex < 0 || static_cast<size_t>(_rotationIndex) >= _readyIds.size()) _rotationIndex = 0;
        QfMap* event = manager->getEvent(idFromText(_readyIds[static_cast<size_t>(_rotationIndex)]));
        if (event && stillRunning(event)) return event;
        // With ids 5, 8 and 9 and index 1, an ended 8 is erased and the index drops to 0; the next
        // pass raises it to 1, where 9 now stands. Without the step back, 9 would be skipped.
        _readyIds.erase(_readyIds.begin() + _rotationIndex);
        // The next one has moved into this place: the next step must land on it.
        --_rotationIndex;
    }
    return nullptr;
}
