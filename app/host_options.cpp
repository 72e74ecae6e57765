/*
 * Turns the command line into checked HostOptions and a time-ordered list of events, so that a
 * mistake is found before the run begins. parseHostOptions() walks the arguments; whatever is no
 * option goes through parseHostEvent(), as do the script's lines. The tables kHostEvents and
 * kHostScreens drive both the parsing and the help text. Functions that can fail return false and
 * put a message into *error, which callers extend with the place it came from. installSave()
 * stands apart: it puts the chosen save into place and is not called from here.
 */
#include "app/host_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Whole text as a finite number: "3x" or "nan" are not numbers here.
bool toNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno only on failure, so an old value has to be cleared first; "1e999" then
    // shows as ERANGE. A text such as "3x" stops before its end and fails at *end.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Takes decimal whole numbers from min to max, both included; *out keeps its value on failure.
// Base 10 is fixed, so "010" is 10, and "0x10" stops at the x and is refused. The bounds must fit
// an int, since v is cast to one.
bool toInt(const std::string& text, long min, long max, int* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = static_cast<int>(v);
    return true;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Empty when the count is right, otherwise the end of a sentence that parseHostEvent() begins with
// the action: three arguments to tap give "tap wants X Y, not 3 arguments".
std::string argumentCount(const std::vector<std::string>& args, size_t wanted, const char* form) {
    if (args.size() == wanted) return {};
    std::string why = wanted == 0 ? std::string("takes no arguments") : std::string("wants ") + form;
    return why + ", not " + std::to_string(args.size()) + " argument" + (args.size() == 1 ? "" : "s");
}

// The check functions share one contract: empty means the arguments are good, any other text says
// why not. They hand back no numbers; the event stores its arguments as text.
std::string checkTap(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 2, "X Y");
    if (!why.empty()) return why;
    double v;
    for (const std::string& a : args)
        if (!toNumber(a, &v)) return "wants numbers X Y (design points), not " + quoted(a);
    return {};
}

std::string checkDrag(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 4, "X1 Y1 X2 Y2");
    if (!why.empty()) return why;
    double v;
    for (const std::string& a : args)
        if (!toNumber(a, &v)) return "wants numbers X1 Y1 X2 Y2 (design points), not " + quoted(a);
    return {};
}

std::string checkHold(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 5, "X1 Y1 X2 Y2 SECONDS");
    if (!why.empty()) return why;
    double v;
    for (size_t i = 0; i < 4; ++i)
        if (!toNumber(args[i], &v))
            return "wants numbers X1 Y1 X2 Y2 (design points), not " + quoted(args[i]);
    // A finger held longer than a minute is a mistake in the script, not a gesture.
    if (!toNumber(args[4], &v) || v < 0 || v > 60)
        return "wants SECONDS from 0 to 60 for the hold, not " + quoted(args[4]);
    return {};
}

std::string checkPinch(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 4, "X Y FROM TO");
    if (!why.empty()) return why;
    double v;
    for (const std::string& a : args)
        if (!toNumber(a, &v)) return "wants numbers X Y FROM TO (design points), not " + quoted(a);
    return {};
}

std::string checkKey(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 1, "back or menu");
    if (!why.empty()) return why;
    if (args[0] != "back" && args[0] != "menu") return "wants back or menu, not " + quoted(args[0]);
    return {};
}

std::string checkDialog(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 1, "a button number");
    if (!why.empty()) return why;
    int button;
    // A dialog has at most three buttons: 0 the first (OK, "Yes"), 1 cancel ("No"), 2 neutral.
    if (!toInt(args[0], 0, 2, &button)) return "wants button 0, 1 or 2, not " + quoted(args[0]);
    return {};
}

std::string checkRenderer(const std::vector<std::string>& args) {
    std::string why = argumentCount(args, 1, "restart");
    if (!why.empty()) return why;
    if (args[0] != "restart") return "wants restart, not " + quoted(args[0]);
    return {};
}

std::string checkState(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 3) {
        return "wants N [CHAPTER [SCENE]], not " + std::to_string(args.size()) + " argument" +
               (args.size() == 1 ? "" : "s");
    }
    int state;
    if (!toInt(args[0], 1, 1000000, &state))
        return "wants a program state number from 1, not " + quoted(args[0]);
    return {};
}

std::string checkName(const std::vector<std::string>& args) {
    return argumentCount(args, 1, "a name");
}

std::string checkNone(const std::vector<std::string>& args) {
    return argumentCount(args, 0, "");
}

