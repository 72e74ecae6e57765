// The sample game's design data holds together: every ID one file names has its record in another, the
// IDs the game's code names are there, every file the data names was built into the sample assets, and
// every text key has its English text, with the same placeholders in every language. The sources are read
// with the real property-list parser; the built files are looked up in the built archive and package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/PlistParser.h"
#include "foundation/QfAFile.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "foundation/QfVectorKit.h"
#include "support/shared_state.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// The cast is checked at run time, so null and an object of another type both come out as null.
// Callers tell the kinds of property-list values apart by trying the casts one after the other.
QfMap* asMap(engine::Ref* object) {
    return dynamic_cast<QfMap*>(object);
}
QfVector* asVector(engine::Ref* object) {
    return dynamic_cast<QfVector*>(object);
}
// A value of another type under the key gives null here, just as in vectorAt, so a test that
// asserts on the result checks the presence and the type of the value in one step.
QfMap* mapAt(const engine::Ref* map, const std::string& key) {
    return asMap(QfMapKit::getObject(map, key));
}
QfVector* vectorAt(const engine::Ref* map, const std::string& key) {
    return asVector(QfMapKit::getObject(map, key));
}
// The tests read an empty result as "this record has no such text", which is how optional fields
// are skipped before their IDs are looked up.
std::string textAt(const engine::Ref* map, const std::string& key) {
    return QfMapKit::getString(map, key);
}

// The texts of an array (empty for none).
std::vector<std::string> texts(const QfVector* vector) {
    std::vector<std::string> out;
    // A null array gives no texts, so a loop over the result simply runs zero times. A test that
    // needs the list to be there has to assert that separately.
    if (!vector) return out;
    for (int i = 0; i < static_cast<int>(vector->size()); ++i)
        out.push_back(QfVectorKit::getString(vector, i));
    return out;
}
// The result is a sorted set, so comparing it with a Names literal ignores the order in the file
// but fails on a missing key as well as on an extra one. Null gives the empty set.
Names keysOf(const QfMap* map) {
    Names out;
    if (map) {
        for (const auto& entry : *map) out.insert(entry.first);
    }
    return out;
}

// Every dictionary anywhere below the object, depth first.
void eachDict(engine::Ref* object, const std::function<void(QfMap*)>& visit) {
    // The object itself is visited too if it is a dictionary, and before its children. Null and
    // plain values fail both casts and end the recursion. The visitor learns neither key nor
    // depth, so it must recognise the records it wants by their fields. It should not change the
    // tree, because the dictionaries and arrays above are being iterated while it runs.
    if (QfMap* map = asMap(object)) {
        visit(map);
        for (const auto& entry : *map) eachDict(entry.second, visit);
    } else if (QfVector* vector = asVector(object)) {
        for (engine::Ref* element : *vector) eachDict(element, visit);
    }
}

// The conversions of a printf-style text in order ("%5.2f" gives "f"; "%%" none), so that languages can
// be compared for the arguments their texts take.
std::string conversionsOf(const std::string& text) {
    // Collects one letter for each conversion. "100%% of %1$d for %s" gives "ds": the doubled
    // percent is skipped, "1$" is passed over on the way to "d", then "s" follows. Position
    // numbers are dropped, so the letters stand in the order in which they are written.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            // Steps over the second percent sign as well. Otherwise the loop would take it for the
            // start of a conversion, and "%%d" would yield "d".
            ++i;
            continue;
        }
        // Moves j past flags, width, precision, position and the "l" length to the conversion
        // letter. A space counts as a flag, as in printf, so a bare percent in "5% off" yields
        // "o".
        size_t j = i + 1;
        while (j < text.size() && std::string("0123456789.-+ #$l").find(text[j]) != std::string::npos) ++j;
        // A text that ends before a letter comes, such as one ending in "%5", adds nothing.
        if (j < text.size()) out += text[j];
        // Goes on after the letter just taken, since the loop's own increment steps past it.
        i = j;
    }
    return out;
}

