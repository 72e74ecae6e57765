// The QFA archive reader against archives written by the resource build's writer: reads with their CRC
// checks, the signature, damaged and hostile archives, an archive inside a packed application package,
// the read-handle pool under concurrent readers, and the readers by path.
#include "foundation/QfAFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_utils.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/jvm.h"
#include "support/shared_state.h"
#include "tools/qfa_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using qftools::QfaEntry;

namespace {

// Each character becomes one byte, with no terminating NUL, so `bytesOf("alpha")` is exactly five
// bytes long.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Gives `size` pseudo-random bytes that depend only on `size` and `seed`, so a test can rebuild
// the expected content at will. The unsigned arithmetic wraps at 32 bits by definition.
Bytes pattern(size_t size, unsigned seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (unsigned char& b : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator of this kind repeat after very
        // short cycles; the lowest bit merely alternates.
        b = static_cast<unsigned char>(x >> 24);
    }
    return out;
}

// Reads a little-endian number: the bytes 04 03 02 01 give 0x01020304. There is no bounds check,
// so `at + 4` must not exceed the size. The casts come before the shifts because a plain byte is
// promoted to signed int, where shifting 0x80 or more by 24 would not fit.
uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The inverse of `get32`, least significant byte first. It overwrites four bytes in place and
// never grows the buffer.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a reader opened on the next line sees all the bytes. Opening for output also
    // truncates, so the same file name can be written again with shorter content.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Copies an entry into a vector so that callers need not manage the raw buffer. The reader's
// result code goes to `status` when the caller passes one.
Bytes readEntry(QfAFile& archive, const std::string& name, int* status = nullptr) {
    unsigned char* data = nullptr;
    size_t size = 0;
    const int result = archive.readFile(name, &data, &size);
    if (status) *status = result;
    // If the read leaves the pointer null and the size 0, this range is empty and the result is an
    // empty vector. An empty result alone therefore doesn't mean failure, since "empty.bin" reads
    // the same way; the status tells them apart.
    Bytes out(data, data + size);
    // The buffer belongs to the caller and is released with `free`, not `delete`. Freeing null
    // does nothing.
    std::free(data);
    return out;
}

const std::vector<QfaEntry>& sampleEntries() {
    // Built once and shared by the tests. The order matters: one test compares the iterated names
    // with it, and another takes "b.png" by index 1. The entries cover short text, a larger
    // binary, a name with a folder and a zero-length file.
    static const std::vector<QfaEntry> entries = {
        {"a.png", bytesOf("first entry")},
        {"b.png", pattern(3000, 2)},
        {"sub/c.txt", bytesOf("third")},
        {"empty.bin", {}},
    };
    return entries;
}

class QfaArchiveTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The process id and test name keep tests running at the same time out of each other's
        // directories.
        _root =
            fs::path(testing::TempDir()) / ("qf_qfa_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a directory left by an interrupted run could otherwise supply
        // stale files.
        fs::remove_all(_root);
        fs::create_directories(_root);
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        // Readers declared in a test body are already destroyed when TearDown runs, so their files
        // can be removed here.
        fs::remove_all(_root);
    }

    std::string path(const std::string& name) const { return (_root / name).string(); }
    // Builds an archive in memory; leaving the key out makes an unsigned one. A failure is
    // recorded with EXPECT because ASSERT can't be used in a function that returns a value, so the
    // test goes on with whatever bytes there are.
    Bytes build(const std::vector<QfaEntry>& entries, const std::string& key = "") {
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(qftools::buildQfaArchive(entries, key, &bytes, &error)) << error;
        return bytes;
    }
    // Returns the full path so that a call can be passed straight to `open`.
    std::string write(const std::string& name, const Bytes& bytes) {
        writeBytes(_root / name, bytes);
        return path(name);
    }

    fs::path _root;
};

