#pragma once

#include <string>

#include "game/tasks/TbScratchObjectWithToolMenu.h"

// Removing the brain ("ScratchObjectWithTool_RemoveBrain"): the player picks one of three tools
// ("toolButton_1" to "_3"; the first pick plays the menu's "insertTool" timeline), turns it, and
// confirms. A tool node ("tool_1" to "_3") belongs to the button with the same tag. The hook ("tool_1")
// gains up to 5 per drag event with the turn; the other two gain 1 on every drag event inside their
// angle range, turning or not.
//
// The "confirmButton" only answers while the mummification mode plays a game; the touch up that fills
// the bar completes the object in every mode.
//
// Rendering thread only.
class TbRemoveBrainMenu : public TbScratchObjectWithToolMenu {
  public:
    static const char* const kToolButtonNames[3];  // "toolButton_1" ... "toolButton_3"
    static const char* const kToolNodeNames[3];    // "tool_1" ... "tool_3"
    static const char* const kConfirmButtonName;   // "confirmButton"
    static const char* const kInsertToolTimeline;  // "insertTool"
    static const char* const kHighlightName;       // "highlight"
    static const char* const kFingerName;          // "finger"
    static const char* const kToolFingerName;      // "toolFinger"

    // The progress the named tool gains for the turn s (0 to 5): s with the hook or any other node,
    // s x 0.125 with "tool_2" and s / 6 with "tool_3", each 1 when not above 1 and else cut to an integer.
    static int toolStep(const std::string& toolName, int turn);

    // Autoreleased, or null.
    static TbRemoveBrainMenu* create();

    TbRemoveBrainMenu();
    ~TbRemoveBrainMenu() override;

    // The tool menu's building, then the tool buttons, the tool nodes and the confirm button.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;

    virtual void toolButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void updateToolButtonHighlight();
    virtual void updateTool();

    int getSelectedTool() const { return _selectedTool; }
    engine::Node* getToolButton(int i) const { return i >= 0 && i < 3 ? _toolButtons[i] : nullptr; }
    engine::Node* getToolNodeAt(int i) const { return i >= 0 && i < 3 ? _toolNodes[i] : nullptr; }
    engine::Node* getConfirmButton() const { return _confirmButton; }

  protected:
    int stepForTurn(int turn) override;

    // Below the menu node, which keeps them.
    engine::Node* _toolButtons[3] = {nullptr, nullptr, nullptr};
    engine::Node* _toolNodes[3] = {nullptr, nullptr, nullptr};
    int _selectedTool = 0;
    engine::Node* _confirmButton = nullptr;
};