// Loads the sample's source files before each test and merges the records of all chapters into
// maps by ID, so that a test can resolve a reference whichever chapter holds the record. The maps
// hold plain pointers into the parsed files, and the cache behind file() keeps those files alive
// as long as the fixture.
class SampleContentTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test body. The bodies
        // therefore use these files, and the chapter files loaded below, without checking them for
        // null again.
        for (const char* name :
             {"ChapterList.plist", "CharacterData.plist", "PlayerInfoData.plist", "KnowledgeData.plist",
              "MummificationData.plist", "LootBoxData.plist", "TutorialData.plist", "Preload.plist",
              "SoundEvents.plist", "Languages.plist"})
            ASSERT_NE(file(name), nullptr) << name;
        // ChapterFiles maps each chapter ID to the name of its file. It is read instead of the
        // list of played chapters because it also covers the chapter that is not played.
        QfMap* files = mapAt(chapterList(), "ChapterFiles");
        ASSERT_NE(files, nullptr);
        for (const auto& entry : *files) {
            const std::string name = textAt(files, entry.first);
            QfMap* chapter = file(name);
            ASSERT_NE(chapter, nullptr) << name;
            chapters[entry.first] = chapter;
        }
        // Scenes, tasks and dialogues of the different chapters share one map per kind, since a
        // condition may name a record of another chapter. IDs are therefore expected to be unique
        // across chapters: for a repeated one, the record from the chapter later in key order
        // replaces the earlier one.
        for (const auto& chapter : chapters) {
            for (const auto& scene : keysOf(mapAt(chapter.second, "SceneData")))
                scenes[scene] = mapAt(mapAt(chapter.second, "SceneData"), scene);
            for (const auto& task : keysOf(mapAt(chapter.second, "TaskData")))
                tasks[task] = mapAt(mapAt(chapter.second, "TaskData"), task);
            for (const auto& dialogue : keysOf(mapAt(chapter.second, "DialogueData")))
                dialogues[dialogue] = vectorAt(mapAt(chapter.second, "DialogueData"), dialogue);
        }
        // The tasks of the mummification mode stand in a file of their own. They join the same
        // map, so they pass through the same task checks and can be named by TaskCompleted
        // conditions.
        for (const auto& task : keysOf(mapAt(file("MummificationData.plist"), "TaskData")))
            tasks[task] = mapAt(mapAt(file("MummificationData.plist"), "TaskData"), task);
    }

    // The source file of that name, parsed once; null when missing or malformed.
    QfMap* file(const std::string& name) {
        // A repeated request returns the same object, so pointers taken from a file earlier stay
        // valid. A failed load is remembered as null too and is not tried again.
        auto found = _files.find(name);
        if (found != _files.end()) return found->second.get();
        const fs::path path = fs::path(QF_SAMPLE_RESOURCES) / name;
        // The existence check turns a missing file into null before the parser is asked, so the
        // caller's assertion can report it by name.
        QfMap* map = fs::exists(path) ? PlistParser::mapWithContentsOfPath(path.string()) : nullptr;
        // The cache entry takes over the parsed dictionary. Callers get a borrowed pointer and
        // must not release it.
        _files[name] = engine::RefPtr<QfMap>::adopt(map);
        return map;
    }
    QfMap* chapterList() { return file("ChapterList.plist"); }
    // The key-object IDs of a scene; none for an unknown scene.
    Names keyObjectsOf(const std::string& scene) const {
        // Uses find because operator[] would add an empty entry for an unknown scene, and could
        // not be called in a const method. The empty set makes the caller's count come out as 0,
        // so a condition with a wrong scene fails like one with a wrong object.
        auto found = scenes.find(scene);
        return found == scenes.end() ? Names() : keysOf(mapAt(found->second, "KeyObjectList"));
    }

    // These maps borrow their pointers from the files in _files. The value can be null when a
    // record has an unexpected type, because mapAt and vectorAt supply it.
    std::map<std::string, QfMap*> chapters;
    std::map<std::string, QfMap*> scenes;
    std::map<std::string, QfMap*> tasks;
    std::map<std::string, QfVector*> dialogues;

  private:
    // Owns the parsed files, by file name. googletest builds a new fixture for each test, so
    // nothing parsed here carries over from one test to the next.
    std::map<std::string, engine::RefPtr<QfMap>> _files;
};

// Chapters: the played ones each have a file, every scene, task and story entry they list has its record,
// and the mummification mode's chapter is among the files but never played.
TEST_F(SampleContentTest, ChaptersListOnlyRecordsThatExist) {
    // The comparison is of vectors, so the order counts as well. Other tests take entry 0 of this
    // list as the first chapter.
    const std::vector<std::string> played = texts(vectorAt(chapterList(), "chapterList"));
    EXPECT_EQ(played, (std::vector<std::string>{"mainCH1", "mainCH2"}));
    for (const std::string& chapter : played) EXPECT_TRUE(chapters.count(chapter)) << chapter;
    EXPECT_TRUE(chapters.count("mummification"));

    for (const auto& chapter : chapters) {
        // SceneList is a dictionary from a position to a scene ID, so the keys are the positions
        // and the texts are the IDs to look up.
        for (const auto& position : keysOf(mapAt(chapter.second, "SceneList"))) {
            const std::string scene = textAt(mapAt(chapter.second, "SceneList"), position);
            EXPECT_TRUE(scenes.count(scene)) << chapter.first << " lists scene " << scene;
            // Positions are stored as text keys and are converted before the range check: "1" and
            // "6" pass, "0" and "7" fail.
            const int slot = QfStringKit::toInt(position);
            EXPECT_TRUE(slot >= 1 && slot <= 6) << chapter.first << " puts " << scene << " at " << position;
        }
        for (const std::string& task : texts(vectorAt(chapter.second, "TaskList")))
            EXPECT_TRUE(tasks.count(task)) << chapter.first << " lists task " << task;
        QfMap* story = mapAt(chapter.second, "MainStoryData");
        for (const std::string& task : texts(vectorAt(story, "tasks")))
            EXPECT_TRUE(tasks.count(task)) << chapter.first << " story task " << task;
        for (const std::string& scene : texts(vectorAt(story, "scenes")))
            EXPECT_TRUE(scenes.count(scene)) << chapter.first << " story scene " << scene;
        // Commands can sit at any depth inside a scene record, so the whole tree is searched. Two
        // commands carry an ID that is checked here; a record with another cmd passes untouched.
        eachDict(mapAt(chapter.second, "SceneData"), [&](QfMap* record) {
            if (textAt(record, "cmd") == "ChapterCompleted") {
                EXPECT_TRUE(chapters.count(textAt(record, "chapterID"))) << chapter.first;
            }
            if (textAt(record, "cmd") == "taskFinished") {
                EXPECT_TRUE(tasks.count(textAt(record, "taskID"))) << chapter.first;
            }
        });
        // No filter here, unlike in the search above: every dictionary below a chapter's
        // prerequisite must name a known chapter.
        eachDict(vectorAt(chapter.second, "prerequisite"), [&](QfMap* record) {
            EXPECT_TRUE(chapters.count(textAt(record, "chapterID"))) << chapter.first;
        });
    }
    // This list is in the mode's own file, so the loop over the chapters does not reach it.
    for (const std::string& task : texts(vectorAt(file("MummificationData.plist"), "TaskList")))
        EXPECT_TRUE(tasks.count(task)) << "the mummification mode lists " << task;
}

