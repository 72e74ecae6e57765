#pragma once

#include "foundation/QfMap.h"

// Stands in for the application configuration manager, which the system does not have yet: the bridges
// read the configuration through getAppConfigStandIn() alone, so that replacing its body by the manager's
// getAppConfig() is the whole change. Rendering thread only.

// The application configuration, or null when there is none.
QfMap* getAppConfigStandIn();
// Replaces the configuration handed out above (retained; null clears it). For the host and the tests
// until the manager exists.
void setAppConfigStandIn(QfMap* config);
