// The asset preloader against real files: PNG images and property lists written at test time among the
// resources, decoded on the preloader's worker threads and handed back on frames of the real director.
#include "framework/QfPreloadManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "audio/sound_test_support.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/scheduler.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "support/sprite_sheets.h"

namespace {

// Carries nothing of its own: its address is the key under which a fixture registers its
// callbacks, so one removeAllObservers call with that address takes them out together.
struct Observer : engine::Ref {};

// One progress notification, copied out of its userInfo while the callback runs. A value of -1 or
// an empty file means the key was absent; hasFile tells an absent name from an empty one.
struct Progress {
    float value;
    std::string file;
    bool hasFile;
};

std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A plain image of the given size with each RGBA byte at 0x80. The cast comes first so that the
// product is computed in size_t: 32 by 32 gives 4096 bytes.
std::vector<unsigned char> png(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 0x80);
    return qftest::encodePng(width, height, pixels, 4);
}

// Turns the preloader's notifications into plain members that a test can inspect. A test writes
// its files, makes a preloader, queues names, starts it and then drives frames by hand, so the
// callbacks run on the test's own thread and the members need no lock.
class PreloadTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The temporary directory becomes the asset root before a preloader exists, so names
        // queued later resolve against the files that the test writes there.
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets.path()));
        ASSERT_NE(QfFileUtils::getInstance(), nullptr);
        director = QfDirector::getInstance();
        center = QfNotificationCenter::sharedManager();
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                progress.push_back({QfMapKit::getFloat(n->userInfo, QfPreloadManager::kProgressKey, -1.0f),
                                    QfMapKit::getString(n->userInfo, QfPreloadManager::kFilenameKey, ""),
                                    n->userInfo && n->userInfo->contains(QfPreloadManager::kFilenameKey)});
                // Compared by pointer with the fixture's member, so a preloader that is to post
                // must be made through makePreloader, which sets it.
                EXPECT_EQ(n->sender, preloader);
                // Runs inside the notification and after the entry was stored, so a hook sees a
                // progress.size() that already counts the file being reported.
                if (onProgress) onProgress();
            },
            QfPreloadManager::kPreloadProgressNotification, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                ++finishedNotifications;
                // Taken at the moment of completion, so a test can show that the last file was
                // reported before the finish and not after it.
                progressCountAtFinish = progress.size();
                EXPECT_EQ(n->sender, preloader);
                EXPECT_EQ(n->userInfo, nullptr);
            },
            QfPreloadManager::kPreloadDidFinishNotification, nullptr);
    }
    // Also runs when an assertion in SetUp failed, hence the null checks. The update is
    // unscheduled before the release so that the scheduler is not left calling a preloader the
    // fixture has given up, and the observers go because their callbacks capture this fixture.
    void TearDown() override {
        if (preloader) {
            director->getScheduler()->unscheduleUpdate(preloader);
            preloader->release();
        }
        if (center) center->removeAllObservers(&observer);
        SharedStateTest::TearDown();
    }

    // A preloader of the test's own (any subclass), scheduled as the root scene schedules the shared one.
    // Owned outright, so that releasing it ends its workers at once, before the caches they fill go.
    template <class T = QfPreloadManager>
    T* makePreloader() {
        T* made = new T();
        EXPECT_TRUE(made->init());
        preloader = made;
        director->getScheduler()->scheduleUpdate(preloader, 0, false);
        return made;
    }

    std::string fullPath(const std::string& name) {
        return engine::FileUtils::getInstance()->fullPathForFilename(name);
    }

    // Frames until the preloader posted its completion. The workers run at their own pace, so the number
    // of frames varies; what the frames hand back does not.
    void runUntilFinished(int expectedFinishes = 1) {
        for (long frame = 0; frame < 2000000 && finishedNotifications < expectedFinishes; ++frame) {
            director->runFrame(1.0f / 60.0f);
            std::this_thread::yield();
        }
        ASSERT_EQ(finishedNotifications, expectedFinishes) << "the preload never finished";
    }

    qftest::TempDir assets;
    engine::Director* director = nullptr;
    QfNotificationCenter* center = nullptr;
    QfPreloadManager* preloader = nullptr;
    Observer observer;
    std::vector<Progress> progress;
    // Optional hook called on each progress notification; a test uses it to change the queues in
    // the middle of a preload.
    std::function<void()> onProgress;
    int finishedNotifications = 0;
    size_t progressCountAtFinish = 0;
};