// The IDs the game's code names itself: the tutorial round's objects and the key objects of the first two
// scenes, the tutorial tasks (the second a countdown), the tutorials of the first-run chain, the whole
// embalming stage, the first knowledge item.
TEST_F(SampleContentTest, HoldsTheIDsTheGameNames) {
    // This has to be fatal, because operator[] on the next lines would quietly add a null scene
    // for an ID that is missing.
    ASSERT_TRUE(scenes.count("ch1_ho1_main") && scenes.count("ch1_ho2_main"));
    // These are the keys under which the objects are stored, not the "ID" fields inside the
    // records.
    const Names tutorialRound = keysOf(mapAt(scenes["ch1_ho1_main"], "ObjectList"));
    for (const char* id : {"24", "36", "44", "41", "37"}) EXPECT_TRUE(tutorialRound.count(id)) << id;
    EXPECT_TRUE(keysOf(mapAt(scenes["ch1_ho1_main"], "KeyObjectList")).count("33"));
    EXPECT_TRUE(keysOf(mapAt(scenes["ch1_ho2_main"], "KeyObjectList")).count("59"));

    for (const char* task : {"ch1_s1_mn1", "ch1_s1_mn2", "ch1_s2_mn1", "ch1_s2_mn2"})
        EXPECT_TRUE(tasks.count(task)) << task;
    // Looks at the first mini game of the task. Both its type and a time above 0 are required, so
    // a countdown set to 0 seconds fails.
    QfMap* countdown = asMap(QfVectorKit::getObject(vectorAt(tasks["ch1_s1_mn2"], "miniGames"), 0));
    EXPECT_EQ(textAt(countdown, "gameType"), "CountDown");
    EXPECT_GT(QfMapKit::getInt(mapAt(countdown, "gameConfig"), "time"), 0);

    const Names tutorials = keysOf(file("TutorialData.plist"));
    for (const char* id : {"hiddenObj", "taskMenu", "countdownTask", "selectSceneMenu", "finishedTutorial",
                           "challengeModeRewardTutorial"})
        EXPECT_TRUE(tutorials.count(id)) << id;
    const std::vector<std::string> stages = texts(vectorAt(file("MummificationData.plist"), "TaskList"));
    // The stage may stand anywhere in the list, whereas the knowledge item checked next must be
    // entry 0.
    EXPECT_NE(std::find(stages.begin(), stages.end(), "Mummification-FullStep"), stages.end());
    EXPECT_EQ(QfVectorKit::getString(vectorAt(file("KnowledgeData.plist"), "KnowledgeList"), 0),
              "Knowledge1-1");
}

