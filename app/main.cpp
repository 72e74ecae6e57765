// Headless host: plays the part of the Android application around the system. For now it starts the
// Java layer and the director, schedules the notification centre, runs a few seconds of frames and
// reports what ran.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/scheduler.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfValue.h"
#include "ndk/java_vm.h"
#include "platform/QfJavaBridge.h"

namespace {

const char* const kHostTickNotification = "HostTickNotification";
const char* const kWorkerNotification = "HostWorkerNotification";

struct Host : engine::Ref {};

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) seconds = 3.0;

    // On a phone the Java runtime exists before the library loads; here the host starts it.
    if (ndk::JavaVmHost::start()) {
        // The Java stand-ins load the library holding the native callbacks from this path.
        QfJavaBridge::publishNativeLibrary();
        std::printf("java layer running: language \"%s\", application \"%s\"\n",
                    QfPlatformKit::getSystemLanguage().c_str(),
                    QfPlatformKit::getApplicationIdentifier().c_str());
    } else {
        std::printf("java layer unavailable: platform calls take their neutral answers\n");
    }

    engine::Director* director = engine::Director::getInstance();
    const float dt = static_cast<float>(director->getAnimationInterval());
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    director->getScheduler()->scheduleUpdate(center, 0, false,
                                             [center](float delta) { center->update(delta); });
    std::printf("director started: frame interval %.4f s\n", dt);

    Host host;
    int ticks = 0, fromWorker = 0;
    center->addObserver(
        &host, [&](QfNotification*) { ++ticks; }, kHostTickNotification, nullptr);
    center->addObserver(
        &host,
        [&](QfNotification* n) {
            ++fromWorker;
            std::printf("rendering thread received \"%s\" from a worker: %s\n", n->name,
                        QfMapKit::getString(n->userInfo, "message").c_str());
        },
        kWorkerNotification, nullptr);
    director->getScheduler()->schedule(
        [center](float) { center->postNotification(kHostTickNotification, nullptr, nullptr); }, &host, 1.0f,
        engine::Scheduler::REPEAT_FOREVER, 0.0f, false, "host-tick");

    std::thread worker([center] {
        engine::AutoreleasePool pool;
        center->postNotificationToMainThread(
            kWorkerNotification, nullptr,
            QfMapKit::mapWithPairs(QfValue::create("hello from a worker thread"), "message", nullptr));
    });
    worker.join();

    const int frames = static_cast<int>(seconds / dt + 0.5);
    for (int i = 0; i < frames; ++i) director->runFrame(dt);

    std::printf("ran %d frames (%.2f s of game time)\n", frames, frames * dt);
    std::printf("timer notifications delivered: %d, worker notifications delivered: %d\n", ticks, fromWorker);
    center->removeAllObservers(&host);
    director->getScheduler()->unscheduleAllForTarget(&host);
    director->getScheduler()->unscheduleUpdate(center);
    return 0;
}