TEST_F(PreloadTest, TexturesAreDecodedOnWorkersAndCachedUnderTheirPaths) {
    assets.write("a.png", png(4, 2));
    assets.write("b.png", png(8, 8));
    assets.write("ui/c.png", png(16, 4));
    QfPreloadManager* manager = makePreloader();
    // Queuing only stores the names. The length is still 3 afterwards because nothing is taken out
    // before startPreload.
    for (const char* name : {"a.png", "b.png", "ui/c.png"}) manager->addFileToPreloadQueue(std::string(name));
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kTextureQueue), 3u);

    manager->startPreload();
    EXPECT_TRUE(manager->isPreloading());
    EXPECT_EQ(manager->getTotalCount(), 3);
    EXPECT_EQ(manager->getWorkerThreadCount(), 2u);
    runUntilFinished();

    ASSERT_EQ(progress.size(), 3u);
    // Each value is files finished over the total, 1/3, 2/3 and 3/3, whichever file comes first.
    // Two workers may finish in any order, so the values are checked by position but the names as
    // a set.
    EXPECT_FLOAT_EQ(progress[0].value, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress[1].value, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress[2].value, 1.0f);
    EXPECT_EQ(progressCountAtFinish, 3u);
    std::set<std::string> files;
    for (const Progress& p : progress) files.insert(p.file);
    EXPECT_EQ(files, (std::set<std::string>{fullPath("a.png"), fullPath("b.png"), fullPath("ui/c.png")}));
    EXPECT_FALSE(manager->isPreloading());
    EXPECT_FLOAT_EQ(manager->getCurrentPreloadProgress(), 1.0f);

    engine::TextureCache* cache = director->getTextureCache();
    // The cache key is the resolved full path, not the short name that was queued. The uneven 16
    // by 4 size shows that this entry holds the right image.
    engine::Texture2D* texture = cache->getTextureForKey(fullPath("ui/c.png"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelsWide(), 16);
    EXPECT_EQ(texture->getPixelsHigh(), 4);

    // Frames after the completion change nothing and post nothing more.
    for (int i = 0; i < 5; ++i) director->runFrame(1.0f / 60.0f);
    EXPECT_EQ(finishedNotifications, 1);
    EXPECT_EQ(progress.size(), 3u);

    // Unloading takes the name as it was queued and resolves it to the same key; the texture of
    // a.png must survive it.
    manager->unloadFile(std::string("ui/c.png"));
    EXPECT_EQ(cache->getTextureForKey(fullPath("ui/c.png")), nullptr);
    EXPECT_NE(cache->getTextureForKey(fullPath("a.png")), nullptr);
}

TEST_F(PreloadTest, NothingQueuedFinishesOnTheFirstFrame) {
    QfPreloadManager* manager = makePreloader();
    manager->startPreload();
    EXPECT_EQ(manager->getTotalCount(), 0);
    // With a total of 0 the progress is defined as 1, not as 0 divided by 0. The completion is
    // still posted from a frame and not from inside startPreload, so a caller can start first and
    // act on the notification later.
    EXPECT_FLOAT_EQ(manager->getCurrentPreloadProgress(), 1.0f);
    EXPECT_EQ(finishedNotifications, 0);
    director->runFrame(1.0f / 60.0f);
    EXPECT_EQ(finishedNotifications, 1);
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(manager->isPreloading());
}

