#pragma once

#include <string>

#include "engine/node.h"
#include "toolkit/nodes/QfNodeProtocol.h"

// A cell of a QfUITableNode: an index while in use (-1 while pooled) and a reuse identifier that the data
// source picks pooled cells by. The table anchors it at its bottom-left corner.
class QfUITableNodeCell : public engine::Node, public QfNodeProtocol {
  public:
    // Autoreleased; null when init fails.
    static QfUITableNodeCell* create(const std::string& reuseID = std::string());
    ~QfUITableNodeCell() override;

    int getIndex() const { return _index; }
    void setIndex(int index) { _index = index; }
    const std::string& getReuseID() const { return _reuseID; }
    void setReuseID(const std::string& reuseID) { _reuseID = reuseID; }

  protected:
    QfUITableNodeCell() = default;

  private:
    int _index = -1;
    std::string _reuseID;
};
