#pragma once

#include <functional>
#include <string>

#include "engine/label.h"
#include "toolkit/nodes/QfNodeProtocol.h"

class QfNotification;

// The toolkit's text node: the engine's label with the custom dictionary, and
//   - the kind of label chosen by the font name's extension (createWithFontName, setFontName);
//   - system-font text rendered at the device's maximum texture scale (QfFileUtils::getMaxTextureScale)
//     into a QfTexture2D tagged with that scale, shown by a QfSprite at its point size; bitmap fonts
//     from "-hd"/"-xd" pages shown at points in the same way;
//   - single-line mode: the font shrinks until the text fits the box width on one line;
//   - a callback re-run whenever the language changes ("LOCALIZATION_NOTIFICATION").
//
// Font sizes (getFontSize, setFontSize, the single-line cap) are in the units of the font's texture:
// the engine label's rendering size times the scale factor of the atlas's first texture when that is a
// QfTexture2D (2 for "-hd", 4 for "-xd" bitmap fonts), so reading a size and setting it back changes
// nothing. For TrueType, system fonts and normal-resolution bitmap fonts that factor is 1: points.
//
// Rendering thread only.
class QfLabel : public engine::Label, public QfNodeProtocol {
  public:
    using LabelType = engine::Label::LabelType;
    using LocalizationCallback = std::function<void(QfNotification*)>;

    // An empty name or one without a known extension is a system font; ".ttf" is TrueType, ".fnt" a
    // bitmap font, ".plist" a character map (the extension compared in lower case).
    static LabelType getLabelTypeFromFontName(const std::string& fontName);

    // Null for an empty font name or a font that does not load. Bitmap fonts and character maps take
    // the size, box and alignment after creation.
    static QfLabel* createWithFontName(const std::string& text, const std::string& fontName, float fontSize,
                                       const engine::Size& dimensions = engine::Size::ZERO,
                                       engine::TextHAlignment hAlignment = engine::TextHAlignment::LEFT,
                                       engine::TextVAlignment vAlignment = engine::TextVAlignment::TOP);
    // Null unless the font file exists among the resources (QfFileKit::checkFileExistsForResource).
    static QfLabel* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                  const engine::Size& dimensions = engine::Size::ZERO,
                                  engine::TextHAlignment hAlignment = engine::TextHAlignment::LEFT,
                                  engine::TextVAlignment vAlignment = engine::TextVAlignment::TOP);
    static QfLabel* createWithTTF(const engine::TTFConfig& ttfConfig, const std::string& text,
                                  engine::TextHAlignment hAlignment = engine::TextHAlignment::LEFT,
                                  int maxLineWidth = 0);
    // As the engine label's creators, returning a QfLabel (autoreleased) or null.
    static QfLabel* createWithBMFont(const std::string& fontFile, const std::string& text,
                                     engine::TextHAlignment hAlignment = engine::TextHAlignment::LEFT,
                                     int maxLineWidth = 0,
                                     const engine::Vec2& imageOffset = engine::Vec2::ZERO);
    static QfLabel* createWithCharMap(const std::string& plistFile);
    static QfLabel* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                      int startCharMap);
    static QfLabel* createWithCharMap(engine::Texture2D* texture, int itemWidth, int itemHeight,
                                      int startCharMap);
    static QfLabel* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                         const engine::Size& dimensions = engine::Size::ZERO,
                                         engine::TextHAlignment hAlignment = engine::TextHAlignment::LEFT,
                                         engine::TextVAlignment vAlignment = engine::TextVAlignment::TOP);
    static QfLabel* create();

    explicit QfLabel(engine::TextHAlignment hAlignment = engine::TextHAlignment::LEFT,
                     engine::TextVAlignment vAlignment = engine::TextVAlignment::TOP);
    // Drops the callback; the notification mix-in then removes the label's observers.
    ~QfLabel() override;

    // On: the cap becomes the current font size and overflow is turned off (NONE). Off: no cap.
    virtual void forceSingleLine(bool on);
    virtual bool isForcedSingleline() const { return _forcedSingleline; }
    // Scales the font by box width / natural text width (never above the cap). A box without a
    // positive width has nothing to fit and is left alone; so is a text without width.
    virtual void singlelineTextWrap();
    // At most one callback, called with each "LOCALIZATION_NOTIFICATION"; callNow calls it at once with
    // no notification. An empty callback mutes.
    virtual void setOnLocalizationChangeFunc(const LocalizationCallback& callback, bool callNow);
    virtual void muteLocalizationChange();
    virtual LabelType getLabelType() const { return engine::Label::getLabelType(); }
    // Switches the font by name, by the kind of the new name; an empty name, the font in use, or a file
    // that does not exist changes nothing. The size carries over to TrueType and system fonts; a bitmap
    // font shows at its own size.
    virtual void setFontName(const std::string& fontName);
    // Non-positive sizes are ignored; otherwise the size, held to the single-line cap, is applied for the
    // label's kind (a character map keeps its size).
    virtual void setFontSize(float fontSize);
    virtual float getFontSize();

    // Runs single-line fitting when it is on, overflow is NONE and the content is dirty.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;
    // Resolves the path to a full path first; a bitmap font on a QfTexture2D page has its size divided by
    // the texture's scale factor.
    bool setBMFontFilePath(const std::string& path, const engine::Vec2& imageOffset = engine::Vec2::ZERO,
                           float fontSize = 0.0f) override;

    float getSinglelineFontCap() const { return _singlelineFontCap; }

  protected:
    float systemFontRenderScale() const override;
    engine::Texture2D* newSystemFontTexture(float scale) override;
    engine::Sprite* createTextSprite(engine::Texture2D* texture, float scale) override;

  private:
    // The scale factor of the atlas's first texture when it is a QfTexture2D, else 1.
    float atlasTextureScale() const;

    bool _forcedSingleline = false;
    float _singlelineFontCap = 0.0f;
    LocalizationCallback _localizationCallback;
    bool _observingLocalization = false;
};
