#pragma once

class TbMiniGameScreen;

// The game-type table of the screens: which mini-game screen the task and mummification managers build
// for a game. Every screen class adds its row to the table in TbMiniGameScreens.cpp.
//
// Rendering thread only.
namespace TbMiniGameScreens {

// A new autoreleased screen for the type; null for a type without a screen (the countdown, unknown
// numbers) or whose screen is not in the table.
TbMiniGameScreen* gameMenuForType(int gameType);

// Whether the table has a row for the type.
bool hasScreenForType(int gameType);

// Makes gameMenuForType the task managers' factory.
void install();

}  // namespace TbMiniGameScreens
