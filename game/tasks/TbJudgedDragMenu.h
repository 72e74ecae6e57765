#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "game/tasks/TbDragToTargetMenu.h"

class TbMummificationManager;

// The base of the judged drag games (organs, amulets): a teacher looks on while the player drops the
// pieces, the reset button starts over at a cost of 100 points, and the confirm button (hidden until the
// game shows it) ends the game. In the mummification mode the score is maxScore x (1 - 0.25 x mistakes)
// - 100 x resets (at least 0).
//
// Rendering thread only.
class TbJudgedDragMenu : public TbDragToTargetMenu {
  public:
    ~TbJudgedDragMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void gameComplete() override;
    void gameEnd() override;

    virtual void reset() = 0;
    virtual void updateTeacher() = 0;
    virtual void resetButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    int getResetCount() const { return _resetCount; }

  protected:
    // tag: the log tag; pieces: the pieces in the bad-score message ("the organs").
    TbJudgedDragMenu(const char* tag, const char* pieces);

    // Counts and keeps the mistakes of the finished game.
    virtual int judgeMistakes() = 0;
    // Sets the mode's faults of the finished game.
    virtual void setModeFaults(TbMummificationManager* mode) = 0;

    // A node by name anywhere below root; a missing one is logged.
    engine::Node* nodeIn(engine::Node* root, const std::string& name);
    // The piece of the current object that sent the notification, or null.
    TbSnapObject* ownPiece(QfNotification* notification) const;
    // Shows the countdown scene with its button on the menu node.
    void showCountdown(const char* ccb);
    // The reset's part of the pieces: the current object's pieces other than its targets go back where
    // they started, movable and opaque again, and shown too when asked.
    void returnPiecesToStart(bool show);

    const char* const _tag;
    const char* const _pieces;
    engine::RefPtr<engine::Node> _teacher;
    engine::RefPtr<engine::Node> _confirmButton;
    engine::RefPtr<engine::Node> _resetButton;
    int _resetCount = 0;
};
