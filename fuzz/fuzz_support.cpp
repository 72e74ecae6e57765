/*
 * Builds the environment the fuzz targets run in: a temporary folder acts as the package root, and
 * the engine is pointed at it. The folder's path is the shared state, so setUpEngine() has to run
 * before anything that writes or names a resource. Fixtures and fuzz inputs alike reach the engine
 * as files through writeResource(). A step that cannot be completed aborts the process, so a
 * broken set-up is not mistaken for a quiet run.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_system.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLView.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "support/image_fixtures.h"
#include "support/sprite_sheets.h"
#include "tools/ccb_compiler.h"

namespace qffuzz {

namespace {

// Empty until setUpEngine() has made the folder, which also serves as the mark that set-up was
// already begun.
std::string g_folder;

void removeFolder() {
    // Takes the error in place of an exception, which must not escape from an exit handler.
    std::error_code ignored;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

void setUpEngine() {
    if (!g_folder.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp needs the six X at the end and replaces them in place, hence the writable buffer; an
    // unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qffuzzXXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_folder = pattern;
    std::atexit(removeFolder);
    std::filesystem::create_directories(g_folder + "/writable");

    // Refusals are logged at warning and error level; one line per input would drown the fuzzer's own.
    ndk::AndroidLog::setStderrThreshold(ANDROID_LOG_FATAL);
    if (!ndk::AssetManager::setRoot(g_folder)) std::abort();
    engine::Director* director = QfDirector::getInstance();
    if (!director) std::abort();
    director->setOpenGLView(QfGLView::createWithRect("fuzz", engine::Rect(0, 0, 480, 320)));
    engine::FileUtils::getInstance()->setWritablePath(g_folder + "/writable/");
    // Clears what set-up left in the pool before the first input runs.
    drainPool();
}

void installSceneResources() {
    const auto png = [](int w, int h, unsigned char level) {
        // The level fills all four channels, alpha included: panel.png is 20 * 20 * 4 = 1600 bytes
        // of 90.
        return qftest::encodePng(w, h, std::vector<unsigned char>(static_cast<size_t>(w * h * 4), level), 4);
    };
    const auto put = [](const std::string& name, const std::vector<unsigned char>& bytes) {
        writeResource(name, bytes.data(), bytes.size());
    };
    put("sheet.png", png(32, 16, 200));
    qftest::SheetFrame a;
    a.name = "a.png";
    a.width = a.height = 16;
    // Copies the 16 by 16 size, so only name and x differ; starting at 16, the frame ends at the
    // sheet's right edge, 32.
    qftest::SheetFrame b = a;
    b.name = "b.png";
    b.x = 16;
    writeResource("sheet.plist", qftest::spriteSheetPlist({a, b}, 2, "sheet.png"));
    put("panel.png", png(20, 20, 90));
    put("tiny.png", png(64, 32, 255));

    std::ifstream font(std::string(QF_SOURCE_DIR) + "/tests/fixtures/fonts/tiny.fnt", std::ios::binary);
    const std::string fnt((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    // A file that could not be opened also reads as empty, so this one test covers both cases.
    if (fnt.empty()) std::abort();
    writeResource("tiny.fnt", fnt);

    std::vector<uint8_t> particle;
    std::string error;
    if (!qfccb::compileJson(R"({ node: { type: "CCNode", props: {} } })", &particle, &error)) std::abort();
    put("fx_sparkle.ccb", particle);

    engine::SystemFont::setFontFolders({});
    engine::SystemFont::setFallbackFontFile(std::string(QF_SOURCE_DIR) +
                                            "/tests/fixtures/fonts/DejaVuSans.ttf");
}

const std::string& packageFolder() {
    return g_folder;
}

std::string writeResource(const std::string& name, const uint8_t* data, size_t size) {
    // The stream creates no folders, so a name with a subfolder needs that folder to exist, or the
    // write aborts.
    const std::string path = g_folder + "/" + name;
    {
        // The inner block closes the stream, and so flushes the file, before the cache is purged
        // and the caller opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    engine::FileUtils::getInstance()->purgeCachedEntries();
    return path;
}

std::string writeResource(const std::string& name, const std::string& bytes) {
    return writeResource(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void drainPool() {
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
}

}  // namespace qffuzz
