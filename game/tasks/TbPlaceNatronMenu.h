#pragma once

#include <map>
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbDragToTargetMenu.h"

// The natron game ("DragObjectToTarget_PlaceNatron"): every heap of natron the player drops on the body
// pours its amount into the meter and leaves a heap behind ("snapStayCCB"). In the mummification mode the
// body shows how covered it is; in a chapter task the entry's "actionList" runs its actions at progress
// marks ({"targetProgress": a fraction of the target, "actions": [...]}). The player stops with the
// confirm button as close as possible to a hidden random target; the score measures the miss.
//
// The target, the meter and the heaps' amounts read the same keys as the washing game (TbPlaceNatronMenu).
// A progress mark that is not a dictionary, has no actions or a mark of 0 or less is reported and passed
// over, so that the marks after it still run.
//
// Rendering thread only.
class TbPlaceNatronMenu : public TbDragToTargetMenu {
  public:
    static constexpr float kMeterWidth = 490.0f;
    static constexpr float kBarHeight = 30.0f;

    static TbPlaceNatronMenu* create();

    TbPlaceNatronMenu();
    ~TbPlaceNatronMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void gameComplete() override;
    void gameEnd() override;
    void playSnapAnimation(TbSnapObject* object, engine::Node* point) override;
    void showNextObject() override;
    void objectTouchDown(QfNotification* notification) override;
    void objectTouchUp(QfNotification* notification) override;
    void objectSanpStatusChanged(QfNotification* notification) override;
    void initWithObjectIndex(int index) override;

    // Touch up inside of "confirmButton" ("btn_click" when touched): ends the game while it is playing.
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual int getMinTargetAmount();
    virtual int getMaxTargetAmount();
    virtual int getMinAmount();
    virtual int getMaxAmount();
    virtual std::string getStayObjectCCB();
    virtual QfVector* getObjectProgressActionList();
    // The mark of a progress action; -1 when it has none.
    virtual float getActionTargetProgress(QfMap* action);
    virtual void addAmount(TbSnapObject* object);
    virtual void clearObject();
    virtual void updateObject();
    virtual int getObjectAmount(TbSnapObject* object);
    virtual void updatePreviewBar(TbSnapObject* object);
    virtual void udpateBar();

    int getMaximumAmount() const { return _maximumAmount; }
    int getTargetAmount() const { return _targetAmount; }
    int getCurrentAmount() const { return _currentAmount; }
    int getProgressActionIndex() const { return _progressActionIndex; }
    int getProgressActionCount() const { return _progressActionCount; }
    // The amount the heap of that name holds (0 without one).
    int amountOf(const std::string& name) const;

  protected:
    // The pouring piece of a notification: a listed heap of this screen, else null.
    TbSnapObject* pourPiece(QfNotification* notification) const;
    int entryInt(const char* key);
    // The progress marks the ratio has reached, from the current index on.
    void runProgressActions(float ratio);

    int _maximumAmount = 0;
    int _targetAmount = 0;
    int _currentAmount = 0;
    int _progressActionIndex = 0;
    int _progressActionCount = 0;
    engine::RefPtr<engine::Node> _confirmButton;
    engine::RefPtr<engine::Node> _barNode;
    engine::RefPtr<engine::Node> _previewBarNode;
    engine::RefPtr<engine::Node> _animContainer;
    engine::RefPtr<engine::Node> _targetLine;
    std::string _stayCCB;
    engine::RefPtr<engine::Node> _targetParticle;
    engine::RefPtr<engine::Node> _meterMaxParticle;
    engine::RefPtr<QfVector> _objectList;
    std::map<std::string, int> _amounts;
};
