#pragma once

#include <string>

namespace engine {
class Ref;
}

// The game's remote events in the host: the loopback event server of --event-server, the "events"
// action, and the banner a ready banner event brings, shown and reported as the application would.
namespace hostevents {

// Starts the event server on the folder and points the game at it, for this run only: its authority is
// added to the writable certificate bundle, the configuration's event settings name it (in memory, never
// stored), and the download folder is set inside the data folder. False (reported as FAILED) when it
// cannot.
bool startServer(const std::string& folder, const std::string& dataFolder, bool javaLayer);
// Tells the event check's outcome, the banner's readiness and the banner popup's steps.
void observe(engine::Ref* observer);
// "events": the banner handler registered (once), then the check.
void check();
// After every frame: a banner that got ready shows, one that hid goes.
void watch();
// A check or a picture download is in flight (fast runs give it real time, as the loading screens).
bool busy();
// The banner's popup is the one with this id: its steps are told here, not as a game popup's.
bool isBannerPopup(int popupId);
// The server goes down; the popup and the handler are let go.
void stop();

}  // namespace hostevents
