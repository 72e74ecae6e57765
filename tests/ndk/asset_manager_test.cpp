// The asset manager stand-in, served from a folder and from a packed file: reads, seeks, descriptors with
// their start offsets, refused names, and damaged packed files.
#include "ndk/asset_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/shared_state.h"

namespace fs = std::filesystem;

namespace {

// Runs the same reads, seeks and opens against two back ends, a plain folder and one packed file,
// and expects the same answers from both. The fixture writes a small table of assets to disk,
// packs it if the parameter is true, and points the static AssetManager at the result, so the
// configuration is process-wide state. Tests then go through the C calls with the manager pointer
// from get(). A last test, with no parameter, damages a packed file in several ways and checks
// that the folder set before stays in use.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Reads until a call returns 0 or less, so an error ends the loop like the end of the asset and
// shows up as short content. The 17 bytes of "gamma gamma gamma" arrive as 7, 7 and 3.
std::string readAll(AAsset* asset) {
    std::string out;
    char buffer[7];  // odd-sized, so reads end part-way through a buffer
    int got;
    while ((got = AAsset_read(asset, buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
}

// Uses pread because it takes an absolute offset and leaves the descriptor's own position alone.
std::string preadAll(int fd, off_t start, off_t length) {
    std::string out(static_cast<size_t>(length), '\0');
    EXPECT_EQ(::pread(fd, out.data(), out.size(), start), length);
    return out;
}

// Being a map, it is walked in name order, which the check on packed start offsets relies on. The
// binary entry gives its length explicitly, since its first byte is a zero that would otherwise
// end the string.
const std::map<std::string, std::string> kAssets = {
    {"a.txt", "alpha"},
    {"b.bin", std::string("\0\1\2\3\4", 5)},
    {"dir/c.txt", "gamma gamma gamma"},
    {"dir/sub/d.txt", "d"},
    {"empty", ""},
};

// The parameter picks the back end: false serves the folder, true the packed file.
class AssetManagerTest : public qftest::SharedStateTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // Process id and parameter are part of the name, so test processes running side by side
        // don't delete each other's files.
        _root = fs::path(testing::TempDir()) /
                ("qf_assets_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
        fs::remove_all(_root);
        for (const auto& [name, content] : kAssets) writeFile(_root / "assets" / name, content);
        if (GetParam()) {
            std::string error;
            // The packed file is written next to the assets folder, not inside it, so it can't
            // become one of its own entries. If an assertion here fails, the test body is skipped
            // but TearDown still removes the files.
            ASSERT_TRUE(ndk::AssetManager::pack((_root / "assets").string(), packed(), &error)) << error;
            ASSERT_TRUE(ndk::AssetManager::setPacked(packed()));
        } else {
            ASSERT_TRUE(ndk::AssetManager::setRoot((_root / "assets").string()));
        }
        manager = ndk::AssetManager::get();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }
    std::string packed() const { return (_root / "app.pack").string(); }

    AAssetManager* manager = nullptr;
    fs::path _root;
};

TEST_P(AssetManagerTest, ReadsEveryAssetWhole) {
    for (const auto& [name, content] : kAssets) {
        AAsset* asset = AAssetManager_open(manager, name.c_str(), AASSET_MODE_STREAMING);
        ASSERT_NE(asset, nullptr) << name;
        EXPECT_EQ(AAsset_getLength(asset), static_cast<off_t>(content.size()));
        EXPECT_EQ(readAll(asset), content) << name;
        EXPECT_EQ(AAsset_getRemainingLength(asset), 0);
        // At the end of the asset, a read of zero bytes into a null buffer returns 0, not an
        // error.
        EXPECT_EQ(AAsset_read(asset, nullptr, 0), 0);
        AAsset_close(asset);
    }
}

TEST_P(AssetManagerTest, SeeksWithinTheAssetOnly) {
    AAsset* asset = AAssetManager_open(manager, "dir/c.txt", AASSET_MODE_RANDOM);
    ASSERT_NE(asset, nullptr);
    // The asset is 17 bytes long. Offset 6 is the second "gamma"; reading 5 bytes moves to 11 and
    // leaves 6.
    EXPECT_EQ(AAsset_seek(asset, 6, SEEK_SET), 6);
    char five[5];
    EXPECT_EQ(AAsset_read(asset, five, 5), 5);
    EXPECT_EQ(std::string(five, 5), "gamma");
    EXPECT_EQ(AAsset_getRemainingLength(asset), 6);
    // From the end, 17 - 5 gives 12, and 2 further gives 14. The next three are refused: 17 + 1
    // lies past the end, 14 - 15 before the start, and 42 is no valid origin.
    EXPECT_EQ(AAsset_seek(asset, -5, SEEK_END), 12);
    EXPECT_EQ(AAsset_seek(asset, 2, SEEK_CUR), 14);
    EXPECT_EQ(AAsset_seek(asset, 1, SEEK_END), -1);
    EXPECT_EQ(AAsset_seek(asset, -15, SEEK_CUR), -1);
    EXPECT_EQ(AAsset_seek(asset, 0, 42), -1);
    EXPECT_EQ(AAsset_seek(asset, 0, SEEK_CUR), 14);  // failed seeks leave the position
    AAsset_close(asset);
}

TEST_P(AssetManagerTest, DescriptorsCarryStartAndLengthAndOwnPositions) {
    // End of the asset before this one in the packed file; it stays 0 and unused for the folder.
    off_t previousEnd = 0;
    for (const auto& [name, content] : kAssets) {
        AAsset* asset = AAssetManager_open(manager, name.c_str(), AASSET_MODE_RANDOM);
        ASSERT_NE(asset, nullptr);
        off_t start = -1;
        off_t length = -1;
        const int fd = AAsset_openFileDescriptor(asset, &start, &length);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(length, static_cast<off_t>(content.size()));
        EXPECT_EQ(preadAll(fd, start, length), content);
        if (GetParam()) {
            // Back to back in one file, after the index, each on a 4-byte boundary.
            EXPECT_GE(start, previousEnd);
            // Assets may have padding between them: "alpha" takes 5 bytes, so the next one can't
            // start right at its end.
            EXPECT_EQ(start % 4, 0);
            EXPECT_GT(start, 0);
            previousEnd = start + length;
        } else {
            EXPECT_EQ(start, 0);
        }
        // Two descriptors do not share a file position.
        const int other = AAsset_openFileDescriptor(asset, &start, &length);
        ASSERT_GE(other, 0);
        // Had the second descriptor been a duplicate of the first, it would now report start + 1.
        // It reports 0 even in the packed file, so a caller must go to the start offset itself
        // before reading.
        EXPECT_EQ(::lseek(fd, start + 1, SEEK_SET), start + 1);
        EXPECT_EQ(::lseek(other, 0, SEEK_CUR), 0);
        ::close(other);
        ::close(fd);
        AAsset_close(asset);
    }
}

TEST_P(AssetManagerTest, RefusesNamesOutsideThePackageAndFolders) {
    // "../assets/a.txt" and "dir/../a.txt" would lead to a real file if the path were resolved,
    // yet they are refused. "dir" exists, but as a folder.
    for (const char* name : {"", "/a.txt", "../assets/a.txt", "dir/../a.txt", "..", "dir", "dir/", "nope"}) {
        EXPECT_EQ(AAssetManager_open(manager, name, AASSET_MODE_UNKNOWN), nullptr) << name;
    }
    EXPECT_EQ(AAssetManager_open(manager, nullptr, AASSET_MODE_UNKNOWN), nullptr);
    EXPECT_EQ(AAssetManager_open(nullptr, "a.txt", AASSET_MODE_UNKNOWN), nullptr);
}

TEST_P(AssetManagerTest, OpenAssetsOutliveReconfiguration) {
    AAsset* asset = AAssetManager_open(manager, "a.txt", AASSET_MODE_UNKNOWN);
    ASSERT_NE(asset, nullptr);
    // After the reset the old manager pointer may still be passed in, but it opens nothing. The
    // asset opened earlier keeps its own access to the data and reads to its end.
    ndk::AssetManager::reset();
    EXPECT_EQ(ndk::AssetManager::get(), nullptr);
    EXPECT_EQ(AAssetManager_open(manager, "a.txt", AASSET_MODE_UNKNOWN), nullptr);
    EXPECT_EQ(readAll(asset), "alpha");
    AAsset_close(asset);
}

// Runs each parameterised test twice and gives the runs readable names in place of index numbers.
INSTANTIATE_TEST_SUITE_P(FolderAndPacked, AssetManagerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Packed" : "Folder"; });

class AssetManagerPackTest : public qftest::SharedStateTest {};

TEST_F(AssetManagerPackTest, DamagedPackedFilesAreRefusedAndLeaveTheConfiguration) {
    const fs::path root = fs::path(testing::TempDir()) / ("qf_assets_damaged_" + std::to_string(::getpid()));
    fs::remove_all(root);
    writeFile(root / "assets/a.txt", "alpha");
    writeFile(root / "assets/b.txt", "beta");
    const std::string packed = (root / "app.pack").string();
    ASSERT_TRUE(ndk::AssetManager::pack((root / "assets").string(), packed));
    // This is the configuration that each refused packed file below must leave in force.
    ASSERT_TRUE(ndk::AssetManager::setRoot((root / "assets").string()));
    std::string good;
    {
        std::ifstream in(packed, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    struct Case {
        const char* what;
        size_t at;
        std::string bytes;  // written at `at`; an empty text truncates the file there
    };
    // Offsets count from the start of the file. The first entry begins at 16 with a 4-byte name
    // length, then the 5 bytes of "a.txt" and 8 more bytes, which puts its asset length at 33.
    // Cutting at 20 leaves only the name length of that entry, and the last case drops just the
    // final byte.
    const Case cases[] = {
        {"wrong magic", 0, "X"},
        {"entry count beyond the file", 12, std::string("\xFF\xFF\xFF\x0F", 4)},
        {"name length beyond the file", 16, std::string("\xFF\xFF\x00\x00", 4)},
        {"asset length beyond the file", 16 + 4 + 5 + 8, std::string("\xFF\xFF\xFF\x00", 4)},
        {"truncated index", 20, ""},
        {"truncated data", good.size() - 1, ""},
    };
    for (const Case& c : cases) {
        // Every case starts from the undamaged bytes, so damage doesn't add up. A patch replaces
        // as many bytes as it brings, which keeps the file size unchanged.
        std::string bytes = c.bytes.empty() ? good.substr(0, c.at) : good;
        if (!c.bytes.empty()) bytes.replace(c.at, c.bytes.size(), c.bytes);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before setPacked opens the file.
        std::ofstream(packed, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(ndk::AssetManager::setPacked(packed)) << c.what;
        // Still the folder.
        AAsset* asset = AAssetManager_open(ndk::AssetManager::get(), "a.txt", AASSET_MODE_UNKNOWN);
        ASSERT_NE(asset, nullptr) << c.what;
        AAsset_close(asset);
    }
    EXPECT_FALSE(ndk::AssetManager::setPacked((root / "missing.pack").string()));
    EXPECT_FALSE(ndk::AssetManager::setRoot((root / "missing").string()));
    EXPECT_FALSE(ndk::AssetManager::pack((root / "missing").string(), packed));
    fs::remove_all(root);
}

}  // namespace
