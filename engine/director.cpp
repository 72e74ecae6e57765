#include "engine/director.h"

#include "engine/action_manager.h"
#include "engine/scene.h"
#include "engine/scheduler.h"

namespace engine {

namespace {
Director* g_director = nullptr;
}

Director* Director::getInstance() {
    if (!g_director) {
        // Installed before init() so that code run by init() finds this director.
        g_director = new Director();
        g_director->init();
    }
    return g_director;
}

void Director::setInstance(Director* director) {
    if (director == g_director) return;
    Director* previous = g_director;
    g_director = director;
    if (director && !director->_initialized) director->init();
    safeRelease(previous);
}

void Director::destroyInstance() {
    Director* director = g_director;
    g_director = nullptr;
    safeRelease(director);
}

Director::Director() = default;

Director::~Director() {
    if (_runningScene) {
        Scene* scene = _runningScene;
        _runningScene = nullptr;
        if (scene->isRunning()) scene->onExit();
        scene->cleanup();
        scene->release();
    }
    if (_scheduler && _actionManager) _scheduler->unscheduleUpdate(_actionManager);
    safeRelease(_actionManager);
    safeRelease(_scheduler);
    if (g_director == this) g_director = nullptr;
}

bool Director::init() {
    if (_initialized) return true;
    _initialized = true;
    _scheduler = new Scheduler();
    _actionManager = new ActionManager();
    ActionManager* actions = _actionManager;
    _scheduler->scheduleUpdate(actions, Scheduler::PRIORITY_SYSTEM, false,
                               [actions](float dt) { actions->update(dt); });
    _animating = true;
    initTextureCache();
    return true;
}

void Director::runFrame(float dt) {
    retain();  // a callback may destroy the current director
    if (_animating && !_ended && _scheduler) {
        _deltaTime = dt;
        _scheduler->update(dt);
        ++_totalFrames;
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    release();
}

void Director::runWithScene(Scene* scene) {
    if (!scene || scene == _runningScene) return;
    scene->retain();
    if (Scene* previous = _runningScene) {
        _runningScene = nullptr;
        if (previous->isRunning()) previous->onExit();
        previous->cleanup();
        previous->release();
    }
    _runningScene = scene;
    scene->onEnter();
}

}  // namespace engine
