/*
 * Holds one knowledge record's texts and fragment list, and works out from the save how far the
 * item is complete. Initialisation copies the fields once. After that the icon depends on
 * isKnowledgeUnlocked, which compares getUnlockedFragmentCount with the length of the list, so a
 * newly received fragment shows at the next call without any refresh.
 */
#include "game/core/TbKnowledgeObject.h"

#include <new>

#include "foundation/Localization.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManagerSupport.h"

namespace {

std::string translate(const std::string& key) {
    Localization* localization = Localization::sharedManager();
    // Without a localization manager the key itself is returned as the text.
    return localization ? localization->localizedString(key) : key;
}

// The fragment ID an element of the list holds; empty for anything but a text.
std::string fragmentAt(const QfVector* list, size_t index) {
    const QfValue* value = dynamic_cast<const QfValue*>(list->at(index));
    if (!value || value->value().getType() != engine::Value::Type::STRING) return std::string();
    return value->value().asString();
}

}  // namespace

const char* const TbKnowledgeObject::kLockedIconName = "library_thumbnail.png";

TbKnowledgeObject* TbKnowledgeObject::createObjWithUserInfo(QfMap* record) {
    return engine::initAutoreleased(
        new (std::nothrow) TbKnowledgeObject(),
        [record](TbKnowledgeObject* object) { return object->initObjWithUserInfo(record); });
}

TbKnowledgeObject::TbKnowledgeObject() = default;
TbKnowledgeObject::~TbKnowledgeObject() = default;

bool TbKnowledgeObject::initObjWithUserInfo(QfMap* record) {
    if (!record) return false;
    // Read first because the ID goes into the owner label that the other field reads are given.
    const std::string id = tbdata::textField(record, "ID", std::string(), "knowledge record");
    const std::string owner = "knowledge " + id;
    _knowledgeID = id;
    _descKey = tbdata::textField(record, "desc", std::string(), owner);
    _iconName = tbdata::textField(record, "iconName", std::string(), owner);
    _knowledgeNameKey = tbdata::textField(record, "knowledgeName", std::string(), owner);
    _fragmentList.reset(tbdata::vectorField(record, "fragmentList", owner));
    // Only an empty ID rejects the record. An item without a fragment list is still created, but
    // it stays locked.
    if (_knowledgeID.empty()) {
        TbCommon::showErrorAlertPopup("[TbKnowledgeObject] INVALID KnowledgeID found");
        return false;
    }
    return true;
}

std::string TbKnowledgeObject::getDesc() {
    return translate(_descKey);
}

std::string TbKnowledgeObject::getIconName() {
    return isKnowledgeUnlocked() ? _iconName : kLockedIconName;
}

std::string TbKnowledgeObject::getKnowledgeID() {
    return _knowledgeID;
}

std::string TbKnowledgeObject::getKnowledgeName() {
    return translate(_knowledgeNameKey);
}

std::string TbKnowledgeObject::getFragmentID(int index) {
    if (!_fragmentList || index < 0 || static_cast<size_t>(index) >= _fragmentList->size())
        return std::string();
    return fragmentAt(_fragmentList.get(), static_cast<size_t>(index));
}

std::string TbKnowledgeObject::getItemCCBName() {
    // Counts all elements, received or not and text or not: four give "TbKnowledgeItem_4.ccb", and
    // a missing list gives "TbKnowledgeItem_0.ccb".
    const int count = _fragmentList ? static_cast<int>(_fragmentList->size()) : 0;
    return QfStringKit::stringWithFormat("TbKnowledgeItem_%d.ccb", count);
}

QfVector* TbKnowledgeObject::getFragmentList() {
    return _fragmentList.get();
}

bool TbKnowledgeObject::isKnowledgeUnlocked() {
    // Needed because a missing list also yields a count of 0, which must not pass for the complete
    // empty list, where 0 equals 0.
    if (!_fragmentList) return false;
    // The comparison is with the full length, so 3 received out of 4 is locked, and an element
    // that is not a text keeps the item locked for good.
    return static_cast<size_t>(getUnlockedFragmentCount()) == _fragmentList->size();
}

int TbKnowledgeObject::getUnlockedFragmentCount() {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // Without a save manager nothing counts as received, so any item with a non-empty list reads
    // as locked.
    if (!_fragmentList || !save) return 0;
    int count = 0;
    for (size_t i = 0; i < _fragmentList->size(); ++i) {
        const std::string fragment = fragmentAt(_fragmentList.get(), i);
        // A list element that is not a fragment ID can never be received.
        if (!fragment.empty() && save->getKnowledgeFragmentUnlockedCount(fragment) > 0) ++count;
    }
    return count;
}
