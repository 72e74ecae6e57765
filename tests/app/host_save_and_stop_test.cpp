// The host's --save, --stop-at and --event-server options: what they accept, and how a given save takes
// the place of the data folder's own without losing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/host_options.h"

namespace fs = std::filesystem;

namespace {

// Supplies the required folders, so that a refusal below concerns the option under test.
std::vector<std::string> withFolders(std::vector<std::string> args) {
    args.insert(args.begin(), {"--assets", "a", "--data", "d"});
    return args;
}

// A file that cannot be opened reads as "", the same as an empty one, so the tests ask fs::exists
// where absence itself matters.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file, and closes it before returning, so the code under test sees all the
// bytes.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The folder itself holds the saves that are given, and data below it plays the data folder. _to
// names the save inside data; SetUp does not create that file, so a test starts without a save
// unless it writes one.
class HostSaveTest : public testing::Test {
  protected:
    void SetUp() override {
        _dir = fs::path(testing::TempDir()) / ("qf_host_save_" + std::to_string(::getpid()));
        fs::remove_all(_dir);
        fs::create_directories(_dir / "data");
        _to = (_dir / "data" / "profile.sqlite").string();
    }
    void TearDown() override { fs::remove_all(_dir); }
    fs::path _dir;
    std::string _to;
};

}  // namespace

TEST(HostStopScreenTest, NamesAndNumbersOfTheProgramStates) {
    // A number from 1 to 10 gives that one state. In names, case does not matter, spaces at the
    // ends are dropped, and a run of spaces, hyphens or underscores counts as one space: "
    // chapter__home " becomes "chapter home", state 5. A name may also stand for several states,
    // as "loading" does for 2, 4, 6 and 9, while the full name of one loading screen gives only
    // its own.
    const struct {
        const char* text;
        std::vector<int> states;
    } accepted[] = {
        {"5", {5}},
        {"10", {10}},
        {"home", {5}},
        {"chapter home", {5}},
        {"Chapter-Home", {5}},
        {" chapter__home ", {5}},
        {"title", {1}},
        {"chapters", {3}},
        {"round", {7}},
        {"hidden-object round", {7}},
        {"Hidden_Object  Round", {7}},
        {"mode", {8}},
        {"mummification game", {10}},
        {"loading the mummification game", {9}},
        {"loading", {2, 4, 6, 9}},
    };
    for (const auto& c : accepted) {
        std::vector<int> states;
        std::string error;
        EXPECT_TRUE(parseStopScreen(c.text, &states, &error)) << c.text << ": " << error;
        EXPECT_EQ(states, c.states) << c.text;
    }
    // 0 and 11 lie just outside the range, and "5.0" is no whole number as written. "loading the"
    // and "game" are parts of real names, which shows that a partial name is not completed to the
    // nearest match.
    for (const char* text : {"0", "11", "-1", "5.0", "", "lobby", "home2", "loading the", "game"}) {
        std::vector<int> states;
        std::string error;
        EXPECT_FALSE(parseStopScreen(text, &states, &error)) << text;
        // The refused text is quoted as it was given, even when empty.
        EXPECT_NE(error.find(std::string("not \"") + text + "\""), std::string::npos) << error;
        EXPECT_TRUE(states.empty()) << text;
    }
    // The names the host prints are the ones it takes.
    for (const HostScreen& screen : kHostScreens) {
        // Each printed name must lead back to exactly its own state. A name shared by two screens,
        // or one equal to a group name such as "loading", would break this.
        EXPECT_EQ(hostStateName(screen.state), std::string(screen.name));
        std::vector<int> states;
        std::string error;
        ASSERT_TRUE(parseStopScreen(hostStateName(screen.state), &states, &error)) << screen.name;
        EXPECT_EQ(states, std::vector<int>{screen.state});
    }
    // A number past the last state gets a fixed text and not a null pointer, so it can be printed
    // without a check.
    EXPECT_EQ(hostStateName(11), std::string("none of the game's"));
}

TEST(HostStopScreenTest, TheCommandLineAndHelp) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parseHostOptions(withFolders({"--stop-at", "mummification game"}), &options, &error))
        << error;
    // The text is kept as typed beside the states it stands for.
    EXPECT_EQ(options.stopAt, "mummification game");
    EXPECT_EQ(options.stopStates, std::vector<int>{10});
    EXPECT_FALSE(parseHostOptions(withFolders({"--stop-at", "lobby"}), &options, &error));
    EXPECT_NE(error.find("--stop-at wants a program state"), std::string::npos) << error;
    EXPECT_FALSE(parseHostOptions(withFolders({"--stop-at"}), &options, &error));
    EXPECT_EQ(error, "--stop-at needs a value");

    const std::string help = hostHelpText();
    // The spaces are part of the match: the state numbers are padded to two columns, so the names
    // after 5 and 10 line up.
    for (const char* text :
         {"--save FILE", "--stop-at SCREEN", "--event-server DIR", "  5  chapter home (home)",
          "  10 mummification game", "\"loading\" is any loading screen", "  events "})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(HostStopScreenTest, TheEventsActionTakesNoArguments) {
    HostEvent event;
    std::string error;
    EXPECT_TRUE(parseHostEvent("1 events", "here", &event, &error)) << error;
    // The word after the action is refused, not ignored, like the extra word of "quit now".
    EXPECT_FALSE(parseHostEvent("1 events now", "here", &event, &error));
    EXPECT_EQ(error, "events takes no arguments, not 1 argument");
}

