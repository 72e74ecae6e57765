/*
 * Loads a named particle effect, steers its emitters as one and removes the group when it runs
 * empty. The addChild overloads pass each new child to adopt, which sets the emitter's
 * auto-removal and updates the group's duration; create later reads that duration to refuse a
 * second endless effect of the same name. Restart, stop and decay share one recursive walk. As
 * finished emitters leave, removeChild notices the last one going and takes the group off its
 * parent.
 */
#include "toolkit/particles/QfParticleGroup.h"

#include <functional>
#include <new>
#include <typeinfo>
#include <vector>

#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"

using namespace engine;

namespace {

// The exact type is compared, so a subclass of the emitter does not count; the static casts after
// this test rely on it.
bool isEmitter(const Node* node) {
    return node && typeid(*node) == typeid(QfParticleSystemQuad);
}

bool isGroup(const Node* node) {
    return node && typeid(*node) == typeid(QfParticleGroup);
}

// Every emitter below the group, through nested groups; other children are left alone.
void walk(QfParticleGroup* group, const std::function<void(QfParticleSystemQuad*)>& visit) {
    // The list is copied because a visit may change the group's children, which would invalidate
    // iterators into the original.
    const std::vector<Node*> children = group->getChildren();
    for (Node* child : children) {
        if (isEmitter(child)) {
            visit(static_cast<QfParticleSystemQuad*>(child));
        } else if (isGroup(child)) {
            walk(static_cast<QfParticleGroup*>(child), visit);
        }
    }
}

QfParticleGroup* groupNamed(const std::string& name, Node* parent) {
    if (!parent || name.empty() || parent->getChildrenCount() == 0) return nullptr;
    Node* child = parent->getChildByName(name);
    return isGroup(child) ? static_cast<QfParticleGroup*>(child) : nullptr;
}

}  // namespace

QfParticleGroup* QfParticleGroup::create() {
    return engine::initAutoreleased(new (std::nothrow) QfParticleGroup(),
                                    [&](QfParticleGroup* group) { return group->init(); });
}

QfParticleGroup* QfParticleGroup::create(const std::string& name, Node* parent, const Vec2& position,
                                         bool allowDuplicate) {
    if (!parent || name.empty()) return nullptr;
    if (!allowDuplicate) {
        // Siblings are searched one by one, since several children may share the name. Only a
        // negative duration blocks; a finite effect of the same name may overlap with the new one.
        for (Node* child : parent->getChildren()) {
            const auto* running = dynamic_cast<const QfParticleGroup*>(child);
            if (running && child->getName() == name && running->getDuration() < 0) return nullptr;
        }
    }
    QfParticleGroup* group = create();
    if (!group) return nullptr;
    // The loader is given the group to use as the root, and any other result counts as failure.
    // The group joins the parent only after this check, so a failed load leaves no named child
    // behind.
    if (RapidCCB::node(name + ".ccb", group, parent) != group) return nullptr;
    group->setPosition(position);
    parent->addChild(group, 0, name);
    return group;
}

void QfParticleGroup::reset(const std::string& name, Node* parent) {
    if (QfParticleGroup* group = groupNamed(name, parent)) group->resetEmitters();
}

void QfParticleGroup::stop(const std::string& name, Node* parent) {
    if (QfParticleGroup* group = groupNamed(name, parent)) group->stopEmitters();
}

void QfParticleGroup::decay(const std::string& name, Node* parent) {
    if (QfParticleGroup* group = groupNamed(name, parent)) group->decayEmitters();
}

QfParticleGroup::~QfParticleGroup() = default;

void QfParticleGroup::resetEmitters() {
    walk(this, [](QfParticleSystemQuad* emitter) { emitter->resetSystem(); });
}

void QfParticleGroup::stopEmitters() {
    walk(this, [](QfParticleSystemQuad* emitter) { emitter->stopSystem(); });
}

// An endless emitter was adopted with auto-removal off, so it must be switched on here along with
// the finite duration; otherwise the emitter would stay after its last particle and the group
// would never empty.
void QfParticleGroup::decayEmitters() {
    walk(this, [](QfParticleSystemQuad* emitter) {
        emitter->setDuration(emitter->getLife());
        emitter->setAutoRemoveOnFinish(true);
    });
}

void QfParticleGroup::addChild(Node* child) {
    Node::addChild(child);
    adopt(child);
}

void QfParticleGroup::addChild(Node* child, int localZOrder) {
    Node::addChild(child, localZOrder);
    adopt(child);
}

void QfParticleGroup::addChild(Node* child, int localZOrder, int tag) {
    Node::addChild(child, localZOrder, tag);
    adopt(child);
}

void QfParticleGroup::addChild(Node* child, int localZOrder, const std::string& name) {
    Node::addChild(child, localZOrder, name);
    adopt(child);
}

// Runs after the engine's addChild, and the parent test skips a child that was not actually
// attached. Emitters added with durations 2, 5, -1 and 3 take _duration through 2, 5 and -1, where
// it stays, because a negative value is not replaced by a finite one. The duration is read once,
// at adding, and removing an emitter does not lower it.
void QfParticleGroup::adopt(Node* child) {
    if (!child || child->getParent() != this || !isEmitter(child)) return;
    auto* emitter = static_cast<QfParticleSystemQuad*>(child);
    const float d = emitter->getDuration();
    emitter->setAutoRemoveOnFinish(d > 0);
    if (d < 0) {
        _duration = d;
    } else if (_duration >= 0 && d > _duration) {
        _duration = d;
    }
}

void QfParticleGroup::removeChild(Node* child, bool cleanup) {
    // Parentage has to be read before the removal, which ends it and may free the child. Without
    // this test, a call with a stranger's node on an empty group would remove the group.
    const bool ours = child && child->getParent() == this;
    // Leaving the parent may drop the last reference to this group while it is still in here (an emitter
    // removing itself from inside its own update ends its whole effect).
    retain();
    Node::removeChild(child, cleanup);
    if (ours && getChildrenCount() == 0 && getParent()) removeFromParent();
    release();
}
