/*
 * Applies a file node's properties and its custom dictionary to an engine node that has already
 * been created. configure is the way in: it switches on the kind for the specific setters, then
 * applies the properties common to all nodes, and leaves scroll settings for last because they
 * depend on the size set before. Dictionary refinements follow the file properties they start
 * from. Optional values that are absent leave the node as it was, which matters when a file is
 * applied to an existing node. A scroll node's container leads back into RapidCCB::node and builds
 * a whole further tree.
 */
#include "toolkit/scenefiles/RapidCCBProperties.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/node.h"
#include "engine/sprite_frame_cache.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfStringKit.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIEditBox.h"
#include "toolkit/ui/QfUIScrollNode.h"
#include "toolkit/ui/QfUITableNode.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace ccb {

namespace {

// A blend source that matches how the texture stores its alpha.
engine::BlendFunc adjustedBlend(const std::array<int, 2>& v, const engine::Texture2D* texture) {
    // Premultiplied colours already contain their alpha, so SRC_ALPHA becomes ONE for them; with
    // straight alpha, ONE becomes SRC_ALPHA. Other sources and the destination stay as written, as
    // does the whole pair when there is no texture. Callers therefore have to set the texture
    // first.
    engine::BlendFunc blend;
    blend.src = static_cast<unsigned>(v[0]);
    blend.dst = static_cast<unsigned>(v[1]);
    if (texture) {
        if (texture->hasPremultipliedAlpha() && blend.src == engine::BlendFunc::SRC_ALPHA) {
            blend.src = engine::BlendFunc::ONE;
        } else if (!texture->hasPremultipliedAlpha() && blend.src == engine::BlendFunc::ONE) {
            blend.src = engine::BlendFunc::SRC_ALPHA;
        }
    }
    return blend;
}

// ---- configuration and refinements -------------------------------------------------------------------

void configureCommon(engine::Node* node, const rapidccb::Props* props, const engine::Size& reference) {
    // Name, rotation, tag and visibility are written every time, with the schema's default where
    // the file omits a scalar, so they replace what an existing node had. The vector fields are
    // written only when present at the right length.
    node->setName(text(props->name()));
    if (auto v = floats<5>(props->position())) node->setPosition(position(*v, reference));
    if (auto v = floats<4>(props->contentSize())) node->setContentSize(size(*v, reference));
    if (auto v = floats<2>(props->anchorPoint())) node->setAnchorPoint(engine::Vec2((*v)[0], (*v)[1]));
    if (auto v = floats<3>(props->scale())) {
        float x = (*v)[0], y = (*v)[1];
        // Unit 1 multiplies both axes by the content scale factor: 0.5 at a factor of 2 becomes 1.
        // With any other unit, or a factor of 0 or less, the scale is used as written.
        const float factor = contentScaleFactor();
        if (unitOf((*v)[2]) == 1 && factor > 0) {
            x *= factor;
            y *= factor;
        }
        node->setScaleX(x);
        node->setScaleY(y);
    }
    node->setRotation(props->rotation());
    if (auto v = floats<2>(props->skew())) {
        node->setSkewX((*v)[0]);
        node->setSkewY((*v)[1]);
    }
    node->setTag(props->tag());
    node->setVisible(props->visible());
    if (auto v = floats<3>(props->color())) node->setColor(color3(*v));
    // A negative opacity means that none was given; 0 is a real value and makes the node fully
    // transparent.
    if (props->opacity() >= 0) node->setOpacity(byteOf(props->opacity()));
}

// Has to run after configureCommon, because alignment and auto-sizing start from the position and
// content size set there. A zOrder of 0 changes nothing, and the cascade flags can be turned on
// here but not off.
void refineCommon(engine::Node* node, QfMap* dict) {
    if (!dict) return;
    if (QfMapKit::getScalar(dict, "align")) {
        node->setPosition(
            QfNodeKit::getAlignedPosition(node->getPosition(), QfMapKit::getString(dict, "align")));
    }
    if (QfMapKit::getScalar(dict, "autoSizing")) {
        node->setContentSize(
            QfNodeKit::getAutoSizedLayout(node->getContentSize(), QfMapKit::getString(dict, "autoSizing")));
    }
    const int zOrder = QfMapKit::getInt(dict, "zOrder");
    if (zOrder != 0) node->setLocalZOrder(zOrder);
    if (QfMapKit::getBool(dict, "cascadeColorEnabled")) node->setCascadeColorEnabled(true);
    if (QfMapKit::getBool(dict, "cascadeOpacityEnabled")) node->setCascadeOpacityEnabled(true);
}

void refineNode(QfNode* node, QfMap* dict) {
    if (QfMapKit::getBool(dict, "clipsToBounds")) node->setClippingEnabled(true);
}

// The image is set before the blend function, which is adjusted to the texture the sprite holds by
// then.
void configureSprite(QfSprite* sprite, const rapidccb::Props* props) {
    if (auto frame = names(props->spriteFrame())) {
        if (!frame->second.empty()) {
            // The pair is sheet and frame. With a sheet, its frames are loaded before the lookup,
            // and a frame that is not found leaves the sprite's image alone. With an empty sheet
            // name, the second name is a texture file of its own.
            if (!frame->first.empty()) {
                addSpriteSheet(frame->first);
                if (engine::SpriteFrame* spriteFrame =
                        engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame->second)) {
                    sprite->setSpriteFrame(spriteFrame);
                }
            } else {
                sprite->setTextureWithFile(frame->second);
            }
        }
    }
    if (const auto* flip = props->flip(); flip && flip->size() == 2) {
        sprite->setFlippedX(flip->Get(0) != 0);
        sprite->setFlippedY(flip->Get(1) != 0);
    }
    if (auto blend = ints2(props->blendFunc()))
        sprite->setBlendFunc(adjustedBlend(*blend, sprite->getTexture()));
    // The insets count only as a set: one negative value among the four leaves the sprite's
    // slicing as it was.
    if (props->insetTop() >= 0 && props->insetLeft() >= 0 && props->insetBottom() >= 0 &&
        props->insetRight() >= 0) {
        sprite->setScale9Insets(
            QfEdgeInsets(props->insetTop(), props->insetLeft(), props->insetBottom(), props->insetRight()));
    }
}

