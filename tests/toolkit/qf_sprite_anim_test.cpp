// QfSprite's frame animations: animation files, frame ranges, playing by frames, chaining through
// "next" and sequences, speed, pause, and the start and end notifications.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/action.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "toolkit/actions/QfAnimate.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/qf_sprite_support.h"

namespace {

// One entry of the "animations" dictionary. An empty next means that the key is left out of the
// file.
struct Anim {
    // The defaults let a test write just a name and its frame ranges.
    Anim(std::string name_, std::vector<std::string> frames_, bool flipX_ = false, bool flipY_ = false,
         std::string next_ = "")
        : name(std::move(name_)),
          frames(std::move(frames_)),
          flipX(flipX_),
          flipY(flipY_),
          next(std::move(next_)) {}
    std::string name;
    std::vector<std::string> frames;
    bool flipX = false;
    bool flipY = false;
    std::string next;
};

// Escapes the two characters that may not stand bare in XML text. Only frame entries pass through
// here, so texture, animation and next names must not contain them.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
}

// An animation file; fps < 0 leaves "fps" out.
std::string animFile(const std::string& texture, int fps, const std::vector<Anim>& anims) {
    std::string content = "<key>texture</key><string>" + texture + "</string>";
    // Zero is still written; only a negative value drops the key, which is how the default rate is
    // tested.
    if (fps >= 0) content += "<key>fps</key><integer>" + std::to_string(fps) + "</integer>";
    content += "<key>animations</key><dict>";
    for (const Anim& a : anims) {
        content += "<key>" + a.name + "</key><dict><key>frames</key><array>";
        for (const std::string& f : a.frames) content += "<string>" + escaped(f) + "</string>";
        content += "</array>";
        // A flip key is written only when set, so the reader must take a missing one as false.
        if (a.flipX) content += "<key>flipX</key><true/>";
        if (a.flipY) content += "<key>flipY</key><true/>";
        if (!a.next.empty()) content += "<key>next</key><string>" + a.next + "</string>";
        content += "</dict>";
    }
    content += "</dict>";
    return qftest::plistDocument(content);
}

// Frame names of the sheet, each an 8 x 8 rectangle of its own.
const std::vector<std::string> kFrames = {"walk_00.png", "walk_01.png", "walk_02.png", "walk_03.png",
                                          "walk_04.png", "walk_05.png", "jump_0.png",  "jump_1.png",
                                          "idle_0.png",  "idle_1.png",  "p%_0.png"};

// Builds one sheet and one animation file for every test and records the start and end
// notifications in the order they arrive.
class QfSpriteAnimTest : public qftest::QfSpriteFixture {
  protected:
    void SetUp() override {
        QfSpriteFixture::SetUp();
        resource("hero.png", qftest::rgbaPng(128, 8));
        std::vector<qftest::SheetFrame> frames;
        // Frame i starts at x = 8 * i, so "jump_0.png", at index 6, starts at 48. The eleven
        // frames use 88 of the image's 128 pixels.
        for (size_t i = 0; i < kFrames.size(); ++i)
            frames.push_back(qftest::sheetFrame(kFrames[i], 8.0f * static_cast<float>(i), 0, 8, 8));
        resource("hero.plist", qftest::spriteSheetPlist(frames, 2, "hero.png"));
        // At 10 frames per second, "walk" ends by itself, "jump" goes on to "idle", "idle" repeats
        // itself, "run" shows walk_04 and walk_05 and then goes on to "walk", and "ghost" names
        // frames that the sheet lacks.
        file = resource("hero_anim.plist", animFile("hero.plist", 10,
                                                    {{"walk", {"walk_%02d.png,1,3"}, true, false, ""},
                                                     {"jump", {"jump_%d.png,0,2"}, false, true, "idle"},
                                                     {"idle", {"idle_%d.png,0,2"}, false, false, "idle"},
                                                     {"run", {"walk_%02d.png,4,2"}, false, false, "walk"},
                                                     {"ghost", {"ghost_%d.png,0,3"}, false, false, ""}}));
        observer = engine::Node::create();
        // Retained because no parent holds this node, and it has to last until TearDown removes
        // its observers.
        observer->retain();
        // Makes one callback per kind. The pointer kind may be captured as it is, since only
        // string literals are passed in.
        auto record = [this](const char* kind) {
            return [this, kind](QfNotification* n) {
                events.push_back(std::string(kind) + ":" +
                                 QfMapKit::getString(n->userInfo, QfSprite::key_anim));
                senders.push_back(n->sender);
            };
        };
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        center->addObserver(observer, record("start"), QfSprite::notification_animDidStart, nullptr);
        center->addObserver(observer, record("end"), QfSprite::notification_animDidEnd, nullptr);
    }
    void TearDown() override {
        // The callbacks capture this fixture, so they are removed before anything else is taken
        // down.
        QfNotificationCenter::sharedManager()->removeAllObservers(observer);
        observer->release();
        QfSpriteFixture::TearDown();
    }
    // The cached frame the sprite shows, by name; "" for none of them.
    static std::string shown(QfSprite* sprite) {
        // Every frame has a rectangle of its own, so at most one name can match.
        for (const std::string& name : kFrames)
            if (sprite->isFrameDisplayed(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(name)))
                return name;
        return "";
    }
    static std::vector<std::string> names(const engine::Vector<engine::SpriteFrame*>& frames) {
        std::vector<std::string> out;
        for (engine::SpriteFrame* f : frames) {
            // Frames are matched by pointer, so the list must hold the cache's own objects. A
            // frame that is not in the cache adds no name and makes the comparison fail by length.
            for (const std::string& name : kFrames)
                if (engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(name) == f)
                    out.push_back(name);
        }
        return out;
    }
    static QfVector* ranges(const std::vector<std::string>& texts) {
        QfVector* list = QfVector::create();
        for (const std::string& t : texts) list->pushBack(QfValue::create(t));
        return list;
    }
    // Despite the name, nothing plays yet: the sprite only shows the first frame of "walk" until a
    // test calls playAnim. It is put into the scene so that frame() steps its actions. EXPECT is
    // used because gtest's fatal ASSERT cannot stand in a function that returns a value.
    QfSprite* playing() {
        QfSprite* sprite = QfSprite::createWithAnimFile(file, "walk");
        EXPECT_NE(sprite, nullptr);
        if (sprite) runInScene(sprite);
        return sprite;
    }

