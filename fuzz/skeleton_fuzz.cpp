// Skeleton files (".skt", verified FlatBuffers): a skeleton made from one, played in a running scene for
// a second and a half, then through a queue of poses at four times the speed.
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/scene.h"
#include "fuzz/fuzz_support.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/skeleton/QfSkeleton.h"

namespace {

const char* const kPoses[] = {"idle", "wave", "empty", "short"};

class Source : public QfSkeletonDataSource {
  public:
    std::string poseKey(int pose) override { return pose >= 0 && pose < 4 ? kPoses[pose] : std::string(); }
    int nextPose(int pose) override { return pose < 3 ? pose + 1 : -1; }
    std::string getBoneImage(QfSkeleton*, const std::string&, const std::string& draw) override {
        return draw.empty() ? std::string() : "panel.png";
    }
    std::string particleKey(QfSkeleton*, const std::string& key) override { return "fx_" + key; }
};

Source g_source;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    qffuzz::installSceneResources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qffuzz::writeResource("fuzz.skt", data, size);
    engine::Director* director = engine::Director::getInstance();
    // The first pose the file can start in.
    QfSkeleton* skeleton = nullptr;
    int pose = -1;
    while (!skeleton && ++pose < 4) skeleton = QfSkeleton::create(&g_source, "fuzz", pose);
    if (skeleton) {
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(skeleton);
        director->runWithScene(scene);
        skeleton->getPoseDuration(pose);
        skeleton->playPose(pose, true);
        for (int i = 0; i < 12; ++i) director->runFrame(1.0f / 8.0f);
        skeleton->playSequence({3, 1, 0});
        skeleton->setSpeed(4.0f);
        for (int i = 0; i < 6; ++i) director->runFrame(1.0f / 8.0f);
        director->runWithScene(engine::Scene::create());
    }
    // No skeleton may outlive the bytes it reads from.
    qffuzz::drainPool();
    FlatBuffersManager::sharedManager()->removeAllBuffers();
    qffuzz::drainPool();
    return 0;
}