TEST_F(QfaArchiveTest, ReadsEveryEntryWithItsChecksum) {
    QfAFile archive;
    EXPECT_EQ(archive.open(write("data.qfa", build(sampleEntries()))), 0);
    EXPECT_EQ(archive.getStatus(), 0);
    EXPECT_EQ(archive.getFileCount(), 4u);
    for (const QfaEntry& entry : sampleEntries()) {
        int status = 1;
        EXPECT_EQ(readEntry(archive, entry.name, &status), entry.data) << entry.name;
        EXPECT_EQ(status, 0) << entry.name;
        EXPECT_TRUE(archive.doesFileExist(entry.name));
        EXPECT_TRUE(archive.verifyFileChecksum(entry.name));
    }
    int status = 0;
    // Names are case sensitive: "a.png" exists, "A.png" does not.
    EXPECT_TRUE(readEntry(archive, "A.png", &status).empty());
    EXPECT_EQ(status, QfAFile::kNoSuchFile);
    // `getStatus` reports the latest outcome, so it has to be asked before another call on the
    // archive.
    EXPECT_EQ(archive.getStatus(), QfAFile::kNoSuchFile);
    // "sub" is only the leading part of "sub/c.txt"; folders are not entries of their own.
    EXPECT_FALSE(archive.doesFileExist("sub"));
    EXPECT_FALSE(archive.verifyFileChecksum("missing"));

    // The iteration position is kept inside the reader, so it must be reset first. An empty name
    // marks the end.
    archive.iterateFilenameInit();
    std::vector<std::string> names;
    for (std::string name = archive.iterateFilenameNext(); !name.empty();
         name = archive.iterateFilenameNext()) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "sub/c.txt", "empty.bin"}));

    // Even the same path is refused while the reader is open; `close` has to come first.
    EXPECT_EQ(archive.open(path("data.qfa")), QfAFile::kAlreadyOpen);
}

TEST_F(QfaArchiveTest, ClosedAndUnopenableReaders) {
    QfAFile never;
    int status = 0;
    readEntry(never, "a.png", &status);
    EXPECT_EQ(status, QfAFile::kNotOpen);
    EXPECT_FALSE(never.doesFileExist("a.png"));
    EXPECT_EQ(never.getStatus(), QfAFile::kNotOpen);
    EXPECT_EQ(never.retainReadFilePointer(), nullptr);
    EXPECT_FALSE(never.verifySignature("key"));

    QfAFile missing;
    // The same reader is tried three times. Each failed open must leave it closed, or the next
    // attempt would give kAlreadyOpen instead of kCannotOpen.
    EXPECT_EQ(missing.open(path("missing.qfa")), QfAFile::kCannotOpen);
    EXPECT_EQ(missing.open(""), QfAFile::kCannotOpen);
    // On Linux `fopen` opens a directory for reading without an error, yet the reader has to
    // report it like a missing file.
    fs::create_directories(path("folder.qfa"));
    EXPECT_EQ(missing.open(path("folder.qfa")), QfAFile::kCannotOpen);
    readEntry(missing, "a.png", &status);
    EXPECT_EQ(status, QfAFile::kNotOpen);
}

