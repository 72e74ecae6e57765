/*
 * Turns a texture, a rectangle in it and a node transform into one coloured quad. The init and
 * frame paths converge on applyTextureRect, which stores the geometry before refreshQuad derives
 * texture coordinates and corner positions from it. A sprite on its own keeps its corners in its
 * own space and queues itself in draw; under a batch node, updateTransform writes them in the
 * batch node's space and draw does nothing. Joining or leaving a batch goes through setBatchNode,
 * which passes the change down to child sprites.
 */
#include "engine/sprite.h"

#include <new>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "engine/renderer.h"
#include "engine/sprite_batch_node.h"
#include "engine/sprite_frame.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

const BlendFunc BlendFunc::DISABLE{BlendFunc::ONE, BlendFunc::ZERO};
// The source colour already contains its alpha, so it is added at full weight; SRC_ALPHA here
// would apply alpha twice and darken translucent pixels.
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{BlendFunc::ONE, BlendFunc::ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{BlendFunc::SRC_ALPHA, BlendFunc::ONE_MINUS_SRC_ALPHA};

namespace {

template <class Init>
Sprite* make(Init init) {
    return engine::initAutoreleased(new (std::nothrow) Sprite(), init);
}

}  // namespace

Sprite* Sprite::create() {
    return make([](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const PolygonInfo& info) {
    return make([&](Sprite* s) { return s->initWithPolygon(info); });
}

Sprite* Sprite::create(const std::string& filename) {
    return make([&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect) {
    return make([&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    return make([&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    return make([&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return make([&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
    return make([&](Sprite* s) { return s->initWithSpriteFrameName(name); });
}

Sprite::Sprite() {
    _anchorPoint = Vec2::ANCHOR_MIDDLE;
}

Sprite::~Sprite() = default;

bool Sprite::init() {
    // The three-argument overload accepts a null texture, which the one-argument one refuses; the
    // result is a sprite of zero size.
    return initWithTexture(nullptr, Rect::ZERO, false);
}

bool Sprite::initWithTexture(Texture2D* texture) {
    if (!texture) return false;
    return initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect) {
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    if (!Node::init()) return false;
    // Has to come before setTexture, which ignores a texture other than the batch node's as long
    // as the sprite is in a batch.
    setBatchNode(nullptr);
    _flippedX = _flippedY = false;
    _anchorPoint = Vec2::ANCHOR_MIDDLE;
    markTransformDirty();  // a sprite initialised again may have had another anchor
    // setTextureRect below places the quad by this offset, so one left over from an earlier frame
    // would shift the new image.
    _unflippedOffsetPositionFromCenter = Vec2::ZERO;
    _quad = SpriteQuad();
    updateColor();
    setTexture(texture);
    setTextureRect(rect, rotated, rect.size);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return false;
    Texture2D* texture = frame->getTexture();
    // This pass resets the sprite and sets the texture. The frame's rotation, offset and untrimmed
    // size come from setSpriteFrame afterwards; in the opposite order initWithTexture would wipe
    // them.
    if (!texture || !initWithTexture(texture, frame->getRect())) return false;
    setSpriteFrame(frame);
    return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
    return initWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(name));
}

bool Sprite::initWithFile(const std::string& filename) {
    if (filename.empty()) return false;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    return texture && initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()), false);
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect) {
    if (filename.empty()) return false;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    return texture && initWithTexture(texture, rect, false);
}

bool Sprite::initWithPolygon(const PolygonInfo& info) {
    // Only the file name and the rectangle of the info are used, so the sprite is still a plain
    // quad.
    return initWithFile(info.filename, info.rect);
}

// Texture

void Sprite::setTexture(Texture2D* texture) {
    // Sprites in a batch share the batch node's texture, so a different one is ignored.
    if (_batchNode && texture != _batchNode->getTexture()) return;
    if (texture != _texture) {
        _texture.reset(texture);
        setTextureCoords(_rect);  // coordinates are fractions of the texture's size
    }
    // Runs for an unchanged texture too: outside a batch, each call puts _blendFunc back to what
    // suits the texture.
    updateBlendFunc();
}

void Sprite::setTexture(const std::string& filename) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // An empty name or a failed load gives null, which leaves a sprite outside a batch without a
    // texture and with an empty rectangle.
    Texture2D* texture = cache && !filename.empty() ? cache->addImage(filename) : nullptr;
    setTexture(texture);
    Rect rect;
    if (texture) rect.size = texture->getContentSize();
    setTextureRect(rect);
}

void Sprite::updateBlendFunc() {
    if (_batchNode) return;  // the batch node's blending applies
    const bool premultiplied = _texture && _texture->hasPremultipliedAlpha();
    _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Must match the blend function: when blending no longer multiplies the source by its alpha,
    // the vertex colour has to carry the opacity in its RGB as well.
    setOpacityModifyRGB(premultiplied);
}

void Sprite::setTextureRect(const Rect& rect) {
    setTextureRect(rect, false, rect.size);
}

// The vertices cover only the trimmed rectangle while the content size is the untrimmed one, so
// anchoring and layout treat a trimmed frame as if it were whole.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
    applyTextureRect(rect, rotated, untrimmedSize, rect.size, untrimmedSize,
                     _unflippedOffsetPositionFromCenter);
}

void Sprite::applyTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize,
                              const Size& vertexSize, const Size& contentSize, const Vec2& centreOffset) {
    _rect = rect;
    _rectRotated = rotated;
    _untrimmedSize = untrimmedSize;
    _vertexRect = Rect(rect.origin, vertexSize);
    _centreOffset = centreOffset;
    setContentSize(contentSize);
    // Comes last because it works from the fields stored above and from the content size.
    refreshQuad();
}

void Sprite::refreshQuad() {
    setTextureCoords(_rect);
    // The offset runs from the centre of the untrimmed area to the centre of the trimmed one. With
    // content 100 by 80, vertices 60 by 40 and offset (10, -5), the lower left corner is at 10 +
    // 20 = 30 and -5 + 20 = 15. Flipped in x it is at -10 + 20 = 10, so the quad spans 10 to 70
    // instead of 30 to 90, its mirror image within the content.
    Vec2 relative = _centreOffset;
    if (_flippedX) relative.x = -relative.x;
    if (_flippedY) relative.y = -relative.y;
    _offsetPosition.x = relative.x + (_contentSize.width - _vertexRect.size.width) / 2;
    _offsetPosition.y = relative.y + (_contentSize.height - _vertexRect.size.height) / 2;
    if (_batchNode) return;  // placed in the batch node's space by updateTransform
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    const float x2 = x1 + _vertexRect.size.width;
    const float y2 = y1 + _vertexRect.size.height;
    _quad.bl.position = Vec2(x1, y1);
    _quad.br.position = Vec2(x2, y1);
    _quad.tl.position = Vec2(x1, y2);
    _quad.tr.position = Vec2(x2, y2);
}

void Sprite::setTextureCoords(const Rect& rect) {
    Texture2D* texture = _batchNode ? _batchNode->getTexture() : _texture.get();
    // A texture without pixels would make the divisions below divide by zero.
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0) {
        _quad.bl.texCoords = _quad.br.texCoords = _quad.tl.texCoords = _quad.tr.texCoords = Tex2F();
        return;
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Rectangles are in points and textures are measured in pixels. At scale 2, x 32 and width 64
    // become 64 and 128, which in a texture 256 pixels wide gives left 0.25 and right 0.75.
    const Rect px(rect.origin * scale, rect.size * scale);
    const float width = static_cast<float>(texture->getPixelsWide());
    const float height = static_cast<float>(texture->getPixelsHigh());
    if (_rectRotated) {
        // Stored turned clockwise: the frame's width runs down the texture, its height across.
        float left = px.origin.x / width;
        // A frame 64 pixels wide and 32 high at the origin of a 256 by 256 texture spans 0 to
        // 0.125 across and 0 to 0.25 down.
        float right = (px.origin.x + px.size.height) / width;
        float top = px.origin.y / height;
        float bottom = (px.origin.y + px.size.width) / height;
        // The sprite's x axis runs along the texture's vertical here, so a horizontal flip swaps
        // top and bottom, and a vertical one left and right.
        if (_flippedX) std::swap(top, bottom);
        if (_flippedY) std::swap(left, right);
        _quad.bl.texCoords = Tex2F(left, top);
        _quad.br.texCoords = Tex2F(left, bottom);
        _quad.tl.texCoords = Tex2F(right, top);
        _quad.tr.texCoords = Tex2F(right, bottom);
    } else {
        float left = px.origin.x / width;
        float right = (px.origin.x + px.size.width) / width;
        float top = px.origin.y / height;
        float bottom = (px.origin.y + px.size.height) / height;
        if (_flippedX) std::swap(left, right);
        if (_flippedY) std::swap(top, bottom);
        // Texture rows count down from the top of the image while node y grows upwards, so the
        // lower corners take the larger vertical coordinate.
        _quad.bl.texCoords = Tex2F(left, bottom);
        _quad.br.texCoords = Tex2F(right, bottom);
        _quad.tl.texCoords = Tex2F(left, top);
        _quad.tr.texCoords = Tex2F(right, top);
    }
}

// Frames

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    _spriteFrame.reset(frame);
    // Set before setTextureRect, which reads it to place the trimmed rectangle.
    _unflippedOffsetPositionFromCenter = frame->getOffset();
    Texture2D* texture = frame->getTexture();
    if (texture != _texture) setTexture(texture);
    setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

void Sprite::setSpriteFrame(const std::string& name) {
    // An unknown name leaves the current frame showing.
    if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name))
        setSpriteFrame(frame);
}

// Changing the texture or rectangle directly leaves _spriteFrame in place but out of date, hence
// the check. When it no longer matches, each call builds a new frame from the current values, so
// callers can't rely on getting the same pointer twice.
SpriteFrame* Sprite::getSpriteFrame() const {
    if (_spriteFrame && isFrameDisplayed(_spriteFrame.get())) return _spriteFrame.get();
    if (!_texture) return nullptr;
    return SpriteFrame::createWithTexture(_texture.get(), _rect, _rectRotated,
                                          _unflippedOffsetPositionFromCenter, _untrimmedSize);
}

// The original size is not compared: frames that differ only in that count as the same one.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
    if (!frame) return false;
    return frame->getTexture() == _texture && frame->getRect().equals(_rect) &&
           frame->isRotated() == _rectRotated &&
           frame->getOffset().fuzzyEquals(_unflippedOffsetPositionFromCenter, 1.1920929e-7f);
}

void Sprite::setFlippedX(bool flipped) {
    if (_flippedX == flipped) return;
    _flippedX = flipped;
    // Mirrors both the texture coordinates and the trim offset. In a batch the corners follow only
    // at the next updateTransform.
    refreshQuad();
}

void Sprite::setFlippedY(bool flipped) {
    if (_flippedY == flipped) return;
    _flippedY = flipped;
    refreshQuad();
}

void Sprite::setOpacityModifyRGB(bool modify) {
    if (_opacityModifyRGB == modify) return;
    _opacityModifyRGB = modify;
    updateColor();
}

void Sprite::updateColor() {
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB) {
        // Integer arithmetic that rounds down: a red of 200 at opacity 128 becomes 200 * 128 / 255
        // = 100. The alpha itself stays 128.
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    _quad.bl.color = _quad.br.color = _quad.tl.color = _quad.tr.color = color;
}

// Batch rendering

void Sprite::setBatchNode(SpriteBatchNode* batchNode) {
    _batchNode = batchNode;
    // Results worked out for the previous batch node mean nothing in the next one; updateTransform
    // fills both fields in again.
    _transformToBatch = AffineTransform::IDENTITY;
    _shouldBeHidden = false;
    refreshQuad();  // back in the sprite's own space when leaving a batch node
    // Child sprites follow their parent in and out of the batch. The recursion goes from sprite to
    // sprite, so it does not reach below a child of another kind.
    for (Node* child : _children)
        if (auto* sprite = dynamic_cast<Sprite*>(child)) sprite->setBatchNode(batchNode);
}

void Sprite::updateTransform() {
    if (!_batchNode) return;
    // Null for a direct child of the batch node, whose own node transform already leads into the
    // batch node's space.
    auto* parentSprite = _parent != _batchNode ? dynamic_cast<Sprite*>(_parent) : nullptr;
    _shouldBeHidden = !_visible || (parentSprite && parentSprite->_shouldBeHidden);
    if (_shouldBeHidden) {
        // With all four corners on one point the quad has no area, so it draws nothing even if it
        // is still submitted with the batch.
        _quad.bl.position = _quad.br.position = _quad.tl.position = _quad.tr.position = Vec2::ZERO;
    } else {
        // Uses the parent's matrix as last computed, so parents have to be updated before their
        // children, as the recursion below does. A child at (10, 0) in an unrotated, unscaled
        // parent whose origin is at (100, 0) has its own origin at (110, 0).
        _transformToBatch = parentSprite ? parentSprite->_transformToBatch * getNodeToParentTransform()
                                         : getNodeToParentTransform();
        const float x1 = _offsetPosition.x;
        const float y1 = _offsetPosition.y;
        const float x2 = x1 + _vertexRect.size.width;
        const float y2 = y1 + _vertexRect.size.height;
        _quad.bl.position = _transformToBatch.apply(Vec2(x1, y1));
        _quad.br.position = _transformToBatch.apply(Vec2(x2, y1));
        _quad.tl.position = _transformToBatch.apply(Vec2(x1, y2));
        _quad.tr.position = _transformToBatch.apply(Vec2(x2, y2));
    }
    // Also done when this sprite is hidden, so that its children pick up _shouldBeHidden and
    // collapse their quads too.
    for (Node* child : _children)
        if (auto* sprite = dynamic_cast<Sprite*>(child)) sprite->updateTransform();
}

void Sprite::draw(Renderer* renderer, const AffineTransform&) {
    if (_batchNode || !renderer) return;
    renderer->addDraw(this, _globalZOrder);
}

// Children

bool Sprite::acceptsChild(const Node* child) const {
    // Outside a batch there is no restriction; inside one, the child has to be something the batch
    // can draw with its single texture.
    return !_batchNode || SpriteBatchNode::canBatch(child, _batchNode->getTexture());
}

void Sprite::adoptChild(Node* child) {
    // The parent check covers an add that Node::addChild did not carry out: such a child must not
    // be tied to this batch.
    if (!_batchNode || !child || child->getParent() != this) return;
    static_cast<Sprite*>(child)->setBatchNode(_batchNode);  // acceptsChild made sure it is one
}

// The addChild overloads share one order: test first, so that a refused child is never attached,
// and join the batch only once the parent is set, because adoptChild checks it.
void Sprite::addChild(Node* child) {
    if (!acceptsChild(child)) return;
    Node::addChild(child);
    adoptChild(child);
}

void Sprite::addChild(Node* child, int localZOrder) {
    if (!acceptsChild(child)) return;
    Node::addChild(child, localZOrder);
    adoptChild(child);
}

void Sprite::addChild(Node* child, int localZOrder, int tag) {
    if (!acceptsChild(child)) return;
    Node::addChild(child, localZOrder, tag);
    adoptChild(child);
}

void Sprite::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!acceptsChild(child)) return;
    Node::addChild(child, localZOrder, name);
    adoptChild(child);
}

void Sprite::removeChild(Node* child, bool cleanup) {
    auto* sprite = child && child->getParent() == this ? dynamic_cast<Sprite*>(child) : nullptr;
    if (!sprite || !sprite->_batchNode) {
        Node::removeChild(child, cleanup);
        return;
    }
    RefPtr<Sprite> keep(sprite);  // the removal may drop the last other reference
    Node::removeChild(child, cleanup);
    // Done only if the sprite really left, since one that is still a child has to stay in the
    // batch. It gets its corners back in its own space, ready to be drawn alone or added
    // elsewhere.
    if (sprite->getParent() != this) sprite->setBatchNode(nullptr);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup) {
    // Gathered beforehand because removal takes the sprites out of _children; the references keep
    // them alive until their batch node has been cleared.
    std::vector<RefPtr<Sprite>> batched;
    for (Node* child : _children) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && sprite->_batchNode) batched.emplace_back(sprite);
    }
    Node::removeAllChildrenWithCleanup(cleanup);
    for (const RefPtr<Sprite>& sprite : batched)
        if (sprite->getParent() != this) sprite->setBatchNode(nullptr);
}

}  // namespace engine
