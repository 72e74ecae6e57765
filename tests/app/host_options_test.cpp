/*
 * Checks how command-line arguments and script files become one timeline of events and a run
 * length, and which reason is given when they are refused. Single events go through parseHostEvent
 * and whole command lines through parseHostOptions; both return false and fill an error text on a
 * mistake. Most refusals are matched by the telling part of that text, and by the whole of it
 * where a script's path or line matters. The script tests first write a real file into a folder of
 * their own, then pass its path with --script.
 */
#include "app/host_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Puts the two required folders in front, so that a case can be refused only for the mistake it is
// about. The cases on a missing folder pass their arguments without it.
std::vector<std::string> withFolders(std::vector<std::string> args) {
    args.insert(args.begin(), {"--assets", "a", "--data", "d"});
    return args;
}

// Gives each script test an empty folder named after the process. TearDown runs after a failed
// ASSERT too, so the folder does not outlive the test.
class HostScriptTest : public testing::Test {
  protected:
    void SetUp() override {
        _dir = fs::path(testing::TempDir()) / ("qf_host_options_" + std::to_string(::getpid()));
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    void TearDown() override { fs::remove_all(_dir); }
    // Writes the one script file of the test, replacing an earlier one, and returns its path for
    // --script. Binary mode keeps CR LF endings as given, and the temporary stream closes at the
    // end of its statement, so the text is on disk before the parser opens it.
    std::string script(const std::string& text) {
        const std::string path = (_dir / "session.script").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path _dir;
};

}  // namespace

// Events a player mistypes used to run as something else ("dialog x" answered button 0 and quit the
// game, "key foo" pressed back) or to pass silently (negative times). Each is refused with its reason.
TEST(HostEventTest, RefusesEventsThatDoNotFitTheirAction) {
    // The cases cover the count of arguments, their form and their range. "1.5" must not be cut
    // down to button 1, and "nan" needs refusing by name since C's number parsing accepts it and
    // it compares false with every limit, so a test for negative times would let it through.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"2 dialog x", "dialog wants button 0, 1 or 2, not \"x\""},
        {"2 dialog 3", "dialog wants button 0, 1 or 2, not \"3\""},
        {"2 dialog 1.5", "dialog wants button 0, 1 or 2"},
        {"2 dialog", "dialog wants a button number, not 0 arguments"},
        {"2 key foo", "key wants back or menu, not \"foo\""},
        {"2 tap 240", "tap wants X Y, not 1 argument"},
        {"2 tap 240 eighty", "tap wants numbers X Y (design points), not \"eighty\""},
        {"2 quit now", "quit takes no arguments, not 1 argument"},
        {"2 jump", "unknown action \"jump\""},
        {"-1 quit", "the time -1 is before the run's start"},
        {"soon quit", "an event begins with its time in seconds, not \"soon\""},
        {"nan quit", "not \"nan\""},
        {"2", "the time 2 has no action"},
        {"2 state", "state wants N [CHAPTER [SCENE]], not 0 arguments"},
        {"2 state 6 mainCH1 ch1_ho1_main extra", "state wants N [CHAPTER [SCENE]], not 4 arguments"},
        {"2 state 0", "state wants a program state number from 1, not \"0\""},
        {"2 state title", "state wants a program state number from 1, not \"title\""},
        {"2 hold 1 2 3 4", "hold wants X1 Y1 X2 Y2 SECONDS, not 4 arguments"},
        {"2 hold 1 2 3 four 0.4", "hold wants numbers X1 Y1 X2 Y2 (design points), not \"four\""},
        {"2 hold 1 2 3 4 -1", "hold wants SECONDS from 0 to 60 for the hold, not \"-1\""},
        {"2 hold 1 2 3 4 90", "hold wants SECONDS from 0 to 60 for the hold, not \"90\""},
    };
    // The event and the error are new for each case, so a text left by the case before cannot
    // satisfy the match.
    for (const auto& c : cases) {
        HostEvent event;
        std::string error;
        EXPECT_FALSE(parseHostEvent(c.text, "here", &event, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(HostEventTest, ReadsTimeActionAndArgumentsSplitBySpacesOrColons) {
    HostEvent event;
    std::string error;
    // With colons an event is a single shell word and needs no quotes.
    ASSERT_TRUE(parseHostEvent("2.5:key:back", "argument 1", &event, &error)) << error;
    EXPECT_DOUBLE_EQ(event.at, 2.5);
    EXPECT_EQ(event.action, "key");
    EXPECT_EQ(event.args, std::vector<std::string>{"back"});
    // The origin is kept as passed in, so that a later check, such as the one against the run's
    // end, can still say where the event came from.
    EXPECT_EQ(event.origin, "argument 1");
    // Spaces at either end and in a row do not make empty arguments. The event is used again, so
    // its arguments must be replaced: "back" from the call above may not stay in front of "240".
    ASSERT_TRUE(parseHostEvent("  0   tap 240 80 ", "x", &event, &error)) << error;
    // Zero is the earliest time allowed; the refusals begin below it.
    EXPECT_EQ(event.at, 0.0);
    EXPECT_EQ(event.args, (std::vector<std::string>{"240", "80"}));
    ASSERT_TRUE(parseHostEvent("4 state 6 mainCH1 ch1_ho1_main", "x", &event, &error)) << error;
    EXPECT_EQ(event.action, "state");
    EXPECT_EQ(event.args, (std::vector<std::string>{"6", "mainCH1", "ch1_ho1_main"}));
}

// Every mistake on the command line is refused with the option it is about.
TEST(HostOptionsTest, RefusesBadOptionsAndValues) {
    // A value must be a number as a whole, so "10s" is not read as 10. "0x720" is a width of 0 by
    // a height of 720, refused because both must be positive. An argument that is no option is an
    // event, and its mistake is reported with the argument quoted.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {withFolders({"--bogus"}), "unknown option --bogus"},
        {withFolders({"--seconds"}), "--seconds needs a value"},
        {withFolders({"--seconds", "0"}), "--seconds wants a positive number of seconds, not \"0\""},
        {withFolders({"--seconds", "10s"}), "not \"10s\""},
        {withFolders({"--size", "1280x"}), "--size wants WIDTHxHEIGHT"},
        {withFolders({"--size", "0x720"}), "--size wants WIDTHxHEIGHT"},
        {withFolders({"--script", "a", "--script", "b"}), "--script given twice"},
        {withFolders({"2 key foo"}), "argument \"2 key foo\": key wants back or menu"},
        {{"--data", "d"}, "--assets DIR is required"},
        {{"--assets", "a"}, "--data DIR is required"},
    };
    for (const auto& c : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(parseHostOptions(c.args, &options, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// An event at or after the run's end never happens: refused, whichever order the options come in.
TEST(HostOptionsTest, RefusesEventsTheRunNeverReaches) {
    HostOptions options;
    std::string error;
    // The event stands before --seconds, so the comparison can be made only once all options are
    // read. The end itself is already too late: 5 is refused for a run of 5 seconds, while 4.9
    // below is accepted.
    EXPECT_FALSE(parseHostOptions(withFolders({"5 quit", "--seconds", "5"}), &options, &error));
    EXPECT_NE(error.find("argument \"5 quit\": quit at 5.00 s comes at or after the run's end at 5.00 s"),
              std::string::npos)
        << error;
    EXPECT_TRUE(parseHostOptions(withFolders({"4.9 quit", "--seconds", "5"}), &options, &error)) << error;
}

// Without --seconds the run reaches every event: the default length, or a second past the last event.
TEST(HostOptionsTest, TheRunLastsPastItsLastEvent) {
    HostOptions options;
    std::string error;
    // The event at 2 s lies well inside the default length of 10 s, which therefore stays.
    ASSERT_TRUE(parseHostOptions(withFolders({"2 quit"}), &options, &error)) << error;
    EXPECT_DOUBLE_EQ(options.seconds, 10.0);
    // The latest time counts, not the event given last: 14.5 + 1 = 15.5, although the event at 3 s
    // follows on the command line.
    ASSERT_TRUE(parseHostOptions(withFolders({"14.5 key back", "3 quit"}), &options, &error)) << error;
    EXPECT_DOUBLE_EQ(options.seconds, 15.5);
}

TEST(HostOptionsTest, HelpNeedsNothingElse) {
    HostOptions options;
    std::string error;
    // Help is granted although both folders are missing and an unknown option follows it.
    ASSERT_TRUE(parseHostOptions({"--help", "--bogus"}, &options, &error)) << error;
    EXPECT_TRUE(options.help);
}

// A script's mistake names its line, counting comment and empty lines, so that the player finds it.
TEST_F(HostScriptTest, AScriptMistakeNamesItsLine) {
    const std::string path = script("# a comment\n1 key back\n\n   # indented comment\r\n2 dialog x\n");
    HostOptions options;
    std::string error;
    EXPECT_FALSE(parseHostOptions(withFolders({"--script", path}), &options, &error));
    EXPECT_EQ(error, path + ":5: dialog wants button 0, 1 or 2, not \"x\"");
}

TEST_F(HostScriptTest, FoldersAndMissingFilesAreNotScripts) {
    HostOptions options;
    std::string error;
    // On Linux a folder can be opened for reading and fails only at the read, so it needs a check
    // of its own to get a clear message.
    EXPECT_FALSE(parseHostOptions(withFolders({"--script", _dir.string()}), &options, &error));
    EXPECT_EQ(error, "the script " + _dir.string() + " is a folder, not a file");
    const std::string missing = (_dir / "missing.script").string();
    options = HostOptions();
    EXPECT_FALSE(parseHostOptions(withFolders({"--script", missing}), &options, &error));
    EXPECT_EQ(error, "cannot read the script " + missing + ": no such file");
}

// Script lines and command-line events make one timeline; at the same time the script's come first, and
// lines with CR LF endings read like the others.
TEST_F(HostScriptTest, ScriptAndCommandLineEventsMergeInTimeOrder) {
    const std::string path = script("3 key back\r\n1 tap 240 80\r\n3 dialog 1\r\n");
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parseHostOptions(withFolders({"3:quit", "--script", path, "2 background"}), &options, &error))
        << error;
    std::vector<std::string> order;
    // The origin holds the script's line or the quoted argument, so the joined texts show which
    // source each event came from as well as its place.
    for (const HostEvent& e : options.events) order.push_back(e.origin + " " + e.action);
    EXPECT_EQ(order,
              (std::vector<std::string>{path + ":2 tap", "argument \"2 background\" background",
                                        path + ":1 key", path + ":3 dialog", "argument \"3:quit\" quit"}));
    // Index 3 is the script's dialog event, which shows that arguments travel with their event
    // through the sorting.
    EXPECT_EQ(options.events[3].args, std::vector<std::string>{"1"});
}
