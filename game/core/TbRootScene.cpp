/*
 * Supplies what the generic root scene lacks: the node classes scene files may name, and a screen
 * for each program state. The constructor registers the classes before any screen is built, since
 * the loader needs them to read the scene files. goToFirstProgramState then enters the title, and
 * createLayerForProgramState maps each later state to its layer, or asks for a fallback state
 * where a missing screen would strand the player. Separately, it keeps a list of raw popup
 * pointers that callers push and pop in pairs.
 */
#include "game/core/TbRootScene.h"

#include <algorithm>

#include "engine/jni_helper.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/StandardLayer.h"
#include "game/core/TbLoadingLayer.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbTitleLayer.h"
#include "game/core/TbTopBar.h"
#include "game/core/natru/BlurNode.h"
#include "game/core/natru/SFXNode.h"
#include "game/core/natru/TapticBtn.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "game/hiddenobject/TbSelectChapterLayer.h"
#include "game/tasks/TbDraggableObject.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationLayer.h"
#include "game/tasks/TbSnapObject.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbRootScene::kTbQuitAppNotification = "kTbQuitAppNotification";

namespace {

const char* const kTag = "TbRootScene";
const char* const kEngineHelperClass = "engine/EngineHelper";

// One row of the registration table: the name used in scene files, the function that makes the
// node, and the hook for after loading, which is null where a class needs none, as for BlurNode.
struct NodeClass {
    const char* name;
    RapidCCB::Creator creator;
    RapidCCB::AfterLoad afterLoad;
};

// Wraps the static T::node() as a creator. byCreate does the same for classes whose factory is
// called create(), so both kinds fit in one table.
template <class T>
RapidCCB::Creator byNode() {
    return [] { return T::node(); };
}

template <class T>
RapidCCB::Creator byCreate() {
    return [] { return T::create(); };
}

// The table is built on the first call and then shared by the constructor and
// registeredNodeClasses, so what is registered and what is reported stay the same. A new
// scene-file class needs one row here.
const std::vector<NodeClass>& nodeClasses() {
    static const std::vector<NodeClass> classes = {
        {"TbTopBar", byNode<TbTopBar>(), &TbTopBar::onCCBCreated},
        {"TbDraggableObject", byNode<TbDraggableObject>(), &TbDraggableObject::onCCBCreated},
        {"TbSnapObject", byNode<TbSnapObject>(), &TbSnapObject::onCCBCreated},
        {"TbMummificationDayBar", byNode<TbMummificationDayBar>(), &TbMummificationDayBar::onCCBCreated},
        {"TapticBtn", byCreate<natru::TapticBtn>(), &natru::TapticBtn::onCCBCreated},
        {"TbMummificationGameObject", byNode<TbMummificationGameObject>(),
         &TbMummificationGameObject::onCCBCreated},
        {"BlurNode", byCreate<natru::BlurNode>(), nullptr},
        {"SFXNode", byCreate<natru::SFXNode>(), &natru::SFXNode::onCCBCreated},
        {"TbSceneStarNode", byNode<TbSceneStarNode>(), &TbSceneStarNode::onCCBCreated},
        {"TbHiddenGameWordNode", byNode<TbHiddenGameWordNode>(), &TbHiddenGameWordNode::onCCBCreated},
        {"TbLootBoxSlotNode", byNode<TbLootBoxSlotNode>(), &TbLootBoxSlotNode::onCCBCreated},
    };
    return classes;
}

}  // namespace

// The names point to string literals, so they stay valid after the returned vector is gone.
std::vector<const char*> TbRootScene::registeredNodeClasses() {
    std::vector<const char*> names;
    for (const NodeClass& entry : nodeClasses()) names.push_back(entry.name);
    return names;
}

TbRootScene::TbRootScene() {
    for (const NodeClass& entry : nodeClasses())
        RapidCCB::registerClass(entry.name, entry.creator, entry.afterLoad);
    setEnergyClockEnabled(true);
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* notification) { handleQuitAppNotification(notification); },
        kTbQuitAppNotification, this);
    // The result is dropped; the call is made only so that the bridge starts with the scene and
    // not at its first use by a screen.
    VantorWrapper::getInstance();
}

// The observers go with the QfNodeProtocol base; the popups are not owned.
TbRootScene::~TbRootScene() = default;

