#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// QFA: the game's packed, read-only data archive ("gamedata.qfa" among the resources, and the archives
// of content packages). All integers are unsigned 32-bit little-endian; offsets count from the archive's
// first byte (for an archive inside the application package, from the asset's start in the package).
//
//   header (68 bytes)   magic "QFA\0", version 1, reserved, record table offset and size, string table
//                       offset and size, 40 characters of lowercase hexadecimal HMAC-SHA1 of every byte
//                       after the header (a first byte 0: unsigned)
//   string table        the entry names, each non-empty and followed by one NUL, back to back; a name's
//                       identifier is the offset of its first character in the table
//   record table        8 bytes per entry: name identifier, entry offset
//   entry               12-byte entry header (CRC-32 of the data, reserved, data size), then the data

// The byte-order flag of the structures below is never set (the format is little-endian); when set,
// every integer is byte-swapped on reading and writing.

class QfAHeader {
  public:
    static constexpr size_t kSize = 68;
    static constexpr size_t kSignatureLength = 40;

    QfAHeader();
    virtual ~QfAHeader();

    void reset();
    // At the file's position. kSize, or 0 on a short read.
    size_t readFromFile(std::FILE* file);
    // kSize, or 0 on a short write.
    size_t dumpToFile(std::FILE* file) const;
    // The signature text: up to kSignatureLength characters, ending at the first NUL; empty when unsigned.
    std::string getSignature() const;

    char magic[4];
    uint32_t version;
    uint32_t reserved;
    uint32_t recordOffset;
    uint32_t recordSize;
    uint32_t stringOffset;
    uint32_t stringSize;
    char signature[kSignatureLength];
    bool swapBytes = false;
};

class QfASTable {
  public:
    QfASTable();
    virtual ~QfASTable();

    // The identifier of the text, which is appended at the next free identifier when it is new.
    uint32_t addString(const std::string& text);
    // "" for an unknown identifier.
    std::string getString(uint32_t identifier) const;
    bool hasString(uint32_t identifier) const;
    void clear();
    // Reads size bytes at the file offset and replaces the names with them. size on success; 0 on a short
    // read, a name without its NUL inside the table, or an empty name.
    size_t readFromFile(std::FILE* file, long offset, size_t size);
    // The names in insertion order, each with its NUL; the bytes written, 0 when empty or short.
    size_t dumpToFile(std::FILE* file) const;

    const std::vector<std::string>& strings() const { return _strings; }

  private:
    std::vector<std::string> _strings;
    std::map<std::string, uint32_t> _identifiers;
    std::map<uint32_t, std::string> _names;
    uint32_t _nextIdentifier = 0;
};

class QfAFileRecord {
  public:
    static constexpr size_t kSize = 8;

    QfAFileRecord();
    QfAFileRecord(uint32_t nameIdentifier, uint32_t offset);
    virtual ~QfAFileRecord();

    // kSize, or 0 when short.
    size_t readFromFile(std::FILE* file);
    size_t dumpToFile(std::FILE* file) const;

    uint32_t nameIdentifier = 0;
    uint32_t offset = 0;
    bool swapBytes = false;
};

class QfAFileHeader {
  public:
    static constexpr size_t kSize = 12;

    // kSize, or 0 when short.
    size_t readFromFile(std::FILE* file);
    size_t dumpToFile(std::FILE* file) const;

    uint32_t crc = 0;
    uint32_t reserved = 0;
    uint32_t size = 0;
    bool swapBytes = false;
};

// A reader of one archive. Entries are read through a pool of read handles, one per concurrent reader,
// so positions never clash; every entry's CRC-32 is checked as it is read.
//
// Threads: readFile, doesFileExist, verifyFileChecksum, verifySignature and the handle pool may be used
// from any thread at once. The index (header, names, records) is written only by open, which refuses to
// run while any handle exists, and is read under a shared lock. The filename iteration keeps one cursor:
// one thread at a time. A reader is never destroyed while another thread uses it: shared readers live
// until releaseManager, readers by path until the process ends.
class QfAFile {
  public:
    enum Status {
        kOK = 0,
        kAlreadyOpen = -2,
        kCannotOpen = -3,
        kCorrupt = -4,  // also: no read handle available
        kNoSuchFile = -5,
        kChecksumMismatch = -6,
        kNotOpen = -8,
    };

    struct QfAFilePointer {
        std::FILE* file;
        bool inUse;
    };

    // The archive of the game's data, "gamedata.qfa" (a downloaded package's copy when there is one),
    // opened on first use; returned whether or not it opened.
    static QfAFile* sharedManager();
    // Closes the shared reader's handles and destroys it: a shutdown step, once no thread reads.
    static void releaseManager();
    // The reader of exactly this path text, opened and kept on first use; null when it cannot be opened.
    static QfAFile* openPath(const std::string& path);
    // Closes the reader of the path and forgets it; an unknown path does nothing. The reader object stays
    // valid for whoever still holds it (its reads report kNotOpen), and is reused by the next openPath.
    static void closePath(const std::string& path);

    QfAFile();
    virtual ~QfAFile();
    QfAFile(const QfAFile&) = delete;
    QfAFile& operator=(const QfAFile&) = delete;

    // A file first, else an application-package asset. kAlreadyOpen while any handle exists.
    int open(const std::string& path);
    // Reads the header, string table and records of the archive in file at the start offset; every table
    // must lie inside the archive's length and every record must name an entry. kOK or kCorrupt.
    int parse(std::FILE* file);
    // The data of an entry, in a malloc'ed buffer the caller frees with free(). Nothing is allocated
    // unless the entry's header and data lie inside the archive.
    int readFile(const std::string& name, unsigned char** data, size_t* size);
    bool doesFileExist(const std::string& name);
    bool verifyFileChecksum(const std::string& name);
    // HMAC-SHA1 under key of every byte after the header, compared with the header's signature.
    bool verifySignature(const std::string& key);

    // A handle not in use, marked in use; a new one when all are busy. Null when closed or when no new
    // handle can be opened. Give it back with releaseReadFilePointer.
    std::FILE* retainReadFilePointer();
    void releaseReadFilePointer(std::FILE* file);
    // Closes every idle handle but the first.
    void purgeReadFilePointer();
    // Closes every idle handle at once, and each busy one as it is given back; the reader is closed from
    // now on (the index stays until the next open).
    void close();

    void iterateFilenameInit();
    // Entry names in table order, then "".
    std::string iterateFilenameNext();

    int getStatus() const { return _status.load(std::memory_order_relaxed); }
    bool isOpen() const;
    const std::string& getPath() const { return _path; }
    long getStartOffset() const { return _startOffset; }
    long getLength() const { return _length; }
    size_t getReadFilePointerCount() const;
    size_t getFileCount() const;

  private:
    struct Entry {
        std::string name;
        uint32_t offset;
    };

    // Opens the archive's path as a file, else as an asset; the file positioned anywhere, with the
    // archive's start offset and length in the file.
    static std::FILE* openHandle(const std::string& path, long* startOffset, long* length);
    int setStatus(int status);
    bool lookup(const std::string& name, uint32_t* offset) const;

    std::atomic<int> _status{kNotOpen};
    std::mutex _openMutex;  // one open at a time

    mutable std::shared_mutex _indexMutex;
    QfAHeader _header;
    QfASTable _stringTable;
    std::vector<Entry> _records;
    std::map<std::string, size_t> _nameIndex;
    size_t _cursor = 0;

    std::string _path;
    long _startOffset = 0;
    long _length = 0;

    mutable std::mutex _poolMutex;
    std::vector<QfAFilePointer> _pool;
    bool _open = false;
};
