#pragma once

#include "engine/geometry.h"
#include "foundation/QfMap.h"
#include "toolkit/scenefiles/RapidCCBFields.h"

class QfLabel;
class QfUIButton;
class QfUIEditBox;

namespace engine {
class Node;
}

namespace ccb {

// Applies a file node's properties, then its custom dictionary's refinements, to a node of that kind
// (the node must fit the kind): the kind's own first, then the common ones, a scroll node's last. Values
// out of their range are held or refused with a warning, never trusted.
void configure(Kind kind, engine::Node* node, const rapidccb::Props* props, QfMap* dict,
               const engine::Size& reference);

// The kinds that carry text (RapidCCBTextProperties.cpp). A key that has a translation shows the
// translation and follows later changes of the language, as does a language font.
void configureTitledButton(QfUIButton* button, const rapidccb::Props* props, const engine::Size& reference);
void configureFontLabel(QfLabel* label, const rapidccb::Props* props, const engine::Size& reference);
void configureBitmapLabel(QfLabel* label, const rapidccb::Props* props);
void refineLabel(QfLabel* label, QfMap* dict);
void refineBitmapLabel(QfLabel* label, const rapidccb::Props* props, QfMap* dict);
void configureEditBox(QfUIEditBox* box, const rapidccb::Props* props, const engine::Size& reference);
void refineEditBox(QfUIEditBox* box, QfMap* dict);

}  // namespace ccb