    std::string file;
    engine::Node* observer = nullptr;
    std::vector<std::string> events;
    // Runs parallel to events: entry i is the sender of event i.
    std::vector<engine::Ref*> senders;
};

}  // namespace

TEST_F(QfSpriteAnimTest, EntriesNameFramesByFormatStartAndCount) {
    QfSprite* sprite = QfSprite::createWithAnimFile(file, "walk");
    ASSERT_NE(sprite, nullptr);
    struct Case {
        std::vector<std::string> ranges;
        std::vector<std::string> frames;
    };
    // An entry is a printf-like format, a start and a count. Without a count one frame is taken,
    // without a start the numbering begins at 0, and a count of 0 or less gives none.
    // "walk_%02d.png,1,3" formats 1, 2 and 3 into walk_01, walk_02 and walk_03, and "%%" stands
    // for a single percent sign.
    const std::vector<Case> cases = {
        {{"walk_%02d.png,1,3"}, {"walk_01.png", "walk_02.png", "walk_03.png"}},
        {{"walk_%02d.png,4"}, {"walk_04.png"}},
        {{"walk_%02d.png,4,0"}, {}},
        {{"walk_%02d.png,4,-2"}, {}},
        {{"jump_%d.png"}, {"jump_0.png"}},
        {{""}, {}},
        {{"walk_%02i.png,4,5"}, {"walk_04.png", "walk_05.png"}},  // 06 to 08 are not in the sheet
        {{"jump_%d.png,0,2", "", "idle_%1d.png"}, {"jump_0.png", "jump_1.png", "idle_0.png"}},
        {{"p%%_%d.png"}, {"p%_0.png"}},
        {{"walk_%.2d.png,2", "walk_%-2d.png,1"}, {"walk_02.png"}},  // "walk_1 .png" is not a frame
    };
    for (const Case& c : cases) {
        // Reads the first range, so every case must have at least one.
        SCOPED_TRACE(c.ranges.front());
        EXPECT_EQ(names(sprite->getAnimSpriteFrameList(ranges(c.ranges))), c.frames);
    }
    EXPECT_TRUE(sprite->getAnimSpriteFrameList(nullptr).empty());
}

