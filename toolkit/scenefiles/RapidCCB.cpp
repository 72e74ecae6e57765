/*
 * Turns a scene file into a live node tree by walking the file's nodes recursively. RapidCCB::node
 * opens the file and passes its root to buildNode, which maps the type to a kind, finds or creates
 * an engine node, configures it, builds its children and hands it to the timelines. A nested file
 * node, or a scroll node's container file during configuration, re-enters RapidCCB::node, so all
 * levels share one list of files in progress. Custom classes come from a process-wide registry
 * that is read as each node is built, so a class must be registered before a file that uses it is
 * loaded.
 */
#include "toolkit/scenefiles/RapidCCB.h"

#include <algorithm>
#include <map>
#include <typeinfo>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfSerializeKit.h"
#include "schemas/rapidccb_generated.h"
#include "toolkit/actions/QfTimeline.h"
#include "toolkit/nodes/QfClippingNode.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfPostProcessNode.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "toolkit/scenefiles/RapidCCBFields.h"
#include "toolkit/scenefiles/RapidCCBProperties.h"
#include "toolkit/scenefiles/RapidCCBTimelines.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUICollectionNode.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"
#include "toolkit/ui/QfUIEditBox.h"
#include "toolkit/ui/QfUIScrollNode.h"
#include "toolkit/ui/QfUITableNode.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace ccb {

