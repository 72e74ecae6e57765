/*
 * Reads a packed archive, and can write its header, name table and records. The header locates a
 * table of NUL-terminated names and a list of records, each pairing a name with the offset of a
 * small per-file header (CRC, size) that precedes the data. open loads names and records into an
 * index in memory and leaves its handle in a pool; readFile then borrows a handle, looks up the
 * name and returns a checked copy of the data. The index is guarded by _indexMutex and the pool by
 * _poolMutex, and no method here holds both at once. Readers are shared through sharedManager or,
 * by path, openPath and closePath.
 */
#include "foundation/QfAFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/file_utils.h"
#include "foundation/CCRC32.h"
#include "foundation/QfCryptoKit.h"
#include "foundation/QfFileUtils.h"
#include "ndk/asset_manager.h"

namespace {

const char* const kGameDataArchive = "gamedata.qfa";
// Bytes read per step in verifySignature, so its memory use does not grow with the archive.
constexpr size_t kSignatureChunk = 524288;

// Reverses the four bytes: 0x11223344 gives 0x11 | 0x2200 | 0x330000 | 0x44000000 = 0x44332211.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Builds the value lowest byte first, so the result does not depend on the host's byte order or on
// the alignment of p. Bytes 01 00 00 00 give 1, or 0x01000000 with swap.
uint32_t load32(const unsigned char* p, bool swap) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return swap ? swap32(v) : v;
}

