#pragma once

#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"

namespace engine {

class Node;

// Stands in for the GPU: records each draw as (node, global z, scissor box) so that draw order and
// clipping can be checked. Draws are kept in submission order until clear().
class Renderer : public Ref {
  public:
    struct DrawRecord {
        const Node* node = nullptr;
        float globalZOrder = 0.0f;
        bool scissored = false;
        Rect scissor;  // in points; meaningful when scissored
    };

    Renderer() = default;

    // Records a draw under the director's GL view's current scissor state (none without a view).
    void addDraw(const Node* node, float globalZOrder);
    // Records a draw with an explicit scissor state.
    void addDraw(const Node* node, float globalZOrder, bool scissored, const Rect& scissor) {
        _draws.push_back({node, globalZOrder, scissored, scissor});
    }

    const std::vector<DrawRecord>& getDraws() const { return _draws; }
    // The nodes drawn, in order.
    std::vector<const Node*> getDrawnNodes() const;
    void clear() { _draws.clear(); }

  private:
    std::vector<DrawRecord> _draws;
};

}  // namespace engine
