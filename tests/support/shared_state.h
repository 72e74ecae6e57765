#pragma once

#include <gtest/gtest.h>

#include "engine/autorelease_pool.h"

namespace qftest {

// Takes down every process-wide manager and hook the game keeps, each before what it uses (the scenes,
// application and delegate, the director, the game's managers, the notification centre, the caches and
// files, the device stand-ins, the class registry), draining the current autorelease pool between steps,
// and puts the engine's defaults and the test seams back. Afterwards the next getter makes a fresh
// manager, so a test that calls this starts from what a fresh process has, whatever ran before.
// What it leaves alone is restored by guards of the test's own (support/env_var.h, support/jvm.h,
// support/sdk_version.h).
void releaseSharedState();

// The fixture of tests that use the shared managers: the slate is clean when the test begins and clean
// again when it ends, so that each test passes alone, in any order and beside the others in one process.
// A subclass that overrides SetUp/TearDown calls these first and last respectively.
class SharedStateTest : public ::testing::Test {
  protected:
    void SetUp() override { releaseSharedState(); }
    void TearDown() override { releaseSharedState(); }

    // What the test autoreleases is released at the latest when the test ends.
    engine::AutoreleasePool pool;
};

}  // namespace qftest
