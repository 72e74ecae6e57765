#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbMummificationGameDelegate.h"
#include "toolkit/nodes/QfNode.h"

namespace engine {
class Touch;
}
class QfNotification;

// The kinds of game object, as the custom property "gameObjectType" names them.
enum TbGameObjectType : int {
    kTbGameObjectTypeUnknown = -1,
    kTbGameObjectTypeDirty = 0,
    kTbGameObjectTypeDamage = 1,
    kTbGameObjectTypeDamageStitched = 2,
    kTbGameObjectTypeDecay = 3,
    kTbGameObjectTypeCutLine = 4,
    kTbGameObjectTypeOrgan = 5,
    kTbGameObjectTypeJar = 6,
    kTbGameObjectTypeJarHead = 7,
    kTbGameObjectTypeStuffHole = 8,
    kTbGameObjectTypeWrapArea = 9,
    kTbGameObjectTypeResinArea = 10,
    kTbGameObjectTypeHook = 11,
    kTbGameObjectTypeResin = 12,
    kTbGameObjectTypeMaskArea = 13,
    kTbGameObjectTypeCoffinArea = 14,
    kTbGameObjectTypeEyeHole = 15,
    kTbGameObjectTypeEyes = 16,
};

// One object the player works on in a step of the mummification game or of the surgery mini-game (a
// dirty patch, a wound, a cut line, an organ, a jar, a packet, the hook, the resin vessel, the mask and
// coffin choices, the eyes); scene files create it for the class "TbMummificationGameObject" and hand
// it their custom properties. It reaches its screen only through its delegate, and without one it ignores
// everything. It decides whether the tool in hand fits, reacts to the touches the host passes it,
// advances its own progress and reports its completion to the delegate, once: a completed object ignores
// every touch.
//
// Custom properties, all read as text (a number is taken as its decimal text): gameObjectType (a type
// name), snapTarget, lockLine (names separated by ","), minAngle, maxAngle, scratchNeed (integers),
// minPos and maxPos ("x,y"; a coordinate of -9999 is no limit), stitchArea and options (names separated
// by ","). A value that does not read is logged and keeps its default.
//
// Rendering thread only.
class TbMummificationGameObject : public QfNode {
  public:
    // What acceptedTool answers for types that take any tool, or none.
    static constexpr int kAnyTool = -2;
    static constexpr int kNoTool = -1;
    // A limit coordinate that does not limit.
    static constexpr float kNoLimit = -9999.0f;
    // The picture a choice gives when it names none.
    static const char* const kEmptyImage;  // "empty.png"
    // The particle group played on a stitched wound.
    static const char* const kNiceParticle;  // "Mummification_Px_nice"
    // The sprite added to a stitch area for each stitch.
    static const char* const kStitchImage;  // "mummification_surgery_damage_stitch.png"

    // ---- Rules ----
    // The type of a "gameObjectType" text; kTbGameObjectTypeUnknown for any other text.
    static int objectTypeForName(const std::string& name);
    // The TbGameTool the type accepts, kAnyTool or kNoTool.
    static int acceptedTool(int type);
    // The hook's and the resin vessel's angle towards a point seen from the object: the whole degrees
    // of atan2(dy, dx) / -pi * 180 + 180, plus 360 when negative, clamped to [minAngle, maxAngle].
    static int angleTowards(const engine::Vec2& from, const engine::Vec2& to, int minAngle, int maxAngle);
    // Resin poured per frame at a rotation in degrees: 0 up to 30, 1 below 40, 2 below 50, 3 below 60,
    // 8 from 60.
    static int resinPourForRotation(float degrees);
    // The image a choice of a mask or coffin area selects; kEmptyImage for other types and options.
    static std::string optionImage(int type, const std::string& option);
    // The brain piece a hook's progress ratio uncovers ("brain_10" .. "brain_1"); empty below 0.01.
    static const char* brainPieceForRatio(float ratio);
    // The wrapping stage of a wrap area's progress ratio ("wrap_1" .. "wrap_3"); empty between the bands.
    static const char* wrapStageForRatio(float ratio);
    // The restored stage of a packet hole: "restore_2" once progress reaches need, "restore_1" from half
    // of it (integer halving), empty before.
    static const char* stuffHoleStage(int progress, int need);

    // Autoreleased and not yet initialised, or null when allocation fails.
    static TbMummificationGameObject* node();
    // The loader's after-load hook: on a TbMummificationGameObject, setCCBProps when properties are
    // given, then init; nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    TbMummificationGameObject();
    ~TbMummificationGameObject() override;

    // The node's init; records the position as the home position.
    bool init() override;
    // The held object's frame: a Resin vessel held in step fillResin pours (onRotationChange).
    void update(float dt) override;

