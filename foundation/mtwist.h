#pragma once

#include <stdint.h>

// An MT19937 Mersenne Twister behind plain functions, each generator with its own state. Every function
// accepts a null state and then does nothing and returns 0. A state must not be shared between threads.

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MTWIST_N = 624,
    MTWIST_FLAG_SEEDED = 0x01,
    // Set by a caller before the first draw to get MT19937's published default seed (5489) instead of a
    // seed from the clocks.
    MTWIST_FLAG_DEFAULT_SEED = 0x02,
};

typedef struct mtwist_state {
    uint32_t state[MTWIST_N];
    uint32_t* next;  // the next unused word of state
    int left;        // words left before the state is regenerated
    uint8_t flags;
} mtwist_state;

// Zero-filled; null when allocation fails.
mtwist_state* mtwist_new(void);
void mtwist_free(mtwist_state* state);
// Seeds the generator; the next draw regenerates the state.
void mtwist_init(mtwist_state* state, uint32_t seed);
// The next output; an unseeded state is first seeded with mtwist_seed_from_system.
uint32_t mtwist_u32rand(mtwist_state* state);
// The next output times 2^-32: in [0, 1).
double mtwist_drand(mtwist_state* state);
// A seed from the processor and wall clocks, or 5489 when the default-seed flag is set.
uint32_t mtwist_seed_from_system(mtwist_state* state);

#ifdef __cplusplus
}
#endif