// Each case damages a good archive; the reader must fail cleanly with the stated codes, never read or
// allocate past the archive.
TEST_F(QfaArchiveTest, DamagedArchivesFailCleanly) {
    const Bytes good = build({{"a.png", bytesOf("alpha")}, {"b.png", bytesOf("bravo!")}});
    // The header holds the record table's offset at byte 12 and its size at 16, then the string
    // table's offset at 20 and its size at 24. The cases below patch these fields.
    const uint32_t strings = get32(good, 20);
    const uint32_t stringSize = get32(good, 24);
    const uint32_t records = get32(good, 12);
    // A record is eight bytes, a name identifier followed by the entry's offset, so the two
    // offsets lie at 4 and 12 from the start of the table.
    const uint32_t firstEntry = get32(good, records + 4);
    const uint32_t secondEntry = get32(good, records + 12);
    ASSERT_EQ(get32(good, records), 0u);      // "a.png" has identifier 0
    ASSERT_EQ(get32(good, records + 8), 6u);  // "b.png" has identifier 6

    // The expected codes show when each part is checked. Damage to the header, record table or
    // string table fails the open; a bad entry offset, size or CRC lets the open succeed and shows
    // up only when that entry is read. `readA` is ignored when `open` is not 0.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int open;
        int readA;  // reading "a.png" when the open succeeded
    };
    // The string table is "a.png", NUL, "b.png", NUL: twelve bytes. Byte 6 is the "b", so zeroing
    // it puts two NULs together and writing "a" there repeats the first name; identifier 3 points
    // into the middle of a name. An entry header is twelve bytes, with the size at 8 and the data
    // at 12. The values near 0xFFFFFFFF catch bounds sums done in 32 bits: 0xFFFFFFFF + 12 would
    // wrap to 11 and look valid.
    const Case cases[] = {
        {"altered data byte", [&](Bytes& b) { b[firstEntry + 12] ^= 0x20; }, 0, QfAFile::kChecksumMismatch},
        {"altered stored CRC", [&](Bytes& b) { b[firstEntry] ^= 1; }, 0, QfAFile::kChecksumMismatch},
        {"truncated header", [](Bytes& b) { b.resize(40); }, QfAFile::kCorrupt, 0},
        {"empty file", [](Bytes& b) { b.clear(); }, QfAFile::kCorrupt, 0},
        {"oversized entry size", [&](Bytes& b) { put32(b, firstEntry + 8, 0xFFFFFFF0u); }, 0,
         QfAFile::kCorrupt},
        {"entry size one past the end", [&](Bytes& b) { put32(b, secondEntry + 8, 7); }, 0, 0},
        {"entry offset past the end", [&](Bytes& b) { put32(b, records + 4, b.size() + 100); }, 0,
         QfAFile::kCorrupt},
        {"entry offset at the 32-bit end", [&](Bytes& b) { put32(b, records + 4, 0xFFFFFFFFu); }, 0,
         QfAFile::kCorrupt},
        {"entry header cut off", [&](Bytes& b) { b.resize(firstEntry + 6); }, 0, QfAFile::kCorrupt},
        {"string table past the end", [&](Bytes& b) { put32(b, 20, b.size()); }, QfAFile::kCorrupt, 0},
        {"string table size past the end", [](Bytes& b) { put32(b, 24, 0xFFFFFFFFu); }, QfAFile::kCorrupt, 0},
        {"record table past the end", [&](Bytes& b) { put32(b, 16, 8 * 100000); }, QfAFile::kCorrupt, 0},
        {"record offset past the end", [](Bytes& b) { put32(b, 12, 0xFFFFFFF8u); }, QfAFile::kCorrupt, 0},
        {"two NULs in a row", [&](Bytes& b) { b[strings + 6] = 0; }, QfAFile::kCorrupt, 0},
        {"name without its NUL", [&](Bytes& b) { b[strings + stringSize - 1] = 'x'; }, QfAFile::kCorrupt, 0},
        {"repeated name", [&](Bytes& b) { b[strings + 6] = 'a'; }, QfAFile::kCorrupt, 0},
        {"record naming no string", [&](Bytes& b) { put32(b, records, 3); }, QfAFile::kCorrupt, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the undamaged bytes, so damage doesn't add up from one case to the
        // next.
        Bytes bytes = good;
        c.damage(bytes);
        QfAFile archive;
        EXPECT_EQ(archive.open(write("damaged.qfa", bytes)), c.open) << c.what;
        // A failed open must leave no handle behind, and there is nothing to read, so the loop
        // moves on.
        if (c.open != 0) {
            EXPECT_FALSE(archive.isOpen()) << c.what;
            EXPECT_EQ(archive.getReadFilePointerCount(), 0u) << c.what;
            continue;
        }
        int status = 1;
        const Bytes data = readEntry(archive, "a.png", &status);
        EXPECT_EQ(status, c.readA) << c.what;
        EXPECT_EQ(archive.verifyFileChecksum("a.png"), c.readA == 0) << c.what;
        // A failed read hands back no data at all, not even the part that was read before the
        // mismatch was found.
        if (c.readA != 0) {
            EXPECT_TRUE(data.empty()) << c.what;
        }
    }
    // The one case above that damages b.png only.
    Bytes bytes = good;
    // "bravo!" is six bytes, so a size of 7 reaches exactly one byte beyond the data.
    put32(bytes, secondEntry + 8, 7);
    QfAFile archive;
    ASSERT_EQ(archive.open(write("damaged.qfa", bytes)), 0);
    int status = 0;
    readEntry(archive, "b.png", &status);
    EXPECT_EQ(status, QfAFile::kCorrupt);
}

