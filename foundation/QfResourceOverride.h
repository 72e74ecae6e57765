#pragma once

#include <string>

// Where a resource of the application's package is read from instead, when a downloaded content package
// holds its own copy. The package catalogue lives above the foundation, so it installs its lookup here at
// start-up; without one, no resource is overridden.
//
// Threads: asked on the rendering thread and on worker threads (preloader, audio back end); installing is
// atomic, and the lookup itself must be safe on any thread.
namespace QfResourceOverride {

// The path to open instead of the resource called name: a file, or a "qfa://" path inside an archive;
// "" when nothing overrides it.
using Lookup = std::string (*)(const std::string& name);

// Replaces the installed lookup; null removes it.
void install(Lookup lookup);
bool isInstalled();

// The installed lookup's answer, "" without one.
std::string pathFor(const std::string& name);

}  // namespace QfResourceOverride
