/*
 * Creates grid cells with the plain node init; a new one keeps index -1 until setIndex is called.
 */
#include "toolkit/ui/QfUICollectionNodeCell.h"

#include <new>

QfUICollectionNodeCell* QfUICollectionNodeCell::create() {
    return engine::initAutoreleased(new (std::nothrow) QfUICollectionNodeCell(),
                                    [&](QfUICollectionNodeCell* cell) { return cell->init(); });
}

QfUICollectionNodeCell::~QfUICollectionNodeCell() = default;