void refineSprite(QfSprite* sprite, QfMap* dict) {
    const std::string animationFile = QfMapKit::getString(dict, "animationFile");
    if (!animationFile.empty()) sprite->setAnimFile(animationFile);
}

// Serves a CCSprite whose node is a button, giving its Normal state the image, colour and opacity
// from the sprite's fields. An empty sheet name needs no test here, as addSpriteSheet ignores it.
void configureButtonImage(QfUIButton* button, const rapidccb::Props* props) {
    using State = QfUIButton::State;
    if (auto frame = names(props->spriteFrame())) {
        addSpriteSheet(frame->first);
        if (!frame->second.empty()) button->setImageForState(frame->second, State::Normal, true);
    }
    if (auto v = floats<3>(props->color())) button->setColorForState(color3(*v), State::Normal, true);
    if (props->opacity() >= 0) button->setOpacityForState(byteOf(props->opacity()), State::Normal, true);
}

// A missing "enabled" counts as true, so only an explicit false disables the button. A tolerance
// of four zeros is taken as not given and keeps the button's own.
void refineButton(QfUIButton* button, QfMap* dict) {
    if (!dict) return;
    if (!QfMapKit::getBool(dict, "enabled", true)) button->setEnabled(false);
    const QfEdgeInsets tolerance =
        QfStringKit::toEdgeInsets(QfMapKit::getString(dict, "touchTolerance"), ',');
    if (tolerance.top != 0 || tolerance.left != 0 || tolerance.bottom != 0 || tolerance.right != 0) {
        button->setTouchTolerance(tolerance);
    }
}

// Runs after the common properties, so the scroll node has its content size when the container's
// root is measured against it. The container is part of the configuration and is built even if the
// caller asked for no children. When its file is missing or already in progress, the scroll node
// keeps the container it has.
void configureScroll(QfUIScrollNode* scroll, const rapidccb::Props* props, const engine::Size& reference) {
    if (auto v = floats<4>(props->contentSize())) scroll->setViewSize(size(*v, reference));
    const std::string containerFile = fileName(props->containerFile());
    if (!containerFile.empty()) {
        if (engine::Node* container = RapidCCB::node(containerFile, nullptr, scroll, true, true)) {
            scroll->setContainer(container);
        }
    }
    using Direction = engine::ScrollView::Direction;
    const bool horizontal = props->horizontal(), vertical = props->vertical();
    scroll->setDirection(horizontal && vertical ? Direction::BOTH
                         : horizontal           ? Direction::HORIZONTAL
                         : vertical             ? Direction::VERTICAL
                                                : Direction::NONE);
    scroll->setBounceable(props->bounces());
    // configureCommon sets an anchor only when the file holds one; without it the scroll node is
    // anchored at zero rather than at whatever its class starts with.
    if (!floats<2>(props->anchorPoint())) scroll->setAnchorPoint(engine::Vec2::ZERO);
}

