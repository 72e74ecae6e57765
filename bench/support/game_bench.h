#pragma once

// What the game's benchmarks share: an application package in a temporary folder (pictures, sample scene
// files compiled as the sample build does, generated design data), and the game started on it as it
// starts on a phone (the asset root, the save folder, the director, the profile store, the player state).
#include <filesystem>
#include <initializer_list>
#include <string>

namespace qfbench {

// Property-list text, for generated design data.
std::string key(const std::string& name);
std::string text(const std::string& value);
std::string plist(const std::string& body);

void write(const std::filesystem::path& path, const std::string& bytes);
std::string read(const std::filesystem::path& path);

// A 1 x 1 RGBA PNG: every picture and particle texture.
const std::string& pixelPng();
// The sample game's folder (samples/).
std::filesystem::path samplesFolder();

// A new temporary folder named after the benchmark, with "assets" and "saves" in it; empty on failure.
std::filesystem::path makeBenchFolder(const char* name);
// A pixel under every name of the sample game's image list.
void writeSamplePictures(const std::filesystem::path& assets);
// The sample scene sources with these stems, compiled as "<stem>.ccb"; false, with the reason, on a
// compile error.
bool compileSampleScenes(const std::filesystem::path& assets, std::initializer_list<const char*> stems,
                         std::string* error);
// The game starts on the folder's package and save folder.
void startGame(const std::filesystem::path& folder);

}  // namespace qfbench