TEST_F(PreloadTest, AnUndecodableOrMissingImageStillCountsAsFinished) {
    assets.write("good.png", png(2, 2));
    assets.write("broken.png", bytes("not an image at all"));
    QfPreloadManager* manager = makePreloader();
    manager->addFileToPreloadQueue(std::string("good.png"));
    manager->addFileToPreloadQueue(std::string("broken.png"));
    // Never written to disk. If a failed load did not count, the finished files would stay below
    // the total of 3 and the completion would never be posted.
    manager->addFileToPreloadQueue(std::string("missing.png"));
    manager->startPreload();
    runUntilFinished();

    ASSERT_EQ(progress.size(), 3u);
    EXPECT_FLOAT_EQ(progress.back().value, 1.0f);
    std::set<std::string> files;
    for (const Progress& p : progress) files.insert(p.file);
    // A file that did not decode keeps the name it was queued under.
    EXPECT_EQ(files, (std::set<std::string>{fullPath("good.png"), "broken.png", "missing.png"}));
    engine::TextureCache* cache = director->getTextureCache();
    EXPECT_NE(cache->getTextureForKey(fullPath("good.png")), nullptr);
    EXPECT_EQ(cache->getTextureForKey(fullPath("broken.png")), nullptr);
}

TEST_F(PreloadTest, FilesAreRoutedToTheQueueOfTheirKind) {
    assets.write("sheet.png", png(2, 2));
    assets.write("sheet.plist", bytes(qftest::spriteSheetPlist({}, 2, "")));
    assets.write("data.plist", bytes(qftest::plistDocument("")));
    QfPreloadManager* manager = makePreloader();
    // Five names have image extensions and need no file on disk to be routed. sheet.plist has
    // sheet.png beside it and counts as a sprite sheet; data.plist has no such image and stays a
    // plain list. The last four go nowhere: in dir.png/file the dot belongs to the directory, so
    // it is no extension.
    for (const char* name : {"a.png", "b.jpg", "c.jpeg", "d.pvr", "e.webp", "sheet.plist", "data.plist",
                             "notes.txt", "noextension", "", "dir.png/file"}) {
        manager->addFileToPreloadQueue(std::string(name));
    }
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kTextureQueue), 5u);
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kSpriteSheetQueue), 1u);
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kPlistQueue), 1u);

    manager->cleanPreloadTextureQueue();
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kTextureQueue), 0u);
    manager->startPreload();
    // One sheet and one list remain; the five textures cleaned before the start do not enter the
    // total.
    EXPECT_EQ(manager->getTotalCount(), 2);
}

TEST_F(PreloadTest, ASheetWithItsImageBecomesFramesAndAListWithoutOneIsCached) {
    // Two frames side by side in a 16 by 8 image: the button covers x 0 to 8 and the icon x 8 to
    // 12, so both lie inside it.
    std::vector<qftest::SheetFrame> frames(2);
    frames[0].name = "ui_button.png";
    frames[0].width = 8;
    frames[0].height = 4;
    frames[1].name = "ui_icon.png";
    frames[1].x = 8;
    frames[1].width = 4;
    frames[1].height = 4;
    assets.write("ui.png", png(16, 8));
    assets.write("ui.plist", bytes(qftest::spriteSheetPlist(frames, 2, "ui.png")));
    assets.write("data.plist", bytes(qftest::plistDocument("<key>speed</key><string>3</string>")));
    QfPreloadManager* manager = makePreloader();
    manager->addFileToPreloadQueue(std::string("ui.plist"));
    manager->addFileToPreloadQueue(std::string("data.plist"));
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kSpriteSheetQueue), 1u);
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kPlistQueue), 1u);
    manager->startPreload();
    runUntilFinished();

    std::set<std::string> files;
    for (const Progress& p : progress) files.insert(p.file);
    // A sheet is reported under its full path, a plain list under the name it was queued with.
    EXPECT_EQ(files, (std::set<std::string>{fullPath("ui.plist"), "data.plist"}));

    engine::SpriteFrameCache* frameCache = engine::SpriteFrameCache::getInstance();
    engine::SpriteFrame* button = frameCache->getSpriteFrameByName("ui_button.png");
    ASSERT_NE(button, nullptr);
    engine::Texture2D* sheetTexture = director->getTextureCache()->getTextureForKey(fullPath("ui.png"));
    ASSERT_NE(sheetTexture, nullptr);
    // The sheet's image was never queued by name: loading the sheet brought it in, under its own
    // full path, and the frame shares that cached texture instead of holding a copy.
    EXPECT_EQ(button->getTexture(), sheetTexture);
    EXPECT_NE(frameCache->getSpriteFrameByName("ui_icon.png"), nullptr);

    // The list was parsed into the property-list cache: a changed file is not read again.
    assets.write("data.plist", bytes(qftest::plistDocument("<key>speed</key><string>9</string>")));
    EXPECT_EQ(QfMapKit::getString(PlistManager::sharedManager()->getPlistForResource("data.plist"), "speed"),
              "3");

    // Unloading a sheet undoes both parts of its load, the frames by name and the texture behind
    // them.
    manager->unloadFile(std::string("ui.plist"));
    EXPECT_EQ(frameCache->getSpriteFrameByName("ui_button.png"), nullptr);
    EXPECT_EQ(frameCache->getSpriteFrameByName("ui_icon.png"), nullptr);
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(fullPath("ui.png")), nullptr);
    // Property lists stay loaded.
    manager->unloadFile(std::string("data.plist"));
    EXPECT_EQ(QfMapKit::getString(PlistManager::sharedManager()->getPlistForResource("data.plist"), "speed"),
              "3");
}

