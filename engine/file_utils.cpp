/*
 * Resolves resource names to package assets or disk files, reads them whole, parses XML property
 * lists and replaces files through a temporary one. A read goes from getContents through
 * fullPathForFilename to a final path, whose first character picks readPackageAsset or readFile;
 * strings, data and value maps are built on that result. _pathsMutex guards the path lists and the
 * writable folder, _fullPathCacheMutex guards the cache, and no function here holds both at once.
 * Code that changes a path list must release the first lock and then purge the cache, or old hits
 * would outlive the change.
 */
#include "engine/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ndk/asset_manager.h"

namespace engine {

namespace {

// Taken to create or swap the instance. The pointer is also atomic, so that getInstance can read
// it without this lock once an instance exists.
std::mutex g_instanceMutex;
std::atomic<FileUtils*> g_instance{nullptr};

const char* const kApplicationFolder = "QfPortableGameClient/";

// "a" becomes "a/" and "a/" stays as it is. An empty path stays empty rather than turning into
// "/", the file system root; callers test for that case.
std::string withTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Only absolute environment values count. HOME=/home/u without XDG_DATA_HOME gives
// "/home/u/.local/share/QfPortableGameClient/"; with neither usable the folder lies below /tmp.
std::string defaultWritablePath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = (home && home[0] == '/') ? std::string(home) + "/.local/share" : std::string("/tmp");
    }
    return withTrailingSlash(base) + kApplicationFolder;
}

// write() may accept only part of the data, so the loop advances by what was taken and retries
// after a signal. A result of 0 counts as failure, which keeps the loop from spinning. With size 0
// the data pointer is never read.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// --- the property-list reader ---

// Deeper nesting than any real list has is dropped rather than recursed into.
constexpr int kMaxPlistDepth = 256;

// Declared ahead because dictionaries and values recurse into each other.
Value plistValue(const tinyxml2::XMLElement* element, int depth);

// Walks the children as key/value pairs; elements found where a key is expected are skipped. For
// key a, key b, integer 1 the result holds only b = 1, since a is followed by another key. When a
// key repeats, the later value wins.
ValueMap plistDictionary(const tinyxml2::XMLElement* dict, int depth) {
    ValueMap map;
    // The root dictionary has depth 0 and each level adds one, so a container at depth 257 is
    // still stored in its parent, but empty. Arrays follow the same limit.
    if (depth > kMaxPlistDepth) return map;
    for (const tinyxml2::XMLElement* child = dict->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "key") != 0) continue;
        const char* key = child->GetText();
        const tinyxml2::XMLElement* value = child->NextSiblingElement();
        if (!value) break;
        if (std::strcmp(value->Name(), "key") == 0) continue;  // a key without a value
        // GetText() is null for an empty key element; its value is then stored under "".
        map[key ? key : ""] = plistValue(value, depth + 1);
        child = value;
    }
    return map;
}

Value plistValue(const tinyxml2::XMLElement* element, int depth) {
    const char* name = element->Name();
    // Null for an element without text, so each use below supplies a fallback: 0, 0.0 or "".
    const char* text = element->GetText();
    if (std::strcmp(name, "dict") == 0) return Value(plistDictionary(element, depth));
    if (std::strcmp(name, "array") == 0) {
        ValueVector vector;
        if (depth > kMaxPlistDepth) return Value(std::move(vector));
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            vector.push_back(plistValue(child, depth + 1));
        }
        return Value(std::move(vector));
    }
    if (std::strcmp(name, "integer") == 0) {
        // Parsing stops at the first character that is not a digit, so "12abc" gives 12.
        // "3000000000" fits a long long and is then clamped to 2147483647 instead of wrapping in
        // the cast.
        const long long v = text ? std::strtoll(text, nullptr, 10) : 0;
        return Value(static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)));
    }
    if (std::strcmp(name, "real") == 0) return Value(text ? std::strtod(text, nullptr) : 0.0);
    if (std::strcmp(name, "true") == 0) return Value(true);
    if (std::strcmp(name, "false") == 0) return Value(false);
    // string, date, data: their text.
    return Value(text ? text : "");
}

}  // namespace

// --- replacing writes ---

