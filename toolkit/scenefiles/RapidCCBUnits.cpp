// The unit rules of scene files.
#include "toolkit/scenefiles/RapidCCB.h"

#include "engine/director.h"
#include "engine/node.h"
#include "toolkit/scenefiles/RapidCCBFields.h"

using ccb::contentScaleFactor;
using ccb::unitOf;

// A node without a parent is measured against the visible screen area.
engine::Size RapidCCB::referenceSize(const engine::Node* parent) {
    if (parent) return parent->getContentSize();
    return engine::Director::getInstance()->getVisibleSize();
}

engine::Vec2 RapidCCB::convertPosition(float x, float y, float corner, float xUnit, float yUnit,
                                       const engine::Size& reference) {
    return convertPosition(x, y, corner, xUnit, yUnit, reference, contentScaleFactor());
}

engine::Vec2 RapidCCB::convertPosition(float x, float y, float corner, float xUnit, float yUnit,
                                       const engine::Size& reference, float factor) {
    // Without a positive factor the raw values are returned, with neither units nor corner
    // applied.
    if (factor <= 0) return engine::Vec2(x, y);
    // Unit 1 scales by the factor and unit 2 is a fraction of the reference: 0.5 of a width of 640
    // gives 320. Other units leave the value as it is.
    auto byUnit = [factor](float value, float unit, float extent) {
        switch (unitOf(unit)) {
            case 1:
                return value * factor;
            case 2:
                return value * extent;
            default:
                return value;
        }
    };
    x = byUnit(x, xUnit, reference.width);
    y = byUnit(y, yUnit, reference.height);
    // The flip comes after the units, since both sides of the subtraction must be in the same
    // measure. Corner 1 counts y from the top: 20 in a height of 320 becomes 300. Corner 3 counts
    // x from the right, and corner 2 does both.
    switch (unitOf(corner)) {
        case 1:
            y = reference.height - y;
            break;
        case 2:
            x = reference.width - x;
            y = reference.height - y;
            break;
        case 3:
            x = reference.width - x;
            break;
        default:
            break;
    }
    return engine::Vec2(x, y);
}

engine::Size RapidCCB::convertSize(float width, float height, float widthUnit, float heightUnit,
                                   const engine::Size& reference) {
    return convertSize(width, height, widthUnit, heightUnit, reference, contentScaleFactor());
}

engine::Size RapidCCB::convertSize(float width, float height, float widthUnit, float heightUnit,
                                   const engine::Size& reference, float factor) {
    if (factor <= 0) return engine::Size(width, height);
    // Units 3 and 4 give the size as what remains after a margin. With an extent of 320 and a
    // value of 20, unit 3 gives 300, and unit 4 with a factor of 2 gives 280.
    auto byUnit = [factor](float value, float unit, float extent) {
        switch (unitOf(unit)) {
            case 1:
                return value * factor;
            case 2:
                return value * extent;
            case 3:
                return extent - value;
            case 4:
                return extent - value * factor;
            default:
                return value;
        }
    };
    return engine::Size(byUnit(width, widthUnit, reference.width),
                        byUnit(height, heightUnit, reference.height));
}

float RapidCCB::convertScalar(float value, float unit) {
    return convertScalar(value, unit, contentScaleFactor());
}

// There is no reference size here, so relative units cannot be resolved and their value is
// returned unchanged.
float RapidCCB::convertScalar(float value, float unit, float factor) {
    return unitOf(unit) == 1 && factor > 0 ? value * factor : value;
}