void store32(unsigned char* p, uint32_t v, bool swap) {
    if (swap) v = swap32(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

bool readExactly(std::FILE* file, void* buffer, size_t size) {
    return std::fread(buffer, 1, size, file) == size;
}

bool writeExactly(std::FILE* file, const void* buffer, size_t size) {
    return file && std::fwrite(buffer, 1, size, file) == size;
}

// The offset counts from the start of the underlying file, which for an asset is not the start of
// the archive; callers add _startOffset first.
bool seekTo(std::FILE* file, long long offset) {
    return offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Whether [offset, offset + size) lies inside an archive of the given length.
bool inside(uint64_t offset, uint64_t size, long length) {
    const uint64_t total = length > 0 ? static_cast<uint64_t>(length) : 0;
    // Compares by subtraction because offset + size could wrap around. With a total of 100, offset
    // 90 takes size 10 but not 11, and offset 100 takes only size 0.
    return offset <= total && size <= total - offset;
}

// Guards creation and deletion of the shared reader; once it exists, sharedManager reads the
// atomic pointer without this lock.
std::mutex g_sharedMutex;
std::atomic<QfAFile*> g_shared{nullptr};

// Readers by path. A closed reader is kept for the next openPath of its path, or retired for good when a
// straggler still holds one of its handles: pointers handed out never dangle. The registry lives as long
// as the process, so the readers stay reachable to the end.
struct PathRegistry {
    std::mutex mutex;
    std::map<std::string, QfAFile*> open;
    std::map<std::string, QfAFile*> closed;
    std::vector<QfAFile*> retired;
};

PathRegistry& registry() {
    // Allocated once, in a thread-safe static initialisation, and never deleted, so no destructor
    // runs on it at exit while other threads may still use it.
    static PathRegistry* instance = new PathRegistry();
    return *instance;
}

// The streaming HMAC holds one computation per thread on the Java side; serialising the checks keeps
// them apart even where that state is shared.
std::mutex g_signatureMutex;

}  // namespace

// --- QfAHeader ---

QfAHeader::QfAHeader() {
    reset();
}

QfAHeader::~QfAHeader() = default;

// swapBytes is left as it is, so the chosen byte order survives the reset that parse does before
// reading.
void QfAHeader::reset() {
    std::memset(magic, 0, sizeof magic);
    version = reserved = recordOffset = recordSize = stringOffset = stringSize = 0;
    std::memset(signature, 0, sizeof signature);
}

// Layout: 4 magic bytes, six 32-bit numbers at offsets 4 to 24, the signature from 28. Magic and
// signature are raw bytes and are never swapped. A short read returns 0 and leaves the fields
// unchanged.
size_t QfAHeader::readFromFile(std::FILE* file) {
    unsigned char bytes[kSize];
    if (!file || !readExactly(file, bytes, kSize)) return 0;
    std::memcpy(magic, bytes, 4);
    version = load32(bytes + 4, swapBytes);
    reserved = load32(bytes + 8, swapBytes);
    recordOffset = load32(bytes + 12, swapBytes);
    recordSize = load32(bytes + 16, swapBytes);
    stringOffset = load32(bytes + 20, swapBytes);
    stringSize = load32(bytes + 24, swapBytes);
    std::memcpy(signature, bytes + 28, kSignatureLength);
    return kSize;
}

// Must keep the same offsets as readFromFile; a change to one layout needs the same change in the
// other.
size_t QfAHeader::dumpToFile(std::FILE* file) const {
    unsigned char bytes[kSize];
    std::memcpy(bytes, magic, 4);
    store32(bytes + 4, version, swapBytes);
    store32(bytes + 8, reserved, swapBytes);
    store32(bytes + 12, recordOffset, swapBytes);
    store32(bytes + 16, recordSize, swapBytes);
    store32(bytes + 20, stringOffset, swapBytes);
    store32(bytes + 24, stringSize, swapBytes);
    std::memcpy(bytes + 28, signature, kSignatureLength);
    return writeExactly(file, bytes, kSize) ? kSize : 0;
}

std::string QfAHeader::getSignature() const {
    // The signature field needs no terminator when it is full, so the search is bounded by its
    // length. A field that starts with NUL gives an empty string, which verifySignature takes as
    // unsigned.
    const void* nul = std::memchr(signature, 0, kSignatureLength);
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - signature) : kSignatureLength;
    return std::string(signature, length);
}

// --- QfASTable ---

QfASTable::QfASTable() = default;

QfASTable::~QfASTable() = default;

// The identifier is the byte offset the text will have in the dumped table. Into an empty table,
// "ab" gets 0, "cde" gets 3 (two letters and a NUL), and the next text gets 7. Adding "ab" again
// returns 0 and stores nothing.
uint32_t QfASTable::addString(const std::string& text) {
    auto it = _identifiers.find(text);
    if (it != _identifiers.end()) return it->second;
    const uint32_t identifier = _nextIdentifier;
    _strings.push_back(text);
    _identifiers.emplace(text, identifier);
    _names.emplace(identifier, text);
    _nextIdentifier += static_cast<uint32_t>(text.size()) + 1;
    return identifier;
}

// An unknown identifier gives "", so use hasString to tell whether it exists.
std::string QfASTable::getString(uint32_t identifier) const {
    auto it = _names.find(identifier);
    return it == _names.end() ? "" : it->second;
}

bool QfASTable::hasString(uint32_t identifier) const {
    return _names.count(identifier) != 0;
}

void QfASTable::clear() {
    _strings.clear();
    _identifiers.clear();
    _names.clear();
    // Counting must restart at 0, or the identifiers of a table read next would not equal its byte
    // offsets.
    _nextIdentifier = 0;
}

// Returns size on success and 0 on failure; an empty table also returns 0, so callers compare the
// result with the size they asked for. The offset is absolute in the file. A failure midway leaves
// the names read so far, which parse clears.
size_t QfASTable::readFromFile(std::FILE* file, long offset, size_t size) {
    clear();
    if (!file || offset < 0) return 0;
    // The table must be in the file before anything is allocated for it.
    struct stat st;
    if (::fstat(fileno(file), &st) != 0 || !inside(static_cast<uint64_t>(offset), size, st.st_size)) return 0;
    std::vector<char> bytes(size);
    if (!seekTo(file, offset) || !readExactly(file, bytes.data(), size)) return 0;
    size_t position = 0;
    while (position < size) {
        const void* nul = std::memchr(bytes.data() + position, 0, size - position);
        // Each name, the last included, must end with a NUL inside the table.
        if (!nul) return 0;
        const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - (bytes.data() + position));
        if (length == 0) return 0;
        std::string text(bytes.data() + position, length);
        // Identifiers are offsets into the table; a repeated name would shift every later one.
        if (_identifiers.count(text)) return 0;
        // addString recomputes the same offsets the file uses: the bytes "a", NUL, "bc", NUL give
        // identifiers 0 and 2.
        addString(text);
        position += length + 1;
    }
    return size;
}

size_t QfASTable::dumpToFile(std::FILE* file) const {
    if (_strings.empty()) return 0;
    size_t written = 0;
    // Written in insertion order, each with its NUL, which is what makes the identifiers true
    // offsets in the output. An empty table and a failed write both return 0.
    for (const std::string& text : _strings) {
        if (!writeExactly(file, text.c_str(), text.size() + 1)) return 0;
        written += text.size() + 1;
    }
    return written;
}

