#pragma once

#include <string>
#include <vector>

#include "engine/geometry.h"
#include "foundation/QfMap.h"

// Reading the custom properties that scene files give the task subsystem's nodes. The properties are
// design data: a missing entry keeps the caller's default silently, an entry that does not read is
// reported through TbCommon::showErrorAlertPopup (naming the owner node and the key) and keeps it too.
namespace tbprops {

// A text entry as it is, a number as its decimal text.
std::string readText(const QfMap* properties, const char* key, const std::string& def,
                     const std::string& owner);
// A number (a fractional one cut to its whole part) or a text holding exactly one integer.
int readInt(const QfMap* properties, const char* key, int def, const std::string& owner);
// A text "x,y" of two numbers. An empty text keeps the default without a report.
engine::Vec2 readPoint(const QfMap* properties, const char* key, const engine::Vec2& def,
                       const std::string& owner);
// A text of names separated by ",": blanks around each name dropped, empty names skipped.
std::vector<std::string> readNames(const QfMap* properties, const char* key, const std::string& owner);

// Exactly one integer (blanks around it allowed); false for anything else, out of range included.
bool parseInt(const std::string& text, int* value);
// Exactly one finite decimal number (blanks around it allowed).
bool parseFloat(const std::string& text, float* value);

}  // namespace tbprops
