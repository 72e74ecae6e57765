#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// One suggestion card of the chapter home screen's next-step menu: what to do next (a task, a key object
// still to find, or the default advice), its picture and the localisation key of its text.
//
// Rendering thread only.
class TbNextStepObject : public engine::Ref {
  public:
    enum StepType { kStepDefault = 0, kStepTask = 1, kStepKeyObject = 2 };

    // Keys of the map a suggestion is made from.
    static const char* const kStepTypeKey;       // "stepType"
    static const char* const kThumbKey;          // "thumb"
    static const char* const kTipsKey;           // "tips"
    static const char* const kSceneNameKey;      // "sceneName"
    static const char* const kDefaultThumbnail;  // "empty.png"
    static const char* const kDefaultTips;       // "DEFAULT_NEXT_STEP_TIPS"
    static const char* const kTaskBgFileName;    // "next_step_identify.webp"
    static const char* const kFindBgFileName;    // "next_step_findTools.webp"
    // Scene positions of a chapter's "SceneList": "1" to kScenePositions.
    static constexpr int kScenePositions = 6;

    // Autoreleased; null for a null map.
    static TbNextStepObject* objectWithUserInfo(QfMap* map);

    // The chapter's suggestions, in order, appended to `list` after emptying it: its open tasks not yet
    // completed, then the key objects not yet found in the scenes of positions 1 to 6 (by numeric ID
    // within a scene), or, when there is neither, one default card with the first scene's thumbnail.
    // Builds one hidden object per key object, so it allocates nodes: once per showing, not per frame.
    static void buildNextStepList(const std::string& chapterID, QfVector* list);

    TbNextStepObject() = default;
    ~TbNextStepObject() override = default;

    // False only for a null map; absent or mistyped fields keep their defaults. The scene name is read for
    // a key-object card only.
    virtual bool initWithUserInfo(QfMap* map);
    virtual int getStepType();
    virtual std::string getThumbFileName();
    virtual std::string getTips();
    virtual std::string getSceneName();
    // The card's background: the task picture for a task, the search picture for anything else.
    virtual std::string getBgFileName();

  private:
    int _stepType = kStepDefault;
    std::string _thumbFileName = kDefaultThumbnail;
    std::string _tips;
    std::string _sceneName;
};
