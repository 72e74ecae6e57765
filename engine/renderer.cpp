#include "engine/renderer.h"

#include <algorithm>

#include "engine/gl_view.h"

namespace engine {

Renderer::~Renderer() {
    dropQueue(_queue);
    dropQueue(_rendering);
}

void Renderer::addDraw(const Node* node, float globalZOrder) {
    _queue.push_back({globalZOrder, node, nullptr, nullptr});
}

void Renderer::addCommand(const CustomCommand* command, Ref* keepAlive) {
    if (!command) return;
    safeRetain(keepAlive);
    _queue.push_back({command->getGlobalZOrder(), nullptr, command->func, keepAlive});
}

void Renderer::dropQueue(std::vector<Command>& queue) {
    // Released after the queue is empty: a release may run a destructor that queues again. The list's
    // storage is kept for the next frame (a nested drop finds it taken and allocates its own).
    std::vector<Ref*> kept;
    kept.swap(_keptSpare);
    for (Command& c : queue)
        if (c.keepAlive) kept.push_back(c.keepAlive);
    queue.clear();
    for (Ref* ref : kept) ref->release();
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
    retain();  // a callback may take the director, and this renderer with it, down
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
    release();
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
