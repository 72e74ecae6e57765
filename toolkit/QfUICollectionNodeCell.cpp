/*
 * Builds autoreleased cells and gives null when allocation or init fails, so a caller must retain
 * what it keeps.
 */
#include "toolkit/QfUICollectionNodeCell.h"

#include <new>

QfUICollectionNodeCell* QfUICollectionNodeCell::create() {
    QfUICollectionNodeCell* cell = new (std::nothrow) QfUICollectionNodeCell();
    if (!cell) return nullptr;
    if (!cell->init()) {
        delete cell;
        return nullptr;
    }
    cell->autorelease();
    return cell;
}

QfUICollectionNodeCell::~QfUICollectionNodeCell() = default;
