/*
 * Creates autoreleased table cells, storing the reuse identifier only once init has succeeded; a
 * failed init yields null.
 */
#include "toolkit/ui/QfUITableNodeCell.h"

#include <new>

QfUITableNodeCell* QfUITableNodeCell::create(const std::string& reuseID) {
    return engine::initAutoreleased(new (std::nothrow) QfUITableNodeCell(), [&](QfUITableNodeCell* cell) {
        if (!cell->init()) return false;
        cell->setReuseID(reuseID);
        return true;
    });
}

QfUITableNodeCell::~QfUITableNodeCell() = default;
