#include "game/hiddenobject/TbHiddenObjectManager.h"

#include "framework/GameStateManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbTutorialManager.h"

TbHiddenObjectManager::TbHiddenObjectManager()
    : _allObjects(engine::RefPtr<QfTMap<std::string, TbHiddenGameObject*>>::adopt(
          new (std::nothrow) QfTMap<std::string, TbHiddenGameObject*>())),
      _wordList(engine::RefPtr<QfTVector<TbHiddenGameObject*>>::adopt(new (std::nothrow)
                                                                          QfTVector<TbHiddenGameObject*>())),
      _displayList(engine::RefPtr<QfTMap<std::string, TbHiddenGameObject*>>::adopt(
          new (std::nothrow) QfTMap<std::string, TbHiddenGameObject*>())),
      _foundObjects(engine::RefPtr<QfTVector<TbHiddenGameObject*>>::adopt(
          new (std::nothrow) QfTVector<TbHiddenGameObject*>())) {}

// The notification protocol base drops the tutorial subscription.
TbHiddenObjectManager::~TbHiddenObjectManager() = default;

bool TbHiddenObjectManager::init() {
    return true;
}

void TbHiddenObjectManager::setChapterID(const std::string& chapter) {
    _chapterID = chapter;
}

std::string TbHiddenObjectManager::getChapterID() {
    return _chapterID;
}

void TbHiddenObjectManager::setSceneName(const std::string& scene) {
    _sceneName = scene;
    _sceneData = engine::RefPtr<QfMap>();
    // Only the game's player state knows scenes; under the framework's own there is no record.
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager())
        _sceneData = engine::RefPtr<QfMap>(data->getSceneData(scene));
}

std::string TbHiddenObjectManager::getSceneName() {
    return _sceneName;
}

void TbHiddenObjectManager::setIsTutorial(bool isTutorial) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // Dropped first, so that setting true twice still leaves one registration.
    center->removeObserver(this, TbTutorialManager::kTutoStepCallbackNotification, nullptr);
    _isTutorial = isTutorial;
    if (isTutorial) {
        center->addObserver(
            this,
            [this](QfNotification* notification) { handleTutorialStepDidFinishedNotification(notification); },
            TbTutorialManager::kTutoStepCallbackNotification, nullptr);
    }
}

bool TbHiddenObjectManager::getIsTutorial() {
    return _isTutorial;
}

void TbHiddenObjectManager::setShouldShowHints(bool show) {
    _shouldShowHints = show;
}

bool TbHiddenObjectManager::getShouldShowHints() {
    return _shouldShowHints;
}

void TbHiddenObjectManager::handleTutorialStepDidFinishedNotification(QfNotification*) {}
