/*
 * Carries out one scripted story step and reports its start and end. After initWithDict has read
 * the fields and the runner has set the owner, show starts the work: timed kinds run a sequence on
 * the root node that finishes by calling end, a button scene waits for a tap, and a dialogue waits
 * for its hide notification. On each of these routes end does its work once: it undoes what show
 * set up, posts the end callback and then tells the owner. If something a kind cannot do without
 * is missing, show ends the action at once.
 */
#include "game/tasks/TbMiniGameAction.h"

#include <new>
#include <utility>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "ndk/android_log.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/actions/QfSequence.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbMiniGameAction::kActionCallbackNotification = "kTaskManagerActionCallbackNotification";
const char* const TbMiniGameAction::kCallbackNameKey = "callbackName";
const char* const TbMiniGameAction::kDefaultTimelineName = "Default Timeline";
const char* const TbMiniGameAction::kButtonName = "button";

namespace {

const char* const kOwnerName = "TbMiniGameAction";
// The timed steps must never collide with a caller's tagged actions on the root node.
constexpr int kStepTag = -1;

// A function-local static is built on first use, so the query can be installed or asked during
// static initialisation in any order.
TbMiniGameAction::ModeQuery& modeQuery() {
    static TbMiniGameAction::ModeQuery query;
    return query;
}

void warn(const std::string& message) {
    __android_log_print(ANDROID_LOG_WARN, kOwnerName, "%s", message.c_str());
}

}  // namespace

TbMiniGameAction* TbMiniGameAction::miniGameActionWithDict(QfMap* dict) {
    return engine::initAutoreleased(new (std::nothrow) TbMiniGameAction(),
                                    [dict](TbMiniGameAction* action) { return action->initWithDict(dict); });
}

int TbMiniGameAction::kindOfName(const std::string& name) {
    // The index is returned as the Kind, so this order has to match the enum: "SetTexture" sits at
    // index 2, which is kSetTexture. A name inserted in the middle would shift the ones after it.
    static const char* const kNames[] = {
        "ShowNode",       "HideNode",     "SetTexture",          "FireParticle", "ShowCCB",
        "ShowCCBWithBtn", "ShowDialogue", "ShowDialogueWithCCB", "PlayTimeline"};
    for (int i = 0; i < static_cast<int>(sizeof(kNames) / sizeof(kNames[0])); ++i)
        if (name == kNames[i]) return i;
    return kUnknown;
}

void TbMiniGameAction::setMummificationModeQuery(ModeQuery query) {
    modeQuery() = std::move(query);
}

bool TbMiniGameAction::isMummificationMode() {
    const ModeQuery& query = modeQuery();
    // Tested before the call, since calling an empty std::function throws.
    return query && query();
}

TbMiniGameAction::~TbMiniGameAction() {
    // An action dropped before its end must not leave the dispatcher calling into freed memory.
    if (_button && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_button.get());
}

bool TbMiniGameAction::initWithDict(QfMap* dict) {
    if (!dict) return false;
    const std::string action = tbdata::textField(dict, "action", "", kOwnerName);
    _kind = kindOfName(action);
    // An absent action name gives no warning here, yet ends up as kUnknown too, so show just posts
    // the start and the end.
    if (_kind == kUnknown && !action.empty())
        warn("unknown action \"" + action + "\"; it only reports its end");
    _targetParentName = tbdata::textField(dict, "targetParentName", "", kOwnerName);
    _targetName = tbdata::textField(dict, "targetName", "", kOwnerName);
    _ccbName = tbdata::textField(dict, "ccbName", "", kOwnerName);
    _textureName = tbdata::textField(dict, "textureName", "", kOwnerName);
    _dialogueID = tbdata::textField(dict, "dialogueID", "", kOwnerName);
    _endCallback = tbdata::textField(dict, "endCallback", "", kOwnerName);
    _startCallback = tbdata::textField(dict, "startCallback", "", kOwnerName);
    return true;
}

engine::Node* TbMiniGameAction::getTarget(engine::Node* rootNode) {
    if (!rootNode) return nullptr;
    engine::Node* parent = rootNode;
    if (!_targetParentName.empty()) {
        parent = QfNodeKit::getChildByName(rootNode, _targetParentName, true);
        // The search does not fall back to the whole root, where a node of the same name elsewhere
        // could be taken by mistake.
        if (!parent) return nullptr;
    }
    return QfNodeKit::getChildByName(parent, _targetName, true);
}

