#pragma once

#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/vector.h"
#include "foundation/QfGeometry.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "toolkit/nodes/QfNodeProtocol.h"

namespace engine {
class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
}  // namespace engine

class QfAnimate;

// The toolkit's sprite: the engine's sprite with the custom dictionary (QfNodeProtocol), more ways to be
// made, resolution-independent sizes, nine-slice stretching and named frame animations.
//
// Sizes: with a QfTexture2D, every texture rectangle's size, untrimmed size and frame offset are divided by
// the texture's scale factor before they size and place the quad, so a "-hd" image of 200 x 100 pixels
// shows at 100 x 50 points; texture coordinates still come from the pixel rectangle.
//
// Nine-slice: setScale9Insets cuts the whole texture into up to nine pieces (QfSprites named "TL", "TC",
// "TR", "ML", "MC", "MR", "BL", "BC", "BR", from the texture's top-left) in a sprite batch node, the
// sprite's bottom child. From then on the sprite's own quad is not drawn, its content size stretches the
// edges and the middle (alignSlices) while the corners keep their size, and its displayed colour and
// opacity are given to every piece (as the pieces' own values).
//
// Animations come from an animation file, a property list (read through PlistManager):
//   "texture"    the sprite sheet whose frames the animations use (required, non-empty);
//   "animations" animation name -> {"frames": [frame range...], "flipX": bool, "flipY": bool,
//                "next": name} (required, non-empty);
//   "fps"        frames per second (default: the sprite's animFPS, 15).
// A frame range is "format", "format,start" or "format,start,count": the frame names format
// formatted with 0, with start, or with start .. start+count-1 (none for a count below 1); an empty one
// names nothing. The format must be plain text with exactly one integer conversion: "%", optional flags
// from "-+ 0", a width and a precision of at most two digits each, and "d" or "i" ("%%" stands for a
// percent sign); a count may not exceed kMaxFramesPerRange nor run past the int range. A file
// with any other frame range is a bad file: it is refused as a whole (initWithAnimFile fails,
// setAnimFile leaves no file). Names without a frame in the engine's sprite-frame cache are skipped.
//
// Playing: each animation becomes one QfAnimate (tag QfAnimate::kTag), built with a delay of 1/animFPS per
// frame on first play and reused afterwards. When it ends, the next animation plays: the first name left
// in the sequence, else the entry's "next". With willPostAnimNotification, "qfsprite_notification_
// animDidStart" and "qfsprite_notification_animDidEnd" are posted (sender: the sprite, user info:
// {"qfsprite_anim": name}); when animations chain, the next one's start is posted before the previous
// one's end.
//
// Rendering thread only.
class QfSprite : public engine::Sprite, public QfNodeProtocol {
  public:
    static const char* const notification_animDidStart;  // "qfsprite_notification_animDidStart"
    static const char* const notification_animDidEnd;    // "qfsprite_notification_animDidEnd"
    static const char* const key_anim;                   // "qfsprite_anim"

    static constexpr int kDefaultAnimFPS = 15;
    static constexpr long long kMaxFramesPerRange = 10000;

    // Each returns an autoreleased sprite, or null when its init fails.
    static QfSprite* create();
    static QfSprite* create(const engine::PolygonInfo& info);
    static QfSprite* create(const std::string& file);
    static QfSprite* create(const std::string& file, const engine::Rect& rect);
    static QfSprite* createWithTexture(engine::Texture2D* texture);
    static QfSprite* createWithTexture(engine::Texture2D* texture, const engine::Rect& rect,
                                       bool rotated = false);
    static QfSprite* createWithSpriteFrame(engine::SpriteFrame* frame);
    static QfSprite* createWithSpriteFrameName(const std::string& name);
    static QfSprite* createWithSpriteFrameNameInAtlas(const std::string& plist, const std::string& frameName);
    static QfSprite* createWithAtlas(const std::string& plist);
    static QfSprite* createWithBase64(const char* text);
    static QfSprite* createWithAnimFile(const std::string& file, const std::string& animName);

    QfSprite();
    ~QfSprite() override;

    // The first key of the list's "frames" dictionary (in its iteration order), when it contains ".png".
    virtual bool initWithAtlas(const std::string& plist);
    // Loads the sheet into the engine's sprite-frame cache and shows the frame of that name.
    virtual bool initWithSpriteFrameNameInAtlas(const std::string& plist, const std::string& frameName);
    // An image in base64 (white space is skipped), as a texture of its own with nearest-neighbour
    // filtering, outside the texture cache. False for null text, text that is not base64, an empty
    // decode or bytes that are no image.
    virtual bool initWithBase64(const char* text);
    // The frame of that name when the sprite-frame cache has one (nothing when it is already shown), else
    // the file's texture (setTexture(file)); nothing for an empty name.
    virtual void setTextureWithFileOrFrame(const std::string& name);