// Scenes can be played: every object has an ID, IDs are unique within a scene, an ordinary round has at
// least as many eligible objects as it seeks and a challenge at least the 18 of its six rounds, the star
// thresholds rise, and every object condition names something that exists.
TEST_F(SampleContentTest, ScenesCanBePlayed) {
    for (const auto& scene : scenes) {
        // The set and both counters start afresh for each scene but span its two object lists, so
        // an ID used once in ObjectList and once in KeyObjectList counts as a duplicate.
        Names ids;
        int eligible = 0;
        int objects = 0;
        for (const char* list : {"ObjectList", "KeyObjectList"}) {
            QfMap* records = mapAt(scene.second, list);
            // A scene may do without one of the two lists.
            if (!records) continue;
            for (const auto& entry : *records) {
                QfMap* record = asMap(entry.second);
                const std::string id = textAt(record, "ID");
                EXPECT_FALSE(id.empty()) << scene.first;
                // insert reports false in its second member when the ID was already in the set.
                EXPECT_TRUE(ids.insert(id).second) << scene.first << " has " << id << " twice";
                ++objects;
                QfVector* conditions = vectorAt(record, "prerequisite");
                // An object is eligible if it is not a key object, unlocks no knowledge and has no
                // condition. One with the condition "star:2" raises the object count but not this
                // one, because it may still be locked when the round is made up.
                if (!QfMapKit::getBool(record, "isKey") && textAt(record, "unlockKnowledge").empty() &&
                    (!conditions || conditions->empty()))
                    ++eligible;
                for (const std::string& condition : texts(conditions)) {
                    // A condition is a text with parts separated by colons.
                    // "ObjectFound:ch1_ho1_main:33" names a scene and a key object in it,
                    // "TaskCompleted:ch1_s1_mn1" a task, and "star:2" a number, which is not
                    // examined further.
                    const std::vector<std::string> parts = QfStringKit::stringSplit(condition, ":", false);
                    ASSERT_FALSE(parts.empty()) << scene.first << " " << id;
                    if (parts[0] == "ObjectFound") {
                        // Fatal, because the next line reads parts[2]. The object must be in the
                        // scene's KeyObjectList; an ordinary object does not satisfy the
                        // condition.
                        ASSERT_EQ(parts.size(), 3u) << condition;
                        EXPECT_TRUE(keyObjectsOf(parts[1]).count(parts[2])) << condition;
                    } else if (parts[0] == "TaskCompleted") {
                        // at() throws if the task ID is missing, so a bare "TaskCompleted" ends
                        // the test as a failure rather than reading past the end.
                        EXPECT_TRUE(tasks.count(parts.at(1))) << condition;
                    } else {
                        EXPECT_TRUE(parts[0] == "star" && parts.size() == 2) << condition;
                    }
                }
            }
        }
        if (QfMapKit::getBool(scene.second, "isChallenge")) {
            // Counts all objects of the scene, including key objects and those with conditions,
            // unlike the ordinary round below. The 18 comes to three objects for each of the six
            // rounds.
            EXPECT_GE(objects, 18) << scene.first;
        } else {
            // Without this check a target of 0 would let the next comparison pass for a scene with
            // no eligible objects at all.
            EXPECT_GT(QfMapKit::getInt(scene.second, "targetObjectNumber"), 0) << scene.first;
            EXPECT_GE(eligible, QfMapKit::getInt(scene.second, "targetObjectNumber")) << scene.first;
        }
        QfVector* stars = vectorAt(scene.second, "StarRequireScore");
        // Exactly three thresholds are needed before they can be compared. They must rise
        // strictly: 100, 200, 300 passes, while 100, 100, 300 fails at the first pair.
        ASSERT_TRUE(stars && stars->size() == 3) << scene.first;
        EXPECT_LT(QfVectorKit::getInt(stars, 0), QfVectorKit::getInt(stars, 1)) << scene.first;
        EXPECT_LT(QfVectorKit::getInt(stars, 1), QfVectorKit::getInt(stars, 2)) << scene.first;
        // The scene's own LootBoxData maps a level to a box ID, and the ID is looked up under the
        // key of the same name in the loot box file.
        for (const auto& level : keysOf(mapAt(scene.second, "LootBoxData")))
            EXPECT_NE(mapAt(mapAt(file("LootBoxData.plist"), "LootBoxData"),
                            textAt(mapAt(scene.second, "LootBoxData"), level)),
                      nullptr)
                << scene.first << " " << level;
    }
}

// Tasks: every condition is well formed and names what exists; every dialogue a task or a chapter start
// plays is in the dialogue data, and the tutorial's dialogues are in the first chapter, which the tutorial
// manager loads before anything else.
TEST_F(SampleContentTest, TasksTutorialsAndDialoguesNameWhatExists) {
    for (const auto& task : tasks) {
        for (const std::string& condition : texts(vectorAt(task.second, "prerequisite"))) {
            const std::vector<std::string> parts = QfStringKit::stringSplit(condition, ":", false);
            // Each kind of condition has at least a name and one argument, so parts[1] can be read
            // in every branch below. The branches for kinds with a second argument assert their
            // exact size themselves.
            ASSERT_GE(parts.size(), 2u) << task.first << ": " << condition;
            if (parts[0] == "ObjectFound") {
                ASSERT_EQ(parts.size(), 3u) << condition;
                EXPECT_TRUE(keyObjectsOf(parts[1]).count(parts[2])) << condition;
            } else if (parts[0] == "SceneStarUnlocked") {
                // The third part must be present, but its value is not checked.
                ASSERT_EQ(parts.size(), 3u) << condition;
                EXPECT_TRUE(scenes.count(parts[1])) << condition;
            } else if (parts[0] == "TaskCompleted") {
                EXPECT_TRUE(tasks.count(parts[1])) << condition;
            } else {
                // The last branch takes whatever the others left, so an unknown or misspelled kind
                // of condition fails here by its name.
                EXPECT_EQ(parts[0], "ChapterCompleted") << condition;
                EXPECT_TRUE(chapters.count(parts[1])) << condition;
            }
        }
        QfVector* games = vectorAt(task.second, "miniGames");
        EXPECT_TRUE(games && !games->empty()) << task.first;
        // A dialogueID is optional and may sit at any depth of a mini game. It is looked up among
        // the dialogues of all chapters.
        eachDict(games, [&](QfMap* record) {
            if (!textAt(record, "dialogueID").empty()) {
                EXPECT_TRUE(dialogues.count(textAt(record, "dialogueID"))) << task.first;
            }
        });
    }
    // Stricter than the check for tasks: a start action's dialogue must be in the data of the same
    // chapter, and every dictionary in the list must name one.
    for (const auto& chapter : chapters)
        eachDict(vectorAt(chapter.second, "ChapterStartActios"), [&](QfMap* action) {
            EXPECT_TRUE(keysOf(mapAt(chapter.second, "DialogueData")).count(textAt(action, "dialogueID")))
                << chapter.first;
        });

    // The first chapter is taken from the list instead of being written out, so this follows a
    // change of order.
    const Names firstChapterDialogues = keysOf(
        mapAt(chapters[QfVectorKit::getString(vectorAt(chapterList(), "chapterList"), 0)], "DialogueData"));
    QfMap* tutorials = file("TutorialData.plist");
    for (const auto& tutorial : *tutorials) {
        const std::string prerequisite = textAt(tutorial.second, "prerequisite");
        // A tutorial without a prerequisite is allowed; one that has it must name another entry of
        // the same file.
        if (!prerequisite.empty()) {
            EXPECT_TRUE(tutorials->contains(prerequisite)) << tutorial.first;
        }
        for (engine::Ref* step : *vectorAt(tutorial.second, "actions")) {
            const std::string type = textAt(step, "type");
            // A new type of step has to be added here before the data can use it. Of the three,
            // the dialogue type is the one whose ID is followed.
            EXPECT_TRUE(type == "dialogue" || type == "CCB" || type == "CustomCallback") << tutorial.first;
            if (type == "dialogue") {
                EXPECT_TRUE(firstChapterDialogues.count(textAt(step, "dialogueID"))) << tutorial.first;
            }
        }
    }
    const Names characters = keysOf(mapAt(file("CharacterData.plist"), "CharacterData"));
    // Every dictionary inside a dialogue must be one of the four actions, nested ones included, so
    // a helper dictionary without an "action" would fail.
    for (const auto& dialogue : dialogues)
        eachDict(dialogue.second, [&](QfMap* action) {
            const std::string kind = textAt(action, "action");
            EXPECT_TRUE(kind == "ChangeBackground" || kind == "ShowCharacter" || kind == "HideCharacter" ||
                        kind == "SetDialogue")
                << dialogue.first;
            if (kind == "ShowCharacter") {
                EXPECT_TRUE(characters.count(textAt(action, "characterID"))) << dialogue.first;
            }
        });
}