TEST_F(QfSpriteAnimTest, AnyOtherEntryMakesABadFile) {
    // Each of these, used as a printf format, would read arguments that are not there or write without
    // bound.
    const std::vector<std::string> bad = {
        "walk_%s.png",
        "walk_%d_%d.png,1",
        "walk.png",
        "walk_%ld.png",
        "walk_%n.png",
        "walk_%*d.png",
        "walk_%100d.png",
        "walk_%.100d.png",
        "walk_%x.png",
        "walk_%%d.png",
        "walk_%02d.png,1,3,4",
        "walk_%d.png,0,20000",
        "walk_%d.png,2147483647,2",
        "walk_%",
        "%",
    };
    QfSprite* sprite = QfSprite::create();
    // Not only the formats are checked: too many fields, a count of 20000, and a start of
    // 2147483647 with a count of 2, which would run past the largest int, are refused as well.
    for (const std::string& range : bad) {
        SCOPED_TRACE(range);
        const std::string name =
            resource("bad.plist", animFile("hero.plist", 10,
                                           {{"good", {"walk_%02d.png,1,3"}, false, false, ""},
                                            {"bad", {"jump_%d.png", range}, false, false, ""}}));
        // The same file name gets new content in each round, so the plists held from the round
        // before are dropped first.
        PlistManager::sharedManager()->removeAllPlist();
        // The animation asked for is valid; one bad entry elsewhere is enough to refuse the whole
        // file.
        EXPECT_EQ(QfSprite::createWithAnimFile(name, "good"), nullptr);
        // A good file is set first, so the empty name afterwards shows that a bad file clears the
        // old one rather than leaving it in place.
        sprite->setAnimFile(file);
        sprite->setAnimFile(name);
        EXPECT_EQ(sprite->getAnimFile(), "");
        // The valid first range yields no frames either: the list is taken whole or not at all.
        EXPECT_TRUE(sprite->getAnimSpriteFrameList(ranges({"jump_%d.png", range})).empty());
    }
    // The same file with a proper frame range in its place is fine.
    const std::string name =
        resource("bad.plist", animFile("hero.plist", 10,
                                       {{"good", {"walk_%02d.png,1,3"}, false, false, ""},
                                        {"bad", {"jump_%d.png", "walk_%03d.png"}, false, false, ""}}));
    PlistManager::sharedManager()->removeAllPlist();
    // "walk_%03d.png" gives walk_000.png, which the sheet lacks, but the entry is well formed. A
    // missing frame does not make a file bad.
    EXPECT_NE(QfSprite::createWithAnimFile(name, "good"), nullptr);
}

TEST_F(QfSpriteAnimTest, AnAnimationFileShowsTheFirstFrameWithoutPlaying) {
    QfSprite* sprite = QfSprite::createWithAnimFile(file, "walk");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(shown(sprite), "walk_01.png");
    EXPECT_EQ(sprite->getPlayingAnim(), "walk");
    EXPECT_TRUE(sprite->isPlayingAnim("walk"));
    EXPECT_EQ(sprite->getAnimFile(), file);
    EXPECT_EQ(sprite->getAnimFPS(), 10);
    // The animation counts as the playing one although no action runs it yet.
    EXPECT_EQ(sprite->getActionByTag(QfAnimate::kTag), nullptr);

    // Without a name the sheet's first frame is shown.
    QfSprite* sheet = QfSprite::createWithAnimFile(file, "");
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(shown(sheet), "");

    const std::string noTexture = resource("a.plist", animFile("", 10, {{"walk", {"walk_%02d.png,1"}}}));
    const std::string noAnimations = resource("b.plist", animFile("hero.plist", 10, {}));
    const std::string noFps =
        resource("c.plist", animFile("hero.plist", -1, {{"walk", {"walk_%02d.png,1"}}}));
    EXPECT_EQ(QfSprite::createWithAnimFile(noTexture, "walk"), nullptr);
    EXPECT_EQ(QfSprite::createWithAnimFile(noAnimations, "walk"), nullptr);
    EXPECT_EQ(QfSprite::createWithAnimFile("missing.plist", "walk"), nullptr);
    EXPECT_EQ(QfSprite::createWithAnimFile("", "walk"), nullptr);
    // "swim" is not in the file at all, while "ghost" below is listed but has no usable frame;
    // both are refused.
    EXPECT_EQ(QfSprite::createWithAnimFile(file, "swim"), nullptr);
    EXPECT_EQ(QfSprite::createWithAnimFile(file, "ghost"), nullptr);  // no frame of it exists
    QfSprite* defaults = QfSprite::createWithAnimFile(noFps, "walk");
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getAnimFPS(), QfSprite::kDefaultAnimFPS);
}

