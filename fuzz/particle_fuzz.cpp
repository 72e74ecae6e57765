// Particle systems from property lists (the emitter files scene files and skeletons name): the emitter
// built from one, run for two seconds of frames in a scene, and its quads drawn.
#include <string>

#include "engine/director.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    qffuzz::installSceneResources();
    engine::ParticleSystem::seedRandom(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qffuzz::writeResource("fuzz.plist", data, size);
    if (engine::ParticleSystemQuad* emitter = engine::ParticleSystemQuad::create("fuzz.plist")) {
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(emitter);
        engine::Director* director = engine::Director::getInstance();
        director->runWithScene(scene);
        for (int i = 0; i < 20; ++i) director->runFrame(0.1f);
        director->runWithScene(engine::Scene::create());
    }
    qffuzz::drainPool();
    return 0;
}