namespace {

// Matching is exact and case-sensitive. CCSprite and CCSprite9Slice give the same kind, so
// configure treats them alike. A type outside the table gives Unknown, and buildNode then drops
// that node with its whole subtree.
Kind kindOf(const std::string& type) {
    static const std::map<std::string, Kind> kinds = {
        {"CCNode", Kind::Node},
        {"CCBFile", Kind::File},
        {"CCSprite", Kind::Sprite},
        {"CCSprite9Slice", Kind::Sprite},
        {"CCButton", Kind::Button},
        {"CCLabelTTF", Kind::LabelTTF},
        {"CCLabelBMFont", Kind::LabelBMFont},
        {"CCScrollView", Kind::ScrollView},
        {"CCTextField", Kind::TextField},
        {"CCParticleSystem", Kind::Particle},
    };
    auto found = kinds.find(type);
    return found == kinds.end() ? Kind::Unknown : found->second;
}

// Created on the first call, so static initializers elsewhere can register classes in whatever
// order they run. Map elements stay put when others are inserted, which lets buildNode keep a
// pointer to an entry while a creator registers further names.
std::map<std::string, RapidCCB::NodeCalls>& registry() {
    static std::map<std::string, RapidCCB::NodeCalls> classes;
    return classes;
}

// Missing or empty text, a failed parse, a value of another type and an empty map all give null,
// so later steps have one case for "no dictionary". The typeid test wants exactly QfMap; a derived
// class is refused too.
QfMap* parseDictionary(const flatbuffers::String* field) {
    if (!field || field->size() == 0) return nullptr;
    engine::Ref* parsed = QfSerializeKit::deserialize(text(field), true);
    if (!parsed || typeid(*parsed) != typeid(QfMap)) return nullptr;
    QfMap* map = static_cast<QfMap*>(parsed);
    return map->empty() ? nullptr : map;
}

// Protects the unchecked static_casts in configure from an existing node or a registered creator's
// node of the wrong class. Derived classes pass, and null passes for no kind, since dynamic_cast
// of null is null.
bool fitsKind(Kind kind, engine::Node* node) {
    switch (kind) {
        case Kind::Node:
        case Kind::File:
            return node != nullptr;
        case Kind::Sprite:
            return dynamic_cast<QfSprite*>(node) != nullptr;
        case Kind::Button:
            return dynamic_cast<QfUIButton*>(node) != nullptr;
        case Kind::LabelTTF:
        case Kind::LabelBMFont:
            return dynamic_cast<QfLabel*>(node) != nullptr;
        case Kind::ScrollView:
            return dynamic_cast<QfUIScrollNode*>(node) != nullptr;
        case Kind::Particle:
            return dynamic_cast<QfParticleSystemQuad*>(node) != nullptr;
        case Kind::TextField:
            return dynamic_cast<QfUIEditBox*>(node) != nullptr;
        case Kind::Unknown:
            break;
    }
    return false;
}

// The built-in class of that name for the kind; null when the name is none of the kind's.
engine::Node* createBuiltIn(Kind kind, const std::string& name) {
    // One class can serve several kinds: QfUIButton is accepted for CCNode, CCSprite and CCButton,
    // and the kind then decides which properties configure applies to it.
    switch (kind) {
        case Kind::Node:
            if (name == "QfNode") return QfNode::create();
            if (name == "QfUIButton" || name == "QfUIControl") return QfUIButton::create();
            if (name == "QfUIScrollNode") return QfUIScrollNode::create();
            if (name == "QfUITableNode") return QfUITableNode::create();
            if (name == "QfUITableNodeCell") return QfUITableNodeCell::create("");
            if (name == "QfUICollectionNode") return QfUICollectionNode::create();
            if (name == "QfUICollectionNodeCell") return QfUICollectionNodeCell::create();
            if (name == "QfParticleGroup") return QfParticleGroup::create();
            if (name == "QfClippingNode") return QfClippingNode::create();
            if (name == "QfPostProcessNode") return QfPostProcessNode::create();
            return nullptr;
        case Kind::Sprite:
            if (name == "QfSprite") return QfSprite::create();
            if (name == "QfUIButton") return QfUIButton::create();
            return nullptr;
        case Kind::Button:
            return name == "QfUIButton" ? QfUIButton::create() : nullptr;
        case Kind::LabelTTF:
            return name == "QfLabel" || name == "QfLabelTTF" ? QfLabel::create() : nullptr;
        case Kind::LabelBMFont:
            return name == "QfLabel" || name == "QfLabelBMF" ? QfLabel::create() : nullptr;
        case Kind::ScrollView:
            if (name == "QfUIScrollNode") return QfUIScrollNode::create();
            if (name == "QfUITableNode") return QfUITableNode::create();
            if (name == "QfUICollectionNode") return QfUICollectionNode::create();
            return nullptr;
        case Kind::Particle:
            return name == "QfParticleSystemQuad" ? QfParticleSystemQuad::create() : nullptr;
        case Kind::TextField:
            return name == "QfUIEditBox" ? QfUIEditBox::create() : nullptr;
        case Kind::File:
        case Kind::Unknown:
            break;
    }
    return nullptr;
}

// Has to list the same names as createBuiltIn. A name found only there would go to the registry
// instead, and a name found only here would end up as the kind's default node.
bool isBuiltInName(Kind kind, const std::string& name) {
    static const std::map<Kind, std::vector<std::string>> names = {
        {Kind::Node,
         {"QfNode", "QfUIButton", "QfUIControl", "QfUIScrollNode", "QfUITableNode", "QfUICollectionNode",
          "QfUITableNodeCell", "QfUICollectionNodeCell", "QfParticleGroup", "QfClippingNode",
          "QfPostProcessNode"}},
        {Kind::Sprite, {"QfSprite", "QfUIButton"}},
        {Kind::Button, {"QfUIButton"}},
        {Kind::LabelTTF, {"QfLabel", "QfLabelTTF"}},
        {Kind::LabelBMFont, {"QfLabel", "QfLabelBMF"}},
        {Kind::ScrollView, {"QfUIScrollNode", "QfUITableNode", "QfUICollectionNode"}},
        {Kind::Particle, {"QfParticleSystemQuad"}},
        {Kind::TextField, {"QfUIEditBox"}},
    };
    auto found = names.find(kind);
    if (found == names.end()) return false;
    return std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

// A CCNode becomes a plain engine node, not a QfNode, so the clipsToBounds entry has no effect on
// it unless a custom class supplies a QfNode.
engine::Node* createDefault(Kind kind) {
    switch (kind) {
        case Kind::Node:
            return engine::Node::create();
        case Kind::Sprite:
            return QfSprite::create();
        case Kind::Button:
            return QfUIButton::create();
        case Kind::LabelTTF:
        case Kind::LabelBMFont:
            return QfLabel::create();
        case Kind::ScrollView:
            return QfUIScrollNode::create();
        case Kind::Particle:
            return QfParticleSystemQuad::create();
        case Kind::TextField:
            return QfUIEditBox::create();
        case Kind::File:
        case Kind::Unknown:
            break;
    }
    return nullptr;
}

// The order of steps matters: the node gets its size before its children are measured against it,
// and the after-load callback comes last so that it sees the finished subtree. The node is not yet
// attached to its parent at that point. A null result skips only this node and its subtree; its
// siblings are still built.
engine::Node* buildNode(const rapidccb::Node* fileNode, engine::Node* existing, engine::Node* parent,
                        bool doConfigure, bool withChildren, const Sequences& sequences) {
    const rapidccb::Props* props = fileNode->props();
    const std::string type = text(fileNode->type());
    if (type.empty() || !props) return nullptr;
    const Kind kind = kindOf(type);
    if (kind == Kind::Unknown) return nullptr;

    engine::Node* node = nullptr;
    engine::RefPtr<engine::Node> created;  // the registered creator's node, kept for the after-load callback
    const RapidCCB::NodeCalls* calls = nullptr;
    // A node supplied by the caller keeps its class: the file's custom class is not looked up, so
    // neither a creator nor an after-load callback runs for it here.
    if (existing) {
        if (!fitsKind(kind, existing)) return nullptr;
        node = existing;
    } else if (kind == Kind::File) {
        const std::string nested = fileName(props->ccbFile());
        if (nested.empty()) return nullptr;
        // The nested root takes its own file's properties first; the configure call below then
        // lays this node's common properties over them. Both are measured against the same parent.
        node = RapidCCB::node(nested, nullptr, parent, doConfigure, withChildren);
        if (!node) return nullptr;
    } else {
        const std::string customClass = text(fileNode->customClass());
        if (customClass.empty()) {
            node = createDefault(kind);
        } else if (isBuiltInName(kind, customClass)) {
            // Built-in names win over the registry, but only for the kinds that list them:
            // QfSprite on a CCSprite is created here, while on a CCNode it is looked up in the
            // registry and, if absent, becomes a plain node.
            node = createBuiltIn(kind, customClass);
            if (!node) node = createDefault(kind);
        } else {
            auto entry = registry().find(customClass);
            if (entry != registry().end()) {
                calls = &entry->second;
                if (calls->creator) created.reset(calls->creator());
                // A creator's node outside the kind cannot take the kind's properties, so the
                // default is built instead.
                if (created && fitsKind(kind, created.get())) node = created.get();
            }
            if (!node) node = createDefault(kind);
        }
    }
    if (!node) return nullptr;

    // Parsed even when doConfigure is false, because the after-load callback receives it as well.
    QfMap* dict = parseDictionary(fileNode->customDict());
    const engine::Size reference = RapidCCB::referenceSize(parent);
    if (doConfigure) configure(kind, node, props, dict, reference);

    if (withChildren) {
        if (const auto* children = fileNode->children()) {
            for (const rapidccb::Node* child : *children) {
                // Children are always configured and built in full, so a caller's configure of
                // false spares the root alone. Under a nested file node they join the children
                // that the nested file brought.
                if (engine::Node* built = buildNode(child, nullptr, node, true, true, sequences))
                    node->addChild(built);
            }
        }
    }
    runTimelines(node, fileNode, props, parent, sequences);

    if (calls && calls->afterLoad && created) calls->afterLoad(created.get(), dict);
    return node;
}

}  // namespace

}  // namespace ccb

