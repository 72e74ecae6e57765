#pragma once

// The knowledge library's and the skills' tests: the design data of the sample game (samples/resources)
// or a knowledge file of the test's own beside the data fixtures, a real profile store with a player
// profile for the save, the trusted clock on a fixed test source, and the fragments the player owns
// written to the save as the loot boxes write them.

#include <filesystem>
#include <string>
#include <vector>

#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/TbSkillManager.h"
#include "game_data_fixture.h"

namespace knowledgetest {

namespace fs = std::filesystem;

class KnowledgeTest : public gamedatatest::GameDataTest {
  protected:
    void SetUp() override {
        GameDataTest::SetUp();
        RealtimeClock::setSecondsSinceBootSource([] { return 5000.0; });
        RealtimeClock::setNetworkTimeSource([] { return 1700000000.5; });
        RealtimeClock::setSystemTimeSource([] { return 1700000000.5; });
        RealtimeClock::setNetworkTimeRequest([] {});
        ASSERT_TRUE(GameStateManager::sharedManager()->autoCreateProfile());
    }

    void own(const std::vector<std::string>& fragments, int count = 1) {
        for (const std::string& fragment : fragments)
            save()->setKnowledgeFragmentUnlockedCount(fragment, count);
    }
    // The fragments of the sample's items.
    void completeSampleKnowledge1_1() { own({"Fragment1-1-1", "Fragment1-1-2", "Fragment1-1-3"}); }
    void completeSampleKnowledge1_2() { own({"Fragment1-2-1", "Fragment1-2-2"}); }
    void completeSampleKnowledge2_1() {
        own({"Fragment2-1-1", "Fragment2-1-2", "Fragment2-1-3", "Fragment2-1-4"});
    }

    TbKnowledgeManager* knowledge() { return TbKnowledgeManager::sharedManager(); }
    TbSkillManager* skills() { return TbSkillManager::sharedManager(); }

    // "KnowledgeData.plist" of the test's own: the body of its root dictionary.
    void writeKnowledgeData(const std::string& body) { writeAsset("KnowledgeData.plist", plist(body)); }
};

class SampleKnowledgeTest : public KnowledgeTest {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(QF_SAMPLE_RESOURCES) / "KnowledgeData.plist"))
            GTEST_SKIP() << "the sample game has no knowledge data";
        KnowledgeTest::SetUp();
    }
    fs::path resourceFolder() const override { return QF_SAMPLE_RESOURCES; }
};

// Plist pieces for the test's own knowledge files.
inline std::string key(const std::string& name) {
    return "<key>" + name + "</key>";
}
inline std::string text(const std::string& value) {
    return "<string>" + value + "</string>";
}
inline std::string texts(const std::vector<std::string>& values) {
    std::string body = "<array>";
    for (const std::string& value : values) body += text(value);
    return body + "</array>";
}

}  // namespace knowledgetest
