/*
 * Splits the mode's clock into whole days and the part of the current day, and draws them as a
 * number and a bar. After loading, onCCBCreated runs init, which finds the nodes and draws once;
 * later updates go through updateDayBar to showUsedTime. init has to come first, since it records
 * the full width that the bar is scaled by.
 */
#include "game/tasks/TbMummificationDayBar.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMummificationManager.h"

TbDayBarLayout TbMummificationDayBar::layoutForUsedTime(float usedTime, float fullWidth) {
    TbDayBarLayout layout;
    // Days are counted in an int: a clock beyond it (or not a number) must not overflow the cast.
    if (!std::isfinite(usedTime) || usedTime < 0.0f) usedTime = 0.0f;
    // The cap allows a day count of about 1,000,000,000, well under the int limit of
    // 2,147,483,647.
    usedTime = std::min(usedTime, kSecondsPerDay * 1e9f);
    layout.day = static_cast<int>(usedTime / kSecondsPerDay);
    // For 75 s and a full width of 200: day 2, 15 s left over, part 0.5, width 100. At exactly 60
    // s the part is 0 and the minimum width applies.
    const float partOfDay = (usedTime - static_cast<float>(layout.day) * kSecondsPerDay) / kSecondsPerDay;
    layout.barWidth = std::max(kMinimumBarWidth, partOfDay * fullWidth);
    return layout;
}

TbMummificationDayBar* TbMummificationDayBar::node() {
    return engine::initAutoreleased(new (std::nothrow) TbMummificationDayBar());
}

void TbMummificationDayBar::onCCBCreated(engine::Node* node, QfMap* /*properties*/) {
    if (auto* bar = dynamic_cast<TbMummificationDayBar*>(node)) bar->init();
}

TbMummificationDayBar::TbMummificationDayBar() = default;

TbMummificationDayBar::~TbMummificationDayBar() = default;

bool TbMummificationDayBar::init() {
    if (!QfNode::init()) return false;
    _dayLabel = engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, "dayLabel", true));
    _barNode = engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, "barNode", true));
    // Must be read before updateDayBar, which overwrites the bar's width; a second init would take
    // the shortened bar as the full one.
    _fullWidth = _barNode ? _barNode->getContentSize().width : 0.0f;
    updateDayBar();
    return true;
}

void TbMummificationDayBar::updateDayBar() {
    // Asked without creating the manager: a scene file with a day bar may load outside the mode.
    showUsedTime(TbMummificationManager::hasInstance()
                     ? TbMummificationManager::sharedManager()->getMummificationUsedTime()
                     : 0.0f);
}

void TbMummificationDayBar::showUsedTime(float usedTime) {
    const TbDayBarLayout layout = layoutForUsedTime(usedTime, _fullWidth);
    // The node is found by name only, so the cast leaves out one that is not a label.
    if (auto* label = dynamic_cast<engine::Label*>(_dayLabel.get()))
        label->setString(std::to_string(layout.day));
    if (_barNode) _barNode->setContentSize(engine::Size(layout.barWidth, _barNode->getContentSize().height));
}
