#include "engine/renderer.h"

#include <algorithm>

#include "engine/gl_view.h"

namespace engine {

Renderer::~Renderer() {
    dropQueue(_queue);
    dropQueue(_rendering);
}

void Renderer::addDraw(const Node* node, float globalZOrder) {
    _queue.push_back({globalZOrder, node, nullptr, RefPtr<Ref>()});
}

void Renderer::addCommand(const CustomCommand* command, Ref* keepAlive) {
    if (!command) return;
    _queue.push_back({command->getGlobalZOrder(), nullptr, command->func, RefPtr<Ref>(keepAlive)});
}

void Renderer::dropQueue(std::vector<Command>& queue) {
    // Released after the queue is empty: a release may run a destructor that queues again. The list's
    // storage is kept for the next frame (a nested drop finds it taken and allocates its own).
    std::vector<RefPtr<Ref>> kept;
    kept.swap(_keptSpare);
    for (Command& c : queue)
        if (c.keepAlive) kept.push_back(std::move(c.keepAlive));
    queue.clear();
    kept.clear();
    if (_keptSpare.capacity() < kept.capacity()) _keptSpare.swap(kept);
}

void Renderer::render() {
    if (_inRender) return;
    _inRender = true;
    std::vector<Command>& queue = _rendering;
    queue.swap(_queue);
    auto before = [](const Command& a, const Command& b) { return a.globalZOrder < b.globalZOrder; };
    if (!std::is_sorted(queue.begin(), queue.end(), before))
        std::stable_sort(queue.begin(), queue.end(), before);
    RefPtr<Renderer> self(this);  // a callback may take the director, and this renderer with it, down
    for (Command& c : queue) {
        if (c.func) {
            c.func();
            continue;
        }
        if (_glView && _glView->isScissorEnabled()) {
            _draws.push_back({c.node, c.globalZOrder, true, _glView->getScissorRect()});
        } else {
            _draws.push_back({c.node, c.globalZOrder, false, Rect::ZERO});
        }
    }
    dropQueue(queue);
    _inRender = false;
}

std::vector<const Node*> Renderer::getDrawnNodes() const {
    std::vector<const Node*> nodes;
    nodes.reserve(_draws.size());
    for (const DrawRecord& d : _draws) nodes.push_back(d.node);
    return nodes;
}

void Renderer::clear() {
    _draws.clear();
    dropQueue(_queue);
}

}  // namespace engine