// --- QfAFileRecord and QfAFileHeader ---

QfAFileRecord::QfAFileRecord() = default;

QfAFileRecord::QfAFileRecord(uint32_t nameIdentifier_, uint32_t offset_)
    : nameIdentifier(nameIdentifier_), offset(offset_) {}

QfAFileRecord::~QfAFileRecord() = default;

size_t QfAFileRecord::readFromFile(std::FILE* file) {
    unsigned char bytes[kSize];
    if (!file || !readExactly(file, bytes, kSize)) return 0;
    nameIdentifier = load32(bytes, swapBytes);
    offset = load32(bytes + 4, swapBytes);
    return kSize;
}

size_t QfAFileRecord::dumpToFile(std::FILE* file) const {
    unsigned char bytes[kSize];
    store32(bytes, nameIdentifier, swapBytes);
    store32(bytes + 4, offset, swapBytes);
    return writeExactly(file, bytes, kSize) ? kSize : 0;
}

// These fields stand directly before a file's data in the archive; readFile checks size and crc
// against that data.
size_t QfAFileHeader::readFromFile(std::FILE* file) {
    unsigned char bytes[kSize];
    if (!file || !readExactly(file, bytes, kSize)) return 0;
    crc = load32(bytes, swapBytes);
    reserved = load32(bytes + 4, swapBytes);
    size = load32(bytes + 8, swapBytes);
    return kSize;
}

size_t QfAFileHeader::dumpToFile(std::FILE* file) const {
    unsigned char bytes[kSize];
    store32(bytes, crc, swapBytes);
    store32(bytes + 4, reserved, swapBytes);
    store32(bytes + 8, size, swapBytes);
    return writeExactly(file, bytes, kSize) ? kSize : 0;
}

// --- QfAFile: shared readers ---

QfAFile* QfAFile::sharedManager() {
    QfAFile* reader = g_shared.load(std::memory_order_acquire);
    if (reader) return reader;
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    reader = g_shared.load(std::memory_order_relaxed);
    if (!reader) {
        reader = new QfAFile();
        reader->open(QfFileUtils::fullPathFromRelativePath(kGameDataArchive));
        g_shared.store(reader, std::memory_order_release);
    }
    return reader;
}

// Deletes the reader, so every pointer from sharedManager must be out of use by then. The next
// sharedManager call creates and opens a new one.
void QfAFile::releaseManager() {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    QfAFile* reader = g_shared.exchange(nullptr, std::memory_order_acq_rel);
    if (reader) reader->close();
    delete reader;
}

// Returns the one reader for this path, or null if it cannot be opened. Calls are not counted: a
// single closePath closes the reader for all its holders.
QfAFile* QfAFile::openPath(const std::string& path) {
    PathRegistry& paths = registry();
    std::lock_guard<std::mutex> lock(paths.mutex);
    auto open = paths.open.find(path);
    if (open != paths.open.end()) return open->second;

    QfAFile* reader = nullptr;
    auto closed = paths.closed.find(path);
    if (closed != paths.closed.end()) {
        reader = closed->second;
        paths.closed.erase(closed);
        // A reader with handles still out would answer open with kAlreadyOpen, so it is set aside
        // and a new one takes its place.
        if (reader->getReadFilePointerCount() != 0) {
            paths.retired.push_back(reader);
            reader = nullptr;
        }
    }
    const bool fresh = reader == nullptr;
    if (fresh) reader = new QfAFile();
    if (reader->open(path) != kOK) {
        // Nobody has seen a fresh reader; one handed out before stays for its holders.
        if (fresh) {
            delete reader;
        } else {
            paths.closed[path] = reader;
        }
        return nullptr;
    }
    paths.open[path] = reader;
    return reader;
}

// The reader is closed but not deleted, so holders may still call it and get kNotOpen from
// readFile.
void QfAFile::closePath(const std::string& path) {
    PathRegistry& paths = registry();
    std::lock_guard<std::mutex> lock(paths.mutex);
    auto it = paths.open.find(path);
    if (it == paths.open.end()) return;
    QfAFile* reader = it->second;
    paths.open.erase(it);
    reader->close();
    QfAFile*& slot = paths.closed[path];
    if (slot) paths.retired.push_back(slot);
    slot = reader;
}

