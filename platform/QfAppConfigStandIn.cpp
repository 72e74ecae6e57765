/*
 * Keeps one owned reference to the configuration map, which readers borrow without a reference of
 * their own.
 */
#include "platform/QfAppConfigStandIn.h"

namespace {

QfMap* s_config = nullptr;

}  // namespace

QfMap* getAppConfigStandIn() {
    return s_config;
}

void setAppConfigStandIn(QfMap* config) {
    // Retaining before the release keeps the map alive when the same one is set again.
    if (config) config->retain();
    if (s_config) s_config->release();
    s_config = config;
}
