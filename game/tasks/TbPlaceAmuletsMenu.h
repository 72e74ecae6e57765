#pragma once

#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbJudgedDragMenu.h"

// The amulets game ("DragObjectToTarget_PlaceAmulets"): the player places four amulets on the body one
// after the other, on the marked positions "position_1" to "position_4" in turn; the order must match the
// entry's "correctAmuletsOrder" (the amulets' numbers, which the amulet pieces carry as node tag). A
// placed amulet shows on its position ("amulet_<n>") and its number's badge ("order_<number>") shows
// where it went. A teacher looks on, the reset button starts over at a cost of 100 points, the confirm
// button, shown after the fourth amulet, ends the game. In the mummification mode the score is
// maxScore x (1 - 0.25 x wrong places) - 100 x resets (at least 0), and the game sets the mode's
// wrong-order fault.
//
// Rendering thread only.
class TbPlaceAmuletsMenu : public TbJudgedDragMenu {
  public:
    static constexpr int kPositionCount = 4;
    static constexpr int kBadgeCount = 8;
    static const char* const kCountdownCCB;  // "ani_mummification_amulets_countdown.ccb"

    // The places i below the placed count whose tag and correct entry (as text, both non-empty) differ.
    static int countWrong(const std::vector<int>& placed, QfVector* correct);
    // The teacher's picture for the placed tags against the correct order.
    static const char* teacherPicture(const std::vector<int>& placed, QfVector* correct);

    static TbPlaceAmuletsMenu* create();

    TbPlaceAmuletsMenu();
    ~TbPlaceAmuletsMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void playEndActions() override;
    void objectTouchDown(QfNotification* notification) override;
    void objectTouchUp(QfNotification* notification) override;
    void initWithObjectIndex(int index) override;

    void reset() override;
    virtual void showNextPosition();
    void updateTeacher() override;

    int getPositionIndex() const { return _positionIndex; }
    const std::vector<int>& getPlacedOrder() const { return _placedOrder; }
    int getWrongCount() const { return _wrongCount; }

  protected:
    int judgeMistakes() override;
    void setModeFaults(TbMummificationManager* mode) override;
    // The marker of position i (1 to 4), or null.
    engine::Node* positionNode(int i) const;
    // Hides the marker's dot and stops and hides its arrow.
    void hideMarker(int i);

    int _positionIndex = 0;
    std::vector<int> _placedOrder;
    engine::RefPtr<QfVector> _correctOrder;
    engine::RefPtr<engine::Node> _positions[kPositionCount];
    int _wrongCount = 0;
};