std::string seconds(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", v);
    return text;
}

// Why the path is no save to start from, or empty when it is a readable file.
std::string saveFileProblem(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return "no such file";
    if (S_ISDIR(info.st_mode)) return "a folder, not a save file";
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0) return "not a readable file";
    return {};
}

// Adds the script's events in file order, unsorted; parseHostOptions() sorts them later. On
// failure the events read so far stay in *events, so the list counts only when this returns true.
bool readScript(const std::string& path, std::vector<HostEvent>* events, std::string* error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        *error = "cannot read the script " + path + ": no such file";
        return false;
    }
    // Asked before opening, because opening a folder for reading can succeed on Linux and the
    // trouble would show only at the first read.
    if (S_ISDIR(info.st_mode)) {
        *error = "the script " + path + " is a folder, not a file";
        return false;
    }
    std::ifstream in(path);
    if (!in || !S_ISREG(info.st_mode)) {
        *error = "cannot read the script " + path;
        return false;
    }
    std::string line;
    // Counts blank and comment lines too, so that the number in the origin is the one an editor
    // shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a CRLF line end in the text; with it, an otherwise
        // blank line would be parsed as an event.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        HostEvent e;
        const std::string origin = path + ":" + std::to_string(number);
        if (!parseHostEvent(line, origin, &e, error)) {
            *error = origin + ": " + *error;
            return false;
        }
        events->push_back(e);
    }
    // getline ends the loop at the end of the file and on a read error alike; bad() tells them
    // apart, or a script cut short would pass as whole.
    if (in.bad()) {
        *error = "cannot read the script " + path;
        return false;
    }
    return true;
}

}  // namespace

// Name, argument form, help text and check of each action. parseHostEvent() looks an action up by
// its exact name, and hostHelpText() prints the rows in this order, so a new row is enough for an
// action to be accepted and listed. Carrying it out is not part of the table.
const std::vector<HostEventKind> kHostEvents = {
    {"tap", "X Y", "a finger taps design point (X, Y) and lifts 0.05 s later", &checkTap},
    {"drag", "X1 Y1 X2 Y2",
     "a finger goes down at (X1, Y1), moves to (X2, Y2) 8 points every 20 ms and lifts there", &checkDrag},
    {"hold", "X1 Y1 X2 Y2 SECONDS",
     "like drag, but the finger stays SECONDS at (X2, Y2) before it lifts (X1 Y1 = X2 Y2: a still press)",
     &checkHold},
    {"pinch", "X Y FROM TO",
     "two fingers around (X, Y), FROM apart, spread or close to TO apart (the right one moves) and lift",
     &checkPinch},
    {"key", "back|menu", "the back or the menu key is pressed and released", &checkKey},
    {"background", "", "the activity pauses (the application goes to the background)", &checkNone},
    {"foreground", "", "the activity resumes (the application returns to the foreground)", &checkNone},
    {"renderer", "restart", "the GL context is lost and made again: the renderer starts once more",
     &checkRenderer},
    {"dialog", "BUTTON", "the player answers the quit dialog on show: 0 the first button (Yes), 1 (No)",
     &checkDialog},
    {"state", "N [CHAPTER [SCENE]]",
     "program state N is asked for, as a later screen would (CHAPTER: \"curChapterID\", SCENE: the round's)",
     &checkState},
    {"dialogue", "ID", "the dialogue ID starts, as a screen's start actions would", &checkName},
    {"tutorial", "NAME", "the tutorial NAME starts, as the screen it belongs to would", &checkName},
    {"callback", "NAME", "the tutorial step waiting for NAME is done, as the screen's own handling would",
     &checkName},
    {"chest", "BOX", "the chest BOX goes into the first empty slot, as a won challenge round would",
     &checkName},
    {"events", "",
     "the game asks the event server for its events; a banner shows once its pictures are in (see "
     "--event-server)",
     &checkNone},
    {"quit", "", "the run ends here", &checkNone},
};

// An empty short name means there is none. The numbers 1 to 10 are also the bounds in
// parseStopScreen() and in its message, which have to follow when a state is added. Names that
// begin with "loading " form the group that plain "loading" stands for.
const std::vector<HostScreen> kHostScreens = {
    {1, "title", ""},
    {2, "loading the chapter selection", ""},
    {3, "chapter selection", "chapters"},
    {4, "loading the chapter home", ""},
    {5, "chapter home", "home"},
    {6, "loading the hidden-object round", ""},
    {7, "hidden-object round", "round"},
    {8, "mummification mode", "mode"},
    {9, "loading the mummification game", ""},
    {10, "mummification game", ""},
};

