#pragma once

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/data.h"
#include "engine/value.h"

struct AAssetManager;

namespace engine {

// Replaces one whole file safely: the bytes go to a new file beside the target, which commit() syncs and
// renames over the target in one step. Until then, and after any failure, the target keeps its old bytes
// (or stays missing); a writer dropped without commit() removes its new file, so every early return is
// safe. Each writer belongs to one thread; writers of different targets are independent.
class ReplacingFileWriter {
  public:
    // Creates the new file; isOpen() tells whether that worked.
    explicit ReplacingFileWriter(const std::string& path);
    ~ReplacingFileWriter();
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

    // False when the new file could not be made or a write has failed.
    bool isOpen() const { return _fd >= 0 && !_failed; }
    // Appends all of data; false when it cannot, and commit() then fails.
    bool write(const void* data, size_t size);
    // Syncs and closes the new file and renames it over the target. False, with the target untouched and
    // the new file removed, when anything failed on the way. Once only.
    bool commit();

  private:
    void discard();

    std::string _path;
    std::string _temporary;
    int _fd = -1;
    bool _failed = false;
};

// Replaces the file at path by size bytes of data through a ReplacingFileWriter; false on any failure,
// with the old file whole.
bool writeFileReplacing(const std::string& path, const void* data, size_t size);

// The engine's file access, in its Android flavour: resource names resolve against the search paths, and
// a search path that is not absolute lies inside the application package, read through the asset manager.
// Resolved package paths begin with the resource root ("assets/" by default) and count as final paths,
// like absolute ones; any other path is a file of the file system.
//
// One file utility is current (getInstance); a subclass installed with setDelegate takes its place, and
// every engine read goes through the current one's virtual functions.
//
// Threads: resolution and reads run on the rendering thread and on worker threads. The path cache is
// guarded by _fullPathCacheMutex (shared for lookups, exclusive for changes), which subclasses that keep
// the cache use too. Search paths, resolution order and the writable folder are copied out under a lock
// of their own; set them at start-up. Replacing the current instance is a start-up or shutdown step.
class FileUtils {
  public:
    enum class Status {
        OK = 0,
        NotExists = 1,
        OpenFailed = 2,
        ReadFailed = 3,
        NotInitialized = 4,
        TooLarge = 5,
        ObtainSizeFailed = 6,
    };

    // The current file utility; a default one is made on first use.
    static FileUtils* getInstance();
    // Makes delegate the current one and takes ownership of it; the previous one is destroyed. Null
    // leaves no current one (the next getInstance makes a default).
    static void setDelegate(FileUtils* delegate);
    static void destroyInstance();

    // The asset manager that package paths are read through (ndk::AssetManager); null without one.
    static AAssetManager* getAssetManager();

    virtual ~FileUtils();
    FileUtils(const FileUtils&) = delete;
    FileUtils& operator=(const FileUtils&) = delete;

    // Sets the default search path (the resource root) and resolution order. Runs once from create paths.
    virtual bool init();

    // The prefix of package paths, ending with "/"; "assets/" by default.
    void setDefaultResourceRootPath(const std::string& path);
    std::string getDefaultResourceRootPath() const;

    // Paths that are not absolute are taken inside the resource root; each gets a trailing "/". An empty
    // list leaves the resource root alone as the one search path. Changing the paths purges the cache.
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);
    std::vector<std::string> getSearchPaths() const;
    // Folders tried within every search path, in order; each gets a trailing "/", and "" (the search
    // path itself) is always tried last. Purges the cache.
    void setSearchResolutionsOrder(const std::vector<std::string>& order);
    std::vector<std::string> getSearchResolutionsOrder() const;

    // The resolved path of a name: the name itself when it is a final path, else the first hit of
    // getPathForFilename over the search paths and, within each, the resolution folders. Hits are cached
    // per name; "" when nothing is found (and nothing is cached).
    virtual std::string fullPathForFilename(const std::string& filename) const;
    // searchPath + the name's own folder + resolutionDirectory + the name's file part, when that exists.
    virtual std::string getPathForFilename(const std::string& filename,
                                           const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual void purgeCachedEntries();

    // Starts with "/", or with the resource root (a package path already resolved).
    virtual bool isAbsolutePath(const std::string& path) const;
    // Whether the name, resolved, is a regular file or a package asset.
    virtual bool isFileExist(const std::string& filename) const;
    virtual bool isDirectoryExist(const std::string& path) const;

    // The whole file of a name, resolved through fullPathForFilename, into buffer (replaced).
    virtual Status getContents(const std::string& filename, std::vector<unsigned char>* buffer);
    // Null data when the file cannot be read or is empty.
    Data getDataFromFile(const std::string& filename);
    virtual std::string getStringFromFile(const std::string& filename);
    // An XML property list whose top level is a dictionary; an empty map for anything else. Integers come
    // back as int (clamped to its range), reals as double, true/false as bool, dates and data as their
    // text.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    ValueMap getValueMapFromData(const char* data, size_t size);
    // -1 when the file cannot be found.
    long long getFileSize(const std::string& filepath);

    // The folder for the application's own files, ending with "/", created when first asked for: by
    // default "QfPortableGameClient/" below $XDG_DATA_HOME, or below ~/.local/share when that is unset.
    std::string getWritablePath() const;
    // An empty path restores the default.
    void setWritablePath(const std::string& path);

    // Written by writeFileReplacing: the target holds the old or the new bytes, never a part. False on any
    // failure.
    bool writeStringToFile(const std::string& text, const std::string& fullPath);
    bool writeDataToFile(const Data& data, const std::string& fullPath);
    // With its missing parents; true when the folder exists afterwards.
    bool createDirectory(const std::string& path);
    bool removeFile(const std::string& path);
    // With everything below it.
    bool removeDirectory(const std::string& path);
    bool renameFile(const std::string& oldFullPath, const std::string& newFullPath);
    bool renameFile(const std::string& path, const std::string& oldName, const std::string& name);

  protected:
    FileUtils();

    // Package paths have the resource root stripped and go to the asset manager.
    bool isPackagePath(const std::string& path) const;
    // A final path: a regular file, or for a package path an asset. Never resolves.
    bool existsAt(const std::string& path) const;
    Status readPackageAsset(const std::string& path, std::vector<unsigned char>* buffer) const;
    Status readFile(const std::string& path, std::vector<unsigned char>* buffer) const;

    mutable std::shared_mutex _fullPathCacheMutex;
    mutable std::unordered_map<std::string, std::string> _fullPathCache;

  private:
    mutable std::mutex _pathsMutex;
    std::string _defaultResRootPath = "assets/";
    std::vector<std::string> _searchPathArray;
    std::vector<std::string> _searchResolutionsOrderArray;
    mutable std::string _writablePath;
    mutable bool _writablePathCreated = false;
};

}  // namespace engine
