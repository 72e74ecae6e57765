/*
 * Keeps a tree of sprites that share one texture and turns it into a single renderer record per
 * visit. The add overloads test a candidate with canBatch before the base class attaches it, and
 * adoptChild then ties it to this node; that test is what lets the rest of the code cast children
 * to Sprite unchecked. A visit sorts the tree first, then has the sprites recompute their quads,
 * then records the draw. Capacity is only a number here: it follows the quad count upwards and
 * never shrinks.
 */
#include "engine/sprite_batch_node.h"

#include <algorithm>
#include <new>

#include "engine/director.h"
#include "engine/renderer.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {

void sortTree(Node* node) {
    node->sortAllChildren();
    for (Node* child : node->getChildren()) sortTree(child);
}

// Drawing order: children below z 0, the sprite, then the rest.
void collect(const Node* node, std::vector<Sprite*>& out) {
    // Relies on sortTree having ordered the children by z, because the first loop stops at the
    // first child that is not negative. Children at -2, -1, 0 and 3 come out as -2, -1, the sprite
    // itself, 0, 3, each with its own subtree around it.
    const std::vector<Node*>& children = node->getChildren();
    size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) collect(children[i], out);
    out.push_back(const_cast<Sprite*>(static_cast<const Sprite*>(node)));
    for (; i < children.size(); ++i) collect(children[i], out);
}

// Counted apart from collect so the per-frame capacity check builds no list.
size_t countTree(const Node* node) {
    size_t count = 1;
    for (const Node* child : node->getChildren()) count += countTree(child);
    return count;
}

template <class Init>
SpriteBatchNode* make(Init init) {
    return engine::initAutoreleased(new (std::nothrow) SpriteBatchNode(), init);
}

}  // namespace

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, size_t capacity) {
    return make([&](SpriteBatchNode* b) { return b->initWithFile(fileImage, capacity); });
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, size_t capacity) {
    return make([&](SpriteBatchNode* b) { return b->initWithTexture(texture, capacity); });
}

bool SpriteBatchNode::canBatch(const Node* node, const Texture2D* texture) {
    // A null node fails the cast too, so the add overloads ignore null without a check of their
    // own.
    const auto* sprite = dynamic_cast<const Sprite*>(node);
    if (!sprite || sprite->getTexture() != texture) return false;
    for (const Node* child : node->getChildren())
        if (!canBatch(child, texture)) return false;
    return true;
}

SpriteBatchNode::~SpriteBatchNode() {
    // Runs before the base destructor, while the child list still exists. Clearing the back
    // pointer matters because sprites do not retain their batch node.
    for (Node* child : _children) static_cast<Sprite*>(child)->setBatchNode(nullptr);
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, size_t capacity) {
    if (!texture || !Node::init()) return false;
    _texture.reset(texture);
    // A capacity of 0 falls back to the default of 29.
    _capacity = capacity > 0 ? capacity : DEFAULT_CAPACITY;
    _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                  : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, size_t capacity) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // An empty name or a missing cache ends as a null texture, which initWithTexture turns into
    // false.
    Texture2D* texture = cache && !fileImage.empty() ? cache->addImage(fileImage) : nullptr;
    return initWithTexture(texture, capacity);
}

void SpriteBatchNode::setTexture(Texture2D* texture) {
    if (!texture || texture == _texture) return;
    // Must change before the sprites do: a sprite refuses a texture that differs from its batch
    // node's.
    _texture.reset(texture);
    for (Sprite* sprite : getDescendants()) sprite->setTexture(texture);
}

std::vector<Sprite*> SpriteBatchNode::getDescendants() const {
    std::vector<Sprite*> sprites;
    for (const Node* child : _children) collect(child, sprites);
    return sprites;
}

size_t SpriteBatchNode::getTotalQuads() const {
    size_t count = 0;
    for (const Node* child : _children) count += countTree(child);
    return count;
}

void SpriteBatchNode::reserveFor(size_t count) {
    // Grows by about a third, or straight to the count if that is larger. From 29, a count of 30
    // gives (29 + 1) * 4 / 3 = 40, while a count of 100 gives 100.
    if (count > _capacity) _capacity = std::max(count, (_capacity + 1) * 4 / 3);
}

void SpriteBatchNode::adoptChild(Node* child) {
    // Goes on only if the base class really attached the child here.
    if (!child || child->getParent() != this) return;
    static_cast<Sprite*>(child)->setBatchNode(this);
    reserveFor(getTotalQuads());
}

void SpriteBatchNode::addChild(Node* child) {
    if (!acceptsChild(child)) return;
    Node::addChild(child);
    adoptChild(child);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder) {
    if (!acceptsChild(child)) return;
    Node::addChild(child, localZOrder);
    adoptChild(child);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag) {
    if (!acceptsChild(child)) return;
    Node::addChild(child, localZOrder, tag);
    adoptChild(child);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!acceptsChild(child)) return;
    Node::addChild(child, localZOrder, name);
    adoptChild(child);
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup) {
    if (!child || child->getParent() != this) return;
    auto* sprite = static_cast<Sprite*>(child);
    RefPtr<Sprite> keep(sprite);  // the removal may drop the last other reference
    Node::removeChild(child, cleanup);
    // Asks for the parent again, so a sprite that is still attached keeps its batch node.
    if (sprite->getParent() != this) sprite->setBatchNode(nullptr);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // The copy holds a reference to each child, so they can still be reached once the base class
    // has let go of them.
    std::vector<RefPtr<Node>> children(_children.begin(), _children.end());
    Node::removeAllChildrenWithCleanup(cleanup);
    for (const RefPtr<Node>& child : children)
        if (child->getParent() != this) static_cast<Sprite*>(child.get())->setBatchNode(nullptr);
}

void SpriteBatchNode::visit(Renderer* renderer, const AffineTransform& parentTransform,
                            uint32_t parentFlags) {
    if (!_visible) {
        deferParentFlags(parentFlags);
        return;
    }
    processParentFlags(parentFlags);  // the sprites' quads are recomputed on every draw anyway
    // Holds a reference so the node outlives its own sorting and drawing.
    retain();
    sortTree(this);
    draw(renderer, parentTransform * getNodeToParentTransform());
    release();
}

void SpriteBatchNode::draw(Renderer* renderer, const AffineTransform&) {
    if (_children.empty()) return;
    // Done even without a renderer, so the quads are current either way.
    for (Node* child : _children) static_cast<Sprite*>(child)->updateTransform();
    // Counted again because a sprite added below a child sprite goes through that sprite's
    // addChild and not through adoptChild here.
    reserveFor(getTotalQuads());
    if (renderer) renderer->addDraw(this, _globalZOrder);
}

}  // namespace engine
