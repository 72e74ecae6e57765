#pragma once

// Haptic feedback kinds. The game's haptic button prepares and plays kPress and kRelease; the others name
// the rest of the feedback a device may offer.
enum QfTapticKind : int {
    kQfTapticSelection = 0,
    kQfTapticImpactLight = 1,
    kQfTapticImpactMedium = 2,
    kQfTapticImpactHeavy = 3,
    kQfTapticNotification = 4,
    kQfTapticPress = 5,
    kQfTapticRelease = 6,
};

// Haptic feedback. This platform has none: nothing is supported and nothing plays.
class QfTapticKit {
  public:
    QfTapticKit() = delete;

    static bool isTapticSupported() { return false; }
    static void prepare(int kind);
    static void play(int kind);
};
