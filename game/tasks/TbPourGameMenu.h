#pragma once

#include <map>
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbDragToTargetMenu.h"

// The base of the pouring games (washing, natron): every piece the player drops on the body pours its
// amount into the meter; the player stops with the confirm button as close as possible to a hidden
// random target, and the score measures the miss against the target.
//
// Besides the base's, an "objectConfigArray" entry reads (ints, 0 when absent): "minTargetAmount" and
// "maxTargetAmount" (the meter's capacity; the target is drawn in [min, capacity x 4 / 5]), "minAmount"
// and "maxAmount" (one piece's random amount), and "objectList" (the pieces' node names). The pieces
// refill with a new amount after every pour.
//
// Rendering thread only.
class TbPourGameMenu : public TbDragToTargetMenu {
  public:
    static constexpr float kBarHeight = 30.0f;

    ~TbPourGameMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void gameComplete() override;
    void gameEnd() override;
    void showNextObject() override;
    void objectTouchDown(QfNotification* notification) override;
    void objectTouchUp(QfNotification* notification) override;
    void objectSanpStatusChanged(QfNotification* notification) override;

    // Touch up inside of "confirmButton" ("btn_click" when touched): ends the game while it is playing.
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual int getMinTargetAmount();
    virtual int getMaxTargetAmount();
    virtual int getMinAmount();
    virtual int getMaxAmount();
    virtual void addAmount(TbSnapObject* object);
    virtual int getObjectAmount(TbSnapObject* object);
    virtual void updatePreviewBar(TbSnapObject* object);
    virtual void udpateBar();

    int getMaximumAmount() const { return _maximumAmount; }
    int getTargetAmount() const { return _targetAmount; }
    int getCurrentAmount() const { return _currentAmount; }
    // The amount the piece of that name holds (0 without one).
    int amountOf(const std::string& name) const;

  protected:
    // tag: the log tag; pieces: what one piece is called in log lines ("pot"); game: the game in the
    // bad-score message ("the washing").
    TbPourGameMenu(float meterWidth, const char* tag, const char* pieces, const char* game);

    // Gives every listed piece without an amount a new one.
    virtual void refillPieces() = 0;
    // Sends the pieces home and forgets their amounts.
    virtual void emptyPieces() = 0;
    // Shows what the poured ratio of the target has reached.
    virtual void showPourStage(float ratio) = 0;
    // The fingers after a drop; by default the piece's finger while nothing is poured.
    virtual void showFingersAfterDrop();

    // The set-up of an object, in steps a game orders with its own: the group (false without an entry),
    // the target drawn and marked, the listed pieces.
    bool beginObject(int index);
    void drawTarget(int index);
    void readPieceList(int index);
    // Moves the node along the meter to the target.
    void placeAtTarget(engine::Node* node);
    void drawPieceAmounts();
    void returnPieces();
    // A "ShowNode" of the stage on the menu node; nothing for an empty stage.
    void showStageNode(const std::string& stage);
    // A node by name anywhere below root; a missing one is logged.
    engine::Node* nodeIn(engine::Node* root, const std::string& name);
    // The pouring piece of a notification: a listed piece of this screen, else null.
    TbSnapObject* pourPiece(QfNotification* notification) const;
    int entryInt(const char* key);

    const float _meterWidth;
    const char* const _tag;
    const char* const _pieces;
    const char* const _game;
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
