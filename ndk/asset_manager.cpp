/*
 * Serves read-only assets from a folder or from one packed file, and writes such packed files.
 * setRoot and setPacked build a Backing and install it in the single process-wide manager;
 * AAssetManager_open takes a share of the current one, and the reading calls then work on the
 * AAsset alone. Because an open asset keeps its share, installing another Backing affects later
 * opens but not assets already open. pack lays out the index that loadPacked checks entry by entry
 * before it accepts a file.
 */
#include "ndk/asset_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Packed file layout, integers little-endian:
//   "QFASSETS", version (u32) = 1, entry count (u32),
//   per entry: name length (u32), name bytes, offset (u64), length (u64),
//   then the assets' bytes, each starting on a 4-byte boundary as in an application package.
constexpr char kPackMagic[8] = {'Q', 'F', 'A', 'S', 'S', 'E', 'T', 'S'};
constexpr uint32_t kPackVersion = 1;
constexpr size_t kPackAlignment = 4;

struct Span {
    off_t offset = 0;
    off_t length = 0;
};

// What one configuration serves. Shared by every asset opened from it, so a reconfiguration never pulls
// the ground from under an open asset.
struct Backing {
    bool packed = false;
    std::string path;  // the folder, or the packed file
    int fd = -1;       // the packed file, read with pread by every asset of it
    // Filled for a packed file only; a folder's assets are looked up on disk when they are opened.
    std::map<std::string, Span> index;

    // Runs when the manager and the last open asset have let go, so a packed asset can go on
    // reading after a reconfiguration.
    ~Backing() {
        if (fd >= 0) ::close(fd);
    }
};

// Looks at whole path parts: "a/../b" is refused, "a..b" passes. A name therefore cannot use ".."
// to climb out of the asset folder.
bool validName(const char* name) {
    if (!name || !*name || name[0] == '/') return false;
    const std::string text(name);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool preadExactly(int fd, void* buffer, size_t size, off_t offset) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// Built byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 1 + 2 x 256 =
// 513.
uint32_t loadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t loadU64(const unsigned char* p) {
    return uint64_t(loadU32(p)) | uint64_t(loadU32(p + 4)) << 32;
}

void storeU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void storeU64(std::string& out, uint64_t v) {
    storeU32(out, static_cast<uint32_t>(v));
    storeU32(out, static_cast<uint32_t>(v >> 32));
}

// A fault in one entry refuses the whole file. The early returns need no cleanup, as dropping the
// Backing closes its descriptor.
std::shared_ptr<Backing> loadPacked(const std::string& file) {
    auto backing = std::make_shared<Backing>();
    backing->packed = true;
    backing->path = file;
    backing->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (backing->fd < 0) return nullptr;
    struct stat st;
    if (::fstat(backing->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

    unsigned char head[16];
    if (fileSize < sizeof head || !preadExactly(backing->fd, head, sizeof head, 0)) return nullptr;
    if (std::memcmp(head, kPackMagic, sizeof kPackMagic) != 0 || loadU32(head + 8) != kPackVersion) {
        return nullptr;
    }
    const uint32_t count = loadU32(head + 12);
    // Every entry takes at least 4 + 1 + 16 index bytes: a count beyond that is a damaged index.
    if (count > (fileSize - sizeof head) / 21) return nullptr;

    off_t pos = sizeof head;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char lengthBytes[4];
        if (!preadExactly(backing->fd, lengthBytes, 4, pos)) return nullptr;
        pos += 4;
        const uint32_t nameLength = loadU32(lengthBytes);
        // A length beyond the rest of the file is refused before memory is taken for the name.
        if (nameLength == 0 || nameLength > fileSize - static_cast<uint64_t>(pos)) return nullptr;
        std::string name(nameLength, '\0');
        if (!preadExactly(backing->fd, name.data(), nameLength, pos)) return nullptr;
        pos += nameLength;
        unsigned char spanBytes[16];
        if (!preadExactly(backing->fd, spanBytes, 16, pos)) return nullptr;
        pos += 16;
        const uint64_t offset = loadU64(spanBytes);
        const uint64_t length = loadU64(spanBytes + 8);
        // Compared by subtraction because offset + length could wrap around in 64 bits. In a file
        // of 100 bytes, offset 90 with length 20 fails, as 20 is above the 10 left.
        if (offset > fileSize || length > fileSize - offset) return nullptr;
        // validName stops at the first zero byte, so a name that contains one is refused
        // beforehand.
        if (name.find('\0') != std::string::npos || !validName(name.c_str())) return nullptr;
        if (!backing->index.emplace(name, Span{static_cast<off_t>(offset), static_cast<off_t>(length)})
                 .second) {
            return nullptr;
        }
    }
    return backing;
}

}  // namespace

struct AAssetManager {
    std::mutex mutex;
    std::shared_ptr<const Backing> backing;

    std::shared_ptr<const Backing> current() {
        std::lock_guard<std::mutex> lock(mutex);
        return backing;
    }
};

// position counts from the asset's own start and stays between 0 and length, which the
// remaining-length sums rely on.
struct AAsset {
    std::shared_ptr<const Backing> backing;
    std::string name;
    int fd = -1;  // owned for a folder's asset; the backing's for a packed one
    off_t start = 0;
    off_t length = 0;
    off_t position = 0;
};

namespace {

// One manager for the process, never destroyed, so that a pointer handed out stays valid.
AAssetManager& processManager() {
    static AAssetManager* manager = new AAssetManager();
    return *manager;
}

std::atomic<bool> g_configured{false};

// Flag and backing change under one lock, so two installs at once cannot leave them disagreeing.
void install(std::shared_ptr<const Backing> backing) {
    AAssetManager& manager = processManager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    manager.backing = std::move(backing);
    g_configured.store(manager.backing != nullptr, std::memory_order_release);
}

// Writes to a file beside the destination and renames it over the destination.
bool writeReplacing(const std::string& destination, const std::string& head,
                    const std::vector<std::pair<std::string, std::string>>& sources,
                    const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& lengths,
                    std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The process number keeps two processes from writing the same temporary file, and the shared
    // folder lets rename replace the destination in one step.
    const std::string temporary = destination + ".tmp" + std::to_string(::getpid());
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return fail("cannot create " + temporary + ": " + std::strerror(errno));
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    uint64_t written = head.size();
    std::vector<char> chunk(1 << 16);
    for (size_t i = 0; ok && i < sources.size(); ++i) {
        static const char zeros[kPackAlignment] = {};
        const uint64_t pad = offsets[i] - written;
        ok = std::fwrite(zeros, 1, pad, out) == pad;
        written += pad;
        std::FILE* in = ok ? std::fopen(sources[i].second.c_str(), "rb") : nullptr;
        if (!in) {
            ok = false;
            break;
        }
        size_t got;
        uint64_t copied = 0;
        while (ok && (got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
            ok = std::fwrite(chunk.data(), 1, got, out) == got;
            copied += got;
        }
        // A source that changed size since the index was made would shift every later asset.
        ok = ok && !std::ferror(in) && copied == lengths[i];
        written += copied;
        std::fclose(in);
    }
    // Both calls stand before "&& ok" so that they run after a failure too. Buffered data may fail
    // to be written as late as here, and the rename must not follow then.
    ok = std::fflush(out) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), destination.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot write " + destination);
    }
    return true;
}

}  // namespace

AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int /*mode*/) {
    if (!mgr || !validName(filename)) return nullptr;
    std::shared_ptr<const Backing> backing = mgr->current();
    if (!backing) return nullptr;

    auto asset = std::make_unique<AAsset>();
    asset->name = filename;
    if (backing->packed) {
        auto it = backing->index.find(asset->name);
        if (it == backing->index.end()) return nullptr;
        // Borrowed from the backing without a new open. pread takes its own offset, so assets
        // sharing the descriptor do not move each other's position.
        asset->fd = backing->fd;
        asset->start = it->second.offset;
        asset->length = it->second.length;
    } else {
        const std::string path = backing->path + "/" + asset->name;
        asset->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (asset->fd < 0) return nullptr;
        struct stat st;
        // A folder can be opened read-only as well, so the file type has to be checked after the
        // open.
        if (::fstat(asset->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(asset->fd);
            return nullptr;
        }
        asset->length = st.st_size;
    }
    asset->backing = std::move(backing);
    // From here the caller owns the asset and gives it back through AAsset_close.
    return asset.release();
}

int AAsset_read(AAsset* asset, void* buf, size_t count) {
    if (!asset || (!buf && count > 0)) return -1;
    const off_t remaining = asset->length - asset->position;
    size_t want = std::min<size_t>(count, static_cast<size_t>(remaining));
    // The result is an int, so a larger request is cut and the caller has to read again.
    want = std::min<size_t>(want, INT_MAX);
    size_t done = 0;
    unsigned char* out = static_cast<unsigned char*>(buf);
    while (done < want) {
        // For an asset that starts at 4096, position 10 reads from byte 4106 of the packed file;
        // in a folder start is 0.
        const ssize_t got = ::pread(asset->fd, out + done, want - done, asset->start + asset->position);
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read are reported first, as the position has moved past them; a lasting
        // error shows in the next call.
        if (got < 0) return done > 0 ? static_cast<int>(done) : -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
        asset->position += got;
    }
    return static_cast<int>(done);
}

off_t AAsset_seek(AAsset* asset, off_t offset, int whence) {
    if (!asset) return -1;
    off_t base;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = asset->position;
            break;
        case SEEK_END:
            base = asset->length;
            break;
        default:
            return -1;
    }
    // With length 100 and position 40, SEEK_CUR accepts -40 to 60; the end itself is a valid
    // position. A refused seek leaves the position as it was.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > asset->length - base)) return -1;
    asset->position = base + offset;
    return asset->position;
}