// Scroll bar display and auto-hide default to true when absent, so only an explicit false changes
// them.
void refineScroll(QfUIScrollNode* scroll, QfMap* dict) {
    if (!dict) return;
    if (!QfMapKit::getBool(dict, "enableScrollBar", true)) scroll->enableScrollBar(false);
    if (!QfMapKit::getBool(dict, "autoHideScrollBar", true)) scroll->setScrollBarIsAutoHide(false);
    const std::vector<std::string> slider =
        QfStringKit::stringSplit(QfMapKit::getString(dict, "scrollBarSliderImage"), ",", true);
    // Both slider images have to be named; a list of one or of three is ignored.
    if (slider.size() == 2) scroll->setScrollBarSliderImage(slider[0], slider[1]);
    const std::string sliderColour = QfMapKit::getString(dict, "scrollBarSliderColor");
    if (!sliderColour.empty()) scroll->setScrollBarSliderColor(QfStringKit::toColor3B(sliderColour, ','));
    const int shownOpacity = QfMapKit::getInt(dict, "scrollBarShownOpacity", -1);
    // -1 stands for a missing entry. The remainder brings the value into a byte before the cast:
    // 255 stays 255, while 300 becomes 44.
    if (shownOpacity >= 0) scroll->setScrollBarShownOpacity(static_cast<uint8_t>(shownOpacity % 256));
    // Comes after configureScroll, so the container and direction are already in place. An offset
    // of zero is treated as not given, and so are insets of four zeros below.
    const engine::Vec2 offset = QfStringKit::toVec2(QfMapKit::getString(dict, "contentOffset"), ',');
    if (offset.x != 0 || offset.y != 0) scroll->setContentOffset(offset, false);
    const QfEdgeInsets insets = QfStringKit::toEdgeInsets(QfMapKit::getString(dict, "contentInsets"), ',');
    if (insets.top != 0 || insets.left != 0 || insets.bottom != 0 || insets.right != 0) {
        scroll->setContentInsets(insets);
    }
}

// A fill order of 0 leaves the table's own order in place.
void refineTable(QfUITableNode* table, QfMap* dict) {
    const int fillOrder = QfMapKit::getInt(dict, "fillOrder");
    if (fillOrder != 0) table->setFillOrder(fillOrder);
}

void refineCell(QfUITableNodeCell* cell, QfMap* dict) {
    const std::string reuseID = QfMapKit::getString(dict, "reuseID");
    if (!reuseID.empty()) cell->setReuseID(reuseID);
}

engine::Color4F colour4F(float r, float g, float b, float a) {
    return engine::Color4F(r, g, b, a);
}

// The file's particle capacity, held within what an emitter may allocate; a negative one is refused.
std::optional<int> particleCount(const rapidccb::Props* props) {
    // A refused count returns nothing, so the emitter keeps the capacity it has: -5 is logged and
    // dropped, whereas 0 passes through as a real count.
    const int count = props->totalParticles();
    const int limit = engine::ParticleSystem::MAX_PARTICLES;
    if (count < 0) {
        warn(props, "totalParticles %d is negative: ignored", count);
        return std::nullopt;
    }
    if (count > limit) {
        warn(props, "totalParticles %d held at %d", count, limit);
        return limit;
    }
    return count;
}

// A particle colour and its variance; one that is not all finite numbers is refused.
std::optional<std::array<float, 8>> colourAndVariance(const rapidccb::Props* props, const char* field,
                                                      const FloatVector* vector) {
    // The first four floats are the colour and the last four its variance. A single NaN or
    // infinity discards all eight, so neither half is applied alone. A missing vector or a wrong
    // length is dropped without a log line.
    auto values = floats<8>(vector);
    if (!values) return std::nullopt;
    for (float value : *values) {
        if (!std::isfinite(value)) {
            warn(props, "%s holds a value that is not a finite number: ignored", field);
            return std::nullopt;
        }
    }
    return values;
}

