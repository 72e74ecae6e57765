/*
 * Visits trees of recording nodes and compares what reached them: dirty flags, draw order, scissor
 * state, and the pausing of listeners and stencils. Visiting only queues draws and commands in the
 * director's renderer, and render() then runs that queue and leaves the draw records. A test that
 * reads the records must therefore visit and then render, or run a frame, which does both. The
 * flag tests depend on each visit using up the flags it reports, so the number and order of visits
 * matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/affine_transform.h"
#include "engine/autorelease_pool.h"
#include "engine/clipping_node.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_custom.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// Counts its living instances, which shows whether whoever kept one has let it go.
struct Tracked : Ref {
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
    static int alive;
};
// Shared by the tests in this file, so each must bring it back to 0 before it ends or the next
// one's counts are off.
int Tracked::alive = 0;

// Remembers the flags of its last visit, and adds its own flag bits to its subtree when it has some.
class Probe : public Node {
  public:
    static Probe* create(const std::string& name, uint32_t ownFlags = 0) {
        Probe* node = new Probe();
        node->setName(name);
        node->ownFlags = ownFlags;
        node->autorelease();
        return node;
    }
    void visit(Renderer* renderer, const AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override {
        visited = true;
        // Read before the base call, which clears the node's dirty flags. A node's own extra bits
        // are left out here: they are added below for its children only.
        seen = parentFlags | getDirtyFlags();
        Node::visit(renderer, parentTransform, parentFlags | ownFlags);
    }
    void draw(Renderer* renderer, const AffineTransform&) override {
        renderer->addDraw(this, getGlobalZOrder());
        // Called after the node's own draw is queued, so a command added from the hook lands
        // behind that draw and ahead of the next node's.
        if (onDraw) onDraw();
    }
    uint32_t ownFlags = 0;
    uint32_t seen = 0;
    bool visited = false;
    std::function<void()> onDraw;
};

class NodeVisitTest : public qftest::SharedStateTest {
  protected:
    static Renderer* renderer() { return Director::getInstance()->getRenderer(); }
    // Lists names in the order the queue was run, so it is meaningful only after a render.
    static std::vector<std::string> drawnNames() {
        std::vector<std::string> names;
        for (const Node* node : renderer()->getDrawnNodes()) names.push_back(node->getName());
        return names;
    }
};

constexpr uint32_t T = Node::FLAGS_TRANSFORM_DIRTY;
constexpr uint32_t C = Node::FLAGS_CONTENT_SIZE_DIRTY;
// Lies outside FLAGS_DIRTY_MASK, so masking removes it, and it is sent down again on each visit
// instead of being used up.
constexpr uint32_t INSIDE = 0x40000000;

}  // namespace

TEST_F(NodeVisitTest, DirtyFlagsReachTheSubtreeOnceAndSubclassBitsReachEveryDescendant) {
    // Only mid adds INSIDE, so leaf below it sees the bit while sibling, directly under root, does
    // not.
    Probe* root = Probe::create("root");
    Probe* mid = Probe::create("mid", INSIDE);
    Probe* leaf = Probe::create("leaf");
    Probe* sibling = Probe::create("sibling");
    root->addChild(mid);
    mid->addChild(leaf);
    root->addChild(sibling);
    auto visit = [&] {
        root->visit(renderer(), AffineTransform::IDENTITY, 0);
        // Rendering empties the queue, so draws do not pile up from one visit to the next.
        renderer()->render();
    };
    visit();  // everything is new
    EXPECT_EQ(leaf->seen & Node::FLAGS_DIRTY_MASK, T | C);
    visit();
    EXPECT_EQ(leaf->seen, INSIDE);
    EXPECT_EQ(sibling->seen, 0u);

    // One change to the tree and the flags expected at the next visit. The cases share one tree
    // and build on each other: "same position again" needs the move before it, and the
    // re-parenting must come last because it puts sibling under mid for good.
    struct Case {
        const char* change;
        std::function<void()> apply;
        uint32_t leafSees;
        uint32_t siblingSees;
    };
    const std::vector<Case> cases = {
        {"parent moved", [&] { mid->setPosition(5, 5); }, T | INSIDE, 0},
        {"same position again", [&] { mid->setPosition(5, 5); }, INSIDE, 0},
        {"root scaled", [&] { root->setScale(2); }, T | INSIDE, T},
        {"parent resized", [&] { mid->setContentSize(Size(3, 4)); }, T | C | INSIDE, 0},
        {"leaf rotated", [&] { leaf->setRotation(30); }, T | INSIDE, 0},
        {"parent anchor", [&] { mid->setAnchorPoint(Vec2(0.5f, 0.5f)); }, T | INSIDE, 0},
        {"parent skewed", [&] { mid->setSkewX(10); }, T | INSIDE, 0},
        {"sibling re-parented",
         [&] {
             // Holds sibling while it has no parent. Its new place makes its transform dirty, but
             // gaining a child does not dirty mid, so leaf sees only INSIDE.
             sibling->retain();
             sibling->removeFromParent();
             mid->addChild(sibling);
             sibling->release();
         },
         INSIDE, T | INSIDE},
    };
    for (const Case& c : cases) {
        c.apply();
        visit();
        EXPECT_EQ(leaf->seen, c.leafSees) << c.change;
        EXPECT_EQ(sibling->seen, c.siblingSees) << c.change;
        // A second visit without a change must show that the flags were cleared by the first.
        visit();
        EXPECT_EQ(leaf->seen, INSIDE) << c.change << ": the change is reported once";
    }
}

TEST_F(NodeVisitTest, AHiddenSubtreeHearsOfChangesMadeWhileItWasHidden) {
    Probe* root = Probe::create("root");
    Probe* hidden = Probe::create("hidden");
    Probe* leaf = Probe::create("leaf");
    root->addChild(hidden);
    hidden->addChild(leaf);
    // Uses up the flags that new nodes start with, so that only the later move can show.
    root->visit(renderer(), AffineTransform::IDENTITY, 0);
    hidden->setVisible(false);
    // The visit above set it, so it has to be reset before it can prove that the hidden subtree is
    // skipped.
    leaf->visited = false;
    root->setPosition(10, 0);
    root->visit(renderer(), AffineTransform::IDENTITY, 0);
    // The first of these visits already uses up root's own flag. After the second, only something
    // remembered on the hidden side can still tell of the move.
    root->visit(renderer(), AffineTransform::IDENTITY, 0);
    EXPECT_FALSE(leaf->visited);

    hidden->setVisible(true);
    root->visit(renderer(), AffineTransform::IDENTITY, 0);
    // Exactly T: the position changed but no size did.
    EXPECT_EQ(leaf->seen, T);
}

TEST_F(NodeVisitTest, RenderRunsTheQueueInGlobalZOrderAndCommandsSetTheScissorForLaterDraws) {
    GLViewImpl* view = GLViewImpl::create("game");
    Director::getInstance()->setOpenGLView(view);
    Probe* root = Probe::create("root");
    Probe* a = Probe::create("a");
    Probe* b = Probe::create("b");
    Probe* top = Probe::create("top");
    Probe* back = Probe::create("back");
    root->addChild(a);
    root->addChild(b);
    root->addChild(top);
    root->addChild(back);
    top->setGlobalZOrder(5);
    back->setGlobalZOrder(-1);

    // A scissor box around b only, queued the way clipping nodes queue theirs.
    Tracked* owner = new Tracked();
    // The queue refers to these objects, so they must live until it has been run or cleared. The
    // owner passed along with them is retained by the renderer.
    CustomCommand on, off;
    // Global z 0 matches root, a and b, and equal values keep their queue order, so the command
    // stays between the draws of a and b.
    on.init(0);
    on.func = [view] {
        view->enableScissor();
        view->setScissorInPoints(1, 2, 3, 4);
    };
    off.init(0);
    off.func = [view] { view->disableScissor(); };
    a->onDraw = [&] { renderer()->addCommand(&on, owner); };
    b->onDraw = [&] { renderer()->addCommand(&off, owner); };

    // Queued in this order: root, a, on, b, off, top, back. Sorting by global z moves back (-1) to
    // the front and leaves top (5) last, so the records are 0 back, 1 root, 2 a, 3 b, 4 top.
    root->visit(renderer(), AffineTransform::IDENTITY, 0);
    EXPECT_TRUE(renderer()->getDraws().empty()) << "nothing is recorded before rendering";
    // From here only the queued commands hold the owner.
    owner->release();
    EXPECT_EQ(Tracked::alive, 1) << "kept for the queued commands";
    renderer()->render();
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(renderer()->getQueuedCommandCount(), 0u);

    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"back", "root", "a", "b", "top"}));
    const std::vector<Renderer::DrawRecord>& draws = renderer()->getDraws();
    EXPECT_FALSE(draws[2].scissored);  // a: queued ahead of the command
    EXPECT_TRUE(draws[3].scissored);
    EXPECT_EQ(draws[3].scissor, Rect(1, 2, 3, 4));
    // The off command has z 0 and so has run before top is drawn.
    EXPECT_FALSE(draws[4].scissored);
    EXPECT_FLOAT_EQ(draws[4].globalZOrder, 5.0f);

    // Dropped commands do not run, and release what they kept.
    Tracked* dropped = new Tracked();
    renderer()->addCommand(&on, dropped);
    dropped->release();
    renderer()->clear();
    EXPECT_EQ(Tracked::alive, 0);
    // Rendering an empty queue also replaces the earlier records, so none of the five draws
    // remain.
    renderer()->render();
    EXPECT_FALSE(view->isScissorEnabled());
    EXPECT_TRUE(renderer()->getDraws().empty());
}

TEST_F(NodeVisitTest, FrameUpdatesThenDrawsTheRunningSceneThenDrainsThePool) {
    Director* director = Director::getInstance();
    GLViewImpl* view = GLViewImpl::create("game");
    director->setOpenGLView(view);
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    Probe* node = Probe::create("node");
    scene->addChild(node);
    // Hidden until the update shows it, so a draw in the first frame proves that the update ran
    // before the visit.
    node->setVisible(false);

    std::vector<std::string> log;
    int aliveWhileDrawing = -1;
    struct Target : Ref {
    } target;
    director->getScheduler()->scheduleUpdate(&target, 0, false, [&](float) {
        log.push_back("update");
        node->setVisible(true);  // the frame draws what its update left
    });
    node->onDraw = [&] {
        log.push_back("draw");
        (new Tracked())->autorelease();
        // The pooled object still counts while drawing and is gone once runFrame returns, which
        // places the drain after the draw.
        aliveWhileDrawing = Tracked::alive;
    };
    director->runFrame(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update", "draw"}));
    EXPECT_EQ(aliveWhileDrawing, 1);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"node"}));
    EXPECT_EQ(view->getSwapCount(), 1u);

    director->runFrame(0.1f);
    EXPECT_EQ(renderer()->getDraws().size(), 1u) << "each frame starts a new record";

    director->stopAnimation();
    director->runFrame(0.1f);
    // Two frames logged two entries each. The third runs neither update nor draw, and does not
    // swap either.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(view->getSwapCount(), 2u);
}

TEST_F(NodeVisitTest, PausingANodeSilencesItsListenersUntilResumed) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Node* node = Node::create();
    scene->addChild(node);
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    int heard = 0;
    // Each call registers one more listener on the node, so every event adds 2 to heard once both
    // are active.
    auto listen = [&] {
        dispatcher->addEventListenerWithSceneGraphPriority(
            EventListenerCustom::create("e", [&](EventCustom*) { ++heard; }), node);
    };
    listen();
    node->pause();
    listen();  // added while paused: starts paused
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(heard, 0);
    node->resume();
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(heard, 2);

    // Leaving the scene pauses them, coming back resumes them.
    node->retain();
    // Leaving the scene pauses the listeners without removing them, so both hear the next event: 2
    // + 2 = 4.
    node->removeFromParent();
    scene->addChild(node);
    node->release();
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(heard, 4);
}

TEST_F(NodeVisitTest, ClippingNodeKeepsItsStateDrawsItsChildrenAndRunsItsStencil) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Probe* stencil = Probe::create("stencil");
    stencil->retain();  // read after it is replaced
    ClippingNode* clip = ClippingNode::create(stencil);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getStencil(), stencil);
    EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 1.0f);
    EXPECT_FALSE(clip->isInverted());
    clip->setInverted(true);
    clip->setAlphaThreshold(0.25f);
    EXPECT_TRUE(clip->isInverted());
    EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 0.25f);

    Probe* child = Probe::create("child");
    clip->addChild(child);
    // The stencil is kept apart from the children, yet follows the clipping node's enter and exit.
    EXPECT_FALSE(stencil->isRunning());
    scene->addChild(clip);
    EXPECT_TRUE(stencil->isRunning());

    Director::getInstance()->runFrame(0.1f);
    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"child"})) << "the stencil buffer is inert";

    Probe* other = Probe::create("other");
    // On a running clipping node the swap takes effect at once: the old stencil exits and the new
    // one enters.
    clip->setStencil(other);
    EXPECT_FALSE(stencil->isRunning());
    // The frame drained the pool and the clipping node has let go, so only the test's own
    // reference is left.
    EXPECT_EQ(stencil->getReferenceCount(), 1u);
    stencil->release();
    EXPECT_TRUE(other->isRunning());
    // The scene held the last reference to clip. The new stencil was made after the frame, so the
    // pool still keeps it readable here.
    clip->removeFromParent();
    EXPECT_FALSE(other->isRunning());
}