TEST_F(PreloadTest, GroupsOfThePreloadListLoadAndUnloadTogether) {
    assets.write("menu_bg.png", png(4, 4));
    assets.write("menu_logo.png", png(2, 2));
    assets.write("other.png", png(2, 2));
    // Menu has a dictionary between its two names, an entry that must be skipped without losing
    // the one after it. Broken holds a string where an array is expected, so the group as a whole
    // is ignored.
    assets.write("Groups.plist",
                 bytes(qftest::plistDocument("<key>Menu</key><array><string>menu_bg.png</string>"
                                             "<dict/><string>menu_logo.png</string></array>"
                                             "<key>Broken</key><string>other.png</string>")));
    QfPreloadManager* manager = makePreloader();
    manager->setPreloadPlistFilename("Groups.plist");
    // A key that is absent or has the wrong type queues nothing and is not marked as preloaded.
    manager->addFilesToPreloadQueueForKey("Missing");
    manager->addFilesToPreloadQueueForKey("Broken");
    EXPECT_FALSE(manager->isKeyPreloaded("Missing"));
    EXPECT_FALSE(manager->isKeyPreloaded("Broken"));
    manager->addFilesToPreloadQueueForKey("Menu");
    EXPECT_TRUE(manager->isKeyPreloaded("Menu"));
    manager->addFileToPreloadQueue(std::string("other.png"));
    manager->startPreload();
    // Two names from Menu plus other.png. The dictionary entry adds nothing, and neither does
    // Broken, although its string names the same other.png.
    EXPECT_EQ(manager->getTotalCount(), 3);
    runUntilFinished();

    engine::TextureCache* cache = director->getTextureCache();
    ASSERT_NE(cache->getTextureForKey(fullPath("menu_bg.png")), nullptr);
    // Works from the names in the group, so other.png, which was queued on its own, stays in the
    // cache.
    manager->unloadFilesForKey("Menu");
    EXPECT_FALSE(manager->isKeyPreloaded("Menu"));
    EXPECT_EQ(cache->getTextureForKey(fullPath("menu_bg.png")), nullptr);
    EXPECT_EQ(cache->getTextureForKey(fullPath("menu_logo.png")), nullptr);
    EXPECT_NE(cache->getTextureForKey(fullPath("other.png")), nullptr);

    // Forgetting a group leaves its files loaded.
    manager->addFilesToPreloadQueueForKey("Menu");
    manager->removePreloadKey("Menu");
    EXPECT_FALSE(manager->isKeyPreloaded("Menu"));
}

