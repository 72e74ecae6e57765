#pragma once

#include <string>

#include "game/core/natru/Popup.h"

namespace engine {
class Label;
}

// A small popup with one knowledge item's picture and text, opened by the chapter home screen.
//
// Scene file "TbKnowledgeDetailMenu.ccb": below "menuNode" the sprite "knowledgeIcon", the label
// "knowledgeDesc" and the "closeButton".
//
// Rendering thread only.
class TbKnowledgeDetailMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;  // "TbKnowledgeDetailMenu.ccb"

    static TbKnowledgeDetailMenu* create();

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Stores the ID; an item that exists shows its picture and text (the menu loads for it).
    virtual void setKnowledgeID(const std::string& knowledge);

    const std::string& getKnowledgeID() const { return _knowledgeID; }

  private:
    void showKnowledge();

    engine::Node* _knowledgeIcon = nullptr;
    engine::Label* _knowledgeDesc = nullptr;
    std::string _knowledgeID;
};
