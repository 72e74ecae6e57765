// main() of the test programs whose folder brings none: the linker takes it from this library only when
// main is still undefined.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
