/*
 * Installs a QfDirector as the engine's shared director when there is none yet; the init() run by
 * that installation is where initTextureCache() supplies the game's cache.
 */
#include "foundation/QfDirector.h"

#include <new>

#include "foundation/QfTextureCache.h"

engine::Director* QfDirector::getInstance() {
    // An existing director is returned as it is, whatever its class.
    if (engine::Director::hasInstance()) return engine::Director::getInstance();
    QfDirector* director = new (std::nothrow) QfDirector();
    if (!director) return nullptr;
    engine::Director::setInstance(director);  // takes the reference and runs init()
    return director;
}

void QfDirector::initTextureCache() {
    auto cache = engine::RefPtr<QfTextureCache>::adopt(new (std::nothrow) QfTextureCache());
    if (cache) setTextureCache(cache.get());
}
