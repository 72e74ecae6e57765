/*
 * Creates table cells in two steps, returning null if allocation or init fails and otherwise an
 * autoreleased cell carrying its reuse ID.
 */
#include "toolkit/QfUITableNodeCell.h"

#include <new>

QfUITableNodeCell* QfUITableNodeCell::create(const std::string& reuseID) {
    QfUITableNodeCell* cell = new (std::nothrow) QfUITableNodeCell();
    if (!cell) return nullptr;
    if (!cell->init()) {
        delete cell;
        return nullptr;
    }
    cell->setReuseID(reuseID);
    cell->autorelease();
    return cell;
}

QfUITableNodeCell::~QfUITableNodeCell() = default;
