#pragma once

// Reading the design data: exact container kinds, typed fields with defaults, and the reports of data
// that is present but of the wrong kind. Shared by the game core's readers of the design data.

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

namespace tbdata {

// The object when it is exactly a QfMap / QfVector (a subclass or a boxed value is another kind), else
// null.
QfMap* asMap(engine::Ref* object);
QfVector* asVector(engine::Ref* object);

// The resource's property list with a downloaded package's copy laid over it; null when neither exists.
QfMap* readPlist(const char* name);

// A printf-style message to TbCommon::showErrorAlertPopup.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Typed fields of a record (null records give the default). A missing key gives the default silently;
// a value of the wrong kind gives it too and is reported as "[TbGameStateManager] <owner>: ...".
QfMap* mapField(const engine::Ref* record, const char* key, const std::string& owner);
QfVector* vectorField(const engine::Ref* record, const char* key, const std::string& owner);
std::string textField(const engine::Ref* record, const char* key, const std::string& def,
                      const std::string& owner);
// A text must start with a decimal integer ("12", " -3", "7 stars"); "", "abc" or "x1" are unreadable.
int intField(const engine::Ref* record, const char* key, int def, const std::string& owner);
bool boolField(const engine::Ref* record, const char* key, bool def, const std::string& owner);

// The integer an element of an array holds, by the rule of intField; def when absent or unreadable.
int intElement(const QfVector* vector, size_t index, int def);

// A top-level key of a data file that the file must have: reported as "[GameStateManager] <key> in
// <file> not found" when missing or of the wrong kind, as "[GameStateManager] <file> not found" when the
// file (root) is missing.
QfMap* requiredMap(const engine::Ref* root, const char* key, const char* file);
QfVector* requiredVector(const engine::Ref* root, const char* key, const char* file);

// The entries of source whose values are of the kind, inserted into target (replacing entries with the
// same key); the others are reported with badEntryFormat (one "%s": the key) and left out.
enum class EntryKind { Map, Vector };
void mergeEntries(QfMap& target, const QfMap* source, EntryKind kind, const char* badEntryFormat);

}  // namespace tbdata
