#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/particle_system.h"
#include "foundation/QfVector.h"

class QfNotification;
namespace engine {
class Node;
class Ref;
}  // namespace engine

// Helpers every screen and manager of the game shares.
class TbCommon {
  public:
    TbCommon() = delete;

    // The one reporting point for faults in the design data (a missing file, record or field): the
    // caller goes on with its default. Logged as a warning; it shows nothing to the player.
    static void showErrorAlertPopup(const std::string& message);

    // The back key's first stop on the game's screens. True when the key is used up: touches are blocked
    // (a popup is moving), or the common message, the level-up popup or the reward popup on show was
    // closed. False when nothing took the key and the screen handles it itself.
    static bool hideCommonPopup();
    // The quit confirmation (the common message): "CONFIRM" posts the root scene's quit notification
    // from the root scene, "CANCEL" posts cancelNotification (when named) from sender. Without a sender
    // there is no "CANCEL" button; nothing while a common message shows.
    static void showQuitGamePopup(engine::Ref* sender, const std::string& cancelNotification);

    // For the node's direct children that are particle systems (QfParticleSystemQuad): off stops them;
    // on starts the inactive ones with the position type. Nothing for a null node.
    static void playParticles(engine::Node* node, bool on, engine::ParticleSystem::PositionType positionType);

    // "HH:MM:SS" with hours not wrapped at 24 (at least two digits each); negative seconds count as 0.
    static std::string timeToString(int64_t seconds);
    // The first element equal to the text (elements that are not strings count as the empty text); -1
    // for a null or empty vector or no match.
    static int getVectorIndexOfString(const QfVector* vector, const std::string& text);
    static bool isStringExist(const QfVector* vector, const std::string& text);

    // Analytics buckets of the save's played days and played time.
    static std::string getPlayedDayString();
    static std::string getPlayerTimeString();
    // The bucket texts themselves, for a count of days and of whole minutes.
    static const char* playedDayBucket(int days);
    static const char* playedTimeBucket(int64_t minutes);

    // A screen's rewarded video at one place of the ad bridge. Only the screen that asked is rewarded,
    // and once: another screen's video of the same place, or a second dismissal, grants nothing.
    class RewardedVideo {
      public:
        using Handler = std::function<void(QfNotification*)>;

        explicit RewardedVideo(const char* place) : _place(place) {}

        // The bridge's dismissals and failures, observed for the owner (they go with its observers).
        static void observe(engine::Ref* owner, Handler dismissed, Handler failed);
        // Asks the bridge for the place's video; false, asking nothing, when it has none to show.
        bool request();
        // True once, for the dismissal of the video this screen asked for (the request ends there); the
        // dismissal of the place's video it did not ask for logs the line under the tag.
        bool takeDismissal(QfNotification* notification, const char* tag, const char* notAskedLine);
        // A failed show of the place ends the request.
        void takeFailure(QfNotification* notification);
        bool isRequested() const { return _requested; }

      private:
        bool isOfPlace(QfNotification* notification) const;

        const char* _place;
        bool _requested = false;
    };
};
