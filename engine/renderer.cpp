#include "engine/renderer.h"

#include "engine/director.h"
#include "engine/gl_view.h"

namespace engine {

void Renderer::addDraw(const Node* node, float globalZOrder) {
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view && view->isScissorEnabled()) {
        addDraw(node, globalZOrder, true, view->getScissorRect());
    } else {
        addDraw(node, globalZOrder, false, Rect::ZERO);
    }
}

std::vector<const Node*> Renderer::getDrawnNodes() const {
    std::vector<const Node*> nodes;
    nodes.reserve(_draws.size());
    for (const DrawRecord& d : _draws) nodes.push_back(d.node);
    return nodes;
}

}  // namespace engine
