/*
 * Converts C string names to std::string and hands them to QfFileUtils, which does the lookups.
 * Only copyFile() handles file contents itself, reading with stdio and writing through the
 * engine's replacing writer.
 */
#include "foundation/QfFileKit.h"

#include <cstdio>
#include <memory>

#include "engine/file_utils.h"
#include "foundation/QfFileUtils.h"

namespace {

constexpr size_t kCopyBlock = 1024;

// Constructing a std::string from a null pointer is undefined, so null is turned into the empty
// text before a lookup gets it.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// unique_ptr skips its deleter for a null pointer, so a failed fopen does not lead to
// fclose(nullptr).
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string QfFileKit::getPathForResource(const char* name) {
    return QfFileUtils::fullPathFromRelativePath(text(name));
}

std::string QfFileKit::getBundlePathForResource(const char* name) {
    return QfFileUtils::fullBundlePathFromRelativePath(text(name));
}

std::string QfFileKit::getPathForSavedData(const char* name) {
    // No separator is inserted: the folder text must itself end in "/" for the name to land inside
    // it.
    return QfFileUtils::getWritablePath() + text(name);
}

std::string QfFileKit::getPathForDownloadData(const char* name) {
    return QfFileUtils::DownloadDataPathFromRelativePath(text(name));
}

std::string QfFileKit::getLastPathComponent(const char* path) {
    return QfFileUtils::getFileNameFromPath(text(path));
}

bool QfFileKit::checkFileExists(const char* path) {
    return QfFileUtils::checkIfFileExistsInDevice(text(path));
}

bool QfFileKit::checkFileExistsForResource(const char* name) {
    return QfFileUtils::checkIfFileExistsInResource(text(name));
}

bool QfFileKit::checkFileExistsForSavedData(const char* name) {
    return QfFileUtils::checkIfFileExistsInSavedData(text(name));
}

bool QfFileKit::checkFileExistsForCacheData(const char* name) {
    return QfFileUtils::checkIfFileExistsInCacheData(text(name));
}

bool QfFileKit::copyFile(const char* from, const char* to) {
    if (!from || !*from || !to || !*to) return false;
    std::unique_ptr<std::FILE, CloseFile> source(std::fopen(from, "rb"));
    if (!source) return false;
    engine::ReplacingFileWriter target(to);
    char block[kCopyBlock];
    size_t got;
    // A source of 2500 bytes gives reads of 1024, 1024 and 452; the next read returns 0. A read
    // error ends the loop the same way.
    while (target.isOpen() && (got = std::fread(block, 1, sizeof block, source.get())) > 0)
        target.write(block, got);
    // A read error must not pass for a shorter file.
    if (std::ferror(source.get())) return false;
    return target.commit();
}
