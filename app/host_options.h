#pragma once

// The host's command line and session scripts, read and checked before anything starts: a mistake is
// reported with where it is (the script's line, or the argument) and the host does not run.
#include <string>
#include <vector>

// One scripted moment: at `at` seconds of session time, the action with its arguments, as checked
// against kHostEvents. `origin` tells the player where it came from ("file:3" or "argument 4").
struct HostEvent {
    double at = 0;
    std::string action;
    std::vector<std::string> args;
    std::string origin;
};

// The actions a script may use; the parser accepts these only, and --help lists them.
struct HostEventKind {
    const char* name;
    const char* arguments;  // as --help shows them, e.g. "X Y"
    const char* help;
    // Empty when the arguments fit, else why they do not.
    std::string (*check)(const std::vector<std::string>& args);
};
extern const std::vector<HostEventKind> kHostEvents;

struct HostOptions {
    std::string assets;
    std::string data;
    std::string log;     // where the system's log goes; empty: stderr
    std::string script;  // empty: events from the command line only
    std::string wav;
    std::string save;             // a profile file to start from; empty: the data folder's own save
    std::string stopAt;           // the --stop-at name as given; empty: no stop
    std::vector<int> stopStates;  // the program states it stands for
    std::string eventServer;      // a folder of events to serve on loopback; empty: none
    double seconds = 10.0;
    bool fast = false;
    bool java = true;
    bool help = false;
    int width = 1280;
    int height = 720;
    // Script lines first, then command-line events; sorted by time, ties in that order.
    std::vector<HostEvent> events;
};

// The program states by the names the host prints for them ("chapter home"), with the short names a
// player may give --stop-at ("home"); "loading" stands for every loading screen.
struct HostScreen {
    int state;
    const char* name;
    const char* shortName;  // "" when the name is short already
};
extern const std::vector<HostScreen> kHostScreens;

// The host's name of a program state, "none of the game's" for any other number.
const char* hostStateName(int state);

// Reads a --stop-at value: a program state number, a name of kHostScreens (either form, any case, '-' or
// '_' for the spaces) or "loading". False, with the reason in *error, for anything else.
bool parseStopScreen(const std::string& text, std::vector<int>* states, std::string* error);

// Puts the save at `from` in place of the profile file `to` before the store opens it: copied, with the
// journal of the file it replaces removed (a journal left by a crash would be played into the new save).
// A different save already at `to` is kept beside it as "<to>.replaced" (*replaced tells its path, or is
// empty). The same file is left as it is. False, with the reason in *error, when nothing was put there.
bool installSave(const std::string& from, const std::string& to, std::string* replaced, std::string* error);

// Reads "<seconds> <action> [arguments]" (parts split by white space or ':'). False, with the reason in
// *error (without the origin), for a missing or negative time, an unknown action or arguments that do not
// fit it.
bool parseHostEvent(const std::string& text, const std::string& origin, HostEvent* event, std::string* error);

// Reads the arguments after the program name, and the script they name. False, with a one-line reason in
// *error, for an unknown option, a missing or bad value, a missing --assets or --data, a script that is
// not a readable file, a --save that is not a file, an unknown --stop-at screen, an --event-server that
// is no folder with an "events.json", a bad event (with its line or argument) or one at or after the run's
// end. With
// --help the rest is not checked.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);

// The usage text of --help: every option and every event.
std::string hostHelpText();