// --- QfAFile ---

QfAFile::QfAFile() = default;

// Closes every handle, busy ones included, so no read may be in progress.
QfAFile::~QfAFile() {
    std::lock_guard<std::mutex> lock(_poolMutex);
    for (QfAFilePointer& pointer : _pool) std::fclose(pointer.file);
    _pool.clear();
    _open = false;
}

// Returns its argument so that callers can record and return in one statement. The stored status
// is that of the latest call on any thread; with several threads, rely on returned values instead.
int QfAFile::setStatus(int status) {
    _status.store(status, std::memory_order_relaxed);
    return status;
}

// Tries the path as a regular file first, then as an asset of the package. For an asset,
// startOffset is where its bytes begin inside the package file, and only assets stored
// uncompressed have a descriptor. The caller owns the handle; on null both outputs are untouched.
std::FILE* QfAFile::openHandle(const std::string& path, long* startOffset, long* length) {
    if (path.empty()) return nullptr;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        struct stat st;
        // A directory can be opened for reading too, so the type is checked before the handle is
        // accepted.
        if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
            *startOffset = 0;
            *length = static_cast<long>(st.st_size);
            return file;
        }
        std::fclose(file);
    }
    AAssetManager* manager = engine::FileUtils::getAssetManager();
    AAsset* asset = manager ? AAssetManager_open(manager, path.c_str(), AASSET_MODE_RANDOM) : nullptr;
    if (!asset) return nullptr;
    off_t start = 0;
    off_t size = 0;
    const int fd = AAsset_openFileDescriptor(asset, &start, &size);
    AAsset_close(asset);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only on success; otherwise it is still ours to close.
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    *startOffset = static_cast<long>(start);
    *length = static_cast<long>(size);
    return file;
}

int QfAFile::open(const std::string& path) {
    std::lock_guard<std::mutex> openLock(_openMutex);
    {
        std::lock_guard<std::mutex> lock(_poolMutex);
        // The pool is also non-empty after close while a busy handle is out, so reopening is
        // refused until it returns. That keeps _path, _startOffset, _length and the index fixed
        // for as long as a handle is held.
        if (!_pool.empty()) return setStatus(kAlreadyOpen);
    }
    long start = 0;
    long length = 0;
    std::FILE* file = openHandle(path, &start, &length);
    if (!file) return setStatus(kCannotOpen);
    {
        // Set before parse, which measures every offset against _startOffset and _length.
        std::unique_lock<std::shared_mutex> lock(_indexMutex);
        _path = path;
        _startOffset = start;
        _length = length;
    }
    const int result = parse(file);
    if (result != kOK) {
        std::fclose(file);
        return setStatus(result);
    }
    {
        std::lock_guard<std::mutex> lock(_poolMutex);
        // The handle used for parsing becomes the first idle entry of the pool.
        _pool.push_back(QfAFilePointer{file, false});
        _open = true;
    }
    return setStatus(kOK);
}

// Rebuilds the index from the file. Names are loaded before records because each record is checked
// against them. On failure the index is left empty; the data ranges of single files are not
// checked until readFile.
int QfAFile::parse(std::FILE* file) {
    std::unique_lock<std::shared_mutex> lock(_indexMutex);
    _header.reset();
    _stringTable.clear();
    _records.clear();
    _nameIndex.clear();
    _cursor = 0;
    auto fail = [this] {
        _stringTable.clear();
        _records.clear();
        _nameIndex.clear();
        return setStatus(kCorrupt);
    };
    if (!file || !inside(0, QfAHeader::kSize, _length)) return fail();
    if (!seekTo(file, _startOffset) || _header.readFromFile(file) != QfAHeader::kSize) return fail();
    if (!inside(_header.stringOffset, _header.stringSize, _length) ||
        !inside(_header.recordOffset, _header.recordSize, _length)) {
        return fail();
    }
    if (_stringTable.readFromFile(file, _startOffset + _header.stringOffset, _header.stringSize) !=
        _header.stringSize) {
        return fail();
    }
    // A trailing piece shorter than one record is ignored.
    const size_t count = _header.recordSize / QfAFileRecord::kSize;
    if (!seekTo(file, static_cast<long long>(_startOffset) + _header.recordOffset)) return fail();
    _records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        QfAFileRecord record;
        if (record.readFromFile(file) != QfAFileRecord::kSize) return fail();
        // A record naming no string points nowhere: the archive is damaged.
        if (!_stringTable.hasString(record.nameIdentifier)) return fail();
        std::string name = _stringTable.getString(record.nameIdentifier);
        // emplace keeps the first record of a repeated name, so lookup finds that one, while
        // iteration and getFileCount include both. The index is taken before push_back and name is
        // copied before it is moved away.
        _nameIndex.emplace(name, _records.size());
        _records.push_back(Entry{std::move(name), record.offset});
    }
    return setStatus(kOK);
}