const char* hostStateName(int state) {
    for (const HostScreen& screen : kHostScreens)
        if (screen.state == state) return screen.name;
    return "none of the game's";
}

namespace {

// A screen's name as --stop-at compares it: "Hidden-Object  round", "hidden_object round" and
// "hidden-object round" are all the round.
std::string screenKey(const std::string& text) {
    std::string key;
    for (char c : text) {
        const char l = c == '-' || c == '_' || c == '\t'
                           ? ' '
                           : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A blank at the start or after another blank is dropped, so "Hidden-Object  round"
        // becomes "hidden object round"; the one blank that can remain at the end goes after the
        // loop.
        if (l == ' ' && (key.empty() || key.back() == ' ')) continue;
        key += l;
    }
    if (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

}  // namespace

// A number gives one state, a name gives every screen it fits: "round" gives 7, "loading" gives 2,
// 4, 6 and 9. *states is emptied first, so the last --stop-at counts, and it stays empty on
// failure.
bool parseStopScreen(const std::string& text, std::vector<int>* states, std::string* error) {
    states->clear();
    int number;
    if (toInt(text, 1, 10, &number)) {
        states->push_back(number);
        return true;
    }
    const std::string name = screenKey(text);
    for (const HostScreen& screen : kHostScreens) {
        // A text of blanks and dashes has an empty key, which would otherwise match each screen
        // without a short name.
        if (name.empty()) break;
        if (name == screenKey(screen.name) || name == screenKey(screen.shortName))
            states->push_back(screen.state);
        if (name == "loading" && std::string(screen.name).rfind("loading ", 0) == 0)
            states->push_back(screen.state);
    }
    if (!states->empty()) return true;
    *error =
        "--stop-at wants a program state from 1 to 10 or a screen's name (qfhost --help lists them), "
        "not " +
        quoted(text);
    return false;
}

// Puts a copy of the save at its place in this order: copy beside it, move the present save aside,
// remove the side files, rename the copy. *replaced names the file the old save went to and is
// empty when there was none or when nothing had to be done.
bool installSave(const std::string& from, const std::string& to, std::string* replaced, std::string* error) {
    replaced->clear();
    const std::string problem = saveFileProblem(from);
    if (!problem.empty()) {
        *error = "--save " + from + ": " + problem;
        return false;
    }
    struct stat source, target;
    const bool present = ::stat(to.c_str(), &target) == 0;
    ::stat(from.c_str(), &source);
    // Device and inode together identify a file, so this also catches another spelling of the path
    // or a link. The save is already in place then, and nothing is moved.
    if (present && source.st_dev == target.st_dev && source.st_ino == target.st_ino) return true;
    // Copied next to its place first, so that a failed copy leaves the folder's save as it was.
    const std::string incoming = to + ".incoming";
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(incoming, std::ios::binary | std::ios::trunc);
        if (in && out) out << in.rdbuf();
        // The flush brings out write errors still held back by the buffer. An empty source ends
        // here as well, since inserting a stream buffer without characters sets failbit on out.
        if (!in || !out.flush()) {
            *error = "--save " + from + ": cannot copy it to " + incoming;
            ::unlink(incoming.c_str());
            return false;
        }
    }
    if (present) {
        const std::string aside = to + ".replaced";
        if (::rename(to.c_str(), aside.c_str()) != 0) {
            *error = "--save " + from + ": cannot keep the data folder's own save as " + aside + ": " +
                     std::strerror(errno);
            ::unlink(incoming.c_str());
            return false;
        }
        *replaced = aside;
    }
    // SQLite's side files belong to the database that was here. Left in place, they could be
    // applied to the new file when it is opened. unlink's result is ignored, since they are often
    // absent.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((to + suffix).c_str());
    // Both names are in one folder, so the rename stays within one file system and puts the
    // complete file in place in a single step.
    if (::rename(incoming.c_str(), to.c_str()) != 0) {
        *error = "--save " + from + ": cannot put it in place as " + to + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Reads "SECONDS ACTION [ARGUMENTS]": "2.5:key:back" becomes the words 2.5, key and back, giving
// the time 2.5, the action key and one argument. *event is written only after every check has
// passed. The message leaves out the origin, which the callers put in front.
bool parseHostEvent(const std::string& text, const std::string& origin, HostEvent* event,
                    std::string* error) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ':', ' ');
    std::istringstream in(spaced);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) {
        *error = "an empty event";
        return false;
    }
    double at;
    if (!toNumber(words[0], &at)) {
        *error = "an event begins with its time in seconds, not " + quoted(words[0]);
        return false;
    }
    if (at < 0) {
        *error = "the time " + words[0] + " is before the run's start";
        return false;
    }
    if (words.size() < 2) {
        *error = "the time " + words[0] + " has no action";
        return false;
    }
    const auto kind = std::find_if(kHostEvents.begin(), kHostEvents.end(),
                                   [&](const HostEventKind& k) { return words[1] == k.name; });
    if (kind == kHostEvents.end()) {
        *error = "unknown action " + quoted(words[1]) + " (qfhost --help lists them)";
        return false;
    }
    std::vector<std::string> args(words.begin() + 2, words.end());
    const std::string why = kind->check(args);
    if (!why.empty()) {
        *error = words[1] + " " + why;
        return false;
    }
    event->at = at;
    event->action = words[1];
    event->args = std::move(args);
    event->origin = origin;
    return true;
}

