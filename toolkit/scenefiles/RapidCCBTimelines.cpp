/*
 * Turns the keyframe data of a scene file into timeline actions that run on nodes. readSequences
 * builds the table of named timelines from the file's root, and runTimelines takes that table for
 * a node, so it has to be read first. For each spline whose sequence is in the table, the file's
 * keyframes are copied into toolkit structures, expanded into tracks and run as one action.
 */
#include "toolkit/scenefiles/RapidCCBTimelines.h"

#include <string>
#include <vector>

#include "engine/node.h"

namespace ccb {

namespace {

QfKeyframe keyframeOf(const rapidccb::Keyframe* file) {
    QfKeyframe keyframe;
    keyframe.time = file->time();
    // Without an easing in the file the keyframe keeps its default one.
    if (const rapidccb::Easing* easing = file->easing())
        keyframe.easing = QfKeyframeEasing{easing->type(), easing->rate()};
    keyframe.position = vec2Of(file->position());
    keyframe.scale = vec2Of(file->scale());
    keyframe.rotation = file->rotation();
    keyframe.skew = vec2Of(file->skew());
    keyframe.visible = file->visible();
    keyframe.color = floats<3>(file->color());
    keyframe.opacity = file->opacity();
    // A frame reference is a pair of strings; a list of another length is ignored.
    if (const auto* frame = file->spriteFrame(); frame && frame->size() == 2) {
        keyframe.spriteFrame = QfKeyframeFrame{text(frame->Get(0)), text(frame->Get(1))};
    }
    return keyframe;
}

std::vector<QfKeyframe> keyframesOf(
    const flatbuffers::Vector<flatbuffers::Offset<rapidccb::Keyframe>>* list) {
    std::vector<QfKeyframe> keyframes;
    // A property without keyframes gives an empty list, not an error.
    if (!list) return keyframes;
    keyframes.reserve(list->size());
    for (const rapidccb::Keyframe* keyframe : *list) keyframes.push_back(keyframeOf(keyframe));
    return keyframes;
}

}  // namespace

void runTimelines(engine::Node* node, const rapidccb::Node* fileNode, const rapidccb::Props* props,
                  engine::Node* parent, const Sequences& sequences) {
    const auto* splines = fileNode->splines();
    if (sequences.empty() || !splines) return;
    QfKeyframeProps keyframeProps;
    // The node's position and scale from the file are read once and shared by all its splines.
    keyframeProps.position = floats<5>(props->position());
    keyframeProps.scale = floats<3>(props->scale());
    for (const rapidccb::Spline* entry : *splines) {
        auto sequence = sequences.find(entry->sequence());
        // Skips splines whose sequence readSequences left out, as well as ids the file never
        // defines.
        if (sequence == sequences.end()) continue;
        QfSpline spline;
        spline.sequence = entry->sequence();
        spline.position = keyframesOf(entry->position());
        spline.scale = keyframesOf(entry->scale());
        spline.rotation = keyframesOf(entry->rotation());
        spline.skew = keyframesOf(entry->skew());
        spline.visible = keyframesOf(entry->visible());
        spline.color = keyframesOf(entry->color());
        spline.opacity = keyframesOf(entry->opacity());
        spline.spriteFrame = keyframesOf(entry->spriteFrame());
        QfActionVector* tracks = QfActionVector::create();
        // Each kind is passed on, even when its keyframe list in the spline is empty.
        for (QfTrackKind kind :
             {QfTrackKind::Position, QfTrackKind::Scale, QfTrackKind::Rotation, QfTrackKind::Skew,
              QfTrackKind::Visible, QfTrackKind::Color, QfTrackKind::Opacity, QfTrackKind::SpriteFrame}) {
            QfTimeline::configKeyframes(tracks, keyframeProps, parent, spline, kind);
        }
        if (QfTimeline* timeline = QfTimeline::create(sequence->second, tracks)) node->runAction(timeline);
    }
}

Sequences readSequences(const rapidccb::Root* root) {
    Sequences sequences;
    const auto* list = root->sequences();
    if (!list) return sequences;
    for (const rapidccb::Sequence* entry : *list) {
        const std::string name = text(entry->name());
        if (entry->id() < 0 || name.empty()) continue;
        Timeline timeline;
        timeline.name = name;
        timeline.duration = entry->duration();
        timeline.autoPlay = entry->autoPlay();
        // A negative value means that nothing is chained. LookupByKey is a binary search, so it
        // relies on the file's list being sorted by key.
        if (entry->next() >= 0) {
            if (const rapidccb::Sequence* next = list->LookupByKey(entry->next()))
                timeline.next = text(next->name());
        }
        // emplace keeps the first entry when two sequences share an id.
        sequences.emplace(entry->id(), timeline);
    }
    return sequences;
}

}  // namespace ccb