TEST_F(PreloadTest, FilesAddedOrCleanedWhilePreloadingMoveTheTotal) {
    for (const char* name : {"one.png", "two.png", "three.png"}) assets.write(name, png(2, 2));
    QfPreloadManager* manager = makePreloader();
    manager->addFileToPreloadQueue(std::string("one.png"));
    manager->addFileToPreloadQueue(std::string("two.png"));
    // The first report is 1 of 2, or 0.5. Adding a file from inside it raises the total to 3, so
    // the current progress falls back to 1/3 and the later reports are 2/3 and 1.
    onProgress = [&] {
        if (progress.size() != 1) return;
        // Half done, then one more file: one of three.
        manager->addFileToPreloadQueue(std::string("three.png"));
        EXPECT_EQ(manager->getTotalCount(), 3);
        EXPECT_FLOAT_EQ(manager->getCurrentPreloadProgress(), 1.0f / 3.0f);
    };
    manager->startPreload();
    runUntilFinished();
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_FLOAT_EQ(progress[0].value, 0.5f);
    EXPECT_FLOAT_EQ(progress[1].value, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress[2].value, 1.0f);

    // A second round on the workers already running; a queue cleaned while preloading is taken out of
    // the total before it is served.
    progress.clear();
    // The hook must go before the second round: progress was just cleared, so its size would reach
    // 1 again and the hook would queue another file.
    onProgress = nullptr;
    manager->addFileToPreloadQueue(std::string("one.png"));
    manager->addFileToPreloadQueue(std::string("two.png"));
    manager->addFileToPreloadQueue(std::string("three.png"));
    manager->startPreload();
    EXPECT_EQ(manager->getWorkerThreadCount(), 2u);
    EXPECT_EQ(manager->getTotalCount(), 3);
    manager->addFileToPreloadSpriteSheetQueue(std::string("data.plist"));  // no image: a property list
    manager->addFileToPreloadQueue(std::string("unknown.png"));
    // Three files, the property list and an image that does not exist: a name counts once it is
    // queued, whether or not it can be loaded.
    EXPECT_EQ(manager->getTotalCount(), 5);
    manager->cleanPreloadPlistQueue();
    EXPECT_EQ(manager->getTotalCount(), 4);
    // This is the second completion since the test began. The cleaned list is never reported,
    // which leaves four notifications.
    runUntilFinished(2);
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_FLOAT_EQ(progress.back().value, 1.0f);
}

// Holds every texture decode until the test opens the gate.
class GatedPreloader : public QfPreloadManager {
  public:
    // Runs on a worker thread. The lock is held only around the wait, so once the gate is open the
    // base class's work is not serialised between workers.
    void preloadNextTextureWillBegin(QfPreloadTask* task) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        }
        QfPreloadManager::preloadNextTextureWillBegin(task);
    }
    // The gate stays open for good, so decodes that begin later pass without stopping. One
    // condition variable serves both the workers and the waiting test, which is why it wakes all
    // of them.
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Blocks the test's thread until that many decodes have arrived. The waiting count never goes
    // down, so it means decodes begun, not workers held at this moment.
    void waitForDecoders(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting >= count; });
    }

    // Guards waiting and open, which the workers and the test both touch.
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool open = false;
};

TEST_F(PreloadTest, FramesKeepRunningWhileTheWorkersAreBusy) {
    for (int i = 0; i < 6; ++i) assets.write("f" + std::to_string(i) + ".png", png(2, 2));
    auto* manager = makePreloader<GatedPreloader>();
    for (int i = 0; i < 6; ++i) manager->addFileToPreloadQueue("f" + std::to_string(i) + ".png");
    manager->startPreload();
    manager->waitForDecoders(2);  // both workers are stuck in a decode

    // Six entries at two a frame need three frames at most, so ten are ample to empty the queue.
    // With both workers held at the gate no decode can end, and so no progress may appear.
    for (int i = 0; i < 10; ++i) director->runFrame(1.0f / 60.0f);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(manager->isPreloading());
    // Every frame moved entries to the task list, at most two a frame, without waiting for a worker.
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kTextureQueue), 0u);

    manager->openGate();
    runUntilFinished();
    EXPECT_EQ(progress.size(), 6u);
}

// Counts the texture decodes begun and those a worker is inside, holding each at a gate. The gate belongs
// to the test: it outlives the preloader whose destruction it watches.
struct DecodeGate {
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    int inside = 0;
    bool open = false;
};