ReplacingFileWriter::ReplacingFileWriter(const std::string& path) : _path(path) {
    // Such a path names no file. _fd stays -1, so isOpen() is false and both write() and commit()
    // refuse.
    if (path.empty() || path.back() == '/') return;
    // A name of its own per process and writer: two writers of one target never share a new file.
    static std::atomic<unsigned> counter{0};
    // For process 1234 the first writer of "save.dat" uses "save.dat.tmp1234_0". Staying in the
    // target's folder keeps both names on one file system, which rename() needs.
    _temporary = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
    // O_EXCL makes the open fail if that name already exists, so a file left by something else is
    // neither truncated nor later removed.
    _fd = ::open(_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// After commit() the descriptor is already -1, so this removes nothing.
ReplacingFileWriter::~ReplacingFileWriter() {
    discard();
}

// An open descriptor doubles as the mark that the temporary file exists and belongs to this
// writer, which makes repeated calls harmless.
void ReplacingFileWriter::discard() {
    if (_fd < 0) return;
    ::close(_fd);
    _fd = -1;
    ::unlink(_temporary.c_str());
}

bool ReplacingFileWriter::write(const void* data, size_t size) {
    if (!isOpen()) return false;
    // The failure sticks: isOpen() is false from here on, so a later write cannot append after a
    // gap and commit() discards the file.
    if (!writeAll(_fd, static_cast<const unsigned char*>(data), size)) _failed = true;
    return !_failed;
}

bool ReplacingFileWriter::commit() {
    // A writer whose write failed still has its descriptor open, so the temporary file is removed
    // here. One that never opened, or has already committed, just gets false.
    if (!isOpen()) {
        discard();
        return false;
    }
    // The bytes reach the disk before the name moves: a crash never leaves the name on a short file.
    bool ok = ::fsync(_fd) == 0;
    // close() stands first so that it runs even when fsync failed; with the operands swapped the
    // descriptor would leak.
    ok = ::close(_fd) == 0 && ok;
    // Cleared before the rename, so that the destructor neither closes the number again nor
    // unlinks the name.
    _fd = -1;
    if (!ok || std::rename(_temporary.c_str(), _path.c_str()) != 0) {
        ::unlink(_temporary.c_str());
        return false;
    }
    return true;
}

bool writeFileReplacing(const std::string& path, const void* data, size_t size) {
    ReplacingFileWriter writer(path);
    // If write() fails, commit() is skipped and the writer's destructor removes the temporary
    // file. Size 0 leaves an empty target file.
    return writer.write(data, size) && writer.commit();
}

// --- instance ---

FileUtils* FileUtils::getInstance() {
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // object fully initialised.
    FileUtils* current = g_instance.load(std::memory_order_acquire);
    if (current) return current;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Checked again because another thread may have created the instance while this one waited.
    // Relaxed is enough, since stores happen under the same mutex.
    current = g_instance.load(std::memory_order_relaxed);
    if (!current) {
        current = new FileUtils();
        current->init();
        g_instance.store(current, std::memory_order_release);
    }
    return current;
}

// The old instance is deleted after the lock is released, so a subclass destructor that calls
// getInstance does not block on the mutex. Pointers obtained earlier from getInstance dangle once
// that happens.
void FileUtils::setDelegate(FileUtils* delegate) {
    FileUtils* previous;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        previous = g_instance.exchange(delegate, std::memory_order_acq_rel);
    }
    // The application's writable folder stays where it was set: a delegate installed later (the
    // system's file lookup, on its first use) must not fall back to the shared default folder.
    if (previous && delegate && previous != delegate && delegate->_writablePath.empty()) {
        delegate->_writablePath = previous->_writablePath;
        // The next getWritablePath call on the delegate checks the folder itself instead of
        // relying on the previous instance's flag.
        delegate->_writablePathCreated = false;
    }
    // Installing the instance that is already current must not destroy it.
    if (previous != delegate) delete previous;
}

void FileUtils::destroyInstance() {
    setDelegate(nullptr);
}

AAssetManager* FileUtils::getAssetManager() {
    return ndk::AssetManager::get();
}

FileUtils::FileUtils() {
    _searchPathArray.push_back(_defaultResRootPath);
    // The empty entry stands for the search path itself. The lookup loops over this list, so an
    // empty list would find nothing.
    _searchResolutionsOrderArray.push_back("");
}

FileUtils::~FileUtils() = default;

// Replaces both lists rather than appending, so running it again drops any paths set before.
bool FileUtils::init() {
    {
        std::lock_guard<std::mutex> lock(_pathsMutex);
        _searchPathArray.assign(1, _defaultResRootPath);
        _searchResolutionsOrderArray.assign(1, "");
    }
    purgeCachedEntries();
    return true;
}

// --- search paths ---

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    // An empty root would make every relative path a package path.
    if (path.empty()) return;
    {
        std::lock_guard<std::mutex> lock(_pathsMutex);
        const std::string root = withTrailingSlash(path);
        // The entry for the old root is replaced in place and keeps its priority. Other entries
        // keep the prefix they were built with.
        for (std::string& searchPath : _searchPathArray) {
            if (searchPath == _defaultResRootPath) searchPath = root;
        }
        _defaultResRootPath = root;
    }
    purgeCachedEntries();
}

