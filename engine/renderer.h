#pragma once

#include <functional>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class GLView;
class Node;

// A callback queued among the draws: nodes change GL state (scissor box, stencil) around the draws of
// their subtree with one ahead of it and one behind it. The renderer copies the callback when the
// command is added, so a command object may be initialised and added again for the next frame.
class CustomCommand {
  public:
    void init(float globalZOrder) { _globalZOrder = globalZOrder; }
    float getGlobalZOrder() const { return _globalZOrder; }

    std::function<void()> func;

  private:
    float _globalZOrder = 0.0f;
};

// Stands in for the GPU. Visiting queues commands: draws (a node at a global z) and custom commands.
// render() runs the queue in global z order (ascending; equal z, which is the rule, in submission order):
// a custom command's callback is called, a draw is recorded as (node, global z, scissor box or none)
// under the GL view's scissor state at that moment, so a scissor box set by a command applies to the
// draws queued after it. Nothing is recorded before render(); the director renders once a frame, after
// visiting the running scene, and forgets the previous frame's records first.
//
// Rendering thread only.
class Renderer : public Ref {
  public:
    struct DrawRecord {
        const Node* node = nullptr;  // identity only; the node may be gone by the time it is read
        float globalZOrder = 0.0f;
        bool scissored = false;
        Rect scissor;  // in design points; meaningful when scissored
    };

    Renderer() = default;
    ~Renderer() override;

    // Queues a draw of the node.
    void addDraw(const Node* node, float globalZOrder);
    // Queues the command's callback at its global z (null is ignored). `keepAlive` is retained until the
    // command has run or was dropped: the object whose state the callback reads.
    void addCommand(const CustomCommand* command, Ref* keepAlive = nullptr);
    size_t getQueuedCommandCount() const { return _queue.size(); }

    // Runs and empties the queue. Commands a callback queues meanwhile run in the next render(); a
    // render() from inside a callback does nothing.
    void render();

    // The view whose scissor state draws are recorded under (not retained; the director keeps it in
    // step with its own). Without one, draws are recorded unscissored.
    void setGLView(GLView* view) { _glView = view; }
    GLView* getGLView() const { return _glView; }

    // The colour each frame starts from (inert here: kept for whoever asks).
    void setClearColor(const Color4F& color) { _clearColor = color; }
    const Color4F& getClearColor() const { return _clearColor; }

    const std::vector<DrawRecord>& getDraws() const { return _draws; }
    // The nodes drawn, in order.
    std::vector<const Node*> getDrawnNodes() const;
    // Forgets the recorded draws and drops the queued commands without running them.
    void clear();

  private:
    Color4F _clearColor;
    std::vector<RefPtr<Ref>> _keptSpare;
    struct Command {
        float globalZOrder;
        const Node* node;            // a draw when the callback is empty
        std::function<void()> func;  // a custom command otherwise
        RefPtr<Ref> keepAlive;
    };
    void dropQueue(std::vector<Command>& queue);

    std::vector<Command> _queue;
    std::vector<Command> _rendering;  // the queue being run; kept for its capacity
    bool _inRender = false;
    std::vector<DrawRecord> _draws;
    GLView* _glView = nullptr;
};

}  // namespace engine