bool TbRootScene::init() {
    // On a failed base init neither the screen nor the touch setting is changed.
    if (!RootScene::init()) return false;
    // Does nothing where the Java layer is missing.
    engine::JniHelper::callStaticVoidMethod(kEngineHelperClass, "setKeepScreenOn", "(Z)V", true);
    QfTouchDispatcher::sharedManager()->setMultiTouchEnable(false);
    return true;
}

void TbRootScene::goToFirstProgramState() {
    goToProgramState(kTitleState, QfMap::create());
}

// Null does not always mean the same: loading states, chapter selection and the chapter home have
// by then asked for another state, while the remaining screens only log the failure.
StandardLayer* TbRootScene::createLayerForProgramState(int state, QfMap* userInfo) {
    StandardLayer* layer = nullptr;
    switch (state) {
        // Each loading state stands directly before the state it loads: 2 before 3, 4 before 5, 6
        // before 7 and 9 before 10. The fallback to state + 1 depends on that numbering, and it
        // passes the user info on so the target still learns what was chosen.
        case kSelectChapterLoadingState:
        case kMainMenuLoadingState:
        case kHiddenObjectLoadingState:
        case kMummificationGameLoadingState:
            layer = TbLoadingLayer::create(userInfo);
            if (!layer) {
                // Nothing else would ever leave a loading state that has no screen.
                __android_log_print(ANDROID_LOG_ERROR, kTag,
                                    "program state %d: the loading screen cannot be built; going on to %d",
                                    state, state + 1);
                goToProgramState(state + 1, userInfo);
            }
            return layer;
        case kMummificationState:
            layer = TbMummificationLayer::layerWithUserInfo(userInfo);
            break;
        case kMummificationGameState:
            layer = TbMummificationGameLayer::layerWithUserInfo(userInfo);
            break;
        case kTitleState:
            layer = TbTitleLayer::layerWithUserInfo(userInfo);
            break;
        case kHiddenObjectState:
            layer = TbHiddenObjectLayer::layerWithUserInfo(userInfo);
            break;
        // Returns by itself instead of breaking, so the failure is logged once, with its fallback.
        // The title gets a fresh empty user info, not the data meant for chapter selection.
        case kSelectChapterState:
            layer = TbSelectChapterLayer::layerWithUserInfo(userInfo);
            if (!layer) {
                // A state without a screen has no back key either.
                __android_log_print(ANDROID_LOG_ERROR, kTag,
                                    "program state %d: its screen cannot be built; going to the title",
                                    state);
                goToProgramState(kTitleState, QfMap::create());
            }
            return layer;
        // The fallbacks cannot go round in a circle: 5 leads to 3, 3 leads to 1, and a title that
        // fails is only logged.
        case kMainMenuState:
            layer = TbMainMenuLayer::layerWithUserInfo(userInfo);
            if (!layer) {
                __android_log_print(
                    ANDROID_LOG_ERROR, kTag,
                    "program state %d: its screen cannot be built; going to chapter selection", state);
                goToProgramState(kSelectChapterState, nullptr);
            }
            return layer;
        default:
            return RootScene::createLayerForProgramState(state, userInfo);
    }
    // Reached only by the cases that break, states 1, 7, 8 and 10, which have no fallback.
    if (!layer)
        __android_log_print(ANDROID_LOG_ERROR, kTag, "program state %d: its screen cannot be built", state);
    return layer;
}

// Nothing is read from the notification, because the observer was registered for this scene as
// sender and that already decides whether to quit.
void TbRootScene::handleQuitAppNotification(QfNotification*) {
    quitApp();
}

void TbRootScene::pushPopup(natru::Popup* popup) {
    // There is no check for duplicates: a popup pushed twice is listed twice and needs two pops.
    // As the list does not retain, a popup has to be popped before it is destroyed.
    if (popup) _popupStack.push_back(popup);
}

void TbRootScene::popPopup(natru::Popup* popup) {
    if (!popup) return;
    // Searches from the oldest end, so popping A from A, B, A leaves B, A. Popups are compared by
    // address only and need not be the newest to be removed.
    const auto found = std::find(_popupStack.begin(), _popupStack.end(), popup);
    if (found != _popupStack.end()) _popupStack.erase(found);
}