// Knowledge, skills, loot boxes and levels: lists name records, fragments exist wherever they are drawn,
// every skill effect and every rarity is used, and the levels start at 0 experience and rise.
TEST_F(SampleContentTest, KnowledgeSkillsBoxesAndLevelsHoldTogether) {
    QfMap* library = file("KnowledgeData.plist");
    // Entries of the first chapter never reach the knowledge table; later chapters' do.
    Names knowledge = keysOf(mapAt(library, "KnowledgeData"));
    const std::string firstChapter = QfVectorKit::getString(vectorAt(chapterList(), "chapterList"), 0);
    for (const auto& chapter : chapters)
        if (chapter.first != firstChapter) {
            // Because the first chapter is left out, an ID that stands in its KnowledgeData and
            // nowhere else fails the checks below.
            for (const auto& id : keysOf(mapAt(chapter.second, "KnowledgeData"))) knowledge.insert(id);
        }
    const Names fragments = keysOf(mapAt(library, "FragmentData"));
    for (const std::string& id : texts(vectorAt(library, "KnowledgeList")))
        EXPECT_TRUE(knowledge.count(id)) << id;
    // This loop includes the first chapter again: its KnowledgeList must resolve through the
    // library or a later chapter, and the fragments its entries name must exist too.
    for (const auto& chapter : chapters) {
        for (const std::string& id : texts(vectorAt(chapter.second, "KnowledgeList")))
            EXPECT_TRUE(knowledge.count(id)) << chapter.first << " " << id;
        eachDict(mapAt(chapter.second, "KnowledgeData"), [&](QfMap* record) {
            for (const std::string& f : texts(vectorAt(record, "fragmentList")))
                EXPECT_TRUE(fragments.count(f)) << f;
        });
    }
    eachDict(mapAt(library, "KnowledgeData"), [&](QfMap* record) {
        // The search also meets the enclosing dictionary and any nested ones; those without an ID
        // are not knowledge entries and are passed over.
        if (!textAt(record, "ID").empty()) {
            for (const std::string& f : texts(vectorAt(record, "fragmentList")))
                EXPECT_TRUE(fragments.count(f)) << f;
        }
    });
    for (const auto& scene : scenes)
        eachDict(scene.second, [&](QfMap* record) {
            if (!textAt(record, "unlockKnowledge").empty()) {
                EXPECT_TRUE(knowledge.count(textAt(record, "unlockKnowledge"))) << scene.first;
            }
        });

    // A set of the effect types in use. Comparing it for equality catches an effect that no skill
    // has as well as an unknown type, while two skills with the same effect are fine.
    Names effects;
    for (const std::string& skill : texts(vectorAt(library, "SkillList"))) {
        QfMap* record = mapAt(mapAt(library, "SkillData"), skill);
        ASSERT_NE(record, nullptr) << skill;
        effects.insert(textAt(mapAt(record, "skillInfo"), "type"));
    }
    EXPECT_EQ(effects, (Names{"maxEnergyBonus", "maxHiddenObjectItemCountBonus", "freeModeTimeBonus",
                              "hiddenObjectGameScoreBonus"}));

    QfMap* boxes = mapAt(file("LootBoxData.plist"), "LootBoxData");
    ASSERT_TRUE(boxes && !boxes->empty());
    for (const auto& box : *boxes) {
        EXPECT_TRUE(vectorAt(box.second, "fixedItemList") && !vectorAt(box.second, "fixedItemList")->empty())
            << box.first;
        // All three rarities must be there and no other, in every box.
        EXPECT_EQ(keysOf(mapAt(box.second, "allRarityData")), (Names{"Normal", "Rare", "SuperRare"}))
            << box.first;
        // Items of other types carry IDs that are not fragments, so the type is tested first.
        eachDict(box.second, [&](QfMap* item) {
            if (textAt(item, "itemType") == "Fragment") {
                EXPECT_TRUE(fragments.count(textAt(item, "itemID"))) << box.first;
            }
        });
    }

    QfMap* levels = mapAt(file("PlayerInfoData.plist"), "LevelData");
    ASSERT_TRUE(levels && levels->size() > 1);
    // The default of -1 makes a missing level or missing value fail, where a default of 0 would
    // pass for the right answer.
    EXPECT_EQ(QfMapKit::getInt(mapAt(levels, "1"), "totalExp", -1), 0);
    // The size serves as the highest level, so levels must be numbered from 1 without gaps. With
    // four levels this compares 2 with 1, 3 with 2 and 4 with 3. Building each key from the number
    // keeps that order, which sorted text keys would not: "10" comes before "2".
    for (size_t level = 2; level <= levels->size(); ++level)
        EXPECT_GT(QfMapKit::getInt(mapAt(levels, std::to_string(level)), "totalExp"),
                  QfMapKit::getInt(mapAt(levels, std::to_string(level - 1)), "totalExp"))
            << "level " << level;
}

