/*
 * Produces 32-bit pseudo-random words with the MT19937 algorithm. Seeding fills the 624 state
 * words and marks them as used up; the next draw rewrites the whole block, and each draw hands out
 * one word until none are left and the block is rewritten again. The generator's progress lives
 * entirely in the caller's state, so the same seed replays the same sequence.
 */
#include "foundation/mtwist.h"

#include <cstdlib>
#include <ctime>

namespace {

constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kDefaultSeed = 5489u;

uint32_t rotl(uint32_t x, int n) {
    // Needs n from 1 to 31: at 0 or 32 one of the shifts would span the full width, which is
    // undefined.
    return (x << n) | (x >> (32 - n));
}

uint32_t twist(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t y = (a & kUpperMask) | (b & kLowerMask);
    return c ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

void regenerate(mtwist_state* s) {
    uint32_t* w = s->state;
    int i = 0;
    for (; i < MTWIST_N - kM; ++i) w[i] = twist(w[i], w[i + 1], w[i + kM]);
    // From i = 227 on, the partner word i + 397 wraps round to w[0], which this pass has already
    // rewritten, so the words must be made in rising order.
    for (; i < MTWIST_N - 1; ++i) w[i] = twist(w[i], w[i + 1], w[i + kM - MTWIST_N]);
    w[MTWIST_N - 1] = twist(w[MTWIST_N - 1], w[0], w[kM - 1]);
    s->next = w;
    s->left = MTWIST_N;
}

}  // namespace

extern "C" {

mtwist_state* mtwist_new(void) {
    return static_cast<mtwist_state*>(std::calloc(1, sizeof(mtwist_state)));
}

void mtwist_free(mtwist_state* state) {
    std::free(state);
}

void mtwist_init(mtwist_state* state, uint32_t seed) {
    if (!state) return;
    uint32_t* w = state->state;
    w[0] = seed;
    for (uint32_t i = 1; i < MTWIST_N; ++i) w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + i;
    state->next = nullptr;
    // Forces a regeneration before next is read, so the null pointer is never dereferenced.
    state->left = 0;
    state->flags |= MTWIST_FLAG_SEEDED;
}

uint32_t mtwist_u32rand(mtwist_state* state) {
    if (!state) return 0;
    if (!(state->flags & MTWIST_FLAG_SEEDED)) mtwist_init(state, mtwist_seed_from_system(state));
    if (state->left <= 0) regenerate(state);
    --state->left;
    uint32_t y = *state->next++;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double mtwist_drand(mtwist_state* state) {
    if (!state) return 0.0;
    return mtwist_u32rand(state) * (1.0 / 4294967296.0);
}

uint32_t mtwist_seed_from_system(mtwist_state* state) {
    if (!state) return 0;
    if (state->flags & MTWIST_FLAG_DEFAULT_SEED) return kDefaultSeed;
    const uint32_t t = static_cast<uint32_t>(std::clock());
    const uint32_t s = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t a = (s - t) ^ rotl(t, 6);
    const uint32_t b = (s - a) ^ rotl(a, 8);
    const uint32_t c = (s + t - b) ^ rotl(b, 16);
    const uint32_t d = (s + t + a - c) ^ rotl(c, 19);
    return (s + t + a + b - d) ^ rotl(d, 4);
}

}  // extern "C"