    virtual void setCCBProps(QfMap* properties);
    virtual void setDelegate(TbMummificationGameDelegate* delegate) { _delegate = delegate; }
    virtual void setGameName(const std::string& name) { _gameName = name; }
    virtual const std::string& getGameName() { return _gameName; }
    virtual void setObjectCompleted(bool completed) { _completed = completed; }
    virtual bool getObjectCompleted() { return _completed; }
    virtual int getGameObjectType() { return _objectType; }
    // Called on every object of the step when a cut line completes: the cut line leaves the lock list;
    // the object that it frees hops aside (1 to 10 points right and up, the engine's random engine) with
    // the sound "btn_resume"; an object whose lock list is empty tells the delegate (cutLineEnd).
    virtual void cutLineCompleted(TbMummificationGameObject* cutLine);
    virtual bool isLocked() { return !_lockList.empty(); }
    // On a drop target (its own type decides): an EyeHole shows its "icon" and completes; a Jar shows its
    // "organ" and completes, after its "head" has closed it (0.5 s) when it has one.
    virtual void snappedObject(TbMummificationGameObject* droppedObject);
    // False without a delegate; otherwise whether acceptedTool takes the tool in hand.
    virtual bool isUsingCorrectTool();
    // The host passes the touches of the object under the finger. Each does nothing without a delegate,
    // with a tool that does not fit, or once completed; a touch down that does not complete the object
    // runs a drag step with the same touch.
    virtual void objectTouchDown(engine::Touch* touch);
    virtual void objectTouchDrag(engine::Touch* touch);
    virtual void objectTouchUp(engine::Touch* touch);
    virtual bool getPlayedCompleteAnim() { return _playedCompleteAnim; }
    virtual void setPlayedCompleteAnim(bool played) { _playedCompleteAnim = played; }
    // The device's tilt ("roll", degrees, in the user info) tips a Resin vessel in step fillResin.
    virtual void onOrientationChanged(QfNotification* notification);
    // The pour of a Resin vessel for its rotation (step fillResin, needs the step scene's "resinNode").
    virtual void onRotationChange();

    // ---- Read access ----
    const std::vector<std::string>& getLockList() const { return _lockList; }
    const engine::Vec2& getHomePosition() const { return _homePosition; }
    const std::string& getSnapTarget() const { return _snapTarget; }
    int getMinAngle() const { return _minAngle; }
    int getMaxAngle() const { return _maxAngle; }
    int getNeed() const { return _need; }
    int getProgress() const { return _progress; }
    const engine::Vec2& getMinPosition() const { return _minPosition; }
    const engine::Vec2& getMaxPosition() const { return _maxPosition; }
    const std::vector<std::string>& getStitchAreas() const { return _stitchAreas; }
    const std::vector<std::string>& getOptions() const { return _options; }
    const std::string& getSelectedOption() const { return _selectedOption; }

  protected:
    // The type-specific steps; each may name the sound the handler plays.
    void touchDownStep(engine::Touch* touch, std::string* sound);
    void dragStep(engine::Touch* touch, std::string* sound);
    void touchUpStep(engine::Touch* touch, std::string* sound);
    void stitch(engine::Touch* touch, std::string* sound);
    void chooseOption(engine::Touch* touch, std::string* sound);
    void turn(engine::Touch* touch, std::string* sound);
    void pushPacket(engine::Touch* touch, std::string* sound);
    void dropOnTarget(std::string* sound);
    // Plays the sound through the delegate, then reports a completion once.
    void finishHandler(const std::string& sound);
    // The completion of a drop target, reported at once.
    void completeNow();
    // The touch in the game button's space; false without a game button or a touch.
    bool touchPoint(engine::Touch* touch, engine::Vec2* point);
    // A direct child by name, or null.
    engine::Node* part(const std::string& name) const;
    // Whether the type counts progress towards its need.
    static bool countsProgress(int type);
    // A need that is not positive is bad design data (every formula divides by it): logged, and the object
    // completes (a dirt patch also hides) so that the step can still end. True when it was bad.
    bool completeOnBadNeed();
    // Runs {"action": kind, "targetName": target} on the root through the task manager, once per stage:
    // a stage already run by this object is not run again on later drag steps.
    void runStage(engine::Node* root, const char* kind, const std::string& target);

    TbMummificationGameDelegate* _delegate = nullptr;
    std::string _gameName;
    bool _completed = false;
    int _objectType = kTbGameObjectTypeUnknown;
    std::vector<std::string> _lockList;
    engine::Vec2 _homePosition;
    std::string _snapTarget;
    int _minAngle = 0;
    int _maxAngle = 0;
    int _need = 0;
    int _progress = 0;
    bool _busy = false;
    engine::Vec2 _minPosition{kNoLimit, kNoLimit};
    engine::Vec2 _maxPosition{kNoLimit, kNoLimit};
    engine::Vec2 _touchDownPoint;
    std::vector<std::string> _stitchAreas;
    bool _playedCompleteAnim = false;
    std::vector<std::string> _options;
    std::string _selectedOption;
    // Whether the completion was already reported.
    bool _reported = false;
    // The last stage (wrapping, brain piece, restored packet hole) this object ran.
    std::string _lastStage;
};