// Every image, animation, sprite sheet, particle scene and sound the data names was built: into the data
// archive, or loose beside it in the package. (The screens' own scene files come with the screens.)
TEST_F(SampleContentTest, EveryNamedFileIsBuilt) {
    const fs::path assets = QF_SAMPLE_ASSETS;
    QfAFile* archive = QfAFile::openPath((assets / "gamedata.qfa").string());
    ASSERT_NE(archive, nullptr);
    // A name counts as built if either place has it. Both lookups use the name exactly as the data
    // spells it, including any folder in front.
    auto built = [&](const std::string& name) {
        return archive->doesFileExist(name) || fs::exists(assets / name);
    };

    // A set, so a file named by many records is looked up and reported once.
    Names named;
    // Finds file names by the field that holds them, at any depth. A field with a name not in this
    // list goes unnoticed, so a new kind of file field must be added here to be checked.
    auto collect = [&](engine::Ref* root) {
        eachDict(root, [&](QfMap* record) {
            for (const char* key :
                 {"fileName", "keyFileName", "bgFileName", "thumbnail", "ThumbnailName", "filename", "image",
                  "iconName", "IconName", "skillIcon", "iconFile", "baseFile", "coverFile", "spriteSheetFile",
                  "particleFile", "textureFileName", "texture"}) {
                const std::string name = textAt(record, key);
                if (!name.empty()) named.insert(name);
            }
        });
    };
    for (const auto& chapter : chapters) collect(chapter.second);
    for (const char* name :
         {"CharacterData.plist", "KnowledgeData.plist", "LootBoxData.plist", "IAPData.plist",
          "ho_cat_anim.plist", "ho_cat_sheet.plist", "ho_torch_anim.plist", "ho_torch_sheet.plist"})
        collect(file(name));
    named.insert("empty.png");
    // The preload file holds plain arrays of names by group, without the named fields that collect
    // looks for, so its texts are taken directly.
    for (const auto& group : *file("Preload.plist"))
        for (const std::string& name : texts(asVector(group.second))) named.insert(name);
    QfMap* sounds = file("SoundEvents.plist");
    for (const auto& track : *mapAt(sounds, "globalTracks"))
        named.insert(QfMapKit::getString(mapAt(sounds, "globalTracks"), track.first));
    // An event is either a single file name or a record with a localTracks array. Both forms are
    // tried, and the empty check drops the text of an event that has none.
    for (const auto& event : *mapAt(sounds, "events")) {
        const std::string single = QfMapKit::getString(mapAt(sounds, "events"), event.first);
        if (!single.empty()) named.insert(single);
        for (const std::string& track : texts(vectorAt(event.second, "localTracks"))) named.insert(track);
    }
    QfMap* languages = mapAt(file("Languages.plist"), "languages");
    for (const auto& language : *languages) named.insert(textAt(language.second, "resource"));

    // Guards the loop below, which would pass without checking anything if a renamed field or a
    // changed layout left the set empty.
    EXPECT_GT(named.size(), 50u);
    for (const std::string& name : named) EXPECT_TRUE(built(name)) << name << " is named but was not built";

    // An animation's frame ranges name frames its sprite sheet has.
    for (const char* animation : {"ho_cat_anim.plist", "ho_torch_anim.plist"}) {
        // The animation names its sprite sheet in "texture", and the sheet's "frames" dictionary
        // has the frame names as keys.
        QfMap* frames = mapAt(file(textAt(file(animation), "texture")), "frames");
        ASSERT_NE(frames, nullptr) << animation;
        for (const auto& entry : *mapAt(file(animation), "animations")) {
            for (const std::string& range : texts(vectorAt(entry.second, "frames"))) {
                // A range is a name pattern, a first number and a count. For "cat_%d.png,3,2" the
                // loop runs for i = 0 and 1 and looks for "cat_3.png" and "cat_4.png".
                const std::vector<std::string> parts = QfStringKit::stringSplit(range, ",", false);
                ASSERT_EQ(parts.size(), 3u) << range;
                for (int i = 0; i < QfStringKit::toInt(parts[2]); ++i) {
                    const std::string frame = QfStringKit::findAndReplace(
                        parts[0], "%d", std::to_string(QfStringKit::toInt(parts[1]) + i));
                    EXPECT_TRUE(frames->contains(frame)) << animation << " names " << frame;
                }
            }
        }
    }
}