std::string FileUtils::getDefaultResourceRootPath() const {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    return _defaultResRootPath;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    {
        std::lock_guard<std::mutex> lock(_pathsMutex);
        _searchPathArray.clear();
        bool hasRoot = false;
        for (const std::string& path : paths) {
            // With the root "assets/", "res" becomes "assets/res/", "/data/x" becomes "/data/x/"
            // and "" becomes the root itself.
            std::string full = path.empty() || path[0] == '/' ? path : _defaultResRootPath + path;
            full = full.empty() ? _defaultResRootPath : withTrailingSlash(full);
            if (full == _defaultResRootPath) hasRoot = true;
            // Compared after normalising, so "res" and "res/" count as one; the first occurrence
            // keeps its place.
            if (std::find(_searchPathArray.begin(), _searchPathArray.end(), full) == _searchPathArray.end()) {
                _searchPathArray.push_back(full);
            }
        }
        // The package's own assets stay reachable whatever the list says.
        if (!hasRoot) _searchPathArray.push_back(_defaultResRootPath);
    }
    purgeCachedEntries();
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    {
        std::lock_guard<std::mutex> lock(_pathsMutex);
        std::string full = path.empty() || path[0] == '/' ? path : _defaultResRootPath + path;
        full = full.empty() ? _defaultResRootPath : withTrailingSlash(full);
        // A path already listed keeps its position, even when front is set. The list is unchanged
        // then, so the cache needs no purge.
        if (std::find(_searchPathArray.begin(), _searchPathArray.end(), full) != _searchPathArray.end())
            return;
        if (front) {
            _searchPathArray.insert(_searchPathArray.begin(), full);
        } else {
            _searchPathArray.push_back(full);
        }
    }
    purgeCachedEntries();
}

std::vector<std::string> FileUtils::getSearchPaths() const {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    return _searchPathArray;
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& order) {
    {
        std::lock_guard<std::mutex> lock(_pathsMutex);
        _searchResolutionsOrderArray.clear();
        for (const std::string& directory : order) {
            const std::string full = withTrailingSlash(directory);
            // Empty entries are dropped here because one is appended after the loop: {"hd", "",
            // "hd/"} becomes {"hd/", ""}.
            if (full.empty()) continue;
            if (std::find(_searchResolutionsOrderArray.begin(), _searchResolutionsOrderArray.end(), full) ==
                _searchResolutionsOrderArray.end()) {
                _searchResolutionsOrderArray.push_back(full);
            }
        }
        _searchResolutionsOrderArray.push_back("");
    }
    purgeCachedEntries();
}

std::vector<std::string> FileUtils::getSearchResolutionsOrder() const {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    return _searchResolutionsOrderArray;
}

// --- resolution ---

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return "";
    // A final path is returned without checking that it exists, so a result that is not empty does
    // not prove there is a file.
    if (isAbsolutePath(filename)) return filename;
    {
        // The shared lock must end before the search: storing a hit takes the same mutex
        // exclusively, and a shared_mutex cannot be upgraded.
        std::shared_lock<std::shared_mutex> lock(_fullPathCacheMutex);
        auto it = _fullPathCache.find(filename);
        if (it != _fullPathCache.end()) return it->second;
    }
    // Copies, so that no lock is held while the candidates are probed. Search paths form the outer
    // loop: any hit in an earlier search path beats a better resolution folder in a later one.
    const std::vector<std::string> searchPaths = getSearchPaths();
    const std::vector<std::string> resolutions = getSearchResolutionsOrder();
    for (const std::string& searchPath : searchPaths) {
        for (const std::string& resolution : resolutions) {
            std::string path = getPathForFilename(filename, resolution, searchPath);
            if (path.empty()) continue;
            std::unique_lock<std::shared_mutex> lock(_fullPathCacheMutex);
            _fullPathCache[filename] = path;
            return path;
        }
    }
    return "";
}