bool QfAFile::lookup(const std::string& name, uint32_t* offset) const {
    std::shared_lock<std::shared_mutex> lock(_indexMutex);
    auto it = _nameIndex.find(name);
    if (it == _nameIndex.end()) return false;
    *offset = _records[it->second].offset;
    return true;
}

// On success the caller owns the buffer and releases it with std::free; on failure data is null
// and size 0. Either output may be null, and the checks run all the same.
int QfAFile::readFile(const std::string& name, unsigned char** data, size_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!isOpen()) return setStatus(kNotOpen);
    // The handle is held before the index is consulted, so no open can replace the index meanwhile.
    std::FILE* file = retainReadFilePointer();
    // Still open but without a handle means another one could not be opened or no longer matches
    // the index.
    if (!file) return setStatus(isOpen() ? kCorrupt : kNotOpen);
    // Every exit from here on goes through finish; a handle not given back would stay marked busy.
    auto finish = [this, file](int status) {
        releaseReadFilePointer(file);
        return setStatus(status);
    };
    uint32_t offset = 0;
    if (!lookup(name, &offset)) return finish(kNoSuchFile);

    QfAFileHeader entry;
    if (!inside(offset, QfAFileHeader::kSize, _length) ||
        !seekTo(file, static_cast<long long>(_startOffset) + offset) ||
        entry.readFromFile(file) != QfAFileHeader::kSize) {
        return finish(kCorrupt);
    }
    // The size is the archive's word only once the data fits inside the archive.
    if (!inside(static_cast<uint64_t>(offset) + QfAFileHeader::kSize, entry.size, _length)) {
        return finish(kCorrupt);
    }
    // malloc(0) may return null, which would look like a failure, so an empty file gets one byte
    // and a non-null buffer with size 0.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(entry.size ? entry.size : 1));
    if (!buffer) return finish(kCorrupt);
    if (!readExactly(file, buffer, entry.size)) {
        std::free(buffer);
        return finish(kCorrupt);
    }
    CCRC32 crc;
    // The CRC covers the data alone, not the header in front of it.
    if (crc.FullCRC(buffer, entry.size) != entry.crc) {
        std::free(buffer);
        return finish(kChecksumMismatch);
    }
    if (data) {
        *data = buffer;
    } else {
        std::free(buffer);
    }
    if (size) *size = entry.size;
    return finish(kOK);
}

bool QfAFile::doesFileExist(const std::string& name) {
    // The index survives close, so without this check a closed reader would still find names. A
    // missing name returns false without changing the status.
    if (!isOpen()) {
        setStatus(kNotOpen);
        return false;
    }
    uint32_t offset;
    return lookup(name, &offset);
}

// Reads the whole file into memory and discards it; the reason for a false result stays in the
// status.
bool QfAFile::verifyFileChecksum(const std::string& name) {
    unsigned char* data = nullptr;
    size_t size = 0;
    const int status = readFile(name, &data, &size);
    std::free(data);
    return status == kOK;
}