// Sets what both emitter modes share, then the values of the mode in use. The texture comes first
// because the blend adjustment further down depends on how it stores alpha.
void configureParticles(QfParticleSystemQuad* particles, const rapidccb::Props* props) {
    if (auto texture = names(props->texture()); texture && !texture->second.empty()) {
        // As with sprites, an empty sheet name makes the second name a texture file, which is then
        // drawn at its full extent. If the frame or the file cannot be used, the emitter's texture
        // stays as it was.
        if (!texture->first.empty()) {
            addSpriteSheet(texture->first);
            engine::SpriteFrame* frame =
                engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(texture->second);
            // Particles draw the frame's rectangle as it lies in the texture: trimmed or rotated frames would
            // show wrongly, so they are not used.
            if (frame && frame->getTexture() && frame->getOffset() == engine::Vec2::ZERO &&
                !frame->isRotated()) {
                particles->setTextureWithRect(frame->getTexture(), frame->getRect());
            }
        } else if (engine::Texture2D* image =
                       engine::Director::getInstance()->getTextureCache()->addImage(texture->second)) {
            const engine::Size extent = image->getContentSize();
            particles->setTextureWithRect(image, engine::Rect(0, 0, extent.width, extent.height));
        }
    }
    using Mode = engine::ParticleSystem::Mode;
    const int mode = props->emitterMode();
    particles->setEmitterMode(mode == 1 ? Mode::RADIUS : Mode::GRAVITY);
    if (auto v = vec2Of(props->posVar())) particles->setPosVar(*v);
    particles->setEmissionRate(props->emissionRate());
    particles->setDuration(props->duration());
    if (auto count = particleCount(props)) particles->setTotalParticles(*count);
    // This pair and the ones after it hold a value and then its variance: {2, 0.5} is a life of 2
    // with a variance of 0.5. A vector of another length leaves both settings alone.
    if (auto v = floats<2>(props->life())) {
        particles->setLife((*v)[0]);
        particles->setLifeVar((*v)[1]);
    }
    if (auto v = floats<2>(props->startSize())) {
        particles->setStartSize((*v)[0]);
        particles->setStartSizeVar((*v)[1]);
    }
    if (auto v = floats<2>(props->endSize())) {
        particles->setEndSize((*v)[0]);
        particles->setEndSizeVar((*v)[1]);
    }
    if (auto v = floats<2>(props->startSpin())) {
        particles->setStartSpin((*v)[0]);
        particles->setStartSpinVar((*v)[1]);
    }
    if (auto v = floats<2>(props->endSpin())) {
        particles->setEndSpin((*v)[0]);
        particles->setEndSpinVar((*v)[1]);
    }
    if (auto v = floats<2>(props->angle())) {
        particles->setAngle((*v)[0]);
        particles->setAngleVar((*v)[1]);
    }
    if (auto v = colourAndVariance(props, "startColor", props->startColor())) {
        particles->setStartColor(colour4F((*v)[0], (*v)[1], (*v)[2], (*v)[3]));
        particles->setStartColorVar(colour4F((*v)[4], (*v)[5], (*v)[6], (*v)[7]));
    }
    if (auto v = colourAndVariance(props, "endColor", props->endColor())) {
        particles->setEndColor(colour4F((*v)[0], (*v)[1], (*v)[2], (*v)[3]));
        particles->setEndColorVar(colour4F((*v)[4], (*v)[5], (*v)[6], (*v)[7]));
    }
    if (auto blend = ints2(props->blendFunc())) {
        particles->setBlendFunc(adjustedBlend(*blend, particles->getTexture()));
    }
    particles->setResetOnVisibilityToggle(props->resetOnVisibilityToggle());
    // Tests the file's number, not the mode chosen above. Every number except 1 selects gravity
    // mode, but these values are read only for 0, so a mode of 2 runs on the emitter's existing
    // gravity settings.
    if (mode == 0) {
        if (auto v = vec2Of(props->gravity())) particles->setGravity(*v);
        if (auto v = floats<2>(props->speed())) {
            particles->setSpeed((*v)[0]);
            particles->setSpeedVar((*v)[1]);
        }
        if (auto v = floats<2>(props->tangentialAccel())) {
            particles->setTangentialAccel((*v)[0]);
            particles->setTangentialAccelVar((*v)[1]);
        }
        if (auto v = floats<2>(props->radialAccel())) {
            particles->setRadialAccel((*v)[0]);
            particles->setRadialAccelVar((*v)[1]);
        }
    } else if (mode == 1) {
        if (auto v = floats<2>(props->startRadius())) {
            particles->setStartRadius((*v)[0]);
            particles->setStartRadiusVar((*v)[1]);
        }
        if (auto v = floats<2>(props->endRadius())) {
            particles->setEndRadius((*v)[0]);
            particles->setEndRadiusVar((*v)[1]);
        }
        if (auto v = floats<2>(props->rotatePerSecond())) {
            particles->setRotatePerSecond((*v)[0]);
            particles->setRotatePerSecondVar((*v)[1]);
        }
    }
}

