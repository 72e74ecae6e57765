/*
 * Runs a game of dropping pieces into jars and judges which piece went where. _placements maps
 * each filled point to the name of its piece; objectTouchUp fills it, and countMismatches compares
 * it with _correctOrgans, which initWithObjectIndex loads for each object. The same comparison
 * picks the teacher's picture during play and counts the mistakes at the end. updateTeacher has to
 * follow each change to the placements or to _heartRemoved. setModeFaults reads the count that
 * judgeMistakes stored, so the judging comes first.
 */
#include "game/tasks/TbRemoveOrgansMenu.h"

#include <algorithm>

#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbSnapObject.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbRemoveOrgansMenu::kHeartName = "object5";
const char* const TbRemoveOrgansMenu::kClosingJarCCB = "ani_closing_jar.ccb";
const char* const TbRemoveOrgansMenu::kCountdownCCB = "ani_mummification_remove_organs_countdown.ccb";
const char* const TbRemoveOrgansMenu::kTeacherNormal = "mummification_remove_master_normal.webp";
const char* const TbRemoveOrgansMenu::kTeacherHappy = "mummification_remove_master_happy.webp";
const char* const TbRemoveOrgansMenu::kTeacherSad = "mummification_remove_master_sad.webp";

namespace {

const char* const kTag = "TbRemoveOrgansMenu";

}  // namespace

// ---- Rules ----

const char* TbRemoveOrgansMenu::putinPicture(const std::string& organ) {
    if (organ == "object1") return "mummification_remove_organs_stomach_putin.png";
    if (organ == "object2") return "mummification_remove_organs_liver_putin.png";
    if (organ == "object3") return "mummification_remove_organs_lung_putin.png";
    if (organ == "object4") return "mummification_remove_organs_intestinal_putin.png";
    if (organ == "object5") return "mummification_remove_organs_heart_putin.png";
    // Any other name still gets a file name, so the caller need not test for null.
    return "empty.png";
}

int TbRemoveOrgansMenu::jarOfPoint(const std::string& point) {
    if (point == "point_a") return 1;
    if (point == "point_b") return 2;
    if (point == "point_c") return 3;
    if (point == "point_d") return 4;
    // With 0, objectTouchUp leaves out the closing animation but still records the placement.
    return 0;
}

int TbRemoveOrgansMenu::countMismatches(const std::map<std::string, std::string>& placements,
                                        QfMap* correct) {
    int mismatches = 0;
    for (const auto& placed : placements) {
        const std::string wanted = QfMapKit::getString(correct, placed.first);
        // Wrong jars are counted, not swaps: if point_a wants object1 and point_b object2,
        // exchanging the two gives 2. A point with no wanted organ cannot be wrong.
        if (!placed.second.empty() && !wanted.empty() && placed.second != wanted) ++mismatches;
    }
    return mismatches;
}

const char* TbRemoveOrgansMenu::teacherPicture(const std::map<std::string, std::string>& placements,
                                               QfMap* correct, bool heartRemoved) {
    const char* picture = kTeacherNormal;
    const size_t n = placements.size();
    // The normal picture stays while nothing is placed, without a map, or when the map has fewer
    // entries than there are placements, such as 2 for 3.
    if (n > 0 && correct && correct->size() >= n) {
        // Happy is provisional: the next line may replace it with sad, so the order matters. Three
        // right organs stay normal; one wrong organ is sad at any count.
        if (n == 4) picture = kTeacherHappy;
        if (heartRemoved || countMismatches(placements, correct) > 0) picture = kTeacherSad;
    }
    return picture;
}

// ---- Set-up ----

TbRemoveOrgansMenu* TbRemoveOrgansMenu::create() {
    return qfCreateInstance<TbRemoveOrgansMenu>();
}

TbRemoveOrgansMenu::TbRemoveOrgansMenu() : TbJudgedDragMenu(kTag, "the organs") {}
TbRemoveOrgansMenu::~TbRemoveOrgansMenu() = default;

void TbRemoveOrgansMenu::initWithObjectIndex(int index) {
    TbDragToTargetMenu::initWithObjectIndex(index);
    // Replaced for each object and held by reference, because updateTeacher and judgeMistakes read
    // it long after this call.
    _correctOrgans =
        engine::RefPtr<QfMap>(tbdata::mapField(getObjectConfig(index), "correctOrgans", objectOwner(index)));
    if (!_correctOrgans)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no correctOrgans; no jar can be wrong",
                            _taskID.c_str());
    updateTeacher();
}

void TbRemoveOrgansMenu::updateTeacher() {
    auto* teacher = dynamic_cast<QfSprite*>(_teacher.get());
    // Without correct organs there is nothing to judge by, and the sprite keeps the picture it
    // has.
    if (!teacher || !_correctOrgans) return;
    teacher->setTextureWithFileOrFrame(teacherPicture(_placements, _correctOrgans.get(), _heartRemoved));
}

// ---- Touches ----

