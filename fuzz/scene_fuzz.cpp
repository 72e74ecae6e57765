// Scene files (".ccb", verified FlatBuffers): the node tree built from one, its timelines started, then a
// few frames run with it on screen. The package holds the sheet, images and bitmap font that the scene
// fixtures name, so that references resolve and the built nodes get real content.
#include <string>

#include "engine/director.h"
#include "engine/scene.h"
#include "fuzz/fuzz_support.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/scenefiles/RapidCCB.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    qffuzz::installSceneResources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qffuzz::writeResource("fuzz.ccb", data, size);
    engine::Director* director = engine::Director::getInstance();
    if (engine::Node* root = RapidCCB::node("fuzz.ccb")) {
        for (const char* timeline : {"move", "loop", "Default Timeline"})
            RapidCCB::playTimeline(root, timeline, true);
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(root);
        director->runWithScene(scene);
        for (int i = 0; i < 3; ++i) director->runFrame(1.0f / 30.0f);
        director->runWithScene(engine::Scene::create());
    }
    // No node may outlive the bytes it reads from.
    qffuzz::drainPool();
    FlatBuffersManager::sharedManager()->removeAllBuffers();
    qffuzz::drainPool();
    return 0;
}
