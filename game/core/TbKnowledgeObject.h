#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// One knowledge item of the library: its name, picture and text, and the fragments that complete it.
// Built once from a record of the knowledge table and not rebuilt when the design data change; whether
// it is complete is read from the save at each call.
//
// Rendering thread only.
class TbKnowledgeObject : public engine::Ref {
  public:
    // The picture of an item that is not complete yet.
    static const char* const kLockedIconName;  // "library_thumbnail.png"

    // A new autoreleased object made from a knowledge record, or null when initObjWithUserInfo fails.
    static TbKnowledgeObject* createObjWithUserInfo(QfMap* record);

    TbKnowledgeObject();
    ~TbKnowledgeObject() override;

    // Reads "ID", "desc", "iconName", "knowledgeName" (texts, empty when missing) and "fragmentList".
    // False for a null record and, reported, for an empty ID.
    virtual bool initObjWithUserInfo(QfMap* record);
    // The translations of the description key and of the name key.
    virtual std::string getDesc();
    // The record's icon name once the item is complete, else kLockedIconName.
    virtual std::string getIconName();
    virtual std::string getKnowledgeID();
    virtual std::string getKnowledgeName();
    // The fragment ID at a position of the list, from 0; empty out of range, without a list, or where
    // the list holds something other than a text.
    virtual std::string getFragmentID(int index);
    // "TbKnowledgeItem_<fragment count>.ccb": the library lays an item out by its number of fragments.
    virtual std::string getItemCCBName();
    // The record's "fragmentList", or null when it had none.
    virtual QfVector* getFragmentList();
    // Every fragment of the list received at least once; an empty list is complete, no list never is.
    virtual bool isKnowledgeUnlocked();
    // How many fragments of the list the save counts above 0 (a fragment listed twice counts twice).
    virtual int getUnlockedFragmentCount();

  private:
    std::string _knowledgeID;
    std::string _descKey;
    std::string _iconName = "empty.png";
    std::string _knowledgeNameKey;
    // Retained: a chapter loaded later may replace the record in the knowledge table, and this object
    // keeps the list it was built with.
    engine::RefPtr<QfVector> _fragmentList;
};
