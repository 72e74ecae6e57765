#pragma once

#include <map>

#include "toolkit/actions/QfTimeline.h"
#include "toolkit/scenefiles/RapidCCBFields.h"

namespace engine {
class Node;
}

namespace ccb {

// The file's timelines by sequence id.
using Sequences = std::map<int, Timeline>;

// Sequences without a name or with a negative id are left out; "next" names the chained timeline.
Sequences readSequences(const rapidccb::Root* root);

// Runs a timeline action on the node for every spline of a known sequence, its keyframes read against
// the node's file position and scale and the parent's size.
void runTimelines(engine::Node* node, const rapidccb::Node* fileNode, const rapidccb::Props* props,
                  engine::Node* parent, const Sequences& sequences);

}  // namespace ccb