using ccb::buildNode;
using ccb::filesInProgress;
using ccb::readSequences;
using ccb::registry;
using ccb::Sequences;

engine::Node* RapidCCB::node(const std::string& file, engine::Node* node, engine::Node* parent,
                             bool configure, bool withChildren) {
    if (file.empty()) return nullptr;
    auto& inProgress = filesInProgress();
    // If a.ccb includes b.ccb and b.ccb includes a.ccb, both are listed when a.ccb comes up again,
    // so that inclusion gives null. Including one file twice side by side works, as the first has
    // left the list by then.
    if (std::find(inProgress.begin(), inProgress.end(), file) != inProgress.end()) return nullptr;
    const uint8_t* bytes = FlatBuffersManager::sharedManager()->getBuffers(
        file, &FlatBuffersManager::verifyRoot<rapidccb::Root>);
    if (!bytes) return nullptr;
    const rapidccb::Root* root = rapidccb::GetRoot(bytes);
    if (!root->node()) return nullptr;
    // Passed by reference down the whole recursion, while the file nodes point into bytes; both
    // must stay valid until buildNode returns, nested loads included.
    const Sequences sequences = readSequences(root);

    // The destructor removes the name on every way out, so the last entry is the innermost file
    // still loading, which warn relies on.
    struct InProgress {
        explicit InProgress(const std::string& file) { filesInProgress().push_back(file); }
        ~InProgress() { filesInProgress().pop_back(); }
    } guard(file);
    return buildNode(root->node(), node, parent, configure, withChildren, sequences);
}

// Either function may be empty, as buildNode tests each before calling it. afterLoad needs a node
// made by creator, so without a creator it is not called.
bool RapidCCB::registerClass(const std::string& name, const Creator& creator, const AfterLoad& afterLoad) {
    if (name.empty()) return false;
    registry()[name] = NodeCalls{creator, afterLoad};
    return true;
}

float RapidCCB::playTimeline(engine::Node* node, const std::string& name, bool recursive) {
    return QfTimeline::playTimeline(node, name, recursive);
}
