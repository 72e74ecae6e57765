/*
 * Carries one key transition, a key code and its direction, to the keyboard listeners, which read
 * both through the getters; there is no setter for either.
 */
#pragma once

#include "engine/event.h"

namespace engine {

// A key going down or up. Android's hardware keys arrive as KEY_BACK and KEY_MENU.
class EventKeyboard : public Event {
  public:
    enum class KeyCode {
        KEY_NONE,
        KEY_BACK,
        KEY_MENU,
        KEY_ESCAPE,
        KEY_BACKSPACE,
        KEY_TAB,
        KEY_ENTER,
        KEY_SPACE,
        KEY_LEFT_ARROW,
        KEY_RIGHT_ARROW,
        KEY_UP_ARROW,
        KEY_DOWN_ARROW,
        KEY_VOLUME_UP,
        KEY_VOLUME_DOWN,
        // The digits are consecutive, as are the letters from KEY_A, so the value of KEY_0 plus 7
        // is that of KEY_7. An enumerator inserted inside either run would break such arithmetic.
        KEY_0,
        KEY_1,
        KEY_2,
        KEY_3,
        KEY_4,
        KEY_5,
        KEY_6,
        KEY_7,
        KEY_8,
        KEY_9,
        KEY_A,
        KEY_B,
        KEY_C,
        KEY_D,
        KEY_E,
        KEY_F,
        KEY_G,
        KEY_H,
        KEY_I,
        KEY_J,
        KEY_K,
        KEY_L,
        KEY_M,
        KEY_N,
        KEY_O,
        KEY_P,
        KEY_Q,
        KEY_R,
        KEY_S,
        KEY_T,
        KEY_U,
        KEY_V,
        KEY_W,
        KEY_X,
        KEY_Y,
        KEY_Z,
    };

    // True means the key went down, false that it came up.
    EventKeyboard(KeyCode keyCode, bool isPressed)
        : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed) {}

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

  private:
    KeyCode _keyCode;
    bool _isPressed;
};

}  // namespace engine
