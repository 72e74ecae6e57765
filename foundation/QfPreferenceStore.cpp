#include "foundation/QfPreferenceStore.h"

#include <atomic>

namespace {

// Constant-initialised: installing from another file's static constructor cannot run before it.
std::atomic<QfPreferenceStore*> g_store{nullptr};

}  // namespace

void QfPreferenceStore::install(QfPreferenceStore* store) {
    g_store.store(store);
}

QfPreferenceStore* QfPreferenceStore::installed() {
    return g_store.load();
}