// Posts even when the name is empty, so listeners have to expect an empty name.
void TbMiniGameAction::postCallback(const std::string& name) {
    QfMap* userInfo = QfMap::create();
    if (userInfo) userInfo->insert(kCallbackNameKey, QfValue::create(name));
    QfNotificationCenter::sharedManager()->postNotification(kActionCallbackNotification, nullptr, userInfo);
}

void TbMiniGameAction::show(engine::Node* rootNode) {
    // Returns before _shown is set: no callback is posted, and the action can still be shown later
    // on a real root node.
    if (!rootNode) return;
    if (_shown) {
        warn("an action is shown only once");
        return;
    }
    _shown = true;
    // Copied into the timed steps, so the action lives until its sequence is released even if the
    // owner lets go early. It also covers this call itself, since the end at the bottom may make
    // the owner drop the action.
    const engine::RefPtr<TbMiniGameAction> self(this);
    const auto endStep = [self]() { return engine::CallFunc::create([self]() { self->end(nullptr); }); };

    auto* steps = QfActionVector::create();
    // The design data left the action without what it needs: report its start and end at once, so that
    // a chain never stalls.
    bool endNow = !steps;

    // Without a step list the default branch is taken, so no case touches the null pointer.
    switch (endNow ? kUnknown : _kind) {
        case kShowNode:
        case kHideNode: {
            engine::Node* target = _targetName.empty() ? nullptr : getTarget(rootNode);
            if (!target) {
                warn("no target node \"" + _targetName + "\" under \"" + _targetParentName + "\"");
                endNow = true;
                break;
            }
            // Needed for the fade out as well, since a hidden node draws nothing. HideNode does
            // not clear the flag afterwards: the node stays visible with its opacity at 0.
            target->setVisible(true);
            engine::FiniteTimeAction* fade =
                _kind == kShowNode
                    ? static_cast<engine::FiniteTimeAction*>(engine::FadeIn::create(kFadeDuration))
                    : engine::FadeOut::create(kFadeDuration);
            // The sequence runs on the root node while the fade acts on the target, so the end
            // step waits until the fade is over.
            steps->pushBack(engine::TargetedAction::create(target, fade));
            steps->pushBack(endStep());
            break;
        }
        case kSetTexture: {
            auto* sprite = dynamic_cast<QfSprite*>(getTarget(rootNode));
            // A missing sprite or texture name only leaves out the work; the end step still
            // follows, so the chain goes on.
            if (sprite && !_textureName.empty()) {
                // The step owns a reference and a copy of the name, because the sprite may have
                // left the tree by the time it runs.
                const engine::RefPtr<QfSprite> held(sprite);
                const std::string texture = _textureName;
                steps->pushBack(engine::CallFunc::create(
                    [held, texture]() { held->setTextureWithFileOrFrame(texture); }));
            }
            steps->pushBack(endStep());
            break;
        }
        case kFireParticle: {
            auto* node = dynamic_cast<QfNode*>(getTarget(rootNode));
            if (node && !_ccbName.empty()) {
                const engine::RefPtr<QfNode> held(node);
                const std::string name = _ccbName;
                steps->pushBack(engine::CallFunc::create([held, name]() {
                    if (!QfParticleGroup::create(name, held.get(), engine::Vec2(0, 0), false))
                        warn("particle group \"" + name +
                             "\" not fired: no such file, or it already runs there");
                }));
            }
            // The end follows the firing directly; the action does not wait for the particles to
            // finish.
            steps->pushBack(endStep());
            break;
        }
        case kShowCCB:
        case kShowCCBWithBtn: {
            engine::Node* scene = _ccbName.empty() ? nullptr : RapidCCB::node(_ccbName);
            if (!scene) {
                warn("scene file \"" + _ccbName + "\" cannot be built");
                endNow = true;
                break;
            }
            // Kept before the button is looked up, so that the immediate end of a scene without a
            // button takes it off the root node again.
            _ccbNode = engine::RefPtr<engine::Node>(scene);
            rootNode->addChild(scene, QfNodeKit::getMaxZOrderOfChild(rootNode));
            if (_kind == kShowCCBWithBtn) {
                engine::Node* button = QfNodeKit::getChildByName(scene, kButtonName, true);
                if (!button) {
                    warn("scene file \"" + _ccbName + "\" has no \"button\"");
                    endNow = true;
                    break;
                }
                _button = engine::RefPtr<engine::Node>(button);
                // The observer holds a plain this and so does not keep the action alive: the owner
                // has to hold it until the tap. No timed step is added, so time alone does not end
                // this kind.
                QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                    button,
                    [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                        CCBButtonOnClick(sender, touch, event);
                    },
                    QfUIControlEventTouchUpInside);
            } else {
                // The timeline's length becomes the delay, so a timeline of 2.5 s has its scene
                // removed after 2.5 s.
                const float duration = RapidCCB::playTimeline(scene, kDefaultTimelineName, true);
                steps->pushBack(DelayFunc::create([self]() { self->end(nullptr); }, duration, kStepTag));
            }
            break;
        }
        case kShowDialogue:
        case kShowDialogueWithCCB: {
            // Only plain ShowDialogue depends on the mode; ShowDialogueWithCCB takes its own
            // ccbName in either mode.
            const std::string ccbFile = _kind == kShowDialogueWithCCB ? _ccbName
                                        : isMummificationMode() ? TbDialogueManager::kMummificationCCBFile
                                                                : TbDialogueManager::kDefaultCCBFile;
            TbDialogueManager* dialogues = TbDialogueManager::sharedManager();
            // Observed only after the call: the popup it replaces posts its hide from inside it.
            dialogues->showDialogue(_dialogueID, ccbFile, true);
            // With no menu open there would be no hide to wait for, and the action would never
            // end.
            if (!dialogues->getCurDialogueMenu()) {
                warn("dialogue \"" + _dialogueID + "\" could not be shown");
                endNow = true;
                break;
            }
            QfNotificationCenter::sharedManager()->addObserver(
                this, [this](QfNotification* notification) { end(notification); },
                TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
            // Tells end that there is an observer to remove; it stays false when the dialogue
            // failed to open.
            _observingDialogue = true;
            break;
        }
        case kPlayTimeline: {
            if (_targetName.empty()) {
                warn("no timeline name to play");
                endNow = true;
                break;
            }
            // Plays on the root node itself, so here targetName names a timeline and not a node,
            // and end has no scene to remove.
            const float duration = RapidCCB::playTimeline(rootNode, _targetName, true);
            steps->pushBack(DelayFunc::create([self]() { self->end(nullptr); }, duration, kStepTag));
            break;
        }
        default:
            endNow = true;
            break;
    }

    // Button scenes and dialogues leave the list empty and need no sequence, as their end comes
    // from an event.
    if (!endNow && steps && !steps->empty()) {
        if (QfSequence* sequence = QfSequence::create(steps)) rootNode->runAction(sequence);
    }
    // Posted before an immediate end, so listeners see start and end in that order. If a listener
    // already ends the action here, the call below does nothing.
    postCallback(_startCallback);
    if (endNow) end(nullptr);
}

