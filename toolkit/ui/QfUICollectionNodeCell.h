#pragma once

#include "engine/node.h"
#include "toolkit/nodes/QfNodeProtocol.h"

// A cell of a QfUICollectionNode: an index while in use, -1 while pooled.
class QfUICollectionNodeCell : public engine::Node, public QfNodeProtocol {
  public:
    // Autoreleased; null when init fails.
    static QfUICollectionNodeCell* create();
    ~QfUICollectionNodeCell() override;

    int getIndex() const { return _index; }
    void setIndex(int index) { _index = index; }

  protected:
    QfUICollectionNodeCell() = default;

  private:
    int _index = -1;
};