// Every sound event the game plays by name is defined.
TEST_F(SampleContentTest, DefinesTheSoundEventsTheGamePlays) {
    const Names events = keysOf(mapAt(file("SoundEvents.plist"), "events"));
    // These are event names, matched whole against the keys of "events". "sfx_loading.ogg" is one
    // of them as well, extension included, and is not looked up as a file here.
    for (const char* name : {"APPLICATION_DID_FINISH_LAUNCHING",
                             "btn_click",
                             "btn_back",
                             "btn_resume",
                             "btn_play",
                             "btn_pause",
                             "bgm_1_play",
                             "bgm_2_play",
                             "bgm_3_play",
                             "bgm_ho_play",
                             "sfx_ho_wrong",
                             "sfx_ho_correct",
                             "sfx_passed",
                             "sfx_enter_scene",
                             "sfx_completedTask",
                             "sfx_useHints",
                             "sfx_unlockScene",
                             "sfx_spentStar",
                             "sfx_scoreComboGone",
                             "sfx_autoHints",
                             "sfx_hoReward",
                             "sfx_finalScore",
                             "sfx_endGame",
                             "sfx_next",
                             "sfx_enterChapter",
                             "sfx_dialogue_next",
                             "sfx_openBox_start",
                             "sfx_openBox_completed",
                             "sfx_openBox_instantOpen",
                             "sfx_openBox_instantFinish",
                             "sfx_knowledge_completed",
                             "sfx_countdown",
                             "sfx_loading.ogg"})
        EXPECT_TRUE(events.count(name)) << name;
    // Loot boxes name a sound event in their data, so those names are held against the same set.
    eachDict(file("LootBoxData.plist"), [&](QfMap* record) {
        if (!textAt(record, "collectedSfx").empty()) {
            EXPECT_TRUE(events.count(textAt(record, "collectedSfx")));
        }
    });
}

