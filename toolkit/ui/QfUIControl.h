#pragma once

#include "toolkit/ui/QfUIButton.h"

// A button under a name of its own; scene files that name "QfUIControl" get a plain QfUIButton.
class QfUIControl : public QfUIButton {
  public:
    // An initialised control without looks, autoreleased; null when init fails.
    static QfUIControl* control();
    static QfUIControl* controlWithoutTexture() { return control(); }

    ~QfUIControl() override;
};
