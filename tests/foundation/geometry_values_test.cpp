/*
 * Checks QfEdgeInsets and QfColorTransform as plain float values: field order, arithmetic, exact
 * operators, the tolerant equals and isZero. Two helpers turn an index into a reference to one
 * field, so loops can change a single field at a time and show that no comparison leaves it out.
 * Each test builds its own values and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "foundation/QfGeometry.h"

namespace {

// Indices follow the constructor order and must stay within 0 to 3, as nothing checks them. The
// reference points into e, not into the local array, so writing through it changes the caller's
// object.
float& insetField(QfEdgeInsets& e, int i) {
    float* fields[] = {&e.top, &e.left, &e.bottom, &e.right};
    return *fields[i];
}

// Indices 0 to 3 reach the weights and 4 to 7 the offsets, again in constructor order and
// unchecked.
float& transformField(QfColorTransform& t, int i) {
    float* fields[] = {&t.redWeight, &t.greenWeight, &t.blueWeight, &t.alphaWeight,
                       &t.redOffset, &t.greenOffset, &t.blueOffset, &t.alphaOffset};
    return *fields[i];
}

}  // namespace

TEST(EdgeInsetsTest, ConstructionKeepsTopLeftBottomRightOrder) {
    const QfEdgeInsets zero;
    EXPECT_TRUE(zero.isZero());
    const QfEdgeInsets e(1, 2, 3, 4);
    EXPECT_EQ(e.top, 1);
    EXPECT_EQ(e.left, 2);
    EXPECT_EQ(e.bottom, 3);
    EXPECT_EQ(e.right, 4);
}

TEST(EdgeInsetsTest, ScalingAppliesToAllFour) {
    QfEdgeInsets e(1, 2, 3, 4);
    e *= 2;
    EXPECT_EQ(e, QfEdgeInsets(2, 4, 6, 8));
    // Continues from 2, 4, 6, 8, so 2 / 4 gives 0.5. All the results are exact in binary, which
    // lets the exact operator compare them.
    e /= 4;
    EXPECT_EQ(e, QfEdgeInsets(0.5f, 1, 1.5f, 2));
}

TEST(EdgeInsetsTest, EqualsToleratesLessThanEpsilonButOperatorIsExact) {
    const QfEdgeInsets zero(0, 0, 0, 0);
    // 1e-8 lies below FLT_EPSILON (about 1.19e-7): equals ignores it, while the operators and
    // isZero see it.
    const QfEdgeInsets tiny(1e-8f, 0, 0, 0);
    EXPECT_TRUE(zero.equals(tiny));
    EXPECT_FALSE(zero == tiny);
    EXPECT_TRUE(zero != tiny);
    EXPECT_FALSE(tiny.isZero());
    // The tolerance is strict: a difference of exactly FLT_EPSILON is not equal.
    EXPECT_FALSE(zero.equals(QfEdgeInsets(FLT_EPSILON, 0, 0, 0)));
}

// Every field must take part in each comparison.
TEST(EdgeInsetsTest, EachFieldTakesPartInComparisons) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QfEdgeInsets base(1, 2, 3, 4);
        QfEdgeInsets other = base;
        // A change of 1 is far beyond the tolerance, so equals must notice it as well.
        insetField(other, i) += 1;
        EXPECT_FALSE(base == other);
        EXPECT_TRUE(base != other);
        EXPECT_FALSE(base.equals(other));

        QfEdgeInsets nonZero;
        // A negative value also catches a test that only looks for fields above zero.
        insetField(nonZero, i) = -1;
        EXPECT_FALSE(nonZero.isZero());
    }
}

TEST(ColorTransformTest, DefaultIsIdentityAndThatIsZero) {
    const QfColorTransform identity;
    EXPECT_EQ(identity.weights(), engine::Vec4(1, 1, 1, 1));
    EXPECT_EQ(identity.offsets(), engine::Vec4(0, 0, 0, 0));
    EXPECT_TRUE(identity.isZero());
    // Zero here means no effect, weights 1 and offsets 0, so a transform filled with zeros does
    // not count.
    EXPECT_FALSE(QfColorTransform(0, 0, 0, 0, 0, 0, 0, 0).isZero());
}

TEST(ColorTransformTest, WeightsAndOffsetsFollowConstructorOrder) {
    const QfColorTransform t(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(t.weights(), engine::Vec4(1, 2, 3, 4));
    EXPECT_EQ(t.offsets(), engine::Vec4(5, 6, 7, 8));
}

TEST(ColorTransformTest, ArithmeticCoversAllEightValues) {
    const QfColorTransform identity;
    const QfColorTransform doubled = identity + identity;
    EXPECT_EQ(doubled.weights(), engine::Vec4(2, 2, 2, 2));
    EXPECT_EQ(doubled.offsets(), engine::Vec4(0, 0, 0, 0));

    const QfColorTransform half = identity * 0.5f;
    EXPECT_EQ(half.weights(), engine::Vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(half.offsets(), engine::Vec4(0, 0, 0, 0));

    const QfColorTransform a(1, 2, 3, 4, 5, 6, 7, 8);
    // The mirrored values make every sum 9 but every difference distinct, so a mixed-up field
    // shows in the subtraction.
    const QfColorTransform b(8, 7, 6, 5, 4, 3, 2, 1);
    EXPECT_EQ(a + b, QfColorTransform(9, 9, 9, 9, 9, 9, 9, 9));
    EXPECT_EQ(a - b, QfColorTransform(-7, -5, -3, -1, 1, 3, 5, 7));
    EXPECT_EQ(a * 2, QfColorTransform(2, 4, 6, 8, 10, 12, 14, 16));
    // The operands are left alone.
    EXPECT_EQ(a, QfColorTransform(1, 2, 3, 4, 5, 6, 7, 8));
}

TEST(ColorTransformTest, EachFieldTakesPartInComparisons) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const QfColorTransform base;
        QfColorTransform far = base;
        transformField(far, i) += 1;
        EXPECT_FALSE(base == far);
        EXPECT_TRUE(base != far);
        EXPECT_FALSE(base.equals(far));
        EXPECT_FALSE(far.isZero());

        QfColorTransform near = base;
        // For a weight, 1 + 1e-8 rounds back to 1 in float, so near matches base exactly; an
        // offset starts at 0 and keeps the real difference of 1e-8.
        transformField(near, i) += 1e-8f;
        EXPECT_TRUE(base.equals(near));
    }
}

TEST(ColorTransformTest, EqualsToleranceIsStrict) {
    const QfColorTransform base(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(base.equals(QfColorTransform(0, 0, 0, 0, 0, 0, 0, FLT_EPSILON)));
    EXPECT_TRUE(base.equals(QfColorTransform(0, 0, 0, 0, 0, 0, 0, FLT_EPSILON / 2)));
}
