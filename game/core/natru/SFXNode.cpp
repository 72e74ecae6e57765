/*
 * Turns visibility changes into sound: the loader hook stores an event name from the scene file's
 * properties, and setVisible later passes it to the sound event manager.
 */
#include "game/core/natru/SFXNode.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/QfValue.h"
#include "ndk/android_log.h"

namespace natru {

const char* const SFXNode::kEventKey = "event";

SFXNode* SFXNode::create() {
    return engine::initAutoreleased(new (std::nothrow) SFXNode(), [](SFXNode* node) { return node->init(); });
}

void SFXNode::onCCBCreated(engine::Node* node, QfMap* properties) {
    if (auto* sfx = dynamic_cast<SFXNode*>(node)) sfx->setCCBProps(properties);
}

void SFXNode::setCCBProps(QfMap* properties) {
    // Cleared first, so that a missing or wrongly typed property leaves no earlier name behind.
    _eventName.clear();
    engine::Ref* object = properties ? properties->at(kEventKey) : nullptr;
    if (!object) return;
    const auto* value = dynamic_cast<const QfValue*>(object);
    if (value && value->value().getType() == engine::Value::Type::STRING) {
        _eventName = value->value().asString();
        return;
    }
    __android_log_print(ANDROID_LOG_WARN, "SFXNode", "\"%s\" \"%s\" is not a string: the node stays silent",
                        getName().c_str(), kEventKey);
}

// No earlier state is compared, so repeated calls with true play the event again each time.
void SFXNode::setVisible(bool visible) {
    // The node itself stays as it is: only the cue counts.
    if (visible && !_eventName.empty()) QfSoundEventManager::sharedManager()->playSoundEvent(_eventName);
}

}  // namespace natru
