#pragma once

#include "engine/node.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbMiniGameMenu.h"

// The drying step of the mummification: an hourglass that runs 36 times faster than real time, for its
// picture and for the mode's day clock, and that the player stops with "confirmButton". Letting
// "maxTime" real seconds pass ends the game with the wrong-dehydration fault. Configuration:
//   "targetTime"  float, sand-clock seconds the sand takes to run out (0 when absent)
//   "maxTime"     float, real seconds of play before the game ends by itself (0 when absent)
// A negative or non-finite value of either is bad data: logged and read as 0.
//
// It runs on the mummification manager only: outside a mummification run its clock does not move and
// its confirm button does nothing (the player leaves by the pause menu). Only the mode's current game
// counts, so a finished screen waiting for removal never plays on into the next game.
//
// Rendering thread only.
class TbSandTimerMenu : public TbMiniGameMenu {
  public:
    static const char* const kTargetTimeKey;      // "targetTime"
    static const char* const kMaxTimeKey;         // "maxTime"
    static const char* const kConfirmButtonName;  // "confirmButton"
    static const char* const kSandTopName;        // "sand_top"
    static const char* const kSandBottomName;     // "sand_bottom"
    static const char* const kClickSound;         // "btn_click"
    // Sand-clock seconds per real second.
    static constexpr float kSandSpeed = 36.0f;
    static constexpr float kSandWidth = 167.0f;
    static constexpr float kSandHeight = 120.0f;

    // The heights of the upper and lower sand for the sand time against the target; false (leave the
    // picture as drawn) when less than 0.1 s of sand is left, which includes a target of 0 or less.
    struct SandHeights {
        float top = 0.1f;
        float bottom = 0.1f;
    };
    static bool sandHeights(float sandTime, float targetTime, SandHeights* out);

    // Autoreleased, or null.
    static TbSandTimerMenu* create();

    TbSandTimerMenu();
    ~TbSandTimerMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;
    void gameStart() override;
    void gameComplete() override;
    void gameEnd() override;
    void playEndActions() override;
    void update(float delta) override;

    virtual void updateSandTimer();
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    float getSandTime() const { return _sandTime; }
    float getTargetTime() const { return _targetTime; }
    float getMaxTime() const { return _maxTime; }
    engine::Node* getConfirmButton() const { return _confirmButton; }

  protected:
    // Whether this screen is the mummification manager's game and it is playing.
    bool isModePlaying() const;
    // A float field of the configuration: non-negative and finite, else 0 with a log line.
    float timeField(QfMap* config, const char* key);

    float _sandTime = 0.0f;
    float _targetTime = 0.0f;
    float _maxTime = 0.0f;
    // Below the menu node, which keeps them.
    engine::Node* _sandTop = nullptr;
    engine::Node* _sandBottom = nullptr;
    engine::Node* _confirmButton = nullptr;
};
