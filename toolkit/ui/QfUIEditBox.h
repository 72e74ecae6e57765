#pragma once

#include <functional>
#include <string>

#include "engine/edit_box.h"
#include "foundation/QfGeometry.h"
#include "toolkit/nodes/QfNodeProtocol.h"

class QfNotification;
class QfSprite;

// The text-entry field: the engine's edit box (the platform's native text input and keyboard) with the
// custom dictionary, a nine-slice background that follows the box's size, direct keyboard control and the
// language-change hook of labels and buttons.
//
// Rendering thread only; the native input reports through the engine's edit box on that thread.
class QfUIEditBox : public engine::EditBox, public QfNodeProtocol {
  public:
    using LocalizationCallback = std::function<void(QfNotification*)>;

    // A zero size, single-line input, no background.
    static QfUIEditBox* create();
    // With a file name, the background is that image made nine-slice with the insets; an empty name or an
    // image that does not load gives a box without one.
    static QfUIEditBox* create(const engine::Size& size, InputMode inputMode,
                               const std::string& backgroundFile, const QfEdgeInsets& insets);
    // Autoreleased, or null when init fails.
    static QfUIEditBox* create(const engine::Size& size, InputMode inputMode, QfSprite* background);

    // Drops the callback; the notification mix-in then removes the box's observers, before the engine's
    // edit box goes.
    ~QfUIEditBox() override;

    // False when the platform cannot make its native field. Only a nine-slice background is kept
    // (centred, sized to the box, a protected child); any other is ignored.
    using engine::EditBox::init;
    virtual bool init(const engine::Size& size, InputMode inputMode, QfSprite* background);
    // At most one callback, called with each "LOCALIZATION_NOTIFICATION"; callNow calls it at once with
    // no notification. An empty callback mutes.
    virtual void setOnLocalizationChangeFunc(const LocalizationCallback& callback, bool callNow);
    virtual void muteLocalizationChange();
    // The image made nine-slice with zero insets (cut into thirds) replaces the background. A null name or
    // an image that does not load changes nothing.
    virtual void setBackground(const char* file);
    // Ask the platform to show or hide the native input.
    virtual void openKeyboard();
    virtual void closeKeyboard();

    // The colour of the typed text (the edit box's font colour), not a tint of the node.
    void setColor(const engine::Color3B& colour) override;
    // Re-centres and resizes the background.
    void adaptRenderers() override;

    QfSprite* getBackground() const { return _background.get(); }

  protected:
    QfUIEditBox() = default;

    // Centred on the box and as large as it.
    void fitBackground();

    engine::RefPtr<QfSprite> _background;  // a protected child
    LocalizationCallback _localizationCallback;
    bool _observingLocalization = false;
};
