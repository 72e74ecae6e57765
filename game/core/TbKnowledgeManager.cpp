/*
 * Keeps knowledge items by ID and maps each fragment ID to the item that lists it. Both maps fill
 * together: indexing walks "KnowledgeList", and each position goes through getKnowledgeObject,
 * which builds and caches what is new. Completion is not stored here; the unlock queries ask the
 * items again on each call.
 */
#include "game/core/TbKnowledgeManager.h"

#include "foundation/QfValue.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"

const char* const TbKnowledgeManager::kFirstKnowledgeID = "Knowledge1-1";

namespace {

TbGameStateManager* designData() {
    return TbGameStateManager::sharedGameStateManager();
}

QfVector* knowledgeList() {
    TbGameStateManager* data = designData();
    return data ? data->getKnowledgeList() : nullptr;
}

// The ID at a position of "KnowledgeList"; empty out of range or where the list holds no text.
std::string knowledgeIDAt(QfVector* list, int index) {
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return std::string();
    const QfValue* value = dynamic_cast<const QfValue*>(list->at(static_cast<size_t>(index)));
    if (!value || value->value().getType() != engine::Value::Type::STRING) {
        tbdata::report("[TbKnowledgeManager] KnowledgeList item %d is not a knowledge ID", index);
        return std::string();
    }
    return value->value().asString();
}

}  // namespace

TbKnowledgeManager::TbKnowledgeManager() {
    // During construction virtual calls stay in this class, so a subclass's overrides of the item
    // getters take no part in this first indexing.
    indexFragments();
}

void TbKnowledgeManager::indexFragments() {
    _fragmentIndex.clear();
    // Starts as true and is lowered by a missing list or by any position without an item. An empty
    // list counts as complete, while a null one is tried again at the next fragment query.
    _indexComplete = true;
    QfVector* list = knowledgeList();
    if (!list) _indexComplete = false;
    const int count = list ? static_cast<int>(list->size()) : 0;
    for (int position = 0; position < count; ++position) {
        TbKnowledgeObject* object = getKnowledgeObjectWithIndex(position);
        if (!object) {
            _indexComplete = false;
            // The remaining items are still indexed, so their fragments can be found while this
            // one is missing.
            continue;
        }
        const std::string id = object->getKnowledgeID();
        QfVector* fragments = object->getFragmentList();
        const int fragmentCount = fragments ? static_cast<int>(fragments->size()) : 0;
        for (int i = 0; i < fragmentCount; ++i) {
            const std::string fragment = object->getFragmentID(i);
            if (fragment.empty()) {
                tbdata::report("[TbKnowledgeManager] knowledge %s: fragment %d is not a fragment ID",
                               id.c_str(), i);
                // A bad fragment is skipped without lowering _indexComplete, since indexing again
                // would read the same list from the cached item.
                continue;
            }
            // List order decides ownership: if positions 0 and 2 both list a fragment, the entry
            // from 0 is written first and the one from 2 replaces it.
            if (QfValue* owner = QfValue::create(id)) _fragmentIndex.insert(fragment, owner);
        }
    }
}

TbKnowledgeManager::~TbKnowledgeManager() = default;

bool TbKnowledgeManager::init() {
    return true;
}

TbKnowledgeObject* TbKnowledgeManager::getKnowledgeObjectWithIndex(int index) {
    return getKnowledgeObject(knowledgeIDAt(knowledgeList(), index));
}

TbKnowledgeObject* TbKnowledgeManager::getKnowledgeObject(const std::string& knowledge) {
    if (TbKnowledgeObject* cached = _objectCache.at(knowledge)) return cached;
    TbGameStateManager* data = designData();
    QfMap* record = data ? data->getKnowledgeData(knowledge) : nullptr;
    // Failures are not cached, so an ID that is unknown now can still be built at a later call,
    // once its record is there.
    if (!record) return nullptr;
    TbKnowledgeObject* object = TbKnowledgeObject::createObjWithUserInfo(record);
    if (!object) {
        tbdata::report("[TbKnowledgeObject] Create knowledge object fail (%s)", knowledge.c_str());
        return nullptr;
    }
    // The new object is autoreleased; its place in the cache is what keeps it for later callers.
    _objectCache.insert(knowledge, object);
    return object;
}

std::string TbKnowledgeManager::getKnowledgeIDWithFragmentID(const std::string& fragment) {
    // Costs a full walk of the list per query while any item is missing, and nothing once all are
    // found.
    if (!_indexComplete) indexFragments();
    QfValue* owner = _fragmentIndex.at(fragment);
    return owner ? owner->value().asString() : std::string();
}

int TbKnowledgeManager::getUnlockedKnowledgeCount() {
    QfVector* list = knowledgeList();
    const int count = list ? static_cast<int>(list->size()) : 0;
    int unlocked = 0;
    for (int position = 0; position < count; ++position) {
        TbKnowledgeObject* object = getKnowledgeObjectWithIndex(position);
        // Positions without an item are passed over: with one complete, one incomplete and one
        // missing item the result is 1.
        if (object && object->isKnowledgeUnlocked()) ++unlocked;
    }
    return unlocked;
}

bool TbKnowledgeManager::getIsKnowledge1Unlocked() {
    // Goes by position in the list, whereas getIsKnowledge1Fragment compares with the fixed ID.
    TbKnowledgeObject* first = getKnowledgeObjectWithIndex(0);
    return first && first->isKnowledgeUnlocked();
}

bool TbKnowledgeManager::getIsKnowledge1Fragment(const std::string& fragment) {
    // A fragment nobody lists gives an empty owner, which differs from the fixed ID, so the answer
    // is false.
    return getKnowledgeIDWithFragmentID(fragment) == kFirstKnowledgeID;
}
