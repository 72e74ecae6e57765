/*
 * Both calls forward to engine::PoolManager; the void pointer carries nothing between them.
 */
#include "foundation/QfThread.h"

#include "engine/autorelease_pool.h"

void* QfThread::createAutoreleasePool() {
    engine::PoolManager::getInstance();
    return nullptr;
}

void QfThread::releaseAutoreleasePool(void*) {
    engine::PoolManager::destroyInstance();
}
