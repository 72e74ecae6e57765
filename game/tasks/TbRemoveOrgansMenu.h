#pragma once

#include <map>
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbJudgedDragMenu.h"

// The organs game ("DragObjectToTarget_RemoveOrgans"): the player drags the organs ("object1" to
// "object5") into the four canopic jars (snap points "point_a" to "point_d"); a jar takes one organ and
// closes over it. The heart ("object5") belongs in the body. A teacher looks on: happy when all four jars
// hold their organ, sad at the first wrong jar or the heart. The reset button starts over at a cost of
// 100 points; the confirm button, shown once every jar is filled, ends the game.
//
// Besides the base's, an "objectConfigArray" entry reads "correctOrgans" (snap-point name -> organ
// name). In the mummification mode the score is maxScore x (1 - 0.25 x wrong jars) - 100 x resets (at
// least 0), and the game sets the mode's wrong-jar and heart faults.
//
// Rendering thread only.
class TbRemoveOrgansMenu : public TbJudgedDragMenu {
  public:
    static const char* const kHeartName;      // "object5"
    static const char* const kClosingJarCCB;  // "ani_closing_jar.ccb"
    static const char* const kCountdownCCB;   // "ani_mummification_remove_organs_countdown.ccb"
    static const char* const kTeacherNormal;  // "mummification_remove_master_normal.webp"
    static const char* const kTeacherHappy;   // "mummification_remove_master_happy.webp"
    static const char* const kTeacherSad;     // "mummification_remove_master_sad.webp"

    // The picture of an organ put into a closing jar ("empty.png" for a name that is no organ).
    static const char* putinPicture(const std::string& organ);
    // The jar number (1 to 4) of a snap point, 0 for a point without a jar.
    static int jarOfPoint(const std::string& point);
    // The teacher's picture for the placements (point -> organ) against the correct organs.
    static const char* teacherPicture(const std::map<std::string, std::string>& placements, QfMap* correct,
                                      bool heartRemoved);
    // The placements whose organ and correct organ are both given and differ.
    static int countMismatches(const std::map<std::string, std::string>& placements, QfMap* correct);

    static TbRemoveOrgansMenu* create();

    TbRemoveOrgansMenu();
    ~TbRemoveOrgansMenu() override;

    void objectTouchDown(QfNotification* notification) override;
    void objectTouchUp(QfNotification* notification) override;
    void initWithObjectIndex(int index) override;

    void reset() override;
    void updateTeacher() override;

    const std::map<std::string, std::string>& getPlacements() const { return _placements; }
    bool getHeartRemoved() const { return _heartRemoved; }
    int getMismatchCount() const { return _mismatchCount; }

  protected:
    int judgeMistakes() override;
    void setModeFaults(TbMummificationManager* mode) override;

    std::map<std::string, std::string> _placements;
    engine::RefPtr<QfMap> _correctOrgans;
    bool _heartRemoved = false;
    int _mismatchCount = 0;
};