TEST_F(QfSpriteAnimTest, PlayingShowsAFrameEveryOneOverFpsAndFlipsTheSprite) {
    QfSprite* sprite = playing();
    sprite->setWillPostAnimNotification(true);
    // playAnim returns the playing time in seconds: 3 frames at 10 per second.
    EXPECT_FLOAT_EQ(sprite->playAnim("walk"), 0.3f);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());
    ASSERT_NE(sprite->getActionByTag(QfAnimate::kTag), nullptr);
    std::vector<std::string> frames;
    // walk_01 already shows at the start, so 0.1 s brings walk_02 and 0.2 s walk_03. At 0.3 s the
    // animation ends and its last frame stays.
    for (int i = 0; i < 3; ++i) {
        frame(0.1f);
        frames.push_back(shown(sprite));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"walk_02.png", "walk_03.png", "walk_03.png"}));
    EXPECT_EQ(events, (std::vector<std::string>{"start:walk", "end:walk"}));
    EXPECT_EQ(senders, (std::vector<engine::Ref*>{sprite, sprite}));
    EXPECT_EQ(sprite->getPlayingAnim(), "");
    EXPECT_EQ(sprite->getActionByTag(QfAnimate::kTag), nullptr);
    EXPECT_TRUE(sprite->isFlippedX());  // the flip stays

    // Twice the speed, half the time; the same action object plays again.
    sprite->setAnimSpeed(2.0f);
    EXPECT_FLOAT_EQ(sprite->playAnim("walk"), 0.15f);
    // Kept only to compare addresses after the next playAnim.
    engine::Action* action = sprite->getActionByTag(QfAnimate::kTag);
    for (int i = 0; i < 3; ++i) frame(0.05f);
    EXPECT_EQ(sprite->getPlayingAnim(), "");
    sprite->playAnim("walk");
    EXPECT_EQ(sprite->getActionByTag(QfAnimate::kTag), action);

    // Nothing plays and nothing is posted at speed 0, for unknown animations, or without usable frames.
    events.clear();
    sprite->setAnimSpeed(0.0f);
    EXPECT_EQ(sprite->playAnim("walk"), 0.0f);
    EXPECT_EQ(sprite->getActionByTag(QfAnimate::kTag), nullptr);
    // Back to normal speed, so that the next two calls fail because of their names and not because
    // of the speed.
    sprite->setAnimSpeed(1.0f);
    EXPECT_EQ(sprite->playAnim("swim"), 0.0f);
    EXPECT_EQ(sprite->playAnim("ghost"), 0.0f);
    EXPECT_TRUE(events.empty());
}

TEST_F(QfSpriteAnimTest, ChainedAnimationsPostTheNextStartBeforeThePreviousEnd) {
    QfSprite* sprite = playing();
    sprite->setWillPostAnimNotification(true);
    sprite->playAnim("run");  // run (2 frames) -> walk (3 frames) -> nothing
    // "run" takes 0.2 s and "walk" 0.3 s. The sixth frame comes after both and must post nothing
    // more.
    for (int i = 0; i < 6; ++i) frame(0.1f);
    EXPECT_EQ(events, (std::vector<std::string>{"start:run", "start:walk", "end:run", "end:walk"}));

    // An animation naming itself as next loops, round after round, on the same action.
    events.clear();
    sprite->playAnim("idle");
    engine::Action* action = sprite->getActionByTag(QfAnimate::kTag);
    std::vector<std::string> frames;
    // Each round lasts 0.2 s, so six frames make three rounds: three ends, and four starts
    // counting the first. idle_0 is never seen here, because a new round begins as the old one
    // ends but the picture changes only with the next step, which is already 0.1 s into the round.
    for (int i = 0; i < 6; ++i) {
        frame(0.1f);
        frames.push_back(shown(sprite));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"idle_1.png", "idle_1.png", "idle_1.png", "idle_1.png",
                                                "idle_1.png", "idle_1.png"}));
    EXPECT_EQ(events, (std::vector<std::string>{"start:idle", "start:idle", "end:idle", "start:idle",
                                                "end:idle", "start:idle", "end:idle"}));
    EXPECT_EQ(sprite->getActionByTag(QfAnimate::kTag), action);
    EXPECT_TRUE(sprite->isPlayingAnim("idle"));
    // A looping animation has no end of its own, so it has to be stopped for the action to leave
    // the node.
    sprite->stopAnim();
    EXPECT_EQ(sprite->getPlayingAnim(), "");
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
}

