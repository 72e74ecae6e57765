#include "foundation/QfFileUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/jni_helper.h"
#include "foundation/QfAFile.h"
#include "foundation/QfResourceOverride.h"
#include "ndk/asset_manager.h"

namespace {

const char* const kFileUtilsClass = "com/quillfen/QfPortableGameClient/QfFileUtils/QfFileUtils";

std::mutex g_installMutex;

// compare() clips the range to the text's length, so a text shorter than the prefix simply
// compares unequal.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The frame of the director's GL view in device pixels; empty while the director has no view.
engine::Size directorFrameSize() {
    engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
    return view ? view->getFrameSize() : engine::Size();
}

// A resource or package copy exists: the two places the variant choices look in.
bool existsAsResource(const std::string& name) {
    return QfFileUtils::checkIfFileExistsInResource(name) || !QfResourceOverride::pathFor(name).empty();
}

// name with suffix inserted before its last "." (appended when there is none).
std::string withSuffix(const std::string& name, const char* suffix) {
    // "ui/tile.png" with "-hd" becomes "ui/tile-hd.png", and "tile" becomes "tile-hd".
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// The buffer is changed only on success, so after a failure the caller can still try another
// source with it. The block from readFile() is copied and then released with free; an entry of 0
// bytes gives an empty buffer and true.
bool readEntry(QfAFile* archive, const std::string& entry, std::vector<unsigned char>* buffer) {
    unsigned char* data = nullptr;
    size_t size = 0;
    if (archive->readFile(entry, &data, &size) != QfAFile::kOK) return false;
    buffer->assign(data, data + size);
    std::free(data);
    return true;
}

}  // namespace

// --- QfFileUtils_android ---

QfFileUtils_android::QfFileUtils_android() = default;

QfFileUtils_android::~QfFileUtils_android() = default;

QfFileUtils_android* QfFileUtils_android::create() {
    QfFileUtils_android* utils = new (std::nothrow) QfFileUtils_android();
    if (!utils) return nullptr;
    if (!utils->init()) {
        delete utils;
        return nullptr;
    }
    // The scale is taken once, from the view present at this moment; a view made or resized later
    // changes nothing here until setMaxTextureScale() is called.
    utils->setMaxTextureScale(QfFileUtils::maxTextureScaleForFrame(directorFrameSize()));
    return utils;
}

float QfFileUtils_android::getMaxTextureScale() const {
    // The scale is a lone value that publishes no other data, so relaxed order is enough: a worker
    // thread sees either the old or the new scale, not a torn one.
    return _maxTextureScale.load(std::memory_order_relaxed);
}

void QfFileUtils_android::setMaxTextureScale(float scale) {
    _maxTextureScale.store(scale, std::memory_order_relaxed);
}

std::string QfFileUtils_android::getStringFromFile(const std::string& filename) {
    const engine::Data data = getDataFromFile(filename);
    if (data.isNull()) return "";
    // The size is passed explicitly, so zero bytes inside the file are kept instead of ending the
    // text.
    return std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

engine::ValueMap QfFileUtils_android::getValueMapFromFile(const std::string& filename) {
    const engine::Data data = getDataFromFile(filename);
    if (data.isNull()) return engine::ValueMap();
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

engine::FileUtils::Status QfFileUtils_android::getContents(const std::string& filename,
                                                           std::vector<unsigned char>* buffer) {
    if (!buffer) return Status::ReadFailed;
    std::string archivePath;
    std::string entry;
    if (!QfFileUtils::splitArchivePath(filename, &archivePath, &entry)) {
        QfAFile* archive = QfAFile::sharedManager();
        // When the archive lists the entry but reading it fails, control falls through to the
        // engine's own lookup instead of reporting an error.
        if (archive->doesFileExist(filename) && readEntry(archive, filename, buffer)) return Status::OK;
        return FileUtils::getContents(filename, buffer);
    }
    // Cleared before the archive is opened, so both failures below leave the caller with an empty
    // buffer rather than old bytes.
    buffer->clear();
    QfAFile* archive = QfAFile::openPath(archivePath);
    if (!archive) return Status::OpenFailed;
    if (!readEntry(archive, entry, buffer)) return Status::ReadFailed;
    return Status::OK;
}

std::string QfFileUtils_android::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return "";
    std::string key = QfFileUtils::autoImageExtension(filename);
    // These names already say where the file is: they skip the cache, the scale suffix and the
    // search, and come back without a check that the file exists. The webp swap has been applied
    // by now.
    if (isAbsolutePath(key) || startsWith(filename, QfFileUtils::kArchiveScheme)) return key;

    // Without the suffix, "tile.png", "tile-hd.png" and "tile-xd.png" share one cache entry, and
    // the suffix asked for does not matter: at scale 4 a request for "tile-hd.png" resolves to
    // "tile-xd.png" if that exists.
    const std::string cacheKey = QfFileUtils::removeResSuffixFromFile(key);
    {
        // The block ends the shared lock before the search. remember() locks the same mutex
        // exclusively, and a thread still holding it shared would deadlock there. Two threads may
        // therefore resolve one name at the same time; each stores its own result.
        std::shared_lock<std::shared_mutex> lock(_fullPathCacheMutex);
        auto it = _fullPathCache.find(cacheKey);
        if (it != _fullPathCache.end() && !it->second.empty()) return it->second;
    }
    auto remember = [this, &cacheKey](const std::string& path) {
        std::unique_lock<std::shared_mutex> lock(_fullPathCacheMutex);
        _fullPathCache[cacheKey] = path;
        return path;
    };

    key = QfFileUtils::autoResSuffix(cacheKey);
    const std::string packagePath = QfResourceOverride::pathFor(key);
    if (!packagePath.empty()) return remember(packagePath);
    // The bare entry name is the result here, and getContents() finds it in the same archive
    // again.
    if (QfAFile::sharedManager()->doesFileExist(key)) return remember(key);
    const std::vector<std::string> searchPaths = getSearchPaths();
    const std::vector<std::string> resolutions = getSearchResolutionsOrder();
    // The search path is the outer loop, so an earlier path wins with any of its resolutions over
    // a later path with a preferred one.
    for (const std::string& searchPath : searchPaths) {
        for (const std::string& resolution : resolutions) {
            const std::string path = getPathForFilename(key, resolution, searchPath);
            if (!path.empty()) return remember(path);
        }
    }
    // A miss is not remembered, so a file that turns up later can still be found, at the cost of a
    // full search on each request.
    return "";
}

// --- QfFileUtils ---

const char* const QfFileUtils::kHDSuffix = "-hd";
const char* const QfFileUtils::kXDSuffix = "-xd";
const char* const QfFileUtils::kArchiveScheme = "qfa://";
const char* const QfFileUtils::kGameDataArchive = "gamedata.qfa";

QfFileUtils_android* QfFileUtils::getInstance() {
    // Check and installation share one lock, so two threads cannot each install an instance. The
    // mutex is not recursive: nothing that create() calls may come back to this function.
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (auto* current = dynamic_cast<QfFileUtils_android*>(engine::FileUtils::getInstance())) return current;
    QfFileUtils_android* made = QfFileUtils_android::create();
    if (made) engine::FileUtils::setDelegate(made);
    return made;
}

float QfFileUtils::maxTextureScaleForFrame(const engine::Size& frameSize) {
    // Taking the longer side makes the result independent of orientation: 1280 x 720 and 720 x
    // 1280 both give 2, and a side of exactly 1920 gives 4.
    const float longer = std::max(frameSize.width, frameSize.height);
    if (longer < 900.0f) return 1.0f;
    if (longer < 1920.0f) return 2.0f;
    return 4.0f;
}

float QfFileUtils::getMaxTextureScale() {
    auto* utils = dynamic_cast<QfFileUtils_android*>(engine::FileUtils::getInstance());
    return utils ? utils->getMaxTextureScale() : 1.0f;
}

void QfFileUtils::setMaxTextureScale(float scale) {
    if (auto* utils = dynamic_cast<QfFileUtils_android*>(engine::FileUtils::getInstance())) {
        utils->setMaxTextureScale(scale);
    }
}

std::string QfFileUtils::autoImageExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return name;
    const std::string extension = name.substr(dot + 1);
    // The comparison is case-sensitive: "tile.PNG" keeps its name even when "tile.webp" exists.
    if (extension != "png" && extension != "jpg" && extension != "jpeg") return name;
    const std::string candidate = name.substr(0, dot + 1) + "webp";
    return existsAsResource(candidate) ? candidate : name;
}

std::string QfFileUtils::removeResSuffixFromFile(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t stemEnd = dot == std::string::npos ? name.size() : dot;
    for (const char* suffix : {kHDSuffix, kXDSuffix}) {
        const size_t length = std::strlen(suffix);
        const size_t at = name.rfind(suffix);
        // The suffix must end right at the dot. In "tile-hd.png" it starts at 4, and 4 + 3 = 7 is
        // the dot's position, giving "tile.png"; in "tile-hd2.png" the dot is at 8, so the name
        // stays.
        if (at != std::string::npos && at + length == stemEnd)
            return name.substr(0, at) + name.substr(stemEnd);
    }
    return name;
}

std::string QfFileUtils::autoResSuffix(const std::string& name) {
    const float scale = getMaxTextureScale();
    // Scale 4 falls back from "-xd" to "-hd" and then to the plain name; scale 2 does not try
    // "-xd", so a larger image is not loaded on a smaller screen.
    if (scale >= 4.0f) {
        const std::string candidate = withSuffix(name, kXDSuffix);
        if (existsAsResource(candidate)) return candidate;
    }
    if (scale >= 2.0f) {
        const std::string candidate = withSuffix(name, kHDSuffix);
        if (existsAsResource(candidate)) return candidate;
    }
    return name;
}

std::string QfFileUtils::getFileNameFromPath(const std::string& path) {
    std::string text = path;
    if (!text.empty() && text.back() == '/') text.pop_back();
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string QfFileUtils::fullPathFromRelativePath(const std::string& path) {
    std::string packagePath = QfResourceOverride::pathFor(path);
    return packagePath.empty() ? path : packagePath;
}

std::string QfFileUtils::fullBundlePathFromRelativePath(const std::string& path) {
    return path;
}

std::string QfFileUtils::getWritablePath() {
    return engine::FileUtils::getInstance()->getWritablePath();
}

std::string QfFileUtils::DownloadDataPathFromRelativePath(const std::string& path) {
    const std::optional<std::string> folder = engine::JniHelper::callStaticStringMethod(
        kFileUtilsClass, "DownloadDataPathFromRelativePath", "()Ljava/lang/String;");
    // Without this check a missing folder would turn "a.dat" into "/a.dat", a path at the file
    // system's root.
    if (!folder) return "";
    return path.empty() ? *folder : *folder + "/" + path;
}

bool QfFileUtils::checkIfFileExistsInDevice(const std::string& path) {
    // The archive is asked first, for absolute paths too, so an entry there answers without
    // opening an asset or calling Java.
    if (QfAFile::sharedManager()->doesFileExist(path)) return true;
    if (path.empty()) return false;
    if (path[0] != '/') {
        AAssetManager* manager = engine::FileUtils::getAssetManager();
        AAsset* asset = manager ? AAssetManager_open(manager, path.c_str(), AASSET_MODE_UNKNOWN) : nullptr;
        if (!asset) return false;
        // The asset is opened only to learn that it exists, and each successful open needs its
        // close.
        AAsset_close(asset);
        return true;
    }
    return engine::JniHelper::callStaticBooleanMethod(kFileUtilsClass, "checkIfFileExistsInDevice",
                                                      "(Ljava/lang/String;)Z", path)
        .value_or(false);
}

bool QfFileUtils::checkIfFileExistsInResource(const std::string& path) {
    std::string archivePath;
    std::string entry;
    if (!splitArchivePath(path, &archivePath, &entry)) return checkIfFileExistsInDevice(path);
    QfAFile* archive = QfAFile::openPath(archivePath);
    return archive && archive->doesFileExist(entry);
}

bool QfFileUtils::checkIfFileExistsInSavedData(const std::string& name) {
    return checkIfFileExistsInDevice(getWritablePath() + name);
}

bool QfFileUtils::checkIfFileExistsInCacheData(const std::string& name) {
    // When Java gives no folder the path is empty, and the device check then answers false unless
    // the archive has an entry with an empty name.
    return checkIfFileExistsInDevice(DownloadDataPathFromRelativePath(name));
}

bool QfFileUtils::splitArchivePath(const std::string& path, std::string* archivePath,
                                   std::string* entryName) {
    if (!startsWith(path, kArchiveScheme)) return false;
    const std::string rest = path.substr(std::strlen(kArchiveScheme));
    const size_t slash = rest.find_last_of('/');
    const std::string archive = slash == std::string::npos ? "" : rest.substr(0, slash);
    const std::string entry = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (archivePath) *archivePath = archive;
    if (entryName) *entryName = entry;
    return true;
}