// Computes HMAC-SHA1 over everything after the header and compares it with the header's signature,
// which must fill its whole field. An unsigned archive or a read error gives false. The status is
// not set.
bool QfAFile::verifySignature(const std::string& key) {
    std::FILE* file = retainReadFilePointer();
    if (!file) return false;
    std::string expected;
    {
        std::shared_lock<std::shared_mutex> lock(_indexMutex);
        expected = _header.getSignature();
    }
    if (expected.empty()) {
        releaseReadFilePointer(file);
        return false;
    }

    std::string actual;
    bool complete = seekTo(file, static_cast<long long>(_startOffset) + QfAHeader::kSize);
    if (complete) {
        std::lock_guard<std::mutex> lock(g_signatureMutex);
        std::vector<unsigned char> chunk(kSignatureChunk);
        QfCryptoKit::HMAC_SHA1_INIT(key.data(), key.size());
        long remaining = _length - static_cast<long>(QfAHeader::kSize);
        while (complete && remaining > 0) {
            // The last chunk is shorter: 1,200,000 bytes are read as 524,288, 524,288 and 151,424.
            const size_t want = std::min<size_t>(chunk.size(), static_cast<size_t>(remaining));
            complete = readExactly(file, chunk.data(), want);
            if (complete) QfCryptoKit::HMAC_SHA1_UPDATE(chunk.data(), want);
            remaining -= static_cast<long>(want);
        }
        // Finalised whatever happened, so the thread's computation does not linger.
        actual = QfCryptoKit::HMAC_SHA1_FINALIZE();
    }
    seekTo(file, _startOffset);
    releaseReadFilePointer(file);
    return complete && expected.size() == QfAHeader::kSignatureLength && actual == expected;
}

// --- the read-handle pool ---

bool QfAFile::isOpen() const {
    std::lock_guard<std::mutex> lock(_poolMutex);
    return _open;
}

size_t QfAFile::getReadFilePointerCount() const {
    std::lock_guard<std::mutex> lock(_poolMutex);
    return _pool.size();
}

size_t QfAFile::getFileCount() const {
    std::shared_lock<std::shared_mutex> lock(_indexMutex);
    return _records.size();
}

// Lends the first idle handle or opens another, so each concurrent reader has its own file
// position and the pool grows to the largest number of simultaneous reads. Each non-null result
// must go back through releaseReadFilePointer.
std::FILE* QfAFile::retainReadFilePointer() {
    std::lock_guard<std::mutex> lock(_poolMutex);
    if (!_open) return nullptr;
    for (QfAFilePointer& pointer : _pool) {
        if (!pointer.inUse) {
            pointer.inUse = true;
            return pointer.file;
        }
    }
    long start = 0;
    long length = 0;
    std::FILE* file = openHandle(_path, &start, &length);
    if (!file) return nullptr;
    // The path now names something else: its bytes would not match the index.
    if (start != _startOffset || length != _length) {
        std::fclose(file);
        return nullptr;
    }
    _pool.push_back(QfAFilePointer{file, true});
    return file;
}

// Null and handles not in the pool are ignored. After close, the return of the last busy handle
// empties the pool, which lets open succeed again.
void QfAFile::releaseReadFilePointer(std::FILE* file) {
    if (!file) return;
    std::lock_guard<std::mutex> lock(_poolMutex);
    auto it = std::find_if(_pool.begin(), _pool.end(),
                           [file](const QfAFilePointer& pointer) { return pointer.file == file; });
    if (it == _pool.end()) return;
    if (_open) {
        it->inUse = false;
    } else {
        // Closed while it was busy: it goes now that it is back.
        std::fclose(it->file);
        _pool.erase(it);
    }
}

// Closes idle handles except the first entry, which stays so that an open reader never has an
// empty pool; open would take that as closed. A pool of idle, busy, idle becomes idle, busy.
void QfAFile::purgeReadFilePointer() {
    std::lock_guard<std::mutex> lock(_poolMutex);
    if (_pool.size() < 2) return;
    auto keep = std::remove_if(_pool.begin() + 1, _pool.end(), [](const QfAFilePointer& pointer) {
        if (pointer.inUse) return false;
        std::fclose(pointer.file);
        return true;
    });
    _pool.erase(keep, _pool.end());
}

// Idle handles are closed at once; busy ones stay usable and are closed by releaseReadFilePointer.
// Names and records are kept until the next open.
void QfAFile::close() {
    std::lock_guard<std::mutex> lock(_poolMutex);
    _open = false;
    auto keep = std::remove_if(_pool.begin(), _pool.end(), [](const QfAFilePointer& pointer) {
        if (pointer.inUse) return false;
        std::fclose(pointer.file);
        return true;
    });
    _pool.erase(keep, _pool.end());
}

// --- iteration ---

void QfAFile::iterateFilenameInit() {
    _cursor = 0;
}

// Gives names in record order. "" marks the end and cannot be a name, since the string table
// refuses empty ones.
std::string QfAFile::iterateFilenameNext() {
    std::shared_lock<std::shared_mutex> lock(_indexMutex);
    if (_cursor >= _records.size()) return "";
    return _records[_cursor++].name;
}