TEST_F(QfaArchiveTest, SignatureCoversEveryByteAfterTheHeader) {
    QFTEST_REQUIRE_JVM();
    // Over a megabyte, so the check streams several chunks.
    const std::vector<QfaEntry> entries = {{"big.bin", pattern(1300000, 7)}, {"small.txt", bytesOf("s")}};
    const std::string key = PackageManager::getArchiveSignatureKey();
    // With a key the writer fills in the signature; the same entries built without one serve as
    // the unsigned archive further down.
    const Bytes signedBytes = build(entries, key);
    QfAFile archive;
    ASSERT_EQ(archive.open(write("signed.qfa", signedBytes)), 0);
    EXPECT_TRUE(archive.verifySignature(key));
    EXPECT_FALSE(archive.verifySignature(key + "x"));
    EXPECT_FALSE(archive.verifySignature(""));
    // The handle went back to the start: entries still read.
    EXPECT_EQ(readEntry(archive, "small.txt"), bytesOf("s"));

    Bytes altered = signedBytes;
    // `build` can return nothing after a failure, and then `size() - 1` would wrap around to a
    // huge index.
    ASSERT_FALSE(altered.empty());
    altered[altered.size() - 1] ^= 1;
    QfAFile tampered;
    // The open still succeeds: it checks neither the signature nor the entry data, so callers who
    // care must call `verifySignature` themselves.
    ASSERT_EQ(tampered.open(write("tampered.qfa", altered)), 0);
    EXPECT_FALSE(tampered.verifySignature(key));

    // A first signature byte of 0 means unsigned: false without hashing anything.
    QfAFile unsignedArchive;
    ASSERT_EQ(unsignedArchive.open(write("unsigned.qfa", build(entries))), 0);
    EXPECT_FALSE(unsignedArchive.verifySignature(key));
    EXPECT_FALSE(unsignedArchive.verifySignature(""));
}

TEST_F(QfaArchiveTest, SignatureKeyDefaultsToTheBuiltInText) {
    const char* set = std::getenv(PackageManager::kArchiveSignatureKeyVariable);
    // An environment variable that is set but empty counts as not set, and the built-in key
    // applies.
    const std::string expected = set && *set ? set : PackageManager::kDefaultArchiveSignatureKey;
    EXPECT_EQ(PackageManager::getArchiveSignatureKey(), expected);
    // The length is fixed here because archives signed with one key fail under any other, so an
    // accidental edit of the text should be noticed.
    EXPECT_EQ(std::strlen(PackageManager::kDefaultArchiveSignatureKey), 34u);

    // Without Java there is no HMAC, so no signature passes.
    qftest::NoJvmScope noJvm;
    QfAFile archive;
    // The archive carries a signature made with the right key, so the failure below comes from the
    // lack of Java and not from the key.
    ASSERT_EQ(archive.open(write("signed.qfa", build(sampleEntries(), expected))), 0);
    EXPECT_FALSE(archive.verifySignature(expected));
}