class WatchedPreloader : public QfPreloadManager {
  public:
    // The base class's work runs between the two locked parts, without the lock. Since inside is
    // lowered only after that call returns, a worker still busy there shows up as a count above 0.
    void preloadNextTextureWillBegin(QfPreloadTask* task) override {
        // This part of the object may be gone before the decode ends: only the local copy is used after.
        DecodeGate* const g = gate;
        {
            std::unique_lock<std::mutex> lock(g->mutex);
            ++g->begun;
            ++g->inside;
            g->changed.notify_all();
            g->changed.wait(lock, [g] { return g->open; });
        }
        QfPreloadManager::preloadNextTextureWillBegin(task);
        std::lock_guard<std::mutex> lock(g->mutex);
        --g->inside;
    }
    // Must be set before startPreload, because the workers use it without a null check.
    DecodeGate* gate = nullptr;
};

TEST_F(PreloadTest, DestroyingThePreloaderEndsItsWorkersMidLoad) {
    // Far more files than the workers can be given at the start, so plenty of work is still queued
    // when the preloader is destroyed.
    for (int i = 0; i < 20; ++i) assets.write("m" + std::to_string(i) + ".png", png(32, 32));
    DecodeGate gate;
    auto* manager = makePreloader<WatchedPreloader>();
    manager->gate = &gate;
    for (int i = 0; i < 20; ++i) manager->addFileToPreloadQueue("m" + std::to_string(i) + ".png");
    manager->startPreload();
    {
        // Both workers are in a decode; they go on once the gate opens, while the preloader goes.
        std::unique_lock<std::mutex> lock(gate.mutex);
        // Waiting for two begun decodes makes sure the release meets working threads and not idle
        // ones. The workers need this mutex to leave their wait, so they go on only after this
        // block ends.
        gate.changed.wait(lock, [&] { return gate.begun >= 2; });
        gate.open = true;
        gate.changed.notify_all();
    }
    director->getScheduler()->unscheduleUpdate(manager);
    manager->release();  // joins both workers; queued and decoded tasks are dropped
    // Already released here; without this TearDown would unschedule and release it a second time.
    preloader = nullptr;

    std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_EQ(gate.inside, 0) << "a worker still decodes after the preloader is gone";
    // Only the tasks that the start handed over (two for each worker) could begin: no frame fed more.
    EXPECT_GE(gate.begun, 2);
    // Two workers with two tasks each give 4 at most out of the 20 files. A larger count would
    // mean that tasks were fed without a frame.
    EXPECT_LE(gate.begun, 4);
    // Nothing is handed back outside a frame, and this test runs none, so even decodes that ended
    // leave no notification.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(finishedNotifications, 0);
}

TEST_F(PreloadTest, SharedManagerIsTheRegisteredSubstitute) {
    // Registered before the first sharedManager call, since that call creates the instance through
    // the factory and later calls return the same one.
    AutoClassManager::sharedManager()->registerAutoClass(
        "QfPreloadManager", []() -> engine::Ref* { return qfCreateInstance<GatedPreloader>(); });
    QfPreloadManager* shared = QfPreloadManager::sharedManager();
    EXPECT_NE(dynamic_cast<GatedPreloader*>(shared), nullptr);
    EXPECT_EQ(QfPreloadManager::sharedManager(), shared);
    EXPECT_STREQ(QfPreloadManager::getClassName(), "QfPreloadManager");
    // The shared instance is not the fixture's preloader, so TearDown would not release it; the
    // test has to end it here.
    QfPreloadManager::releaseManager();
    EXPECT_FALSE(QfPreloadManager::hasInstance());
}

// Records the unloads that the routing asks for.
class UnloadRecorder : public QfPreloadManager {
  public:
    void unloadTexture(const std::string& name) override { calls.push_back("texture " + name); }
    void unloadSpriteSheet(const std::string& name) override { calls.push_back("sheet " + name); }
    void unloadPlist(const std::string& name) override { calls.push_back("plist " + name); }
    void unloadMusic(const std::string& name) override { calls.push_back("music " + name); }
    void unloadSoundEffect(const std::string& name) override { calls.push_back("effect " + name); }
    std::vector<std::string> calls;
};

