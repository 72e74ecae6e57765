#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "game/core/natru/Popup.h"

class QfLabel;
class QfSprite;
class TbHiddenGameObject;

// The popup the hidden-object screen shows when a key object, or an object tied to a knowledge entry,
// is found: its title says which kind of unlock it is, then the object's name and its key picture. The
// screen pauses the round while it shows and resumes it on its did-hide.
//
// Scene file "TbHiddenObjectKeyMenu.ccb": below "menuNode" the sprite "keyObjImg", the labels
// "keyObjName" and "title", and the "closeButton". Missing nodes are passed over.
//
// Rendering thread only.
class TbHiddenObjectKeyMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;            // "TbHiddenObjectKeyMenu.ccb"
    static const char* const kKeyObjectTitleKey;  // "HO_UNLOCK_KEY_OBJ_TITLE"
    static const char* const kKnowledgeTitleKey;  // "HO_UNLOCK_KNOWLEDGE_TITLE"
    static const char* const kCloseSound;         // "btn_back"

    // Autoreleased, or null.
    static TbHiddenObjectKeyMenu* create();

    TbHiddenObjectKeyMenu() = default;
    ~TbHiddenObjectKeyMenu() override;

    bool init() override;
    // The base's step, then the three nodes looked up below the menu node.
    void updateInterface(engine::Node* root) override;
    // "btn_back" when pressed by a touch, then the base close.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    std::string getCCBFile() override;
    void removeMenuNode() override;

    // Nothing for null. Loads the menu node when needed, then the title by kind, the translated name and
    // the key picture (falling back to the object's image).
    virtual void setGameObject(TbHiddenGameObject* object);

    QfSprite* getKeyObjImage() const { return _keyObjImg.get(); }
    QfLabel* getKeyObjName() const { return _keyObjName.get(); }
    QfLabel* getTitle() const { return _title.get(); }

  private:
    engine::RefPtr<QfSprite> _keyObjImg;
    engine::RefPtr<QfLabel> _keyObjName;
    engine::RefPtr<QfLabel> _title;
};
