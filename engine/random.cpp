/*
 * Draws integers from a 32-bit generator by scaling its output into a range, so the sequence
 * depends on the seed and on the order of calls alone.
 */
#include "engine/random.h"

namespace engine {

std::mt19937& sharedRandomEngine() {
    static std::mt19937 engine{kDefaultRandomSeed};
    return engine;
}

void seedSharedRandomEngine(uint32_t seed) {
    sharedRandomEngine().seed(seed);
}

uint32_t uniformBelow(std::mt19937& engine, uint32_t bound) {
    if (bound == 0) return 0;
    uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * bound;
    uint32_t low = static_cast<uint32_t>(product);
    // The threshold is below bound, so a low half of at least bound cannot be rejected and the
    // division is skipped. For a bound of 6 the threshold is 4.
    if (low < bound) {
        // 2^32 mod bound, in 32-bit arithmetic.
        const uint32_t threshold = static_cast<uint32_t>(-bound) % bound;
        while (low < threshold) {
            product = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * bound;
            low = static_cast<uint32_t>(product);
        }
    }
    return static_cast<uint32_t>(product >> 32);
}

int uniformInt(std::mt19937& engine, int low, int high) {
    if (high < low) return low;
    // Widened to 64 bits because INT_MIN to INT_MAX spans 2^32 values, one more than uint32_t
    // holds.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    // The whole int range: every output is one value.
    const uint32_t offset = span > UINT32_MAX ? static_cast<uint32_t>(engine())
                                              : uniformBelow(engine, static_cast<uint32_t>(span));
    return static_cast<int>(static_cast<int64_t>(low) + offset);
}

int randomInt(int low, int high) {
    return uniformInt(sharedRandomEngine(), low, high);
}

}  // namespace engine
