#pragma once

#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "foundation/QfMap.h"
#include "toolkit/actions/QfSequence.h"

namespace skeletonsfbs {
struct skeleton_data;
struct pose_data;
}  // namespace skeletonsfbs

class QfBone;
class QfSkeleton;

// What a skeleton asks of the game: pose names for pose numbers, the pose after a pose, and overrides
// of the file's images and particle files. With the defaults every pose name is empty, so no skeleton
// can be made: a subclass must name its poses.
class QfSkeletonDataSource {
  public:
    virtual ~QfSkeletonDataSource();

    // Makes the skeleton, places it in the parent and, when play is true, plays the pose from its
    // second keyframe time on (playPose(pose, false)). Null for a null parent or a skeleton that cannot be
    // made.
    virtual QfSkeleton* addSkeleton(const std::string& skeletonID, int pose, engine::Node* parent,
                                    const engine::Vec2& position, bool play);
    // "" by default.
    virtual std::string poseKey(int pose);
    // The pose played after this one; -1 (none) by default.
    virtual int nextPose(int pose);
    // An image shown in place of the file's; "" (none) by default.
    virtual std::string getBoneImage(QfSkeleton* skeleton, const std::string& boneName,
                                     const std::string& drawName);
    // The particle file of a particle key; the key itself by default.
    virtual std::string particleKey(QfSkeleton* skeleton, const std::string& key);
};

// Hears a skeleton's poses and events; set on a skeleton, not retained.
class QfSkeletonDelegate {
  public:
    virtual ~QfSkeletonDelegate();
    virtual void skeletonPoseDidStart(QfSkeleton* skeleton, int pose) = 0;
    virtual void skeletonPoseDidEnd(QfSkeleton* skeleton, int pose) = 0;
    virtual void skeletonDidTriggerEvent(QfSkeleton* skeleton, const std::string& event) = 0;
};

// A cut-out skeleton read from the skeleton file "<id>.skt" (schema skeletonsfbs): one QfBone child per
// bone that moves in the initial pose, in the file's drawing order, and poses played as per-bone
// sequences of keyframe motions (QfBoneMotion) at `fps` keyframes per second times `speed`.
//
// Files come through the raw file cache (FlatBuffersManager) and are verified against the schema when
// they enter it: a damaged file reads as missing. The skeleton keeps pointers into the cached bytes for
// its whole life.
//
// A playing pose ends with a timer (tag kEndPoseTag) after its longest bone sequence; the next pose is
// the first queued one, else the data source's nextPose. The delegate hears each start and end.
//
// Rendering thread only.
class QfSkeleton : public engine::Node {
  public:
    using MotionList = QfActionVector;
    using BoneMotions = QfTMap<std::string, MotionList*>;
    using PoseCache = QfTMap<std::string, BoneMotions*>;

    static constexpr int kEndPoseTag = 6565;
    static constexpr int kDefaultFPS = 24;
    static const char* const kFileExtension;  // "skt"

    // Autoreleased; null when init fails.
    static QfSkeleton* create(QfSkeletonDataSource* dataSource, const std::string& skeletonID, int pose);

    ~QfSkeleton() override;

    using engine::Node::init;
    // Fails without a data source, with an empty id, or when the file is missing or damaged, has no bones,
    // no draws, or no motions for the pose's name.
    virtual bool init(QfSkeletonDataSource* dataSource, const std::string& skeletonID, int pose);

    virtual int getPlayingPose() const { return _playingPose; }
    virtual bool isPlaying(int pose) const { return pose == _playingPose; }
    // The largest last keyframe over the pose's motions, in seconds at fps (speed left out).
    virtual float getPoseDuration(int pose);
    // Seconds the pose lasts at the current speed; 0 when nothing plays (and then no timer runs).
    virtual float playPose(int pose, bool fromFirstFrame);
    // The first pose plays, the others are queued after it. Nothing for an empty list.
    virtual void playSequence(const std::vector<int>& poses);
    virtual void stopPose();
    virtual void pausePose();
    virtual void resumePose();
    // Runs the playing pose's sequences on the bones; the first keyframe comes after 1/fps when
    // fromFirstFrame is true, at once otherwise. Seconds at the current speed; 0 when nothing runs.
    virtual float setPose(bool fromFirstFrame);
    // Builds (once) the motion lists of a pose for the bones this skeleton has.
    virtual void cachePose(const std::string& poseName);
    virtual void endPose();
    virtual QfSkeletonDataSource* getDataSource() const { return _dataSource; }
    virtual void setDelegate(QfSkeletonDelegate* delegate) { _delegate = delegate; }
    virtual QfSkeletonDelegate* getDelegate() const { return _delegate; }
    virtual const std::string& getSkeletonID() const { return _skeletonID; }
    // The child of that name with the bone tag; null when none.
    virtual QfBone* getBone(const std::string& name) const;
    virtual const std::vector<int>& getPoseSequence() const { return _poseQueue; }
    virtual void setPoseSequence(const std::vector<int>& poses) { _poseQueue = poses; }
    virtual int getFPS() const { return _fps; }
    // Poses cached before keep their timing.
    virtual void setFPS(int fps) { _fps = fps; }
    virtual float getSpeed() const { return _speed; }
    virtual void setSpeed(float speed) { _speed = speed; }
    virtual bool isPaused() const { return _paused; }
    // The data source's image for the bone and draw when it names one, else `image`.
    virtual std::string boneImage(const std::string& boneName, const std::string& drawName,
                                  const std::string& image);

    PoseCache* getPoseCache() const { return _poseCache.get(); }

  protected:
    QfSkeleton() = default;

  private:
    const skeletonsfbs::pose_data* findPose(const std::string& name) const;
    std::string drawImage(const std::string& drawName) const;

    QfSkeletonDataSource* _dataSource = nullptr;
    QfSkeletonDelegate* _delegate = nullptr;
    std::string _skeletonID;
    engine::RefPtr<PoseCache> _poseCache;
    int _playingPose = -1;
    std::vector<int> _poseQueue;
    int _fps = kDefaultFPS;
    float _speed = 1.0f;
    bool _paused = false;
    const skeletonsfbs::skeleton_data* _data = nullptr;  // in the raw file cache's block
};