    virtual bool isScale9Sprite() const { return _isScale9; }
    // Insets in points, as top, left, bottom, right; all zero cuts the texture into thirds. Nothing without
    // a texture, or when no piece would have a size.
    virtual void setScale9Insets(const QfEdgeInsets& insets);
    // Scales and places the pieces for the content size; only when the middle piece exists.
    virtual void alignSlices();

    // Reads the file (a bad or missing one fails), loads its sprite sheet and takes its fps. An empty name
    // initialises from the sheet (initWithAtlas); otherwise from the animation's first frame, which becomes
    // the playing (shown, not started) animation.
    virtual bool initWithAnimFile(const std::string& file, const std::string& animName);
    virtual const std::string& getPlayingAnim() const { return _playingAnim; }
    virtual bool isPlayingAnim(const std::string& name) const { return _playingAnim == name; }
    // The duration in seconds divided by the speed; 0 when nothing plays (no such animation, no usable
    // frame, speed or fps not above 0), and then nothing is posted.
    virtual float playAnim(const std::string& name);
    // Plays the first and keeps the rest, in order, as the sequence. An empty list does nothing.
    virtual void playAnimSequence(const std::vector<std::string>& list);
    virtual void stopAnim();
    // Pauses (resumes) the whole node: all its actions and schedules, not only the animation.
    virtual void pauseAnim();
    virtual void resumeAnim();
    virtual float setAnim();
    virtual void cacheAnim(const std::string& name);
    // Run by the animation action when it completes: plays the next animation, then posts the end.
    virtual void endAnim();
    // The frames the frame ranges name, in order; empty when any of them is malformed.
    virtual engine::Vector<engine::SpriteFrame*> getAnimSpriteFrameList(const QfVector* frames);
    virtual const std::string& getAnimFile() const { return _animFile; }
    // Clears the file, then takes the new one when it is usable. Animations cached from an earlier file
    // stay cached under their names.
    virtual void setAnimFile(const std::string& file);
    virtual const std::vector<std::string>& getAnimSequence() const { return _animSequence; }
    virtual void setAnimSequence(const std::vector<std::string>& list) { _animSequence = list; }
    virtual int getAnimFPS() const { return _animFPS; }
    // Only animations not cached yet take it.
    virtual void setAnimFPS(int fps) { _animFPS = fps; }
    virtual float getAnimSpeed() const { return _animSpeed; }
    virtual void setAnimSpeed(float speed) { _animSpeed = speed; }
    virtual bool isAnimPaused() const { return _animPaused; }
    virtual bool willPostAnimNotification() const { return _postAnimNotification; }
    virtual void setWillPostAnimNotification(bool post) { _postAnimNotification = post; }
    // Always the file route: the texture cache's image of that name, shown whole.
    virtual void setTextureWithFile(const std::string& file);
    virtual void setTextureWithFile(const char* file);

    // The clamped insets in points; the pieces' node (null before setScale9Insets).
    const QfEdgeInsets& getScale9Insets() const { return _insets; }
    engine::SpriteBatchNode* getSlices() const { return _slices.get(); }

    using engine::Sprite::setTexture;
    using engine::Sprite::setTextureRect;
    // Re-aligns the pieces when the size changes.
    void setContentSize(const engine::Size& size) override;
    // Nothing of its own while nine-sliced.
    void draw(engine::Renderer* renderer, const engine::AffineTransform& transform) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const engine::Color3B& parentColor) override;
    // Also gives the pieces' node the texture.
    void setTexture(engine::Texture2D* texture) override;
    void setTextureRect(const engine::Rect& rect, bool rotated, const engine::Size& untrimmedSize) override;

  private:
    using AnimCache = QfTMap<std::string, QfAnimate*>;

    // The file's dictionary when it is a usable animation file, else null.
    static QfMap* usableAnimFile(const std::string& file);
    // The entry of the current file's animation, null when there is none.
    QfMap* animEntry(const std::string& name) const;
    void postAnimNotification(const char* name, const std::string& anim);

    bool _isScale9 = false;
    QfEdgeInsets _insets;
    engine::RefPtr<engine::SpriteBatchNode> _slices;
    std::string _animFile;
    engine::RefPtr<AnimCache> _animCache;
    std::string _playingAnim;
    std::vector<std::string> _animSequence;
    int _animFPS = kDefaultAnimFPS;
    float _animSpeed = 1.0f;
    bool _animPaused = false;
    bool _postAnimNotification = false;
};
