/*
 * Builds a throwaway game package on disk and then starts the engine's shared objects on it. The
 * root from makeBenchFolder is the link between the steps: its "assets" folder is filled by
 * writeSamplePictures and compileSampleScenes, and startGame takes the root itself and points the
 * asset and save paths below it. Sources come from the samples folder through read, and results go
 * out through write; neither reports a file error.
 */
#include "support/game_bench.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameStateManager.h"
#include "ndk/asset_manager.h"
#include "tools/ccb_compiler.h"

namespace fs = std::filesystem;

namespace qfbench {

std::string key(const std::string& name) {
    return "<key>" + name + "</key>";
}

std::string text(const std::string& value) {
    return "<string>" + value + "</string>";
}

std::string plist(const std::string& body) {
    // The body goes in unescaped, as do the strings given to key and text, so a caller must escape
    // characters such as & and < itself.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

const std::string& pixelPng() {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xdf, 0xe0, 0xf0, 0x1f, 0x00, 0x07, 0x00, 0x02, 0xbf, 0x2b, 0xd7,
        0xc7, 0xe2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is passed explicitly because the data holds zero bytes, at which a plain C-string
    // constructor would stop.
    static const std::string bytes(reinterpret_cast<const char*>(png), sizeof png);
    return bytes;
}

fs::path samplesFolder() {
    // Resolved from this source file's compile-time path: bench/support, up two levels, then
    // samples.
    return (fs::path(__FILE__).parent_path() / ".." / ".." / "samples").lexically_normal();
}

fs::path makeBenchFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so pattern holds the real folder name afterwards.
    // Test for the empty path before use: joining "assets" to it gives a path relative to the
    // working directory.
    if (!::mkdtemp(&pattern[0])) return fs::path();
    const fs::path root = pattern;
    fs::create_directories(root / "assets");
    fs::create_directories(root / "saves");
    return root;
}

void writeSamplePictures(const fs::path& assets) {
    // A WebP name that does not decode only leaves its sprite out.
    std::istringstream images(read(samplesFolder() / "images.txt"));
    std::string line;
    while (std::getline(images, line)) {
        std::istringstream fields(line);
        std::string name;
        // Only the first word of a line counts; blank lines fail the extraction and # lines are
        // skipped.
        if ((fields >> name) && name[0] != '#') write(assets / name, pixelPng());
    }
}

bool compileSampleScenes(const fs::path& assets, std::initializer_list<const char*> stems,
                         std::string* error) {
    // Stops at the first stem that fails, leaving the .ccb files already written in place.
    for (const char* stem : stems) {
        std::vector<uint8_t> bytes;
        if (!qfccb::compileJson(read(samplesFolder() / "scenes" / (std::string(stem) + ".json")), &bytes,
                                error))
            return false;
        write(assets / (std::string(stem) + ".ccb"), std::string(bytes.begin(), bytes.end()));
    }
    return true;
}

void startGame(const fs::path& folder) {
    engine::AutoreleasePool pool;
    ndk::AssetManager::setRoot((folder / "assets").string());
    QfFileUtils::getInstance();
    // The slash is added by hand because joining paths leaves none at the end.
    engine::FileUtils::getInstance()->setWritablePath((folder / "saves").string() + "/");
    QfDirector::getInstance();
    QfProfileManager::sharedManager()->_open((folder / "saves" / "profile.sqlite").string());
    // Registers only a factory; the state object is not created on this line.
    AutoClassManager::sharedManager()->registerAutoClass(
        "GameStateManager", []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
}

}  // namespace qfbench