TEST_F(PreloadTest, UnloadingAGroupLeavesItsSoundsAndListsLoaded) {
    auto* manager = makePreloader<UnloadRecorder>();
    QfVector* files = QfVector::create();
    // One name of each kind, plus notes.txt, which belongs to the group but has no queue and must
    // cause no unload either.
    for (const char* name : {"music/theme.m4a", "sfx/click.ogg", "bg.png", "ui.plist", "notes.txt"})
        files->pushBack(QfValue::create(name));
    manager->addFilesToPreloadQueue(files, "Menu");
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kMusicQueue), 1u);
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kSoundEffectQueue), 1u);
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kTextureQueue), 1u);
    EXPECT_EQ(manager->getQueueLength(QfPreloadManager::kPlistQueue), 1u);  // ui.plist has no image
    manager->unloadFilesForKey("Menu");
    // The music and the effect are passed over. ui.plist waited in the plain list queue for lack
    // of an image, yet its unload is routed as a sheet because that choice goes by the name alone
    // here.
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"texture bg.png", "sheet ui.plist"}));
    EXPECT_FALSE(manager->isKeyPreloaded("Menu"));
}

// Sounds decoded into the audio engine's cache on the workers, on the audio engine of the sound tests.
class PreloadSoundTest : public soundtest::SoundTest {
  protected:
    void SetUp() override {
        soundtest::SoundTest::SetUp();
        // The mixer path, on which short sounds are decoded whole into the cache.
        QfAudioEngine::clean();
        sdk.set(26);
        audio = QfAudioEngine::getInstance();
        ASSERT_NE(audio, nullptr);
        preloader = new QfPreloadManager();
        preloader->init();
        QfNotificationCenter::sharedManager()->addObserver(
            &observer,
            [this](QfNotification* n) {
                files.insert(QfMapKit::getString(n->userInfo, QfPreloadManager::kFilenameKey, ""));
                last = QfMapKit::getFloat(n->userInfo, QfPreloadManager::kProgressKey, -1.0f);
            },
            QfPreloadManager::kPreloadProgressNotification, nullptr);
    }
    // The callback captures this fixture, so it goes first. The preloader is released before the
    // base fixture's teardown, which ends its workers while the audio set up by that fixture is
    // still there.
    void TearDown() override {
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        if (preloader) preloader->release();
        soundtest::SoundTest::TearDown();
    }

    QfPreloadManager* preloader = nullptr;
    Observer observer;
    std::set<std::string> files;
    // Holds the latest progress value; -1 means that no notification has arrived.
    float last = -1.0f;
};

TEST_F(PreloadSoundTest, MusicAndEffectsAreDecodedOnTheWorkers) {
    const std::string click = effect("sfx/click.ogg");
    const std::string jingle = music("music/jingle.m4a", 0.2);
    // The last name has no file behind it. It is routed as an effect all the same and must be
    // counted and reported like the two real sounds.
    for (const std::string& name : {click, jingle, std::string("sfx/missing.ogg")})
        preloader->addFileToPreloadQueue(name);
    EXPECT_EQ(preloader->getQueueLength(QfPreloadManager::kMusicQueue), 1u);
    EXPECT_EQ(preloader->getQueueLength(QfPreloadManager::kSoundEffectQueue), 2u);
    preloader->startPreload();
    // The decodes answer the workers through the rendering thread's frames, which run the hand-back too.
    for (long frame = 0; frame < 2000000 && preloader->isPreloading(); ++frame) {
        engine::Director::getInstance()->runFrame(soundtest::kDt);
        preloader->tick();
        std::this_thread::yield();
    }
    ASSERT_FALSE(preloader->isPreloading());
    EXPECT_FLOAT_EQ(last, 1.0f);
    // Sounds are reported under the names they were queued with, including the one that could not
    // be loaded.
    EXPECT_EQ(files, (std::set<std::string>{click, jingle, "sfx/missing.ogg"}));
}

}  // namespace
