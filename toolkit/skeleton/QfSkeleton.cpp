/*
 * Builds a skeleton's bones from its file and runs its poses on them. init finds the file's data
 * and makes a bone child for each usable entry; playPose then stops what runs, lets setPose start
 * one sequence per bone, and sets a timer for the longest of them. The timer calls endPose, which
 * picks the next pose and calls playPose again, so a chain lasts as long as each pose gives a
 * duration above 0. The motion lists are built once per pose name by cachePose and reused by later
 * plays. _playingPose links the steps: setPose takes the pose from it, so it must be set first.
 */
#include "toolkit/skeleton/QfSkeleton.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>
#include <string_view>

#include "schemas/skeletonsfbs_generated.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/scenefiles/QfFlatBuffersKit.h"
#include "toolkit/skeleton/QfBone.h"
#include "toolkit/skeleton/QfBoneMotion.h"

const char* const QfSkeleton::kFileExtension = "skt";

namespace {

// A view into the file's bytes, not a copy; a null key gives the empty view.
std::string_view keyOf(const flatbuffers::String* key) {
    return key ? std::string_view(key->data(), key->size()) : std::string_view();
}

// Binary search of a key-sorted vector of tables, comparing keys byte by byte (embedded zero bytes
// included). An absent key reads as the empty text; an unsorted vector finds less, never out of bounds.
template <class Table, class KeyOf>
const Table* lookup(const flatbuffers::Vector<flatbuffers::Offset<Table>>* tables, std::string_view key,
                    KeyOf key_of) {
    if (!tables) return nullptr;
    flatbuffers::uoffset_t lo = 0, hi = tables->size();
    while (lo < hi) {
        // The range still to search is [lo, hi), and both branches below shrink it, so the loop
        // ends. With 5 tables the first probe is index 2, the next 1 or 4.
        const flatbuffers::uoffset_t mid = lo + (hi - lo) / 2;
        const Table* table = tables->Get(mid);
        const int order = keyOf(key_of(table)).compare(key);
        if (order == 0) return table;
        if (order < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

// Null for a null pose, a pose without motions, or a bone the pose does not move. The file must
// keep the motions sorted by bone name for the search to find them.
const skeletonsfbs::motion* findMotion(const skeletonsfbs::pose_data* pose, std::string_view bone) {
    if (!pose) return nullptr;
    return lookup(pose->motions(), bone, [](const skeletonsfbs::motion* m) { return m->bone(); });
}

// Asked before reading the first or last transform, since an index into an empty vector would be
// out of bounds.
bool isEmpty(const flatbuffers::Vector<flatbuffers::Offset<skeletonsfbs::transform>>* v) {
    return !v || v->size() == 0;
}

}  // namespace

// QfSkeletonDataSource

QfSkeletonDataSource::~QfSkeletonDataSource() = default;

QfSkeleton* QfSkeletonDataSource::addSkeleton(const std::string& skeletonID, int pose, engine::Node* parent,
                                              const engine::Vec2& position, bool play) {
    if (!parent) return nullptr;
    QfSkeleton* skeleton = QfSkeleton::create(this, skeletonID, pose);
    if (!skeleton) return nullptr;
    skeleton->setPosition(position);
    // The pose starts before the skeleton is returned, so a delegate the caller sets afterwards
    // does not hear this pose's start.
    parent->addChild(skeleton);
    if (play) skeleton->playPose(pose, false);
    return skeleton;
}

// An empty name makes setPose return 0, so no sequence or timer starts.
std::string QfSkeletonDataSource::poseKey(int) {
    return std::string();
}

int QfSkeletonDataSource::nextPose(int) {
    return -1;
}

std::string QfSkeletonDataSource::getBoneImage(QfSkeleton*, const std::string&, const std::string&) {
    return std::string();
}

std::string QfSkeletonDataSource::particleKey(QfSkeleton*, const std::string& key) {
    return key;
}

QfSkeletonDelegate::~QfSkeletonDelegate() = default;

// QfSkeleton

QfSkeleton* QfSkeleton::create(QfSkeletonDataSource* dataSource, const std::string& skeletonID, int pose) {
    // The node's own init runs first; the second one adds the bones as children.
    return engine::initAutoreleased(new (std::nothrow) QfSkeleton(), [&](QfSkeleton* skeleton) {
        return skeleton->init() && skeleton->init(dataSource, skeletonID, pose);
    });
}

QfSkeleton::~QfSkeleton() {
    // Bones held elsewhere must not run on with motions of a skeleton that is gone.
    for (engine::Node* child : _children)
        if (child->getTag() == QfBone::kBoneTag) child->stopAllActions();
}

bool QfSkeleton::init(QfSkeletonDataSource* dataSource, const std::string& skeletonID, int pose) {
    if (!dataSource || skeletonID.empty()) return false;
    FlatBuffersManager* files = FlatBuffersManager::sharedManager();
    if (!files) return false;
    const uint8_t* bytes = files->getBuffers(skeletonID + "." + kFileExtension,
                                             &FlatBuffersManager::verifyRoot<skeletonsfbs::skeleton_data>);
    if (!bytes) return false;
    const skeletonsfbs::skeleton_data* data = flatbuffers::GetRoot<skeletonsfbs::skeleton_data>(bytes);
    const auto* bones = data->bones();
    if (!bones || bones->size() == 0 || !data->draws() || data->draws()->size() == 0) return false;
    // Set ahead of the other members because findPose and drawImage read it; it goes back to null
    // when the pose cannot be used.
    _data = data;
    const skeletonsfbs::pose_data* poseData = findPose(dataSource->poseKey(pose));
    if (!poseData || !poseData->motions() || poseData->motions()->size() == 0) {
        _data = nullptr;
        return false;
    }

    if (!_poseCache) _poseCache = engine::RefPtr<PoseCache>::adopt(new (std::nothrow) PoseCache());
    if (!_poseCache) return false;
    // Must be set before the loop below, where boneImage asks the data source for replacements.
    _dataSource = dataSource;
    _skeletonID = skeletonID;
    // Only records the pose: the bones stand at its first keyframe, but no action runs until
    // playPose or setPose is called.
    _playingPose = pose;

    for (const skeletonsfbs::bone_data* boneData : *bones) {
        const std::string name = QfFlatBuffersKit::getString(boneData->name());
        if (name.empty()) continue;
        const skeletonsfbs::motion* motion = findMotion(poseData, name);
        // A bone without a keyframe in the initial pose gets no child, and cachePose later leaves
        // it out of the other poses too.
        if (!motion || isEmpty(motion->transforms())) continue;
        const skeletonsfbs::transform* first = motion->transforms()->Get(0);
        const std::string drawName = QfFlatBuffersKit::getString(first->draw());
        std::string image = drawImage(drawName);
        // The draw must have an image in the file even if the data source would replace it;
        // otherwise the bone is skipped.
        if (drawName.empty() || image.empty()) continue;
        image = boneImage(name, drawName, image);
        QfBone* bone = QfBone::create(name, image);
        if (!bone) continue;
        bone->setAnchorPoint(QfFlatBuffersKit::getVec2(boneData->anchor(), engine::Vec2(0.5f, 0.5f)));
        bone->setPosition(QfFlatBuffersKit::getVec2(first->position(), engine::Vec2(0, 0)));
        const engine::Vec2 scale = QfFlatBuffersKit::getVec2(first->scale(), engine::Vec2(1, 1));
        bone->setScaleX(scale.x);
        bone->setScaleY(scale.y);
        const engine::Vec2 rotation = QfFlatBuffersKit::getVec2(first->rotation(), engine::Vec2(0, 0));
        bone->setRotationSkewX(rotation.x);
        bone->setRotationSkewY(rotation.y);
        bone->setColorTransform(
            QfFlatBuffersKit::getColorTransform(first->colorTransform(), QfColorTransform()));
        addChild(bone);
    }
    return true;
}

const skeletonsfbs::pose_data* QfSkeleton::findPose(const std::string& name) const {
    if (!_data) return nullptr;
    return lookup(_data->poses(), name, [](const skeletonsfbs::pose_data* p) { return p->name(); });
}

// The file's image for a draw; empty when the draw is not found.
std::string QfSkeleton::drawImage(const std::string& drawName) const {
    if (!_data) return std::string();
    const skeletonsfbs::draw_data* draw =
        lookup(_data->draws(), drawName, [](const skeletonsfbs::draw_data* d) { return d->name(); });
    return draw ? QfFlatBuffersKit::getString(draw->image()) : std::string();
}

// Asked here at creation and again by the motions as they update, so a changed answer from the
// data source shows on the bones while a pose plays.
std::string QfSkeleton::boneImage(const std::string& boneName, const std::string& drawName,
                                  const std::string& image) {
    if (_dataSource) {
        std::string replacement = _dataSource->getBoneImage(this, boneName, drawName);
        if (!replacement.empty()) return replacement;
    }
    return image;
}

QfBone* QfSkeleton::getBone(const std::string& name) const {
    for (engine::Node* child : _children)
        if (child->getTag() == QfBone::kBoneTag && child->getName() == name)
            return dynamic_cast<QfBone*>(child);
    return nullptr;
}

float QfSkeleton::getPoseDuration(int pose) {
    if (!_dataSource || _fps <= 0) return 0;
    const skeletonsfbs::pose_data* poseData = findPose(_dataSource->poseKey(pose));
    if (!poseData || !poseData->motions()) return 0;
    int last = 0;
    for (const skeletonsfbs::motion* motion : *poseData->motions()) {
        const auto* transforms = motion->transforms();
        if (isEmpty(transforms)) continue;
        // Takes the last transform as the latest, which relies on the file listing keyframes in
        // ascending order.
        last = std::max(last, static_cast<int>(transforms->Get(transforms->size() - 1)->frame()));
    }
    return static_cast<float>(last) / static_cast<float>(_fps);
}

// The bones must exist already, since motions are kept only for names getBone finds. A pose name
// already in the cache is left as it is.
void QfSkeleton::cachePose(const std::string& poseName) {
    if (!_poseCache || _poseCache->contains(poseName) || _fps <= 0) return;
    const skeletonsfbs::pose_data* poseData = findPose(poseName);
    if (!poseData || !poseData->motions()) return;
    BoneMotions* bones = BoneMotions::create();
    if (!bones) return;
    for (const skeletonsfbs::motion* motion : *poseData->motions()) {
        const std::string boneName = QfFlatBuffersKit::getString(motion->bone());
        if (!getBone(boneName) || !motion->transforms()) continue;
        MotionList* list = MotionList::create();
        if (!list) continue;
        int previous = 0;
        for (const skeletonsfbs::transform* transform : *motion->transforms()) {
            const int frame = transform->frame();
            if (frame < 0) continue;
            // Each duration is the gap from the keyframe before: frames 0, 12 and 24 at 24 fps
            // give 0, 0.5 and 0.5 seconds. setPose replaces the first one at each play.
            const float duration = static_cast<float>(frame - previous) / static_cast<float>(_fps);
            previous = frame;
            const std::string image = drawImage(QfFlatBuffersKit::getString(transform->draw()));
            if (QfBoneMotion* step = QfBoneMotion::create(this, transform, duration, image))
                list->pushBack(step);
        }
        bones->insert(boneName, list);
    }
    _poseCache->insert(poseName, bones);
}

float QfSkeleton::setPose(bool fromFirstFrame) {
    // Written as !(_speed > 0) so that a NaN speed is refused along with zero and negative ones;
    // the division at the end needs a positive speed.
    if (!_dataSource || !(_speed > 0) || _fps <= 0 || _children.empty()) return 0;
    const std::string poseName = _dataSource->poseKey(_playingPose);
    if (poseName.empty()) return 0;
    cachePose(poseName);
    BoneMotions* motions = _poseCache ? _poseCache->at(poseName) : nullptr;
    if (!motions) return 0;

    float longest = 0;
    // A snapshot: running actions may call back into the game.
    const std::vector<engine::Node*> children = _children;
    for (engine::Node* child : children) {
        if (child->getTag() != QfBone::kBoneTag) continue;
        MotionList* list = motions->at(child->getName());
        if (!list || list->empty()) continue;
        // Changes the cached motion itself, so it has to be set on every play. At 24 fps the bone
        // glides to the first keyframe in about 0.042 seconds, or with FLT_EPSILON gets there
        // practically at once.
        list->front()->setDuration(fromFirstFrame ? 1.0f / static_cast<float>(_fps) : FLT_EPSILON);
        // A copy: the sequence pads a single action, which must not grow the cached list.
        QfActionVector* actions = QfActionVector::create(list);
        QfSequence* sequence = QfSequence::create(actions);
        if (!sequence) continue;
        sequence->setSpeed(_speed);
        // The old sequence has to go first, or two would move the same bone.
        child->stopAllActions();
        child->runAction(sequence);
        longest = std::max(longest, sequence->getDuration());
    }
    // The sequences' durations leave speed out, so it is applied here: 1.5 seconds at speed 2 last
    // 0.75.
    return longest / _speed;
}

float QfSkeleton::playPose(int pose, bool fromFirstFrame) {
    // Resuming comes first, as the new sequences and the timer would otherwise be started on
    // paused nodes.
    if (_paused) resumePose();
    stopPose();
    // After stopPose, which resets it to -1, and before setPose, which reads it. It keeps the new
    // number even when nothing runs.
    _playingPose = pose;
    const float duration = setPose(fromFirstFrame);
    if (duration > 0) {
        // The timer carries a tag so that stopPose can cancel it; a timer left from an earlier
        // pose would end this one too soon.
        if (DelayFunc* timer = DelayFunc::create([this] { endPose(); }, duration, kEndPoseTag))
            runAction(timer);
        if (_delegate) _delegate->skeletonPoseDidStart(this, pose);
    }
    return duration;
}

void QfSkeleton::playSequence(const std::vector<int>& poses) {
    if (poses.empty()) return;
    // Queued before playing, replacing what was queued: for 3, 5, 7 pose 3 plays and 5, 7 wait for
    // endPose.
    _poseQueue.assign(poses.begin() + 1, poses.end());
    playPose(poses.front(), false);
}

void QfSkeleton::endPose() {
    // The delegate may let go of the skeleton.
    retain();
    // Kept because playPose overwrites _playingPose, while nextPose and the delegate need the pose
    // that ended.
    const int ended = _playingPose;
    int next = -1;
    if (!_poseQueue.empty()) {
        next = _poseQueue.front();
        _poseQueue.erase(_poseQueue.begin());
    } else if (_dataSource) {
        next = _dataSource->nextPose(ended);
    }
    // With no pose to follow, this plays -1, so the data source's poseKey must cope with -1. When
    // a pose does follow, the delegate hears its start before the end of the old one.
    playPose(next, true);
    if (_delegate) _delegate->skeletonPoseDidEnd(this, ended);
    release();
}

// Leaves the bones where they are and the queue untouched. On the skeleton itself only the timer
// is stopped, so other actions run on it go on.
void QfSkeleton::stopPose() {
    if (_children.empty()) return;
    for (engine::Node* child : _children) child->stopAllActions();
    stopActionByTag(kEndPoseTag);
    _playingPose = -1;
}

void QfSkeleton::pausePose() {
    if (_paused || _children.empty()) return;
    for (engine::Node* child : _children) child->pause();
    // The end timer runs on the skeleton and the sequences on its children, so both are paused to
    // keep them in step.
    pause();
    _paused = true;
}

// Does nothing unless pausePose set the flag, so a pause made directly on the node is not undone
// here.
void QfSkeleton::resumePose() {
    if (!_paused || _children.empty()) return;
    for (engine::Node* child : _children) child->resume();
    resume();
    _paused = false;
}