TEST_F(QfaArchiveTest, ArchiveInsideAPackedApplicationPackage) {
    const fs::path assets = _root / "assets";
    const Bytes archiveBytes = build(sampleEntries(), PackageManager::getArchiveSignatureKey());
    // The files before and after the archive make a wrong start offset or length visible, as reads
    // would run into their bytes.
    writeBytes(assets / "aaa-before.bin", pattern(1001, 1));
    writeBytes(assets / "gamedata.qfa", archiveBytes);
    writeBytes(assets / "zzz-after.bin", pattern(77, 3));
    std::string error;
    ASSERT_TRUE(ndk::AssetManager::pack(assets.string(), path("app.pack"), &error)) << error;
    // With the loose files gone, the reads below can only be served from the package.
    fs::remove_all(assets);
    ASSERT_TRUE(ndk::AssetManager::setPacked(path("app.pack")));

    // Not a file: the asset, whose bytes start well inside the package.
    QfAFile* shared = QfAFile::sharedManager();
    ASSERT_TRUE(shared->isOpen());
    EXPECT_GT(shared->getStartOffset(), 1001);
    // The length is that of the archive alone, not of the whole package, so bounds checks stop
    // before the asset that follows.
    EXPECT_EQ(shared->getLength(), static_cast<long>(archiveBytes.size()));
    for (const QfaEntry& entry : sampleEntries()) EXPECT_EQ(readEntry(*shared, entry.name), entry.data);

    // Extra handles open the asset again, at the same offset.
    std::FILE* first = shared->retainReadFilePointer();
    std::FILE* second = shared->retainReadFilePointer();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Both handles are still out with their holders, so this read has to manage without disturbing
    // either of them.
    EXPECT_EQ(readEntry(*shared, "b.png"), sampleEntries()[1].data);
    shared->releaseReadFilePointer(first);
    shared->releaseReadFilePointer(second);

    // Only the signature check needs Java; everything above is tested even where it can't be
    // started.
    if (qftest::startJvm()) {
        EXPECT_TRUE(shared->verifySignature(PackageManager::getArchiveSignatureKey()));
    }
}