// Texts: every key the data uses and every key the screens name has its English text, tags inside texts
// name keys that exist, every language has every key, and a translation takes the same arguments as the
// English text (a translated "%d" turned "%s" would show unfilled).
TEST_F(SampleContentTest, EveryTextKeyHasItsTextInEveryLanguage) {
    QfMap* languages = mapAt(file("Languages.plist"), "languages");
    // An exact match, so adding a language to the data means adding it here, and to the list of
    // translations compared below.
    EXPECT_EQ(keysOf(languages), (Names{"en", "zh-Hant", "zh-Hans"}));
    QfMap* english = file(textAt(mapAt(languages, "en"), "resource"));
    ASSERT_NE(english, nullptr);

    // The keys that code asks for by name cannot be found by searching the data, so they are
    // listed by hand. They are compared letter for letter, so spellings such as MU_HITNS have to
    // match the tables as they stand.
    Names used = {"TITLE_TEXT",
                  "TAP_TO_START",
                  "QUITAPP_DIALOG_TITLE",
                  "QUITAPP_DIALOG_MSG",
                  "YES_BTN",
                  "NO_BTN",
                  "OK_BTN",
                  "UNSAFE_QUIT_MSG",
                  "OFFERS_REWARD_TITLE",
                  "OFFERS_REWARD_MESSAGE",
                  "CONFIRM",
                  "CANCEL",
                  "BTN_OK",
                  "BTN_CANCEL",
                  "BTN_ABORT",
                  "BTN_FINISH",
                  "BTN_INVITE",
                  "CONFIRM_INSTANT_FINISH",
                  "INSTANT_FINISH",
                  "COIN",
                  "COINS",
                  "ENERGY",
                  "ENERGIES",
                  "GAME_POINT",
                  "GAME_POINTS",
                  "ADS_NOADS_TITLE",
                  "ADS_NOADS_CONTENT",
                  "ADS_TITLE_A",
                  "ADS_TITLE_B",
                  "ADS_REWARD_ENERGY",
                  "ADS_REWARD_GEMS",
                  "ALL_SKILL_UNLOCKED_CONTENT",
                  "NEXT_SKILL_HINTS",
                  "DEFAULT_NEXT_STEP_TIPS",
                  "HO_UNLOCK_KEY_OBJ_TITLE",
                  "HO_UNLOCK_KNOWLEDGE_TITLE",
                  "IAP_ENERGY_CONFIRM_CONTENT",
                  "INVITE_FRIENDS_REWARDS",
                  "LOCAL_NOTIFICATION_ENERGY_FULL",
                  "MSG_LOCK_MUMMIFICATION_TITLE",
                  "MSG_LOCK_MUMMIFICATION",
                  "TITLE_MUMMIFICATION_MODE",
                  "TITLE_PRIVACY",
                  "TOP_BAR_LEVEL",
                  "MUMMIFICATION_ABORT_TITLE",
                  "MUMMIFICATION_ABORT_CONTENT",
                  "MU_RESULT_1",
                  "MU_RESULT_2_1",
                  "MU_RESULT_2_2",
                  "MU_RESULT_2_3",
                  "RATE_US_TITLE",
                  "RATE_US_NEWCHAPTERS",
                  "RATE_US_SURE",
                  "RATE_US_NO",
                  "SCENE_DETAIL_NEXT_STAR_TIPS",
                  "DEVICE_ID_LABEL",
                  "MU_DIALOGUE_INCENSE",
                  "MU_DIALOGUE_S5",
                  "MU_DIALOGUE_S10",
                  "MU_DIALOGUE_S13",
                  "MU_DIALOGUE_S15",
                  "MU_DIALOGUE_S18",
                  "MU_DIALOGUE_S22",
                  "MU_DIALOGUE_S24B_EYES",
                  "MU_DIALOGUE_S25",
                  "MU_DIALOGUE_S27",
                  "MU_HITNS_S5",
                  "MU_HITNS_S10A",
                  "MU_HITNS_S10B",
                  "MU_HITNS_S13",
                  "MU_HITNS_S15",
                  "MU_HITNS_S17",
                  "MU_HITNS_S22",
                  "MU_HITNS_S24",
                  "MU_HITNS_S24B_EYES",
                  "MU_HITNS_S25A",
                  "MU_HITNS_S25B",
                  "MU_HITNS_S27A",
                  "MU_HITNS_S27B"};
    // Adds the text keys found in the given fields of every dictionary below the root. Absent
    // fields are skipped, so a record need not have all of them.
    auto use = [&](engine::Ref* root, const std::vector<const char*>& keys) {
        eachDict(root, [&](QfMap* record) {
            for (const char* key : keys)
                if (!textAt(record, key).empty()) used.insert(textAt(record, key));
        });
    };
    for (const auto& chapter : chapters) {
        // Inserted without the empty check that use() makes, so a chapter name is required. The
        // same holds for the task names below.
        used.insert(textAt(chapter.second, "ChapterName"));
        use(mapAt(chapter.second, "SceneData"), {"sceneName", "objectName", "nextStepTips"});
        use(mapAt(chapter.second, "DialogueData"), {"dialogue"});
        use(mapAt(chapter.second, "KnowledgeData"), {"knowledgeName", "desc"});
    }
    for (const auto& task : tasks) {
        use(task.second, {"nextStepTips"});
        used.insert(textAt(task.second, "name"));
        // This key is put together from the task ID and is not written in the data: task
        // ch1_s1_mn1 needs TASK_BUTTON_TEXT_ch1_s1_mn1.
        used.insert("TASK_BUTTON_TEXT_" + task.first);
    }
    use(file("CharacterData.plist"), {"name"});
    use(mapAt(file("KnowledgeData.plist"), "KnowledgeData"), {"knowledgeName", "desc"});
    use(mapAt(file("KnowledgeData.plist"), "SkillData"), {"skillName", "skillDesc"});
    // Tags "[LOCAL:key]" in the texts.
    for (const auto& entry : *english) {
        const std::string text = textAt(english, entry.first);
        // The 7 is the length of "[LOCAL:". In "See [LOCAL:COIN]" the tag starts at 4 and the
        // bracket closes at 15, so the key is 15 - 4 - 7 = 4 characters from position 11, "COIN".
        // Searching on from at + 1 finds further tags in the same text. A tag left open takes the
        // rest of the text as its key.
        for (size_t at = text.find("[LOCAL:"); at != std::string::npos; at = text.find("[LOCAL:", at + 1))
            used.insert(text.substr(at + 7, text.find(']', at) - at - 7));
    }
    // An entry that exists but is empty fails in the same way as a missing one.
    for (const std::string& key : used)
        EXPECT_FALSE(textAt(english, key).empty()) << key << " has no English text";

    for (const char* code : {"zh-Hant", "zh-Hans"}) {
        QfMap* table = file(textAt(mapAt(languages, code), "resource"));
        ASSERT_NE(table, nullptr) << code;
        // Equality works in both directions: a translation may neither lack a key nor keep one
        // that English no longer has.
        EXPECT_EQ(keysOf(table), keysOf(english)) << code;
        // Goes through the whole table, including keys not collected above. "%d" against "%s"
        // compares "d" with "s" and fails, and so does a translation that swaps two arguments of
        // different kinds.
        for (const auto& entry : *english)
            EXPECT_EQ(conversionsOf(textAt(table, entry.first)), conversionsOf(textAt(english, entry.first)))
                << code << " " << entry.first;
    }
}

}  // namespace
