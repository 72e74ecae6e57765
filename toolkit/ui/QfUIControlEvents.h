#pragma once

#include "foundation/QfCallFunc.h"  // QfUIControlEvents

// The results of widget interaction. Each value travels as a notification named after it (the names
// are the touch dispatcher's: QfTouchDispatcher::getEventNameForEventIndex), sent with the widget as
// sender. Values are bits so that a widget can be asked for several at once, but each notification
// carries exactly one of the single-bit values.
constexpr QfUIControlEvents QfUIControlEventNone = 0;
constexpr QfUIControlEvents QfUIControlEventTouchDown = 0x1;
constexpr QfUIControlEvents QfUIControlEventTouchDownRepeat = 0x2;
constexpr QfUIControlEvents QfUIControlEventTouchDragInside = 0x4;
constexpr QfUIControlEvents QfUIControlEventTouchDragOutside = 0x8;
constexpr QfUIControlEvents QfUIControlEventTouchDragEnter = 0x10;
constexpr QfUIControlEvents QfUIControlEventTouchDragExit = 0x20;
constexpr QfUIControlEvents QfUIControlEventTouchUpInside = 0x40;
constexpr QfUIControlEvents QfUIControlEventTouchUpOutside = 0x80;
constexpr QfUIControlEvents QfUIControlEventTouchCancel = 0x100;
constexpr QfUIControlEvents QfUIControlEventTouchDragStarted = 0x1000000;
constexpr QfUIControlEvents QfUIControlEventTouchDragMoved = 0x2000000;
constexpr QfUIControlEvents QfUIControlEventTouchDragEnded = 0x4000000;
constexpr QfUIControlEvents QfUIControlEventTouchDragCancelled = 0x8000000;
constexpr QfUIControlEvents QfUIControlEventStateChanged = 0x10000000;
constexpr QfUIControlEvents QfUIControlEventAllTouchEvents = 0xFFF;
constexpr QfUIControlEvents QfUIControlEventApplicationReserved = 0xF000000;
constexpr QfUIControlEvents QfUIControlEventSystemReserved = 0xF0000000;
constexpr QfUIControlEvents QfUIControlEventAllEvents = 0xFFFFFFFF;
