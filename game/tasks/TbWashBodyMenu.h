#pragma once

#include <map>
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbDragToTargetMenu.h"

// The washing game ("DragObjectToTarget_WashBody"): every pot of water the player drops on the body
// pours its amount into the meter, and the body shows how wet it is. The player stops with the confirm
// button as close as possible to a hidden random target; the score measures the miss against the target.
//
// Besides the base's, an "objectConfigArray" entry reads (ints, 0 when absent): "minTargetAmount" and
// "maxTargetAmount" (the meter's capacity; the target is drawn in [min, capacity x 4 / 5]), "minAmount"
// and "maxAmount" (one pot's random amount), and "objectList" (the pots' node names). The pots refill
// with a new amount after every pour.
//
// Rendering thread only.
class TbWashBodyMenu : public TbDragToTargetMenu {
  public:
    static constexpr float kMeterWidth = 390.0f;
    static constexpr float kBarHeight = 30.0f;
    static const char* const kSplashCCB;  // "px_mummification_splash.ccb"

    static TbWashBodyMenu* create();

    TbWashBodyMenu();
    ~TbWashBodyMenu() override;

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
    virtual void addAmount(TbSnapObject* object);
    virtual void clearBucket();
    virtual void updateBucket();
    virtual int getObjectAmount(TbSnapObject* object);
    virtual void updatePreviewBar(TbSnapObject* object);
    virtual void udpateBar();

    int getMaximumAmount() const { return _maximumAmount; }
    int getTargetAmount() const { return _targetAmount; }
    int getCurrentAmount() const { return _currentAmount; }
    // The amount the pot of that name holds (0 without one).
    int amountOf(const std::string& name) const;

  protected:
    // The pouring piece of a notification: a listed pot of this screen, else null.
    TbSnapObject* pourPiece(QfNotification* notification) const;
    int entryInt(const char* key);

    int _maximumAmount = 0;
    int _targetAmount = 0;
    int _currentAmount = 0;
    engine::RefPtr<engine::Node> _confirmButton;
    engine::RefPtr<engine::Node> _barNode;
    engine::RefPtr<engine::Node> _previewBarNode;
    engine::RefPtr<engine::Node> _animContainer;
    engine::RefPtr<engine::Node> _targetLine;
    engine::RefPtr<QfVector> _objectList;
    std::map<std::string, int> _amounts;
};
