// Bitmap fonts (AngelCode text ".fnt"): the font read, its atlas built over the package's page image, and
// a label laid out and drawn with it.
#include <string>

#include "engine/director.h"
#include "engine/font_atlas.h"
#include "engine/font_fnt.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "engine/scene.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    qffuzz::installSceneResources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qffuzz::writeResource("fuzz.fnt", data, size);
    if (engine::FontFNT* font = engine::FontFNT::create("fuzz.fnt")) {
        font->getKerning(U'A', U'V');
        font->getLineHeight();
        // Built over the page images, then dropped.
        engine::RefPtr<engine::FontAtlas>::adopt(font->newFontAtlas());
    }
    engine::Label* label = engine::Label::createWithBMFont("fuzz.fnt", "AV Wa, 1.5!\nsecond line",
                                                           engine::TextHAlignment::CENTER, 40);
    if (label) {
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(label);
        engine::Director* director = engine::Director::getInstance();
        director->runWithScene(scene);
        director->runFrame(1.0f / 30.0f);
        director->runWithScene(engine::Scene::create());
    }
    qffuzz::drainPool();
    engine::FontAtlasCache::purgeCachedData();
    return 0;
}