TEST_F(HostSaveTest, OnlyAFileIsASaveAndOnlyAFolderWithAListServesEvents) {
    HostOptions options;
    std::string error;
    // This path is used for both options, since it is neither a file nor a folder.
    const std::string missing = (_dir / "missing.sqlite").string();
    EXPECT_FALSE(parseHostOptions(withFolders({"--save", missing}), &options, &error));
    EXPECT_EQ(error, "--save " + missing + ": no such file");
    EXPECT_FALSE(parseHostOptions(withFolders({"--save", _dir.string()}), &options, &error));
    EXPECT_EQ(error, "--save " + _dir.string() + ": a folder, not a save file");
    // Four bytes of text pass as a save: the options check that the path is a file, not that it
    // holds a database.
    write(_dir / "given.sqlite", "save");
    ASSERT_TRUE(parseHostOptions(withFolders({"--save", (_dir / "given.sqlite").string()}), &options, &error))
        << error;
    EXPECT_EQ(options.save, (_dir / "given.sqlite").string());

    EXPECT_FALSE(parseHostOptions(withFolders({"--event-server", missing}), &options, &error));
    EXPECT_EQ(error, "--event-server " + missing + ": no such folder");
    EXPECT_FALSE(parseHostOptions(withFolders({"--event-server", _dir.string()}), &options, &error));
    EXPECT_EQ(error, "--event-server " + _dir.string() + ": the folder holds no events.json");
    // A folder named events.json exists but cannot be read as a list, so a check for existence
    // alone would not do.
    fs::create_directories(_dir / "events.json");
    EXPECT_FALSE(parseHostOptions(withFolders({"--event-server", _dir.string()}), &options, &error));
    // fs::remove also deletes an empty folder, which frees the name for the real file.
    fs::remove(_dir / "events.json");
    write(_dir / "events.json", "[]");
    ASSERT_TRUE(parseHostOptions(withFolders({"--event-server", _dir.string()}), &options, &error)) << error;
    EXPECT_EQ(options.eventServer, _dir.string());
}

// A given save does not cost the folder's own, which is kept beside it; a journal a crash left beside the
// old one goes, as the store would roll it into the new save.
TEST_F(HostSaveTest, AGivenSaveTakesThePlaceOfTheFoldersOwnWhichIsKept) {
    const std::string from = (_dir / "given.sqlite").string();
    write(from, "given save");
    std::string replaced;
    std::string error;
    // The data folder has no save yet, so nothing is set aside and the replaced path stays empty.
    ASSERT_TRUE(installSave(from, _to, &replaced, &error)) << error;
    EXPECT_EQ(readAll(_to), "given save");
    EXPECT_EQ(replaced, "");

    write(_to, "own save");
    write(_to + "-journal", "hot journal");
    ASSERT_TRUE(installSave(from, _to, &replaced, &error)) << error;
    EXPECT_EQ(readAll(_to), "given save");
    // The path of the kept save is handed back, so the caller can tell the player where it went.
    EXPECT_EQ(replaced, _to + ".replaced");
    EXPECT_EQ(readAll(_to + ".replaced"), "own save");
    EXPECT_FALSE(fs::exists(_to + "-journal"));
    // No file under the .incoming name may stay behind after a successful install.
    EXPECT_FALSE(fs::exists(_to + ".incoming"));
    // The given save is copied, not moved, so the same file can start another run.
    EXPECT_EQ(readAll(from), "given save");

    // The folder's own save given: left as it is, journal and all.
    write(_to + "-journal", "its journal");
    // With both paths equal, the usual steps would set the save aside and delete a journal that
    // belongs to it. The call succeeds without touching either, and it clears the path that the
    // install above left in replaced.
    ASSERT_TRUE(installSave(_to, _to, &replaced, &error)) << error;
    EXPECT_EQ(replaced, "");
    EXPECT_EQ(readAll(_to), "given save");
    EXPECT_EQ(readAll(_to + "-journal"), "its journal");
}

TEST_F(HostSaveTest, NothingChangesWhenTheSaveCannotBeTaken) {
    write(_to, "own save");
    // Starts with a text, so that the empty value expected at the end shows that a failed call
    // clears it.
    std::string replaced = "x";
    std::string error;
    EXPECT_FALSE(installSave((_dir / "missing.sqlite").string(), _to, &replaced, &error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    EXPECT_FALSE(installSave(_dir.string(), _to, &replaced, &error));
    EXPECT_NE(error.find("a folder, not a save file"), std::string::npos) << error;
    // A data folder that cannot be written: the copy fails before the folder's save is touched.
    write(_dir / "given.sqlite", "given save");
    // The folder "nowhere" does not exist, so the copy fails for every user; permission bits would
    // not stop root.
    const std::string unwritable = (_dir / "nowhere" / "profile.sqlite").string();
    EXPECT_FALSE(installSave((_dir / "given.sqlite").string(), unwritable, &replaced, &error));
    EXPECT_NE(error.find("cannot copy it"), std::string::npos) << error;
    EXPECT_EQ(replaced, "");
    // After three refusals the folder's save still has its own bytes.
    EXPECT_EQ(readAll(_to), "own save");
}
