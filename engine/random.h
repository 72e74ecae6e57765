#pragma once

#include <cstdint>
#include <random>

namespace engine {

// The engine's shared random engine: one standard 32-bit Mersenne Twister (std::mt19937, whose output
// sequence the C++ standard fixes) for the game's draws, seeded once at launch. Rendering thread only; no
// lock.
//
// The integers are mapped from its 32-bit outputs by our own rule, not by std::uniform_int_distribution,
// whose algorithm differs between standard libraries: a seed gives the same draws on every platform.

// MT19937's published default seed: the engine's state until something seeds it.
constexpr uint32_t kDefaultRandomSeed = 5489u;

std::mt19937& sharedRandomEngine();
// Restarts the shared engine's sequence.
void seedSharedRandomEngine(uint32_t seed);

// A uniform integer in [0, bound), by Lemire's multiply-and-reject: the 64-bit product of an output x
// and bound is x * bound / 2^32 in its high half; products whose low half falls below 2^32 mod bound
// are drawn again, which leaves every result exactly floor(2^32 / bound) outputs. Most calls take one
// output. 0 for a bound of 0 (an empty range), without consuming an output.
uint32_t uniformBelow(std::mt19937& engine, uint32_t bound);
// A uniform integer in [low, high], both included; low, without consuming an output, when high < low.
int uniformInt(std::mt19937& engine, int low, int high);

// uniformInt over the shared engine.
int randomInt(int low, int high);

}  // namespace engine
