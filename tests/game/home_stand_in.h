#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/core/TbTopBar.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"

namespace gametest {

// The chapter home screen as far as its menus see it: the chapter, the selected scene, a top bar when a
// test gives it one, the next-step list (built by `buildNextSteps` when a test sets it), the openings it
// is asked to show (`showOpening`), each menu state and call asked for, in order, and the scenes whose
// unlock animation ended.
class HomeScreenStandIn : public TbMainMenuDelegate {
  public:
    std::string getCurChapterID() override { return chapter; }
    QfMap* getCurChapterData() override { return nullptr; }
    std::string getSelectedSceneName() override { return scene; }
    void setSelectedSceneName(const std::string& name) override { scene = name; }
    TbTopBar* getTopBar() override { return topBar.get(); }
    void changeMenuState(int state) override {
        states.push_back(state);
        calls.push_back("changeMenuState " + std::to_string(state));
    }
    QfVector* getNextStepDataList() override {
        if (!steps) steps = engine::RefPtr<QfVector>(QfVector::create());
        return steps.get();
    }
    void updateNextStepDataList() override {
        if (buildNextSteps) buildNextSteps(chapter, getNextStepDataList());
    }
    void showOpenLootBoxAnimationMenu(QfMap* map) override {
        calls.push_back("showOpenLootBoxAnimationMenu");
        if (showOpening) showOpening(map);
    }
    void handleSceneUnlockAnimationComplete(const std::string& name) override {
        unlockAnimsEnded.push_back(name);
    }

    std::string chapter = "mainCH1";
    std::string scene;
    engine::RefPtr<TbTopBar> topBar;
    std::vector<int> states;
    std::vector<std::string> calls;
    std::vector<std::string> unlockAnimsEnded;
    engine::RefPtr<QfVector> steps;
    std::function<void(const std::string&, QfVector*)> buildNextSteps;
    std::function<void(QfMap*)> showOpening;
};

}  // namespace gametest