TEST_F(QfaArchiveTest, HandlePoolReusesAndPurgesOnlyIdleHandles) {
    QfAFile archive;
    ASSERT_EQ(archive.open(write("data.qfa", build(sampleEntries()))), 0);
    // Opening leaves one handle in the pool, and the first retain below takes that one, so two
    // retains bring the count to 2, not 3.
    EXPECT_EQ(archive.getReadFilePointerCount(), 1u);

    std::FILE* h1 = archive.retainReadFilePointer();
    std::FILE* h2 = archive.retainReadFilePointer();
    ASSERT_NE(h1, nullptr);
    ASSERT_NE(h2, nullptr);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(archive.getReadFilePointerCount(), 2u);
    archive.releaseReadFilePointer(h1);
    // An idle handle is handed out again before a new one is opened.
    EXPECT_EQ(archive.retainReadFilePointer(), h1);
    std::FILE* h3 = archive.retainReadFilePointer();
    EXPECT_EQ(archive.getReadFilePointerCount(), 3u);

    // h2 and h3 are busy: the purge leaves them (and the first) open.
    archive.releaseReadFilePointer(h1);
    // h1 is idle now, but it is the handle from the open and stays, so the count remains 3. Once
    // h3 is released too, the next purge closes it and leaves h1 and h2.
    archive.purgeReadFilePointer();
    EXPECT_EQ(archive.getReadFilePointerCount(), 3u);
    archive.releaseReadFilePointer(h3);
    archive.purgeReadFilePointer();
    EXPECT_EQ(archive.getReadFilePointerCount(), 2u);
    unsigned char magic[4];
    // A handle's position is wherever its last user left it, so each holder must seek before
    // reading.
    ASSERT_EQ(fseeko(h2, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fread(magic, 1, 4, h2), 4u);
    // Four bytes are compared, so the NUL after "QFA" is part of the magic.
    EXPECT_EQ(std::memcmp(magic, "QFA", 4), 0);
    archive.releaseReadFilePointer(h2);
    archive.purgeReadFilePointer();
    EXPECT_EQ(archive.getReadFilePointerCount(), 1u);
    EXPECT_EQ(archive.retainReadFilePointer(), h1);  // the first one stays
    archive.releaseReadFilePointer(h1);
}

TEST_F(QfaArchiveTest, CloseWaitsForBusyHandlesToComeBack) {
    QfAFile archive;
    ASSERT_EQ(archive.open(write("data.qfa", build(sampleEntries()))), 0);
    std::FILE* busy = archive.retainReadFilePointer();
    ASSERT_NE(busy, nullptr);
    // This returns at once although a handle is out. The reader counts as closed from here on,
    // while the busy handle stays open until its holder releases it.
    archive.close();
    EXPECT_FALSE(archive.isOpen());
    int status = 0;
    readEntry(archive, "a.png", &status);
    EXPECT_EQ(status, QfAFile::kNotOpen);
    EXPECT_FALSE(archive.doesFileExist("a.png"));
    // Still usable by its holder, and not reopened over while out.
    unsigned char magic[4];
    ASSERT_EQ(fseeko(busy, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fread(magic, 1, 4, busy), 4u);
    EXPECT_EQ(archive.open(path("data.qfa")), QfAFile::kAlreadyOpen);
    archive.releaseReadFilePointer(busy);
    // After a close the returned handle is closed as well, unlike a purge, which keeps the first
    // one. Only now can the reader be opened again.
    EXPECT_EQ(archive.getReadFilePointerCount(), 0u);
    EXPECT_EQ(archive.open(path("data.qfa")), 0);
    EXPECT_EQ(readEntry(archive, "sub/c.txt"), bytesOf("third"));
}

TEST_F(QfaArchiveTest, ConcurrentReadersWhilePurging) {
    std::vector<QfaEntry> entries;
    // Each entry has its own length and content, so bytes read through a handle that another
    // thread moved would not compare equal.
    for (unsigned i = 0; i < 8; ++i) entries.push_back({"e" + std::to_string(i), pattern(65536 + i, i)});
    QfAFile archive;
    ASSERT_EQ(archive.open(write("data.qfa", build(entries))), 0);

    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (unsigned round = 0; round < 200; ++round) {
                // The four threads start at entries 0, 3, 6 and 1 and step through all eight, so
                // they mostly read different places at the same moment.
                const QfaEntry& entry = entries[(t * 3 + round) % entries.size()];
                int status = 1;
                if (readEntry(archive, entry.name, &status) != entry.data || status != 0) ++failures;
            }
        });
    }
    std::thread purger([&] {
        while (!done.load()) {
            archive.purgeReadFilePointer();
            std::this_thread::yield();
        }
    });
    for (std::thread& reader : readers) reader.join();
    // The flag is set only after all readers have finished, so purging overlaps with the whole of
    // their work.
    done = true;
    purger.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(archive.getReadFilePointerCount(), 1u);
    // Four readers hold at most one handle each, and the first handle is never purged, so five is
    // the upper bound whatever the timing.
    EXPECT_LE(archive.getReadFilePointerCount(), 5u);
    archive.purgeReadFilePointer();
    EXPECT_EQ(archive.getReadFilePointerCount(), 1u);
}

TEST_F(QfaArchiveTest, ReadersByPathAreCachedUntilClosed) {
    const std::string archivePath = write("extra.qfa", build(sampleEntries()));
    QfAFile* reader = QfAFile::openPath(archivePath);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(QfAFile::openPath(archivePath), reader);
    EXPECT_EQ(readEntry(*reader, "a.png"), bytesOf("first entry"));

    // Closing removes the reader from the cache, so the next `openPath` reads the file afresh.
    QfAFile::closePath(archivePath);
    QfAFile::closePath(archivePath);  // already closed: nothing
    QfAFile::closePath(path("unknown.qfa"));
    // A holder of the old pointer sees a closed reader, not freed memory.
    EXPECT_FALSE(reader->isOpen());
    int status = 0;
    readEntry(*reader, "a.png", &status);
    EXPECT_EQ(status, QfAFile::kNotOpen);

    // Reopened, with the archive's new content.
    writeBytes(archivePath, build({{"new.txt", bytesOf("new")}}));
    QfAFile* again = QfAFile::openPath(archivePath);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(readEntry(*again, "new.txt"), bytesOf("new"));
    EXPECT_FALSE(again->doesFileExist("a.png"));
    QfAFile::closePath(archivePath);

    // A failed open caches nothing: the archive is found once it exists.
    const std::string later = path("later.qfa");
    EXPECT_EQ(QfAFile::openPath(later), nullptr);
    write("later.qfa", build(sampleEntries()));
    ASSERT_NE(QfAFile::openPath(later), nullptr);
    // Readers by path outlive the test body, so each is closed before TearDown deletes its file.
    QfAFile::closePath(later);
}

