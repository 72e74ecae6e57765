// Sprite sheets: property lists read by the engine's reader into the sprite frame cache, once with a
// texture given and once as a file naming its own, then every frame drawn as a sprite.
#include <string>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture_cache.h"
#include "fuzz/fuzz_support.h"

namespace {

// Loaded once before the first input and handed to each dictionary load; a failed load traps at
// start-up, so the runs can take it as set.
engine::Texture2D* g_texture = nullptr;

// Walks the names in the input's own "frames" map and asks the cache for each, so names the reader
// did not turn into a frame are passed over.
void drawFrames(const engine::ValueMap& sheet) {
    auto frames = sheet.find("frames");
    if (frames == sheet.end()) return;
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    engine::Scene* scene = engine::Scene::create();
    int drawn = 0;
    for (const auto& entry : frames->second.asValueMap()) {
        if (engine::SpriteFrame* frame = cache->getSpriteFrameByName(entry.first))
            scene->addChild(engine::Sprite::createWithSpriteFrame(frame));
        // Counts entries, with or without a frame: of 100 names only the first 64 are looked up,
        // which bounds the cost of one input.
        if (++drawn == 64) break;
    }
    engine::Director* director = engine::Director::getInstance();
    director->runWithScene(scene);
    director->runFrame(1.0f / 30.0f);
    // An empty scene takes over, so the sprites have left the running scene before the caller
    // empties the cache.
    director->runWithScene(engine::Scene::create());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    qffuzz::installSceneResources();
    g_texture = engine::Director::getInstance()->getTextureCache()->addImage("panel.png");
    if (!g_texture) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    const engine::ValueMap sheet =
        engine::FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data), size);
    if (cache->addSpriteFramesWithDictionary(sheet, g_texture)) drawFrames(sheet);
    // Clears the first pass's frames, so that the file pass cannot find them by name.
    cache->removeSpriteFrames();

    qffuzz::writeResource("fuzz.plist", data, size);
    if (cache->addSpriteFramesWithFile("fuzz.plist")) drawFrames(sheet);
    cache->removeSpriteFramesFromFile("fuzz.plist");
    cache->removeSpriteFrames();
    qffuzz::drainPool();
    return 0;
}
