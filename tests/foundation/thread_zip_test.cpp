/*
 * Checks that QfZipUtils turns memory into complete zlib streams whatever the size of its first
 * output buffer, and that releasing a thread's autorelease pool destroys what was autoreleased on
 * it. Compressed output is inflated again with zlib and compared with the input, and the test
 * frees each buffer with std::free. The pool test watches a counter that Counted objects raise and
 * lower.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/QfThread.h"
#include "foundation/QfZipUtils.h"

namespace {

// The 16 spare bytes keep the buffer non-empty when expected is 0, and let a slightly longer
// result show its real length. uncompress replaces outLength with the number of bytes written.
std::vector<unsigned char> inflateAll(const unsigned char* data, size_t length, size_t expected) {
    std::vector<unsigned char> out(expected + 16);
    uLongf outLength = out.size();
    EXPECT_EQ(uncompress(out.data(), &outLength, data, length), Z_OK);
    out.resize(outLength);
    return out;
}

struct Counted : engine::Ref {
    // The counter is borrowed, so it must outlive the object.
    explicit Counted(int* alive) : alive(alive) { ++*alive; }
    ~Counted() override { --*alive; }
    int* alive;
};

}  // namespace

TEST(ZipUtilsTest, DeflatesIntoCompleteZlibStreams) {
    // The fixed seed gives the same bytes on every run. Random bytes do not compress, so the
    // output ends up larger than the input and the buffer has to grow.
    std::mt19937 rng(7);
    std::vector<unsigned char> random(1 << 20);
    for (auto& b : random) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> repetitive(100000, 'a');

    struct Case {
        const char* label;
        const std::vector<unsigned char>* input;
        size_t firstSize;
    } cases[] = {
        {"random 1 MiB grows past the first size", &random, QfZipUtils::kDefaultFirstSize},
        {"compressible fits the first buffer", &repetitive, QfZipUtils::kDefaultFirstSize},
        {"tiny first size doubles many times", &repetitive, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        unsigned char* out = nullptr;
        size_t length =
            QfZipUtils::deflateMemoryWithHint(c.input->data(), c.input->size(), &out, c.firstSize);
        ASSERT_NE(out, nullptr);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(inflateAll(out, length, c.input->size()), *c.input);
        std::free(out);
    }

    unsigned char* out = nullptr;
    size_t length = QfZipUtils::deflateMemory(random.data(), random.size(), &out);
    EXPECT_GT(length, random.size());
    std::free(out);

    // Empty input still produces a stream with its header and checksum, so there is a buffer to
    // free.
    length = QfZipUtils::deflateMemory(nullptr, 0, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, 16u);
    EXPECT_TRUE(inflateAll(out, length, 0).empty());
    std::free(out);
}

TEST(ThreadPoolsTest, ReleasingTheThreadPoolFreesWhatTheThreadAutoreleased) {
    int alive = 0;
    // Starting at -1 keeps the final check from passing if the worker never stores its result.
    int aliveAfter = -1;
    std::thread worker([&] {
        QfThread::createAutoreleasePool();
        for (int i = 0; i < 10; ++i) (new Counted(&alive))->autorelease();
        // Read before the release, while the pool still holds the ten objects.
        int pending = alive;
        QfThread::releaseAutoreleasePool(nullptr);
        aliveAfter = alive;
        EXPECT_EQ(pending, 10);
    });
    // The worker writes to locals of this function, so it must finish before they are read or go
    // out of scope.
    worker.join();
    EXPECT_EQ(aliveAfter, 0);
}
