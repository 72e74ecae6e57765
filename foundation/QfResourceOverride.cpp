#include "foundation/QfResourceOverride.h"

#include <atomic>

namespace QfResourceOverride {

namespace {

// Constant-initialised: installing from another file's static constructor cannot run before it.
std::atomic<Lookup> g_lookup{nullptr};

}  // namespace

void install(Lookup lookup) {
    g_lookup.store(lookup);
}

bool isInstalled() {
    return g_lookup.load() != nullptr;
}

std::string pathFor(const std::string& name) {
    const Lookup lookup = g_lookup.load();
    return lookup ? lookup(name) : std::string();
}

}  // namespace QfResourceOverride
