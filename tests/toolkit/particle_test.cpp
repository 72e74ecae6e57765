/*
 * Runs particle emitters and the groups that hold them frame by frame and checks how they emit,
 * end, restart, resize their buffers and read their settings. Time passes only through frame(), so
 * each expected count follows from the number of steps, the emission rate and the particle life.
 * Emitters and groups can remove themselves during a frame and be destroyed with it; after such
 * frames the checks go through the parent or a Watched flag instead of the old pointer.
 * ParticleTest builds its emitters in code, while ParticleFileTest loads whole effects from small
 * scene files by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "engine/texture2d.h"
#include "scene_loader_support.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "toolkit/actions/QfTimeline.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/particles/QfParticleSystemQuad.h"

using namespace engine;

namespace {

// Watches a node's destruction.
class Watched : public Node {
  public:
    // The node is autoreleased, so once added to a parent it lives as long as that parent keeps
    // it. The flag is held by reference and written in the destructor, so it must outlive the
    // node.
    static Watched* create(bool& destroyed) {
        Watched* node = new Watched(destroyed);
        node->init();
        node->autorelease();
        return node;
    }
    ~Watched() override { _destroyed = true; }

  private:
    explicit Watched(bool& destroyed) : _destroyed(destroyed) {}
    bool& _destroyed;
};

class ParticleTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // A fixed seed makes the random part of emission the same on every run.
        ParticleSystem::seedRandom(7);
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        parent = Node::create();
        scene->addChild(parent);
    }
    static void frame(float dt) { Director::getInstance()->runFrame(dt); }
    static void frames(int count, float dt) {
        for (int i = 0; i < count; ++i) frame(dt);
    }
    // 10 particles a second, each living `life` seconds, for `duration` seconds (negative: endless).
    static QfParticleSystemQuad* emitter(float duration, float life = 0.3f, int total = 50) {
        QfParticleSystemQuad* system = QfParticleSystemQuad::create();
        system->setTotalParticles(total);
        system->setEmissionRate(10);
        system->setLife(life);
        system->setDuration(duration);
        return system;
    }

    Scene* scene = nullptr;
    Node* parent = nullptr;
    bool destroyed = false;  // for Watched nodes, which may outlive a test body
};

}  // namespace

TEST_F(ParticleTest, EmitterEmitsAtItsRateAgesParticlesAndStopsAfterItsDuration) {
    QfParticleSystemQuad* system = emitter(0.5f, 1, 3);
    parent->addChild(system);
    // Steps of 0.101 s are slightly longer than the 0.1 s between two particles, so each frame
    // emits exactly one and rounding cannot push a birth into the next frame.
    frames(2, 0.101f);
    EXPECT_EQ(system->getParticleCount(), 2);
    EXPECT_TRUE(system->isActive());
    frames(2, 0.101f);
    EXPECT_EQ(system->getParticleCount(), 3);  // capped by the total
    EXPECT_TRUE(system->isFull());
    frames(2, 0.101f);  // 0.606 s: past the duration
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(system->getParticleCount(), 3);  // stopping lets the living ones finish
    frames(4, 0.101f);                         // 1.01 s: the first one (born at 0.101 s) is gone
    EXPECT_EQ(system->getParticleCount(), 2);
    // The particles are born in frames 1, 2 and 3 and each lasts ten frames, counting the one of
    // its birth. The other two therefore go in frames 11 and 12, and by frame 13 none is left.
    frames(3, 0.101f);
    EXPECT_EQ(system->getParticleCount(), 0);
    EXPECT_EQ(system->getParent(), parent);  // not removing itself unless asked to

    // Endless: never inactive, keeps a steady population of rate x life.
    QfParticleSystemQuad* endless = emitter(ParticleSystem::DURATION_INFINITY, 0.55f);
    parent->addChild(endless);
    frames(100, 0.1f);
    EXPECT_TRUE(endless->isActive());
    EXPECT_NEAR(endless->getParticleCount(), 5, 1);

    // Stopped and then reset: emission from zero again.
    endless->stopSystem();
    EXPECT_FALSE(endless->isActive());
    endless->resetSystem();
    EXPECT_TRUE(endless->isActive());
    EXPECT_EQ(endless->getParticleCount(), 0);
    EXPECT_EQ(endless->getElapsed(), 0);
}

TEST_F(ParticleTest, AFinishedEmitterThatRemovesItselfLeavesItsParentFromItsOwnUpdate) {
    // Removing the emitter from within its own update must not take the parent with it, so the
    // holder is a node whose destruction would be noticed.
    Watched* holder = Watched::create(destroyed);
    parent->addChild(holder);
    QfParticleSystemQuad* system = emitter(0.2f);
    system->setAutoRemoveOnFinish(true);
    holder->addChild(system);
    frames(3, 0.1f);
    // At 0.3 s emission is over or about to be, but particles are still alive, and the emitter has
    // to stay until the last one is gone.
    EXPECT_EQ(system->getParent(), holder);
    frames(5, 0.1f);
    // Asked of the holder, because the emitter may already have been destroyed.
    EXPECT_EQ(holder->getChildrenCount(), 0u);
    EXPECT_FALSE(destroyed);
}

TEST_F(ParticleTest, QuadEmitterDefaultsAndInitialisationFromADictionary) {
    QfParticleSystemQuad* system = QfParticleSystemQuad::create();
    ASSERT_NE(system, nullptr);
    // A fresh emitter has room for a single particle, so the total has to be raised before it can
    // show more.
    EXPECT_EQ(system->getTotalParticles(), 1);
    EXPECT_EQ(system->getAllocatedParticles(), 1);
    EXPECT_EQ(system->getPositionType(), ParticleSystem::PositionType::RELATIVE);
    EXPECT_TRUE(system->getResetOnVisibilityToggle());
    EXPECT_EQ(system->getTextureRect(), Rect::ZERO);

    ValueMap dictionary;
    // The dictionary gives no emission rate. It is derived as capacity over life, 20 / 0.5 = 40,
    // which keeps the emitter just full.
    dictionary["maxParticles"] = Value(20);
    dictionary["duration"] = Value(2.0f);
    dictionary["particleLifespan"] = Value(0.5f);
    dictionary["emitterType"] = Value(1);
    dictionary["maxRadius"] = Value(30.0f);
    QfParticleSystemQuad* fromDictionary = QfParticleSystemQuad::create(dictionary);
    ASSERT_NE(fromDictionary, nullptr);
    EXPECT_EQ(fromDictionary->getTotalParticles(), 20);
    EXPECT_FLOAT_EQ(fromDictionary->getDuration(), 2);
    EXPECT_FLOAT_EQ(fromDictionary->getEmissionRate(), 40);  // the capacity over one life
    EXPECT_EQ(fromDictionary->getEmitterMode(), ParticleSystem::Mode::RADIUS);
    EXPECT_FLOAT_EQ(fromDictionary->getStartRadius(), 30);

    // Each of these three fails with null and not with a half-built emitter: an empty dictionary,
    // a file that cannot be found and a count of zero.
    EXPECT_EQ(QfParticleSystemQuad::create(ValueMap()), nullptr);
    EXPECT_EQ(QfParticleSystemQuad::create(std::string("missing.plist")), nullptr);
    EXPECT_EQ(QfParticleSystemQuad::createWithTotalParticles(0), nullptr);
    ASSERT_NE(QfParticleSystemQuad::createWithTotalParticles(8), nullptr);
}

TEST_F(ParticleTest, MakingAHiddenEmitterVisibleRestartsItUnlessSwitchedOff) {
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset);
        // A life of 5 s outlasts the half second of this test, so no particle dies of age and a
        // drop in the count can only come from a restart.
        QfParticleSystemQuad* system = emitter(ParticleSystem::DURATION_INFINITY, 5);
        system->setResetOnVisibilityToggle(reset);
        parent->addChild(system);
        frames(5, 0.101f);
        const int before = system->getParticleCount();
        ASSERT_GT(before, 0);
        system->setVisible(true);  // already visible: nothing
        EXPECT_EQ(system->getParticleCount(), before);
        system->setVisible(false);
        EXPECT_EQ(system->getParticleCount(), before);
        system->setVisible(true);
        EXPECT_TRUE(system->isVisible());
        EXPECT_EQ(system->getParticleCount(), reset ? 0 : before);
        // The clock must agree with the count: back to zero after a restart, and running on when
        // the restart is switched off.
        EXPECT_EQ(system->getElapsed() == 0, reset);
    }
}

// The engine shows nodes through plain node pointers: each of its ways must reach the emitter's own
// setVisible, or an effect revealed by an action or a timeline carries on from where it was hidden.
TEST_F(ParticleTest, AHiddenEmitterShownThroughAnyNodePathRestarts) {
    // Builds a timeline with one track holding a single "visible" keyframe and runs it as an
    // action. It uses the node's parent, so the node must already have been added to one.
    auto visibilityTrack = [](Node* node) {
        QfKeyframe shown;
        shown.visible = true;
        QfSpline spline;
        spline.visible = {shown};
        QfActionVector* tracks = QfActionVector::create();
        QfTimeline::configKeyframes(tracks, QfKeyframeProps(), node->getParent(), spline,
                                    QfTrackKind::Visible);
        Timeline record;
        record.name = "reveal";
        record.duration = 1;
        node->runAction(QfTimeline::create(record, tracks));
    };
    const struct {
        const char* how;
        std::function<void(Node*)> show;
    } cases[] = {
        {"node pointer", [](Node* node) { node->setVisible(true); }},
        {"show action", [](Node* node) { node->runAction(Show::create()); }},
        {"toggle action", [](Node* node) { node->runAction(ToggleVisibility::create()); }},
        {"hide action reversed", [](Node* node) { node->runAction(Hide::create()->reverse()); }},
        {"blink, in its visible half",
         [](Node* node) {
             // One blink over 0.2 s has its midpoint at 0.1 s, so after 0.15 s the node is in the
             // second half, where it is shown.
             node->runAction(Blink::create(0.2f, 1));
             frame(0.15f);
         }},
        {"timeline visibility track", visibilityTrack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QfParticleSystemQuad* system = emitter(ParticleSystem::DURATION_INFINITY, 5);
        parent->addChild(system);
        frames(5, 0.101f);
        // Hidden through a base pointer as well, so both directions depend on setVisible being
        // virtual.
        static_cast<Node*>(system)->setVisible(false);
        frames(2, 0.101f);
        // Five frames were run visible and two hidden. More than five particles proves that the
        // emitter went on emitting while hidden, which is what makes the restart necessary.
        ASSERT_GT(system->getParticleCount(), 5);

        c.show(system);
        // Actions may do their work only when stepped, so a very short frame lets them run while
        // adding almost nothing to the clock.
        frame(0.001f);
        EXPECT_TRUE(system->isVisible());
        // A restarted emitter is at most 0.151 s old, the blink case being the longest, and has
        // made one or two particles. One that carried on would be past 0.7 s with about seven.
        EXPECT_LT(system->getElapsed(), 0.2f) << "carried on instead of restarting";
        EXPECT_LE(system->getParticleCount(), 2);
        // Each case starts without the emitter of the previous one.
        system->removeFromParent();
    }
}

TEST_F(ParticleTest, GrowingTheTotalReallocatesAndKeepsTheTextureRectangle) {
    // Four bytes per pixel, all 255: an opaque white texture of 64 by 32.
    const std::vector<unsigned char> rgba(64 * 32 * 4, 255);
    Texture2D* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(rgba.data(), rgba.size(), Texture2D::PixelFormat::RGBA8888, 64, 32));
    texture->autorelease();

    QfParticleSystemQuad* system = QfParticleSystemQuad::create();
    // The rectangle is only a part of the texture, so falling back to the whole texture after the
    // buffers grow would show up in the coordinates below.
    system->setTextureWithRect(texture, Rect(16, 0, 16, 16));
    EXPECT_EQ(system->getTexture(), texture);
    EXPECT_EQ(system->getTextureRect(), Rect(16, 0, 16, 16));
    system->initTexCoordsWithRect(Rect::ZERO);  // ignored
    EXPECT_EQ(system->getTextureRect(), Rect(16, 0, 16, 16));
    // An unusual rate, set before the growth: a rate recomputed from the new total and the life
    // would be 4 / 1 = 4 and not 33.
    system->setEmissionRate(33);
    system->setLife(1);
    // Remembered so that growing can be told from shrinking: the generation goes up by one when
    // the buffers are made anew.
    const int buffers = system->getBufferGeneration();

    system->setTotalParticles(4);
    EXPECT_EQ(system->getAllocatedParticles(), 4);
    EXPECT_EQ(system->getTotalParticles(), 4);
    EXPECT_EQ(system->getEmissionRate(), 33);
    EXPECT_EQ(system->getBufferGeneration(), buffers + 1);
    ASSERT_EQ(system->getQuads().size(), 4u);
    // Six indices per quad, two triangles sharing an edge. Quad n uses the vertices 4n to 4n + 3
    // in the order 0, 1, 2 and 3, 2, 1, so the second quad starts at 4.
    const std::vector<uint32_t> expected = {0, 1, 2,  3,  2,  1, 4,  5,  6,  7,  6,  5,
                                            8, 9, 10, 11, 10, 9, 12, 13, 14, 15, 14, 13};
    EXPECT_EQ(system->getIndices(), expected);
    for (const auto& quad : system->getQuads()) {  // from the kept rectangle, not the whole texture
        // Across, 16 / 64 = 0.25 to 32 / 64 = 0.5. Down, 0 / 32 = 0 to 16 / 32 = 0.5, with the
        // larger value at the bottom because texture rows are counted from the top.
        EXPECT_FLOAT_EQ(quad.bl.texCoords.x, 0.25f);
        EXPECT_FLOAT_EQ(quad.tr.texCoords.x, 0.5f);
        EXPECT_FLOAT_EQ(quad.bl.texCoords.y, 0.5f);
        EXPECT_FLOAT_EQ(quad.tr.texCoords.y, 0);
    }

    // Shrinking changes only the total; both reset the system.
    parent->addChild(system);
    frames(3, 0.1f);
    ASSERT_GT(system->getParticleCount(), 0);
    // The four allocated places stay and only two are used, so the generation does not move. The
    // living particles are dropped all the same.
    system->setTotalParticles(2);
    EXPECT_EQ(system->getAllocatedParticles(), 4);
    EXPECT_EQ(system->getTotalParticles(), 2);
    EXPECT_EQ(system->getBufferGeneration(), buffers + 1);
    EXPECT_EQ(system->getParticleCount(), 0);

    // The blend flag follows the texture's alpha mode.
    system->updateBlendFunc();
    EXPECT_EQ(system->isOpacityModifyRGB(), texture->hasPremultipliedAlpha());
    QfParticleSystemQuad* bare = QfParticleSystemQuad::create();
    // Set to true beforehand so that the update has something to change: without a texture the
    // flag becomes false.
    bare->setOpacityModifyRGB(true);
    bare->updateBlendFunc();
    EXPECT_FALSE(bare->isOpacityModifyRGB());
}

TEST_F(ParticleTest, GroupDurationIsTheLongestEmitterOrNegativeWhenOneIsEndless) {
    QfParticleGroup* group = QfParticleGroup::create();
    // An empty group has duration 0, which is also the value the longest emitter is compared with.
    EXPECT_EQ(group->getDuration(), 0);
    QfParticleSystemQuad* shortOne = emitter(0.5f);
    QfParticleSystemQuad* longOne = emitter(1.2f);
    group->addChild(shortOne);
    group->addChild(longOne, 3);
    group->addChild(Node::create());  // not an emitter: ignored
    EXPECT_FLOAT_EQ(group->getDuration(), 1.2f);
    // Adding a finite emitter makes it remove itself when done. The group depends on this, since
    // it leaves only after its last child has left.
    EXPECT_TRUE(shortOne->isAutoRemoveOnFinish());
    EXPECT_TRUE(longOne->isAutoRemoveOnFinish());

    QfParticleSystemQuad* endless = emitter(ParticleSystem::DURATION_INFINITY);
    group->addChild(endless, 0, "endless");
    EXPECT_LT(group->getDuration(), 0);
    // An endless emitter does not finish unless stopped, so it is not told to remove itself, and
    // the group's duration turns negative as the mark of an endless effect.
    EXPECT_FALSE(endless->isAutoRemoveOnFinish());
    // A longer finite emitter must not overwrite that mark: 9 is larger than any negative value,
    // so a plain maximum would lose it.
    group->addChild(emitter(9), 0, 5);
    EXPECT_LT(group->getDuration(), 0);  // stays endless

    // A duration of exactly 0 does not count as finite here, so self-removal stays off.
    QfParticleSystemQuad* zero = emitter(0);
    QfParticleGroup::create()->addChild(zero);
    EXPECT_FALSE(zero->isAutoRemoveOnFinish());
}

TEST_F(ParticleTest, AFiniteGroupRemovesItselfOnceItsLastEmitterHasFinished) {
    // The group's only owner is its parent: it dies inside the update of its last emitter.
    QfParticleGroup* group = QfParticleGroup::create();
    Watched* watch = Watched::create(destroyed);
    QfParticleSystemQuad* a = emitter(0.5f);
    QfParticleSystemQuad* b = emitter(1.2f);
    group->addChild(a);
    group->addChild(b);
    // Shows that the emitter is really destroyed and not just detached: the child's flag is set
    // only when its parent lets go of it.
    b->addChild(watch);  // dies with b
    parent->addChild(group, 0, "spark");
    frames(10, 0.1f);  // a: emitting ended at 0.6 s, its last particle is gone by 0.9 s
    ASSERT_EQ(group->getChildrenCount(), 1u);  // a has removed itself (and is gone)
    EXPECT_EQ(group->getChildren()[0], b);
    EXPECT_EQ(parent->getChildByName("spark"), group);
    // At 2 s the second emitter is done as well: it stops at about 1.2 s and its last particle
    // lives 0.3 s more. From here on `group`, `a` and `b` may be dangling, so only the parent and
    // the flag are read.
    frames(10, 0.1f);
    EXPECT_EQ(parent->getChildByName("spark"), nullptr);
    EXPECT_TRUE(destroyed);
}

TEST_F(ParticleTest, GroupsAreLeftByTheirLastChildAlsoWhenNested) {
    QfParticleGroup* outer = QfParticleGroup::create();
    QfParticleGroup* inner = QfParticleGroup::create();
    Node* plain = Node::create();
    outer->addChild(inner);
    inner->addChild(plain);
    parent->addChild(outer, 0, "outer");
    // One removal sets off a chain: `inner` is now empty and leaves `outer`, which is then empty
    // and leaves `parent`. No frame is run, so all of it happens within this call.
    plain->removeFromParent();
    EXPECT_EQ(parent->getChildByName("outer"), nullptr);
    EXPECT_EQ(inner->getParent(), nullptr);
}

TEST_F(ParticleTest, StopResetAndDecayReachEveryEmitterOfTheNamedGroup) {
    QfParticleGroup* group = QfParticleGroup::create();
    QfParticleGroup* nested = QfParticleGroup::create();
    // One emitter sits directly in the group and one a level deeper, so the calls have to walk the
    // whole tree and not just the direct children.
    QfParticleSystemQuad* top = emitter(ParticleSystem::DURATION_INFINITY, 0.3f);
    QfParticleSystemQuad* deep = emitter(ParticleSystem::DURATION_INFINITY, 0.3f);
    group->addChild(top);
    group->addChild(nested);
    nested->addChild(deep);
    parent->addChild(group, 0, "glow");
    Node* other = Node::create();
    parent->addChild(other, 0, "plain");
    frames(5, 0.1f);

    // Nothing for missing or unfit arguments.
    QfParticleGroup::stop("glow", nullptr);
    QfParticleGroup::stop("", parent);
    QfParticleGroup::stop("plain", parent);
    QfParticleGroup::stop("glow", other);
    EXPECT_TRUE(top->isActive() && deep->isActive());

    QfParticleGroup::stop("glow", parent);
    EXPECT_FALSE(top->isActive());
    EXPECT_FALSE(deep->isActive());
    EXPECT_GT(deep->getParticleCount(), 0);  // the living ones finish
    // Reset does more than resume: it clears the particles left over from the stop and sets the
    // clock back to zero.
    QfParticleGroup::reset("glow", parent);
    EXPECT_TRUE(top->isActive() && deep->isActive());
    EXPECT_EQ(deep->getParticleCount(), 0);
    EXPECT_EQ(deep->getElapsed(), 0);
}

TEST_F(ParticleTest, DecayEndsAnEndlessEffectAfterOneParticleLife) {
    QfParticleGroup* group = QfParticleGroup::create();
    QfParticleSystemQuad* old = emitter(ParticleSystem::DURATION_INFINITY, 0.3f);
    group->addChild(old);
    parent->addChild(group, 0, "aura");
    EXPECT_LT(group->getDuration(), 0);
    frames(10, 0.1f);  // ran 1 s, longer than one life
    // Added a second later, so the same decay call meets one emitter older than a particle life
    // and one younger.
    QfParticleSystemQuad* young = emitter(ParticleSystem::DURATION_INFINITY, 0.3f);
    group->addChild(young);
    frame(0.1f);
    const int youngCount = young->getParticleCount();

    QfParticleGroup::decay("aura", parent);
    // The endless duration is replaced by one particle life and self-removal is switched on, which
    // turns the effect into an ordinary finite one.
    EXPECT_FLOAT_EQ(old->getDuration(), 0.3f);
    EXPECT_TRUE(old->isAutoRemoveOnFinish());
    frame(0.1f);
    EXPECT_FALSE(old->isActive());  // at once: it ran longer than its new duration
    EXPECT_GT(old->getParticleCount(), 0);
    // At 0.2 s of its new 0.3 s it still emits, so decay lets a young effect play for one life
    // before it fades.
    EXPECT_TRUE(young->isActive());  // still inside one life
    EXPECT_GE(young->getParticleCount(), youngCount);
    // Another second covers the rest of the younger emitter's 0.3 s and the life of its last
    // particle. Then both emitters have left and the group follows them.
    frames(10, 0.1f);
    EXPECT_EQ(parent->getChildByName("aura"), nullptr);
}

TEST_F(ParticleTest, CreatingANamedEffectRefusesBadArgumentsAndARunningEndlessOne) {
    // A parent and a name are both required; each call lacks one of them.
    EXPECT_EQ(QfParticleGroup::create("spark", nullptr, Vec2(), true), nullptr);
    EXPECT_EQ(QfParticleGroup::create("", parent, Vec2(), true), nullptr);

    // An endless effect of that name blocks a second one; nothing is added.
    QfParticleGroup* running = QfParticleGroup::create();
    running->addChild(emitter(ParticleSystem::DURATION_INFINITY));
    parent->addChild(running, 0, "spark");
    EXPECT_EQ(QfParticleGroup::create("spark", parent, Vec2(), false), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    // Without a scene file of that name there is nothing to create either way.
    EXPECT_EQ(QfParticleGroup::create("spark", parent, Vec2(), true), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
}

namespace {

// The base supplies scene(), which provides a scene file under a name. These tests have no
// ready-made parent, so each one runs its own scene and adds one.
class ParticleFileTest : public qftest::SceneFileTest {};

}  // namespace

TEST_F(ParticleFileTest, ANamedEffectIsLoadedIntoANewGroupPlacedAndAddedUnderItsName) {
    // The effect is asked for by name without the extension, and that same name becomes the
    // group's name in the parent. With no emitters in the file the duration stays 0.
    scene("sparkle.ccb", R"({ node: { type: "CCNode", props: { name: "root" } } })");
    engine::Scene* running = engine::Scene::create();
    engine::Director::getInstance()->runWithScene(running);
    Node* parent = Node::create();
    running->addChild(parent);

    QfParticleGroup* group = QfParticleGroup::create("sparkle", parent, Vec2(10, 20), false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getParent(), parent);
    EXPECT_EQ(group->getName(), "sparkle");
    EXPECT_EQ(group->getPosition(), Vec2(10, 20));
    EXPECT_EQ(group->getLocalZOrder(), 0);
    EXPECT_EQ(group->getDuration(), 0);

    // A finite effect of the same name does not block another one.
    QfParticleGroup* second = QfParticleGroup::create("sparkle", parent, Vec2(), false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, group);
    EXPECT_EQ(parent->getChildrenCount(), 2u);

    // A failed load leaves the parent as it was, with two children.
    EXPECT_EQ(QfParticleGroup::create("nothing", parent, Vec2(), true), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 2u);
}

TEST_F(ParticleFileTest, AFiniteEffectFromAFileEndsByItselfAndAnEndlessOneBlocksItsName) {
    scene("burst.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCParticleSystem",
          props: { name: "quick", duration: 0.5, emissionRate: 10, totalParticles: 20, life: [0.3, 0] } },
        { type: "CCParticleSystem",
          props: { name: "slow", duration: 1.2, emissionRate: 10, totalParticles: 20, life: [0.3, 0] } } ] } })");
    scene("aura.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCParticleSystem",
          props: { name: "glow", duration: -1, emissionRate: 10, totalParticles: 20, life: [0.3, 0] } } ] } })");
    engine::Scene* running = engine::Scene::create();
    engine::Director::getInstance()->runWithScene(running);
    Node* parent = Node::create();
    running->addChild(parent);

    QfParticleGroup* burst = QfParticleGroup::create("burst", parent, Vec2(), false);
    ASSERT_NE(burst, nullptr);
    EXPECT_FLOAT_EQ(burst->getDuration(), 1.2f);
    // The group holds the two emitters directly; the file's root node does not appear as a child,
    // and the duration is that of the longer emitter.
    EXPECT_EQ(burst->getChildrenCount(), 2u);
    // 2 s is enough for the longer emitter: 1.2 s of emission plus 0.3 s for its last particle.
    for (int i = 0; i < 20; ++i) frame(0.1f);
    EXPECT_EQ(parent->getChildByName("burst"), nullptr);

    QfParticleGroup* aura = QfParticleGroup::create("aura", parent, Vec2(), false);
    ASSERT_NE(aura, nullptr);
    EXPECT_LT(aura->getDuration(), 0);
    // False refuses a second endless effect of that name, while true, on the next line, adds one
    // beside the first.
    EXPECT_EQ(QfParticleGroup::create("aura", parent, Vec2(), false), nullptr);
    QfParticleGroup* again = QfParticleGroup::create("aura", parent, Vec2(), true);
    ASSERT_NE(again, nullptr);
    for (int i = 0; i < 30; ++i) frame(0.1f);
    EXPECT_EQ(parent->getChildrenCount(), 2u);  // endless: still there

    QfParticleGroup::decay("aura", parent);  // the first of that name
    // The first group has run for 3 s, far beyond its new duration of 0.3 s, so it stops at the
    // next frame and is gone once its particles are.
    for (int i = 0; i < 10; ++i) frame(0.1f);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    // Looking up the name now finds the second group, which shows that decay reached only one of
    // the two.
    EXPECT_EQ(parent->getChildByName("aura"), again);
}

// The usual authoring: an emitter that a scene file keeps hidden until its timeline reveals it. It must
// start emitting at the reveal, not show the particles it made while hidden.
TEST_F(ParticleFileTest, AnEmitterRevealedByItsFilesTimelineStartsAtTheReveal) {
    // The keyframes hide the emitter at 0 s and show it at 0.5 s. A particle life of 5 s means
    // that anything made while hidden would still be there at the reveal.
    scene("reveal.ccb", R"({ sequences: [ { id: 1, name: "intro", duration: 1 } ],
      node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCParticleSystem",
          props: { name: "glow", visible: false, duration: -1, emissionRate: 10, totalParticles: 50,
                   life: [5, 0] },
          splines: [ { sequence: 1, visible: [ { time: 0, visible: false }, { time: 0.5, visible: true } ] } ] }
      ] } })");
    engine::Scene* running = engine::Scene::create();
    engine::Director::getInstance()->runWithScene(running);
    Node* parent = Node::create();
    running->addChild(parent);

    // Nothing in this test starts the sequence; creating the effect is enough to set its timeline
    // going.
    QfParticleGroup* group = QfParticleGroup::create("reveal", parent, Vec2(), false);
    ASSERT_NE(group, nullptr);
    auto* glow = dynamic_cast<QfParticleSystemQuad*>(group->getChildByName("glow"));
    ASSERT_NE(glow, nullptr);
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_FALSE(glow->isVisible());
    EXPECT_GT(glow->getParticleCount(), 0);  // emitting while hidden
    // The clock reaches 0.6 s, just past the reveal. A restarted emitter is then about 0.1 s old
    // with one or two particles; one that carried on would be 0.6 s old with about six.
    for (int i = 0; i < 2; ++i) frame(0.1f);
    ASSERT_TRUE(glow->isVisible());
    EXPECT_LT(glow->getElapsed(), 0.25f) << "carried on instead of restarting";
    EXPECT_LE(glow->getParticleCount(), 2);
}

// A colour reaches each particle clamped to 0..1; NaN, which the clamp once passed on to the byte
// conversion of the quads, becomes 0.
TEST_F(ParticleTest, ParticleColoursAreClampedAndNaNBecomesZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QfParticleSystemQuad* system = emitter(ParticleSystem::DURATION_INFINITY, 1, 4);
    // After clamping this is 0, 1, 0, 0, but the variance below turns green into NaN as well, so
    // it too ends up as 0.
    system->setStartColor(Color4F(nan, 2, -1, nan));
    system->setEndColor(Color4F(nan, nan, 0.5f, 1));
    system->setStartColorVar(Color4F(0, nan, 0, 0));  // a NaN variance makes a NaN colour too
    parent->addChild(system);
    frames(3, 0.101f);
    ASSERT_GT(system->getParticleCount(), 0);
    for (int i = 0; i < system->getParticleCount(); ++i) {
        const ParticleSystem::Particle& p = system->getParticles()[static_cast<size_t>(i)];
        // The change per second is checked along with the colour: it is worked out from the start
        // and end colours, and a NaN in it would spoil the colour at the next step.
        for (float channel : {p.color.r, p.color.g, p.color.b, p.color.a, p.deltaColor.r, p.deltaColor.g,
                              p.deltaColor.b, p.deltaColor.a}) {
            EXPECT_TRUE(std::isfinite(channel));
        }
        // Red is NaN at both ends, so it starts at 0, changes by 0 and stays exactly 0.
        EXPECT_EQ(p.color.r, 0);
    }
    // The quad holds the colour after conversion to bytes, the place where a NaN would do its
    // damage.
    EXPECT_EQ(system->getQuads()[0].bl.color.r, 0);
}

// Counts size the particle, quad and index arrays: above MAX_PARTICLES a total is held there (two
// billion once ended the process on an uncaught bad_alloc) and an initial count is refused.
TEST_F(ParticleTest, ParticleCountsAreHeldAtTheLimit) {
    const int limit = ParticleSystem::MAX_PARTICLES;
    QfParticleSystemQuad* system = QfParticleSystemQuad::create();
    system->setTotalParticles(2000000000);
    EXPECT_EQ(system->getTotalParticles(), limit);
    EXPECT_EQ(system->getAllocatedParticles(), limit);
    EXPECT_EQ(system->getQuads().size(), static_cast<size_t>(limit));
    // The limit is widened before it is multiplied, so the product is not computed as an int.
    EXPECT_EQ(system->getIndices().size(), static_cast<size_t>(limit) * 6);
    // A negative total is ignored: the previous value stays and is not replaced by zero or one.
    system->setTotalParticles(-1);
    EXPECT_EQ(system->getTotalParticles(), limit);

    EXPECT_EQ(QfParticleSystemQuad::createWithTotalParticles(limit + 1), nullptr);
    EXPECT_EQ(ParticleSystem::createWithTotalParticles(2000000000), nullptr);
    // The limit itself is still allowed; one more, as above, is refused.
    QfParticleSystemQuad* full = QfParticleSystemQuad::createWithTotalParticles(limit);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getAllocatedParticles(), limit);
}

// The property-list path: "maxParticles" is a number of any kind in the file. Out-of-range counts are
// held at the limit or refused rather than cast to int, and numbers that are not finite (colours, blend
// factors, the emitter type) give their defaults with a log line.
TEST_F(ParticleTest, PropertyListNumbersOutOfRangeAreHeldOrRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int limit = ParticleSystem::MAX_PARTICLES;
    const struct {
        // Finite numbers above the limit are held there, also those too large for an int, such as
        // 1e10. Fractions are cut, so 12.7 gives 12 and 0.5 gives 0, which is refused like a
        // negative count. Infinity is refused and not held at the limit.
        Value count;
        int expected;  // 0: no emitter
    } counts[] = {
        {Value(2e9f), limit}, {Value(1e10f), limit}, {Value(5e6), limit}, {Value(12.7f), 12},
        {Value(nan), 0},      {Value(inf), 0},       {Value(-5), 0},      {Value(0.5f), 0},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.count.asDouble());
        ValueMap dictionary;
        dictionary["maxParticles"] = c.count;
        // The emission rate is derived from the count and this life, so the life is given a plain
        // value of 1.
        dictionary["particleLifespan"] = Value(1.0f);
        // Captured anew for each case and read back straight after the call, so that the log
        // belongs to this count alone.
        testing::internal::CaptureStderr();
        QfParticleSystemQuad* system = QfParticleSystemQuad::create(dictionary);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.expected == 0) {
            EXPECT_EQ(system, nullptr);
            // A refusal must name the key, so that whoever made the file can find the bad entry.
            EXPECT_NE(log.find("maxParticles"), std::string::npos) << log;
        } else {
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(system->getTotalParticles(), c.expected);
            EXPECT_EQ(system->getAllocatedParticles(), c.expected);
        }
    }

    ValueMap dictionary;
    dictionary["maxParticles"] = Value(10);
    dictionary["startColorRed"] = Value(nan);
    dictionary["startColorAlpha"] = Value(inf);
    dictionary["finishColorVarianceBlue"] = Value(nan);
    dictionary["blendFuncSource"] = Value(-1);
    // 1e12 does not fit in an int, so it has to be checked before it is converted.
    dictionary["blendFuncDestination"] = Value(1e12f);
    dictionary["emitterType"] = Value(nan);
    // One good value among the bad ones: it must come through unchanged, so one faulty entry does
    // not reset its neighbours.
    dictionary["startColorGreen"] = Value(0.25f);
    testing::internal::CaptureStderr();
    QfParticleSystemQuad* system = QfParticleSystemQuad::create(dictionary);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(system, nullptr);
    // Each colour channel falls back on its own: red and alpha become 0 while green keeps 0.25.
    EXPECT_EQ(system->getStartColor().r, 0);
    EXPECT_FLOAT_EQ(system->getStartColor().g, 0.25f);
    EXPECT_EQ(system->getStartColor().a, 0);
    EXPECT_EQ(system->getEndColorVar().b, 0);
    EXPECT_EQ(system->getBlendFunc().src, BlendFunc::SRC_ALPHA);
    EXPECT_EQ(system->getBlendFunc().dst, BlendFunc::ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(system->getEmitterMode(), ParticleSystem::Mode::GRAVITY);
    // All these keys have to appear in the one log, so a bad value does not stop the later ones
    // from being reported.
    for (const char* key : {"startColorRed", "startColorAlpha", "blendFuncSource", "blendFuncDestination"})
        EXPECT_NE(log.find(key), std::string::npos) << key << ": " << log;
}

// The property lists kept for the fuzz replays load as files too: each gives an emitter within the
// limit, with finite colours, or none.
TEST_F(ParticleTest, BadPropertyListFilesGiveABoundedEmitterOrNone) {
    // The folder is found from this source file's own path, by going up two levels, so the source
    // tree has to be there when the test runs.
    const std::filesystem::path folder =
        (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "regressions" / "particle")
            .lexically_normal();
    int files = 0, emitters = 0;
    // Directory order is not defined, so the test counts its results and expects nothing of a
    // particular position; the trace names the file when a check fails.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        testing::internal::CaptureStderr();
        QfParticleSystemQuad* system = QfParticleSystemQuad::create(entry.path().string());
        // Every file in the folder must cause some output, so a property list that loads without a
        // message does not belong there.
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");  // each has something to say
        if (!system) continue;
        ++emitters;
        EXPECT_LE(system->getAllocatedParticles(), ParticleSystem::MAX_PARTICLES);
        const Color4F& start = system->getStartColor();
        EXPECT_TRUE(std::isfinite(start.r) && std::isfinite(start.g) && std::isfinite(start.b) &&
                    std::isfinite(start.a));
    }
    // A lower bound, so more files may be added without touching this line. The next check is
    // exact: a new file that gives no emitter has to be counted there.
    EXPECT_GE(files, 7);
    EXPECT_EQ(files - emitters, 1);  // only the count that is no number at all is refused
}
