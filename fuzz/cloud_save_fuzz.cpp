// Copies of the save that come from outside, into a real encrypted profile store: the cloud copy (a map
// of texts, long ones deflated, base64-encoded and cut in chunks) and the transfer document of a device
// change. The store is exported again after each import, so that what an import left is used.
#include <string>

#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "framework/QfProfileManager.h"
#include "fuzz/fuzz_support.h"

namespace {

QfProfileManager* g_store = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    g_store = QfProfileManager::sharedManager();
    if (!g_store || !g_store->_open(qffuzz::packageFolder() + "/writable/profile.sqlite") ||
        !g_store->getSystemProfile())
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto* copy = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true))) {
        g_store->importCloudData(copy);
        QfSerializeKit::serialize(g_store->exportCloudData({}), false);
    }
    if (g_store->importData(text)) QfSerializeKit::serialize(g_store->exportCloudData({}), false);
    qffuzz::drainPool();
    return 0;
}
