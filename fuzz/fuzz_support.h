// Shared by the fuzz targets: one engine per process over a temporary application package, and the
// clean-up that keeps one input from leaking state (or memory) into the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qffuzz {

// Once per process: a temporary folder as the application package, the game's director with a screen,
// a writable folder inside the package folder, quiet platform logs. Removed when the process exits.
void setUpEngine();

// Adds what the scene fixtures name to the package: the sheet "sheet.plist" (frames "a.png" and "b.png"
// on "sheet.png"), the images "panel.png" and "tiny.png", the bitmap font "tiny.fnt", the particle scene
// "fx_sparkle.ccb", and a fallback font for system-font labels.
void installSceneResources();

// The package folder (setUpEngine first).
const std::string& packageFolder();

// Writes the bytes as the package file `name` (replacing it) and returns its full path. The engine's
// path cache is purged, so the file is looked up again.
std::string writeResource(const std::string& name, const uint8_t* data, size_t size);
std::string writeResource(const std::string& name, const std::string& bytes);

// Empties the current autorelease pool.
void drainPool();

}  // namespace qffuzz
