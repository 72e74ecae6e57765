/*
 * Accepts haptic requests of whatever kind and does nothing.
 */
#include "foundation/QfTapticKit.h"

void QfTapticKit::prepare(int) {}

void QfTapticKit::play(int) {}