void TbRemoveOrgansMenu::objectTouchDown(QfNotification* notification) {
    TbSnapObject* piece = ownPiece(notification);
    // A static piece already sits in a jar; touching it must not change the hints.
    if (!piece || piece->getIsStatic()) return;
    setNodeVisible("targetFinger", _placements.empty());
    setNodeVisible("objectFinger", false);
}

void TbRemoveOrgansMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbRemoveOrgansMenu> keep(this);
    TbSnapObject* piece = ownPiece(notification);
    if (!piece) return;
    // Holds the piece through the unsnapping, the animation and the look-up of its picture further
    // down.
    const engine::RefPtr<TbSnapObject> heldPiece(piece);
    TbSnapObject* snapped = nullptr;
    engine::Node* point = nullptr;
    if (snapOfNotification(notification, &snapped, &point)) {
        const engine::RefPtr<engine::Node> heldPoint(point);
        const std::string pointName = point->getName();
        if (_placements.count(pointName) != 0) {
            // One organ to a jar: the second one flies back.
            piece->unSnap(pointName);
            piece->returnToOriPos(true);
            // With a jar already filled, the touch down left both hints hidden, so there are none
            // to update here.
            return;
        }
        // Set whichever jar takes the heart, and kept until reset, since the placed piece turns
        // static.
        if (piece->getName() == kHeartName) _heartRemoved = true;
        _placements[pointName] = piece->getName();
        piece->unSnap(pointName);
        piece->setIsStatic(true);
        playSnapAnimation(piece, point);
        // The closing-jar scene below shows the organ from here on, through its "putin" picture.
        piece->setVisible(false);

        const int jar = jarOfPoint(pointName);
        // "point_c" gives jar 3 and so "jar_anim_3" and "head_3". For jar 0 both pointers stay
        // null and the animation is skipped.
        engine::Node* jarNode = jar ? findNode("jar_anim_" + std::to_string(jar)) : nullptr;
        auto* lid = jar ? dynamic_cast<engine::Sprite*>(findNode("head_" + std::to_string(jar))) : nullptr;
        if (jarNode && lid) {
            // The lid of the menu gives way to the "head" inside the closing scene. One scene file
            // serves all four jars, so its head takes over the texture of this jar's lid.
            lid->setVisible(false);
            if (engine::Node* closing = RapidCCB::node(kClosingJarCCB)) {
                jarNode->addChild(closing);
                if (auto* head =
                        dynamic_cast<engine::Sprite*>(QfNodeKit::getChildByName(closing, "head", true)))
                    head->setTexture(lid->getTexture());
                if (auto* putin = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(closing, "putin", true)))
                    putin->setTextureWithFileOrFrame(putinPicture(piece->getName()));
            } else {
                __android_log_print(ANDROID_LOG_WARN, kTag, "no %s", kClosingJarCCB);
            }
        }
        // Has to come before the completion test, which reads _filledSnapPoints.
        fillSnapPoint(pointName);
        if (isSnapCompletion(_requiredSnapPoints, _filledSnapPoints, 0) && _confirmButton)
            _confirmButton->setVisible(true);
        // At once: the player sees a wrong jar or the heart as it happens.
        updateTeacher();
    }
    setNodeVisible("targetFinger", false);
    setNodeVisible("objectFinger", _placements.empty());
}

// ---- Reset ----

void TbRemoveOrgansMenu::reset() {
    // Counted up and not cleared here, as each reset adds to the cost.
    ++_resetCount;
    // Flag, points and placements are cleared before updateTeacher runs below; otherwise it would
    // judge the old placements.
    _heartRemoved = false;
    _filledSnapPoints.clear();
    _placements.clear();
    // The jars stay put: only the organs go back.
    returnPiecesToStart(true);
    engine::Node* menuNode = builtMenuNode();
    for (int i = 1; menuNode && i <= 4; ++i) {
        if (engine::Node* lid = QfNodeKit::getChildByName(menuNode, "head_" + std::to_string(i), true))
            lid->setVisible(true);
        // The closing scene was added as a child of this node, so emptying it opens the jar again.
        // Anything else placed below the node would go too.
        if (engine::Node* jar = QfNodeKit::getChildByName(menuNode, "jar_anim_" + std::to_string(i), true))
            jar->removeAllChildren();
    }
    // Shown again once the required points are filled anew.
    if (_confirmButton) _confirmButton->setVisible(false);
    updateTeacher();
    setNodeVisible("targetFinger", false);
    setNodeVisible("objectFinger", true);
    showCountdown(kCountdownCCB);
}

// ---- The end ----

int TbRemoveOrgansMenu::judgeMistakes() {
    // Stored as well as returned, because setModeFaults needs the count later.
    _mismatchCount = countMismatches(_placements, _correctOrgans.get());
    return _mismatchCount;
}

void TbRemoveOrgansMenu::setModeFaults(TbMummificationManager* mode) {
    // The two faults are independent: the heart in a jar that wants "object2" sets both, while two
    // swapped organs set just the first.
    mode->setMummificationMismatchedJar(_mismatchCount > 0);
    mode->setMummificationRemovedHeart(_heartRemoved);
}