// 1 is what a missing entry reads as, and it changes nothing; only 0 and 2 are applied. The range
// test keeps other numbers from being cast to the enum.
void refineParticles(QfParticleSystemQuad* particles, QfMap* dict) {
    const int positionType = QfMapKit::getInt(dict, "positionType", 1);
    if (positionType != 1 && positionType >= 0 && positionType <= 2) {
        particles->setPositionType(static_cast<engine::ParticleSystem::PositionType>(positionType));
    }
}

}  // namespace

// The static_casts below do not check the class; they rely on buildNode having created the kind's
// own class or tested the node with fitsKind. A new kind needs a matching entry there as well as a
// case here.
void configure(Kind kind, engine::Node* node, const rapidccb::Props* props, QfMap* dict,
               const engine::Size& reference) {
    switch (kind) {
        case Kind::Node:
            // The first class that matches wins. A button standing for a CCNode gets its
            // dictionary settings only, since titles and images are read for the button and sprite
            // kinds.
            if (auto* qfNode = dynamic_cast<QfNode*>(node)) {
                refineNode(qfNode, dict);
            } else if (auto* button = dynamic_cast<QfUIButton*>(node)) {
                refineButton(button, dict);
            } else if (auto* cell = dynamic_cast<QfUITableNodeCell*>(node)) {
                refineCell(cell, dict);
            }
            break;
        // A nested file's root was given its kind's properties while its own file was being built,
        // so this node adds only the common ones. Scroll nodes get their share at the end.
        case Kind::File:
        case Kind::ScrollView:
            break;
        case Kind::Sprite: {
            auto* sprite = static_cast<QfSprite*>(node);
            configureSprite(sprite, props);
            refineSprite(sprite, dict);
            // A button standing for a sprite goes through both passes: the sprite's own image
            // first, then the button's Normal state.
            if (auto* button = dynamic_cast<QfUIButton*>(node)) {
                configureButtonImage(button, props);
                refineButton(button, dict);
            }
            break;
        }
        case Kind::Button: {
            auto* button = static_cast<QfUIButton*>(node);
            configureTitledButton(button, props, reference);
            refineButton(button, dict);
            break;
        }
        case Kind::LabelTTF: {
            auto* label = static_cast<QfLabel*>(node);
            configureFontLabel(label, props, reference);
            refineLabel(label, dict);
            break;
        }
        case Kind::LabelBMFont: {
            auto* label = static_cast<QfLabel*>(node);
            configureBitmapLabel(label, props);
            refineBitmapLabel(label, props, dict);
            refineLabel(label, dict);
            break;
        }
        case Kind::Particle: {
            auto* particles = static_cast<QfParticleSystemQuad*>(node);
            configureParticles(particles, props);
            refineParticles(particles, dict);
            break;
        }
        case Kind::TextField: {
            auto* box = static_cast<QfUIEditBox*>(node);
            configureEditBox(box, props, reference);
            refineEditBox(box, dict);
            break;
        }
        case Kind::Unknown:
            return;
    }
    // A kind's own properties come first, then the common ones; a scroll node's last.
    configureCommon(node, props, reference);
    refineCommon(node, dict);
    // A CCNode can be a scroll node through its custom class, so the class decides for both kinds.
    // Nested files stop here, which keeps this node's fields from resetting the direction, bounce
    // and container that a scroll root took from its own file.
    if (kind != Kind::Node && kind != Kind::ScrollView) return;
    if (auto* scroll = dynamic_cast<QfUIScrollNode*>(node)) {
        configureScroll(scroll, props, reference);
        refineScroll(scroll, dict);
        // Tables are scroll nodes too, so their fill order is applied on top of the general scroll
        // settings.
        if (auto* table = dynamic_cast<QfUITableNode*>(scroll)) refineTable(table, dict);
    }
}

}  // namespace ccb