TEST_F(QfaArchiveTest, StructuresWriteWhatTheyRead) {
    QfASTable table;
    // An identifier is the byte offset of the name in the table: "a.png" with its NUL takes six
    // bytes, so "b.png" gets 6. Adding a known name returns its existing identifier, and an offset
    // inside a name gives an empty string.
    EXPECT_EQ(table.addString("a.png"), 0u);
    EXPECT_EQ(table.addString("b.png"), 6u);
    EXPECT_EQ(table.addString("a.png"), 0u);
    EXPECT_EQ(table.getString(6), "b.png");
    EXPECT_EQ(table.getString(3), "");

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    QfAHeader header;
    std::memcpy(header.magic, "QFA", 4);
    header.version = 1;
    header.recordOffset = 0x01020304;
    header.stringSize = 12;
    // The 40 characters fill the field with no room for a NUL, so `getSignature` has to stop by
    // length.
    std::memcpy(header.signature, "0123456789abcdef0123456789abcdef01234567", 40);
    EXPECT_EQ(header.dumpToFile(file), QfAHeader::kSize);
    EXPECT_EQ(table.dumpToFile(file), 12u);
    EXPECT_EQ(QfAFileRecord(6, 99).dumpToFile(file), QfAFileRecord::kSize);
    QfAFileHeader entry;
    entry.crc = 0xCAFEBABE;
    entry.size = 5;
    EXPECT_EQ(entry.dumpToFile(file), QfAFileHeader::kSize);
    // An empty table writes nothing, so the file still ends with the entry header.
    EXPECT_EQ(QfASTable().dumpToFile(file), 0u);

    // The structures are read back in the order they were written, since each read starts where
    // the previous one stopped.
    std::rewind(file);
    QfAHeader readHeader;
    EXPECT_EQ(readHeader.readFromFile(file), QfAHeader::kSize);
    EXPECT_EQ(readHeader.recordOffset, 0x01020304u);
    EXPECT_EQ(readHeader.getSignature(), "0123456789abcdef0123456789abcdef01234567");
    QfASTable readTable;
    EXPECT_EQ(readTable.readFromFile(file, QfAHeader::kSize, 12), 12u);
    EXPECT_EQ(readTable.strings(), (std::vector<std::string>{"a.png", "b.png"}));
    QfAFileRecord record;
    EXPECT_EQ(record.readFromFile(file), QfAFileRecord::kSize);
    EXPECT_EQ(record.nameIdentifier, 6u);
    EXPECT_EQ(record.offset, 99u);
    QfAFileHeader readEntryHeader;
    EXPECT_EQ(readEntryHeader.readFromFile(file), QfAFileHeader::kSize);
    EXPECT_EQ(readEntryHeader.crc, 0xCAFEBABEu);
    EXPECT_EQ(readEntryHeader.size, 5u);
    EXPECT_EQ(readEntryHeader.readFromFile(file), 0u);  // short
    // A table reaching past the file is refused before it is read.
    EXPECT_EQ(readTable.readFromFile(file, QfAHeader::kSize, 1u << 30), 0u);

    // The byte-order flag reads the same bytes swapped.
    std::rewind(file);
    QfAHeader swapped;
    // The flag has to be set before reading, because the fields are converted as they are read.
    swapped.swapBytes = true;
    ASSERT_EQ(swapped.readFromFile(file), QfAHeader::kSize);
    EXPECT_EQ(swapped.recordOffset, 0x04030201u);
    std::fclose(file);
}

}  // namespace
