#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/texture2d.h"

namespace engine {

class Texture2D;

// Draws many sprites of one texture as one draw.
//
// Children: only sprites of the batch node's texture, and whose own children are such sprites too; anything
// else is refused (ignored). A sprite in the batch node, at any depth, draws nothing itself.
//
// Visiting: the children are not visited. The batch node sorts the sprite tree, recomputes every sprite's
// quad in its own space (Sprite::updateTransform) and records one draw for itself, when it holds at least
// one sprite. The quads, in drawing order, are the batch node's atlas; its capacity grows when more
// sprites arrive than it has room for.
class SpriteBatchNode : public Node {
  public:
    static constexpr size_t DEFAULT_CAPACITY = 29;

    // Null for a null texture or an image that does not load.
    static SpriteBatchNode* create(const std::string& fileImage, size_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* createWithTexture(Texture2D* texture, size_t capacity = DEFAULT_CAPACITY);

    // Whether the node is a sprite of the texture and everything below it is too.
    static bool canBatch(const Node* node, const Texture2D* texture);

    SpriteBatchNode() = default;
    // Sprites that outlive it go back to drawing themselves.
    ~SpriteBatchNode() override;

    virtual bool initWithTexture(Texture2D* texture, size_t capacity);
    virtual bool initWithFile(const std::string& fileImage, size_t capacity);

    Texture2D* getTexture() const { return _texture.get(); }
    // Gives every sprite in the batch node the texture too; their rectangles stay. Null is ignored.
    virtual void setTexture(Texture2D* texture);

    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }

    // Quads the atlas has room for.
    size_t getCapacity() const { return _capacity; }
    // Every sprite in the batch node, in drawing order (as of the last sort).
    std::vector<Sprite*> getDescendants() const;
    size_t getTotalQuads() const;

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags = 0) override;
    void draw(Renderer* renderer, const AffineTransform& transform) override;

  private:
    bool acceptsChild(const Node* child) const { return canBatch(child, _texture.get()); }
    void adoptChild(Node* child);
    void reserveFor(size_t count);

    RefPtr<Texture2D> _texture;
    size_t _capacity = 0;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
};

}  // namespace engine
