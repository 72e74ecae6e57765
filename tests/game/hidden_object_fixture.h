#pragma once

// The hidden-object round as logic: the sample game's design data, images and particle scene files, a real
// profile file, the shared random engine seeded, sounds recorded, and the manager stepped frame by frame
// the way the playing screen steps it (the clock is the frames: nothing waits on real time).

#include <string>
#include <vector>

#include "engine/random.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbSkillManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game_screen_fixture.h"

namespace hotest {

constexpr uint32_t kSeed = 20261228u;

class RoundTest : public gametest::GameScreenTest {
  public:
    using GameScreenTest::played;
    using GameScreenTest::reports;
    using GameScreenTest::take;

    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"px_"});
    }

    // Starts the game on the package, then records the round's notifications as lines.
    void startGame() {
        listen = [this] {
            record(TbHiddenObjectManager::kTbHOManager_GameEndNotification, [](QfNotification* n) {
                if (!n->userInfo || n->userInfo->empty()) return std::string("end");
                std::string line = "end";
                for (const char* key : {"stageScore", "timeBonus", "hintsBonus", "totalScore", "oldScore",
                                        "newScore", "oldExp", "newExp", "oldEnergy", "newEnergy"})
                    line +=
                        std::string(" ") + key + "=" + std::to_string(QfMapKit::getInt(n->userInfo, key, -1));
                return line;
            });
            record(TbHiddenObjectManager::kTbHOManager_ShowHintsNotification, [](QfNotification* n) {
                auto* object = dynamic_cast<TbHiddenGameObject*>(
                    QfMapKit::getObject(n->userInfo, TbHiddenObjectManager::kTbHOManager_ObjectDataKey));
                return "hint " + (object ? object->getID() : std::string("<none>"));
            });
            record(TbHiddenObjectManager::kTbHOManager_updateHintsNode,
                   [](QfNotification*) { return std::string("refill"); });
            record(TbHiddenObjectManager::kTbHOManager_ChallengeGoNextRound,
                   [](QfNotification*) { return std::string("next round"); });
        };
        start();
        engine::seedSharedRandomEngine(kSeed);
    }

    TbHiddenObjectManager* manager() { return TbHiddenObjectManager::sharedManager(); }

    // A round of the scene, prepared and running.
    void play(const std::string& chapter, const std::string& scene) {
        manager()->setChapterID(chapter);
        manager()->setSceneName(scene);
        manager()->resetGame();
        manager()->setGameState(kTbHOGameStateRunning);
    }

    // The screen's frames for that long.
    void run(float seconds) {
        for (float t = 0; t < seconds; t += gametest::kFrame) manager()->update(gametest::kFrame);
    }

    // The IDs in the panel, slot by slot ("" for an empty slot).
    std::vector<std::string> shown() {
        std::vector<std::string> ids;
        for (int slot = 0; slot < TbHiddenObjectManager::kDisplaySlots; ++slot) {
            TbHiddenGameObject* object = manager()->getDisplayedObject(slot);
            ids.push_back(object ? object->getID() : "");
        }
        return ids;
    }
    // The first shown object, as a player taps it.
    TbHiddenGameObject* firstShown() {
        for (int slot = 0; slot < TbHiddenObjectManager::kDisplaySlots; ++slot)
            if (TbHiddenGameObject* object = manager()->getDisplayedObject(slot)) return object;
        return nullptr;
    }
    // Finds every shown object in slot order, `gap` seconds apart; the IDs in the order found.
    std::vector<std::string> findAll(float gap) {
        std::vector<std::string> found;
        while (TbHiddenGameObject* object = firstShown()) {
            run(gap);
            found.push_back(object->getID());
            if (!manager()->HiddenObjClicked(object)) break;
        }
        return found;
    }

    static std::vector<std::string> ids(const QfTVector<TbHiddenGameObject*>* objects) {
        std::vector<std::string> out;
        if (objects)
            for (TbHiddenGameObject* object : *objects) out.push_back(object->getID());
        return out;
    }
    // A property-list array of texts, as the design data holds a condition list.
    static QfVector* texts(std::initializer_list<const char*> items) {
        QfVector* vector = QfVector::create();
        for (const char* item : items) vector->pushBack(QfValue::create(item));
        return vector;
    }
};

}  // namespace hotest
