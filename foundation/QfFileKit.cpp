#include "foundation/QfFileKit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "foundation/QfFileUtils.h"

namespace {

constexpr size_t kCopyBlock = 1024;

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

std::string QfFileKit::getPathForResource(const char* name) {
    return QfFileUtils::fullPathFromRelativePath(text(name));
}

std::string QfFileKit::getBundlePathForResource(const char* name) {
    return QfFileUtils::fullBundlePathFromRelativePath(text(name));
}

std::string QfFileKit::getPathForSavedData(const char* name) {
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
    std::FILE* source = std::fopen(from, "rb");
    if (!source) return false;
    static std::atomic<unsigned> counter{0};
    const std::string target(to);
    const std::string temporary =
        target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fclose(source);
        return false;
    }
    char block[kCopyBlock];
    bool ok = true;
    size_t got;
    while (ok && (got = std::fread(block, 1, sizeof block, source)) > 0) ok = writeAll(fd, block, got);
    // A read error must not pass for a shorter file.
    ok = ok && !std::ferror(source);
    std::fclose(source);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), to) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
