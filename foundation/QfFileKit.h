#pragma once

#include <string>

// A thin front over the system's file lookup (QfFileUtils), plus a file copy. Null names count as empty.
class QfFileKit {
  public:
    QfFileKit() = delete;

    // A downloaded package's copy of the resource when there is one, else the name unchanged.
    static std::string getPathForResource(const char* name);
    // The name unchanged: the application's own copy, packages ignored.
    static std::string getBundlePathForResource(const char* name);
    // The engine's writable folder followed directly by the name.
    static std::string getPathForSavedData(const char* name);
    // The download folder followed by "/" and the name when the name is not empty; "" without Java.
    static std::string getPathForDownloadData(const char* name);
    // The part after the last "/", ignoring one trailing "/".
    static std::string getLastPathComponent(const char* path);

    static bool checkFileExists(const char* path);
    static bool checkFileExistsForResource(const char* name);
    static bool checkFileExistsForSavedData(const char* name);
    static bool checkFileExistsForCacheData(const char* name);

    // Copies in blocks of 1024 bytes through the engine's replacing writer (engine::ReplacingFileWriter):
    // the target is never left half-written. False, with the target untouched, when the source cannot be
    // opened or read, the new file cannot be created or written, or the replacement fails.
    static bool copyFile(const char* from, const char* to);
};
