#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfValue.h"
#include "game/core/TbKnowledgeObject.h"

// The knowledge library: one TbKnowledgeObject per knowledge ID for the life of the process, and the
// index from each fragment to the item it belongs to. Substitutable through the class registry under
// "TbKnowledgeManager".
//
// Building the manager builds every item of "KnowledgeList", so the knowledge table is loaded from then
// on; items whose records come with chapters loaded later are built when first asked for, and their
// fragments join the index then. Objects returned belong to the manager: callers neither retain nor
// release them.
//
// Rendering thread only.
class TbKnowledgeManager : public engine::Ref, public QfSingleton<TbKnowledgeManager> {
  public:
    // The first knowledge item, whose fragments the loot boxes favour until it is complete.
    static const char* const kFirstKnowledgeID;  // "Knowledge1-1"

    static const char* getClassName() { return "TbKnowledgeManager"; }
    static TbKnowledgeManager* createInstance() { return qfCreateInstance<TbKnowledgeManager>(); }

    // Builds the items of "KnowledgeList" and the fragment index.
    TbKnowledgeManager();
    ~TbKnowledgeManager() override;

    // True.
    virtual bool init();

    // The item at a position of "KnowledgeList", from 0; null out of range or without the list.
    virtual TbKnowledgeObject* getKnowledgeObjectWithIndex(int index);
    // The cached item, else one built from the knowledge table and cached; null for an unknown ID or a
    // record that cannot make an item (reported).
    virtual TbKnowledgeObject* getKnowledgeObject(const std::string& knowledge);
    // The knowledge ID the fragment belongs to; empty when no item of "KnowledgeList" lists it. Where
    // two items list the same fragment, the later one in the list has it.
    virtual std::string getKnowledgeIDWithFragmentID(const std::string& fragment);
    // The number of complete items of "KnowledgeList"; 0 without the list.
    virtual int getUnlockedKnowledgeCount();

    // Whether the first item of "KnowledgeList" is complete; false when there is none.
    bool getIsKnowledge1Unlocked();
    // The fragment belongs to kFirstKnowledgeID.
    bool getIsKnowledge1Fragment(const std::string& fragment);

  private:
    // Rebuilds the fragment index over "KnowledgeList" in order, building the items not built yet.
    void indexFragments();

    // Every position of "KnowledgeList" had an item at the last indexing. Until then each fragment query
    // indexes again: a chapter loaded later brings the records of the items that were missing.
    bool _indexComplete = false;
    // Fragment ID to a text value holding its knowledge ID.
    QfTMap<std::string, QfValue*> _fragmentIndex;
    QfTMap<std::string, TbKnowledgeObject*> _objectCache;
};