TEST_F(QfSpriteAnimTest, ASequenceComesBeforeEachAnimationsNext) {
    QfSprite* sprite = playing();
    sprite->setWillPostAnimNotification(true);
    sprite->playAnimSequence({"jump", "walk", "jump"});
    // The first name starts at once and only the rest is queued.
    EXPECT_EQ(sprite->getAnimSequence(), (std::vector<std::string>{"walk", "jump"}));
    EXPECT_TRUE(sprite->isFlippedY());
    for (int i = 0; i < 2; ++i) frame(0.1f);  // jump ends: walk, not its "idle"
    EXPECT_TRUE(sprite->isPlayingAnim("walk"));
    // "walk" flips only in x, so the vertical flip left by "jump" is taken back when it starts.
    EXPECT_FALSE(sprite->isFlippedY());
    for (int i = 0; i < 3; ++i) frame(0.1f);
    for (int i = 0; i < 2; ++i) frame(0.1f);  // the last jump ends: its "next" takes over again
    EXPECT_TRUE(sprite->isPlayingAnim("idle"));
    EXPECT_TRUE(sprite->getAnimSequence().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"start:jump", "start:walk", "end:jump", "start:jump",
                                                "end:walk", "start:idle", "end:jump"}));

    // An empty sequence changes nothing; the looping "idle" goes on.
    sprite->playAnimSequence({});
    EXPECT_TRUE(sprite->isPlayingAnim("idle"));
}

TEST_F(QfSpriteAnimTest, PausingHoldsTheWholeNode) {
    QfSprite* sprite = playing();
    int ticks = 0;
    // An interval of 0 ticks on every frame, which shows that pausing also stops the node's timers
    // and not just its animation.
    sprite->schedule([&ticks](float) { ++ticks; }, 0.0f, "tick");
    sprite->playAnim("walk");
    frame(0.1f);
    EXPECT_EQ(shown(sprite), "walk_02.png");
    sprite->pauseAnim();
    EXPECT_TRUE(sprite->isAnimPaused());
    const int before = ticks;
    // These 0.5 s would have ended the 0.3 s animation if it were still running.
    for (int i = 0; i < 5; ++i) frame(0.1f);
    EXPECT_EQ(shown(sprite), "walk_02.png");
    EXPECT_EQ(ticks, before);
    sprite->resumeAnim();
    // The paused time is not caught up: one step after resuming shows the next frame, and the
    // timer ticks once.
    frame(0.1f);
    EXPECT_EQ(shown(sprite), "walk_03.png");
    EXPECT_EQ(ticks, before + 1);

    // Playing resumes a paused sprite.
    sprite->pauseAnim();
    sprite->playAnim("jump");
    EXPECT_FALSE(sprite->isAnimPaused());
    frame(0.1f);
    EXPECT_EQ(shown(sprite), "jump_1.png");
}

TEST_F(QfSpriteAnimTest, FpsAndFilesChangeOnlyAnimationsNotCachedYet) {
    QfSprite* sprite = playing();
    EXPECT_FLOAT_EQ(sprite->playAnim("walk"), 0.3f);
    sprite->setAnimFPS(20);
    // "walk" was built at 10 frames per second and keeps that timing. "jump" is built only now, at
    // 20: 2 / 20 = 0.1 s.
    EXPECT_FLOAT_EQ(sprite->playAnim("walk"), 0.3f);
    EXPECT_FLOAT_EQ(sprite->playAnim("jump"), 0.1f);
    sprite->setAnimFPS(0);
    // A rate of 0 gives no playing time. The failed attempt leaves nothing cached, as "run" can
    // still be built from the next file.
    EXPECT_EQ(sprite->playAnim("run"), 0.0f);

    const std::string other = resource(
        "other_anim.plist",
        animFile("hero.plist", 5, {{"walk", {"walk_%02d.png,0,6"}}, {"run", {"walk_%02d.png,0,2"}}}));
    // The new file brings its own rate, 5. Its "walk" would last 6 / 5 = 1.2 s, but the cached one
    // stays at 0.3 s; "run" was never cached and takes 2 / 5 = 0.4 s.
    sprite->setAnimFile(other);
    EXPECT_EQ(sprite->getAnimFile(), other);
    EXPECT_EQ(sprite->getAnimFPS(), 5);
    EXPECT_FLOAT_EQ(sprite->playAnim("walk"), 0.3f);  // cached from the first file
    EXPECT_FLOAT_EQ(sprite->playAnim("run"), 0.4f);
    sprite->setAnimFile("missing.plist");
    EXPECT_EQ(sprite->getAnimFile(), "");
}