// The resolution folder goes between the name's own folder and its file part: "ui/button.png" with
// "hd/" and "assets/" gives "assets/ui/hd/button.png".
std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath) const {
    std::string folder;
    std::string file = filename;
    const size_t slash = filename.find_last_of('/');
    if (slash != std::string::npos) {
        folder = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    const std::string path = searchPath + folder + resolutionDirectory + file;
    return existsAt(path) ? path : "";
}

void FileUtils::purgeCachedEntries() {
    std::unique_lock<std::shared_mutex> lock(_fullPathCacheMutex);
    _fullPathCache.clear();
}

bool FileUtils::isPackagePath(const std::string& path) const {
    return !path.empty() && path[0] != '/';
}

bool FileUtils::isAbsolutePath(const std::string& path) const {
    // Takes _pathsMutex through the getter, so it must not be called while that lock is held.
    return (!path.empty() && path[0] == '/') || startsWith(path, getDefaultResourceRootPath());
}

bool FileUtils::isFileExist(const std::string& filename) const {
    if (filename.empty()) return false;
    // The search returns only paths that exist, so a non-empty result is enough here. Final paths
    // come back from it unchecked, hence the direct test below.
    if (!isAbsolutePath(filename)) return !fullPathForFilename(filename).empty();
    return existsAt(filename);
}

bool FileUtils::existsAt(const std::string& path) const {
    if (path.empty()) return false;
    if (isPackagePath(path)) {
        AAssetManager* manager = getAssetManager();
        const std::string root = getDefaultResourceRootPath();
        // Asset names are relative to the package's assets folder, so "assets/ui/a.png" is opened
        // as "ui/a.png".
        const std::string name = startsWith(path, root) ? path.substr(root.size()) : path;
        AAsset* asset = manager ? AAssetManager_open(manager, name.c_str(), AASSET_MODE_UNKNOWN) : nullptr;
        if (!asset) return false;
        AAsset_close(asset);
        return true;
    }
    struct stat st;
    // A directory does not count as an existing file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
    struct stat st;
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- reading ---

FileUtils::Status FileUtils::readPackageAsset(const std::string& path,
                                              std::vector<unsigned char>* buffer) const {
    AAssetManager* manager = getAssetManager();
    if (!manager) return Status::NotInitialized;
    const std::string root = getDefaultResourceRootPath();
    const std::string name = startsWith(path, root) ? path.substr(root.size()) : path;
    AAsset* asset = AAssetManager_open(manager, name.c_str(), AASSET_MODE_UNKNOWN);
    if (!asset) return Status::NotExists;
    const off_t length = AAsset_getLength(asset);
    if (length < 0) {
        AAsset_close(asset);
        return Status::ObtainSizeFailed;
    }
    // Beyond max_size() the resize below would throw instead of returning a status.
    if (static_cast<unsigned long long>(length) > buffer->max_size()) {
        AAsset_close(asset);
        return Status::TooLarge;
    }
    buffer->resize(static_cast<size_t>(length));
    size_t done = 0;
    // One call may deliver only part of the asset. An early end or an error leaves done short, and
    // the partial buffer is then cleared. An empty asset skips the loop and returns OK.
    while (done < buffer->size()) {
        const int got = AAsset_read(asset, buffer->data() + done, buffer->size() - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    AAsset_close(asset);
    if (done != buffer->size()) {
        buffer->clear();
        return Status::ReadFailed;
    }
    return Status::OK;
}

FileUtils::Status FileUtils::readFile(const std::string& path, std::vector<unsigned char>* buffer) const {
    struct stat st;
    // Rejects directories and pipes before opening; opening a pipe could block until a writer
    // appears.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::NotExists;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::OpenFailed;
    // Measured again on the open descriptor, so the size belongs to the file being read even if
    // the path was replaced since the first check.
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        ::close(fd);
        return Status::ObtainSizeFailed;
    }
    if (static_cast<unsigned long long>(st.st_size) > buffer->max_size()) {
        ::close(fd);
        return Status::TooLarge;
    }
    buffer->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // Reads up to the measured size: bytes appended meanwhile are left out, while a file that
    // shrank ends early and gives ReadFailed.
    while (done < buffer->size()) {
        const ssize_t got = ::read(fd, buffer->data() + done, buffer->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    if (done != buffer->size()) {
        buffer->clear();
        return Status::ReadFailed;
    }
    return Status::OK;
}

FileUtils::Status FileUtils::getContents(const std::string& filename, std::vector<unsigned char>* buffer) {
    if (!buffer) return Status::ReadFailed;
    // Cleared before anything can fail, so a caller never finds its earlier contents after an
    // error.
    buffer->clear();
    if (filename.empty()) return Status::NotExists;
    const std::string path = fullPathForFilename(filename);
    if (path.empty()) return Status::NotExists;
    return isPackagePath(path) ? readPackageAsset(path, buffer) : readFile(path, buffer);
}

Data FileUtils::getDataFromFile(const std::string& filename) {
    std::vector<unsigned char> bytes;
    if (getContents(filename, &bytes) != Status::OK) return Data();
    return Data(std::move(bytes));
}

std::string FileUtils::getStringFromFile(const std::string& filename) {
    std::vector<unsigned char> bytes;
    if (getContents(filename, &bytes) != Status::OK) return "";
    // Bytes are copied as they are, including any zero bytes, without conversion of encoding or
    // line ends.
    return std::string(bytes.begin(), bytes.end());
}

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) {
    const Data data = getDataFromFile(filename);
    if (data.isNull()) return ValueMap();
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

ValueMap FileUtils::getValueMapFromData(const char* data, size_t size) {
    if (!data || size == 0) return ValueMap();
    tinyxml2::XMLDocument document;
    if (document.Parse(data, size) != tinyxml2::XML_SUCCESS) return ValueMap();
    const tinyxml2::XMLElement* root = document.RootElement();
    // Accepts both a dictionary wrapped in a plist element and a bare dictionary as the document
    // root.
    if (root && std::strcmp(root->Name(), "plist") == 0) root = root->FirstChildElement();
    if (!root || std::strcmp(root->Name(), "dict") != 0) return ValueMap();
    return plistDictionary(root, 0);
}

long long FileUtils::getFileSize(const std::string& filepath) {
    if (filepath.empty()) return -1;
    const std::string path = isAbsolutePath(filepath) ? filepath : fullPathForFilename(filepath);
    if (path.empty()) return -1;
    if (isPackagePath(path)) {
        AAssetManager* manager = getAssetManager();
        const std::string root = getDefaultResourceRootPath();
        const std::string name = startsWith(path, root) ? path.substr(root.size()) : path;
        AAsset* asset = manager ? AAssetManager_open(manager, name.c_str(), AASSET_MODE_UNKNOWN) : nullptr;
        if (!asset) return -1;
        const long long length = AAsset_getLength(asset);
        AAsset_close(asset);
        return length;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // An existing empty file gives 0, which callers must tell apart from the -1 of a missing one.
    return st.st_size;
}

// --- the writable folder and writing ---

std::string FileUtils::getWritablePath() const {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    if (_writablePath.empty()) _writablePath = defaultWritablePath();
    if (!_writablePathCreated) {
        std::error_code ec;
        std::filesystem::create_directories(_writablePath, ec);
        // Set only once the folder is confirmed, so a failed creation is tried again on the next
        // call. The path is returned either way.
        _writablePathCreated = std::filesystem::is_directory(_writablePath, ec);
    }
    return _writablePath;
}

void FileUtils::setWritablePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    _writablePath = path.empty() ? defaultWritablePath() : withTrailingSlash(path);
    // Nothing is created here; the new folder is made by the next getWritablePath call.
    _writablePathCreated = false;
}

// The path is used as given, without the search paths. Its folder must already exist, since
// opening the temporary file creates no directories.
bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) {
    return writeFileReplacing(fullPath, text.data(), text.size());
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) {
    return writeFileReplacing(fullPath, data.getBytes(), data.getSize());
}

bool FileUtils::createDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the outcome is judged
    // by looking at the folder.
    return std::filesystem::is_directory(path, ec);
}

bool FileUtils::removeFile(const std::string& path) {
    // unlink() refuses directories; those go through removeDirectory.
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool FileUtils::removeDirectory(const std::string& path) {
    std::error_code ec;
    // A missing folder gives false rather than counting as already removed.
    if (path.empty() || !std::filesystem::is_directory(path, ec)) return false;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

bool FileUtils::renameFile(const std::string& oldFullPath, const std::string& newFullPath) {
    // An existing file under the new name is replaced. Moving to another file system fails.
    return !oldFullPath.empty() && !newFullPath.empty() &&
           std::rename(oldFullPath.c_str(), newFullPath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldName, const std::string& name) {
    // The slash is added when missing: "/a" with "x" and "y" renames "/a/x" to "/a/y".
    const std::string folder = withTrailingSlash(path);
    return renameFile(folder + oldName, folder + name);
}

}  // namespace engine