off_t AAsset_getLength(AAsset* asset) {
    return asset ? asset->length : 0;
}

off_t AAsset_getRemainingLength(AAsset* asset) {
    return asset ? asset->length - asset->position : 0;
}

void AAsset_close(AAsset* asset) {
    if (!asset) return;
    // A packed asset's descriptor belongs to the backing, and closing it here would break the
    // others that read through it.
    if (!asset->backing->packed && asset->fd >= 0) ::close(asset->fd);
    delete asset;
}

// The caller must close the descriptor and stay within the start and length given, since in a
// packed file other assets can lie around them. On failure neither output is written.
int AAsset_openFileDescriptor(AAsset* asset, off_t* outStart, off_t* outLength) {
    if (!asset || !outStart || !outLength) return -1;
    const std::string path =
        asset->backing->packed ? asset->backing->path : asset->backing->path + "/" + asset->name;
    // A fresh open rather than a dup: each descriptor then has a file position of its own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    *outStart = asset->start;
    *outLength = asset->length;
    return fd;
}

namespace ndk {

bool AssetManager::setRoot(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    auto backing = std::make_shared<Backing>();
    // "assets/" is kept as "assets" because opening adds a slash; "/" alone stays.
    backing->path = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    install(std::move(backing));
    return true;
}

// The index is loaded and checked before the install, so a bad file leaves the earlier
// configuration in use.
bool AssetManager::setPacked(const std::string& file) {
    std::shared_ptr<Backing> backing = loadPacked(file);
    if (!backing) return false;
    install(std::move(backing));
    return true;
}

// get() returns null until the next configuration, while assets already open stay readable.
void AssetManager::reset() {
    install(nullptr);
}

AAssetManager* AssetManager::get() {
    return g_configured.load(std::memory_order_acquire) ? &processManager() : nullptr;
}

bool AssetManager::pack(const std::string& folder, const std::string& packedFile, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (error) *error = folder + " is not a folder";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // Names are relative to the folder and use forward slashes, the form in which assets are
        // later asked for.
        entries.emplace_back(std::filesystem::relative(it->path(), folder, ec).generic_string(),
                             it->path().string());
    }
    if (ec) {
        if (error) *error = "cannot list " + folder + ": " + ec.message();
        return false;
    }
    // The order of a directory listing is not fixed; sorting gives the same files the same order
    // in the pack.
    std::sort(entries.begin(), entries.end());
    return pack(entries, packedFile, error);
}

// Works in passes, because the offsets stored in the index depend on the size of the index itself:
// first the lengths and the index size, then the offsets, then the head that holds both.
bool AssetManager::pack(const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::string& packedFile, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::set<std::string> names;
    uint64_t indexSize = 16;
    std::vector<uint64_t> lengths;
    for (const auto& [name, source] : entries) {
        // Refuses here what loadPacked would refuse later.
        if (!validName(name.c_str()) || !names.insert(name).second)
            return fail("bad or repeated name " + name);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(source, ec);
        if (ec) return fail("cannot read " + source + ": " + ec.message());
        lengths.push_back(size);
        indexSize += 4 + name.size() + 16;
    }

    std::vector<uint64_t> offsets;
    uint64_t position = indexSize;
    for (uint64_t length : lengths) {
        // Rounds up to a multiple of 4. A single entry named "a.txt" makes an index of 16 + 4 + 5
        // + 16 = 41 bytes, so its asset starts at 44.
        position = (position + kPackAlignment - 1) / kPackAlignment * kPackAlignment;
        offsets.push_back(position);
        position += length;
    }

    std::string head(kPackMagic, sizeof kPackMagic);
    storeU32(head, kPackVersion);
    storeU32(head, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        storeU32(head, static_cast<uint32_t>(entries[i].first.size()));
        head += entries[i].first;
        storeU64(head, offsets[i]);
        storeU64(head, lengths[i]);
    }
    return writeReplacing(packedFile, head, entries, offsets, lengths, error);
}

}  // namespace ndk