void TbMiniGameAction::CCBButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                        QfUIControlEvents /*event*/) {
    if (_ended) return;
    // end removes the observer that is calling this handler and may lead the owner to drop the
    // action, so a reference is held until the return.
    const engine::RefPtr<TbMiniGameAction> self(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    if (auto* button = dynamic_cast<QfUIButton*>(sender)) button->setEnabled(false);
    end(nullptr);
}

void TbMiniGameAction::end(QfNotification* /*notification*/) {
    if (_ended) return;
    // Set before anything is posted, so a listener that calls end again from inside the callback
    // returns at once.
    _ended = true;
    // The owner usually lets the action go from actionEnded, and observers of the callback may too.
    const engine::RefPtr<TbMiniGameAction> self(this);
    if (_button) {
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_button.get());
        _button = nullptr;
    }
    // The scene and the observers go before the end callback, so a listener that starts the next
    // action no longer finds this one's scene on the root node or this action waiting for a
    // dialogue to hide.
    if (_ccbNode) {
        _ccbNode->removeFromParent();
        _ccbNode = nullptr;
    }
    if (_observingDialogue) {
        QfNotificationCenter::sharedManager()->removeObserver(
            this, TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
        _observingDialogue = false;
    }
    postCallback(_endCallback);
    // Read only after the callback, so an owner that detached itself during it is not called. The
    // pointer is cleared before the call, as the owner may release the action there.
    if (TbMiniGameActionOwner* owner = _owner) {
        _owner = nullptr;
        owner->actionEnded(this);
    }
}