// Works in three passes: the arguments one by one, then the required folders and the files that
// have to exist, then the events' times. On failure *options may be partly filled and is not to be
// used; *error says why.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
    std::vector<HostEvent> commandLine;
    bool secondsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again. The value may begin with a dash; an empty one counts as missing.
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = arg + " needs a value";
                return false;
            }
            *into = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            // Returns at once, without the required options or later arguments being looked at, so
            // the caller has to test help before it uses anything else.
            options->help = true;
            return true;
        } else if (arg == "--assets") {
            if (!value(&options->assets)) return false;
        } else if (arg == "--data") {
            if (!value(&options->data)) return false;
        } else if (arg == "--log") {
            if (!value(&options->log)) return false;
        } else if (arg == "--wav") {
            if (!value(&options->wav)) return false;
        } else if (arg == "--seconds") {
            if (!value(&v)) return false;
            if (!toNumber(v, &options->seconds) || options->seconds <= 0) {
                *error = "--seconds wants a positive number of seconds, not " + quoted(v);
                return false;
            }
            secondsGiven = true;
        } else if (arg == "--size") {
            if (!value(&v)) return false;
            // "1280x720" splits at index 4 into 1280 and 720; with "1280x720x2" the second part is
            // "720x2" and toInt() refuses it.
            const size_t x = v.find('x');
            if (x == std::string::npos || !toInt(v.substr(0, x), 1, 16384, &options->width) ||
                !toInt(v.substr(x + 1), 1, 16384, &options->height)) {
                *error = "--size wants WIDTHxHEIGHT in pixels (1 to 16384 each), not " + quoted(v);
                return false;
            }
        } else if (arg == "--script") {
            if (!value(&v)) return false;
            // value() never yields an empty text, so a filled script means the option was given
            // before. The other options with a value simply let the last one win.
            if (!options->script.empty()) {
                *error = "--script given twice (" + options->script + ", " + v + "): one script a run";
                return false;
            }
            options->script = v;
        } else if (arg == "--save") {
            if (!value(&options->save)) return false;
        } else if (arg == "--stop-at") {
            if (!value(&options->stopAt)) return false;
            if (!parseStopScreen(options->stopAt, &options->stopStates, error)) return false;
        } else if (arg == "--event-server") {
            if (!value(&options->eventServer)) return false;
        } else if (arg == "--fast") {
            options->fast = true;
        } else if (arg == "--no-java") {
            options->java = false;
        } else if (arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]))) {
            *error = "unknown option " + arg + " (qfhost --help lists them)";
            return false;
        } else {
            // A dash followed by a digit lands here too, so "-1:key:back" is answered as a time
            // before the run's start and not as an unknown option.
            HostEvent e;
            const std::string origin = "argument " + quoted(arg);
            if (!parseHostEvent(arg, origin, &e, error)) {
                *error = origin + ": " + *error;
                return false;
            }
            commandLine.push_back(e);
        }
    }
    if (options->assets.empty() || options->data.empty()) {
        *error = std::string(options->assets.empty() ? "--assets DIR" : "--data DIR") +
                 " is required (qfhost --help)";
        return false;
    }
    const std::string saveProblem = options->save.empty() ? "" : saveFileProblem(options->save);
    if (!saveProblem.empty()) {
        *error = "--save " + options->save + ": " + saveProblem;
        return false;
    }
    if (!options->eventServer.empty()) {
        struct stat info;
        if (::stat(options->eventServer.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            *error = "--event-server " + options->eventServer + ": no such folder";
            return false;
        }
        const std::string list = options->eventServer + "/events.json";
        if (::stat(list.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            *error = "--event-server " + options->eventServer + ": the folder holds no events.json";
            return false;
        }
    }
    options->events.clear();
    if (!options->script.empty() && !readScript(options->script, &options->events, error)) return false;
    options->events.insert(options->events.end(), commandLine.begin(), commandLine.end());
    // Without --seconds the run lasts until a second after the last event, and at least the default.
    if (!secondsGiven)
        for (const HostEvent& e : options->events) options->seconds = std::max(options->seconds, e.at + 1.0);
    // Runs once the length is final. An event at 12 without --seconds makes the run 13 s long and
    // passes; with --seconds 12 it is refused, and the message names its origin.
    for (const HostEvent& e : options->events) {
        // The run's last frame starts before its end, so an event at the end itself would never come.
        if (e.at >= options->seconds) {
            *error = e.origin + ": " + e.action + " at " + seconds(e.at) +
                     " comes at or after the run's end at " + seconds(options->seconds) + " (--seconds)";
            return false;
        }
    }
    // Stable, so at equal times the events keep their order: script lines first, then command-line
    // events, each as written.
    std::stable_sort(options->events.begin(), options->events.end(),
                     [](const HostEvent& a, const HostEvent& b) { return a.at < b.at; });
    return true;
}

// The options are written out by hand and have to follow parseHostOptions(); the actions and
// screens come from their tables.
std::string hostHelpText() {
    std::string text =
        "usage: qfhost --assets DIR --data DIR [options] [EVENT...]\n"
        "\n"
        "Plays the part of the phone around the game's native library: starts the Java layer, loads the\n"
        "library, starts the renderer, paces frames, plays the events and reports what the system did and\n"
        "what it committed where.\n"
        "\n"
        "options:\n"
        "  --assets DIR     the application package (the sample resources)\n"
        "  --data DIR       the writable folder; a save in it is kept and used (made when missing)\n"
        "  --seconds N      length of the run in session seconds (default 10, or a second past the\n"
        "                   last event)\n"
        "  --script FILE    events, one a line (\"#\" starts a comment line)\n"
        "  --save FILE      start from this save: the profile file is copied into the data folder (a\n"
        "                   save already there is kept beside it as profile.sqlite.replaced)\n"
        "  --stop-at SCREEN end the run as on quit (the save committed) when SCREEN is reached: a\n"
        "                   program state number or name (below)\n"
        "  --event-server DIR  serve the event list DIR/events.json and the files beside it on a\n"
        "                   loopback HTTPS server for the \"events\" action (\"{{server}}\" in the list\n"
        "                   stands for its address)\n"
        "  --fast           run the frames without waiting for the clock (sound follows session time)\n"
        "  --wav FILE       write the sound of the session to FILE\n"
        "  --log FILE       write the system's log to FILE instead of stderr (a JVM crash report goes\n"
        "                   beside it)\n"
        "  --no-java        run without the Java layer: platform calls take their neutral answers\n"
        "  --size WxH       surface size in pixels (default 1280x720)\n"
        "  --help           this text\n"
        "\n"
        "An EVENT is \"SECONDS ACTION [ARGUMENTS]\", a script line or one argument (':' may stand for\n"
        "the spaces, as in 2.5:key:back). Actions:\n";
    for (const HostEventKind& k : kHostEvents) {
        std::string form = std::string(k.name) + (k.arguments[0] ? " " : "") + k.arguments;
        // Pads the form to 16 characters, or by one blank when it is longer: "tap X Y" is filled
        // to 16, while the 24 characters of "hold X1 Y1 X2 Y2 SECONDS" become 25.
        form.resize(std::max<size_t>(form.size() + 1, 16), ' ');
        text += "  " + form + " " + k.help + "\n";
    }
    text += "\nScreens (--stop-at N or NAME; \"loading\" is any loading screen):\n";
    for (const HostScreen& screen : kHostScreens) {
        text += "  " + std::to_string(screen.state) + (screen.state < 10 ? "  " : " ") + screen.name;
        if (screen.shortName[0]) text += std::string(" (") + screen.shortName + ")";
        text += "\n";
    }
    text +=
        "\n"
        "exit status: 0 the session did its job, 1 it could not (start-up or the commit failed),\n"
        "2 a bad option, event or script.\n";
    return text;
}
