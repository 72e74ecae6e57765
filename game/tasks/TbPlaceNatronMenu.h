#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbPourGameMenu.h"

// The natron game ("DragObjectToTarget_PlaceNatron"): every heap of natron the player drops on the body
// pours its amount into the meter and leaves a heap behind ("snapStayCCB"). In the mummification mode the
// body shows how covered it is; in a chapter task the entry's "actionList" runs its actions at progress
// marks ({"targetProgress": a fraction of the target, "actions": [...]}). The player stops with the
// confirm button as close as possible to a hidden random target; the score measures the miss.
//
// The target, the meter and the heaps' amounts read the pouring keys of the base, as the washing game.
// A progress mark that is not a dictionary, has no actions or a mark of 0 or less is reported and passed
// over, so that the marks after it still run.
//
// Rendering thread only.
class TbPlaceNatronMenu : public TbPourGameMenu {
  public:
    static constexpr float kMeterWidth = 490.0f;

    static TbPlaceNatronMenu* create();

    TbPlaceNatronMenu();
    ~TbPlaceNatronMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void playSnapAnimation(TbSnapObject* object, engine::Node* point) override;
    void initWithObjectIndex(int index) override;
    void addAmount(TbSnapObject* object) override;

    virtual std::string getStayObjectCCB();
    virtual QfVector* getObjectProgressActionList();
    // The mark of a progress action; -1 when it has none.
    virtual float getActionTargetProgress(QfMap* action);
    virtual void clearObject();
    virtual void updateObject();

    int getProgressActionIndex() const { return _progressActionIndex; }
    int getProgressActionCount() const { return _progressActionCount; }

  protected:
    void refillPieces() override { updateObject(); }
    void emptyPieces() override { clearObject(); }
    void showPourStage(float ratio) override;
    // The progress marks the ratio has reached, from the current index on.
    void runProgressActions(float ratio);

    int _progressActionIndex = 0;
    int _progressActionCount = 0;
    std::string _stayCCB;
    engine::RefPtr<engine::Node> _targetParticle;
    engine::RefPtr<engine::Node> _meterMaxParticle;
};
