/*
 * Two plain value types for layout and colouring: edge insets and a per-channel colour transform.
 * Both offer an exact comparison through their operators and a tolerant one through equals, and
 * both define isZero by exact comparison. The arithmetic works field by field, without clamping or
 * range checks.
 */
#pragma once

#include <cfloat>
#include <cmath>

#include "engine/geometry.h"

// Insets of a nine-slice sprite or a node's touch tolerance, in the order top, left, bottom, right.
struct QfEdgeInsets {
    float top = 0, left = 0, bottom = 0, right = 0;

    constexpr QfEdgeInsets() = default;
    constexpr QfEdgeInsets(float top_, float left_, float bottom_, float right_)
        : top(top_), left(left_), bottom(bottom_), right(right_) {}

    // Scales in place, so the unscaled insets are lost; copy first if they are still needed.
    QfEdgeInsets& operator*=(float s) {
        top *= s;
        left *= s;
        bottom *= s;
        right *= s;
        return *this;
    }
    // Division by zero follows IEEE float rules (infinities), as the engine's own types do.
    QfEdgeInsets& operator/=(float s) {
        top /= s;
        left /= s;
        bottom /= s;
        right /= s;
        return *this;
    }

    bool operator==(const QfEdgeInsets& o) const {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    bool operator!=(const QfEdgeInsets& o) const { return !(*this == o); }

    // Tolerates the rounding left behind by scaling, unlike operator==.
    bool equals(const QfEdgeInsets& o) const {
        // The tolerance is absolute, about 1.19e-7. Near 0.25 neighbouring floats are about 3e-8
        // apart and still match, but near 10 they are about 9.5e-7 apart, so only identical values
        // do. Two equal infinities fail here, since their difference is NaN, although operator==
        // accepts them.
        return std::fabs(top - o.top) < FLT_EPSILON && std::fabs(left - o.left) < FLT_EPSILON &&
               std::fabs(bottom - o.bottom) < FLT_EPSILON && std::fabs(right - o.right) < FLT_EPSILON;
    }
    bool isZero() const { return top == 0.0f && left == 0.0f && bottom == 0.0f && right == 0.0f; }
};

// Per-channel colour multiplier (weights) and addend (offsets), each in the order red, green, blue, alpha.
struct QfColorTransform {
    float redWeight = 1, greenWeight = 1, blueWeight = 1, alphaWeight = 1;
    float redOffset = 0, greenOffset = 0, blueOffset = 0, alphaOffset = 0;

    // The identity: weights 1, offsets 0.
    constexpr QfColorTransform() = default;
    // All four weights come first, then all four offsets; they are not paired by channel.
    constexpr QfColorTransform(float rw, float gw, float bw, float aw, float ro, float go, float bo, float ao)
        : redWeight(rw),
          greenWeight(gw),
          blueWeight(bw),
          alphaWeight(aw),
          redOffset(ro),
          greenOffset(go),
          blueOffset(bo),
          alphaOffset(ao) {}

    engine::Vec4 weights() const { return {redWeight, greenWeight, blueWeight, alphaWeight}; }
    engine::Vec4 offsets() const { return {redOffset, greenOffset, blueOffset, alphaOffset}; }

    // Adds the fields, which is not the same as applying one transform after the other: identity
    // plus identity gives weights of 2. Together with - and * it allows blending as a + (b - a) *
    // t. For a red weight going from 1 to 0.5 at t = 0.5, that is 1 + (-0.5 * 0.5) = 0.75.
    QfColorTransform operator+(const QfColorTransform& o) const {
        return {redWeight + o.redWeight,     greenWeight + o.greenWeight, blueWeight + o.blueWeight,
                alphaWeight + o.alphaWeight, redOffset + o.redOffset,     greenOffset + o.greenOffset,
                blueOffset + o.blueOffset,   alphaOffset + o.alphaOffset};
    }
    QfColorTransform operator-(const QfColorTransform& o) const {
        return {redWeight - o.redWeight,     greenWeight - o.greenWeight, blueWeight - o.blueWeight,
                alphaWeight - o.alphaWeight, redOffset - o.redOffset,     greenOffset - o.greenOffset,
                blueOffset - o.blueOffset,   alphaOffset - o.alphaOffset};
    }
    // Scaling by 0 gives weights of 0, not the identity, so isZero is false for the result.
    QfColorTransform operator*(float s) const {
        return {redWeight * s, greenWeight * s, blueWeight * s, alphaWeight * s,
                redOffset * s, greenOffset * s, blueOffset * s, alphaOffset * s};
    }

    bool operator==(const QfColorTransform& o) const {
        return weights() == o.weights() && offsets() == o.offsets();
    }
    bool operator!=(const QfColorTransform& o) const { return !(*this == o); }

    bool equals(const QfColorTransform& o) const {
        // Both arrays must list the fields in the same order, because the loop compares them by
        // position.
        const float a[] = {redWeight, greenWeight, blueWeight, alphaWeight,
                           redOffset, greenOffset, blueOffset, alphaOffset};
        const float b[] = {o.redWeight, o.greenWeight, o.blueWeight, o.alphaWeight,
                           o.redOffset, o.greenOffset, o.blueOffset, o.alphaOffset};
        for (int i = 0; i < 8; ++i) {
            // Written as a negated "less than" so that a NaN difference counts as unequal.
            if (!(std::fabs(a[i] - b[i]) < FLT_EPSILON)) return false;
        }
        return true;
    }
    // "Zero" means it changes nothing, i.e. the identity, not all fields 0.
    bool isZero() const { return *this == QfColorTransform(); }
};
