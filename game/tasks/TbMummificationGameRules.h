#pragma once

#include <string>

// The scoring rules of the fifteen-step mummification game: its 300-second clock, the perfection meter
// and the purifier that restores it, the tool-hint delay, the sound throttle, the coaching texts of each
// step, the star result and the ending scenes. Pure functions; the running state is
// TbMummificationGameScore below, which the screen drives once per frame and tells of the player's acts.
class TbMummificationGameRules {
  public:
    static constexpr float kGameTime = 300.0f;
    static constexpr float kStartPerfection = 100.0f;  // also the cap
    static constexpr float kPerfectionDecay = 0.55f;   // per second of play
    static constexpr float kMissPenalty = 1.0f;
    static constexpr float kWrongDragPenalty = 0.01f;  // per drag event
    static constexpr float kObjectBonus = 2.0f;
    static constexpr float kCutLineBonus = 0.5f;
    static constexpr float kPurifierGain = 5.0f;
    static constexpr float kPurifierCoolDown = 5.0f;
    static constexpr float kPollutionThreshold = 50.0f;
    static constexpr float kPollutionClears = 20.0f;
    static constexpr float kToolHintDelay = 3.0f;
    static constexpr float kSoundThrottle = 0.5f;
    static constexpr float kResultAutoClose = 30.0f;
    static constexpr float kStarPerfection = 30.0f;
    static constexpr int kStarMistakes = 20;
    static constexpr float kDecayBarWidth = 375.0f;
    static constexpr float kDecayBarHeight = 24.0f;
    static constexpr float kPanelInY = 0.0f;
    static constexpr float kPanelOutY = -130.0f;
    static constexpr float kPanelSlide = 0.3f;
    static constexpr float kDialogueStay = 7.5f;
    static constexpr float kTextDelay = 0.1f;
    static constexpr int kMaxStars = 3;

    // "MM:SS" of the whole seconds (0 below 0).
    static std::string clockText(float seconds);
    // The time used of the game as the result shows it: clockText(kGameTime - timeLeft).
    static std::string resultTimeText(float timeLeft);
    // "N%" of the perfection's integer part.
    static std::string perfectionText(float perfection);
    // 1, plus 1 for perfection >= 30, plus 1 for mistakes <= 20.
    static int starsFor(float perfection, int mistakes);
    // The localized key of the result line for the stars: "MU_RESULT_2_<stars>".
    static std::string resultKey(int stars);
    // The ending scene: 0 the failure, 1 to 3 the stars; anything else is the failure's.
    static std::string endingScene(int ending);
    // Perfection after a gain, capped at kStartPerfection; it has no floor.
    static float addPerfection(float perfection, float gain);
    // The gain of a completed object of that TbGameObjectType.
    static float objectBonus(int objectType);
    // The decay bar's width for a perfection (0 for a meter below 0).
    static float decayBarWidth(float perfection);
    // The step's coaching texts (keys of the localized texts); empty when it has none. removeOrgan hints
    // "MU_HITNS_S17" once the jar is shown.
    static std::string dialogueKey(int step);
    static std::string hintKey(int step, bool jarShown);
    // The TbGameTool the automatic hint points at in the step, kTbGameToolNone when none: in removeOrgan
    // the knife while a cut line of the step is left, then the hand; in closeCut the stitch while
    // "closeCut_damage" is a Damage, the resin once it is a Damage_Stitched (its type, -1 when missing).
    static int hintedTool(int step, bool cutLineLeft, int closeCutDamageType);
};

// The running score of one game: the clock, the meter, the mistakes, the purifier's cool-down, the
// tool-hint timer, the sound throttle and the result's close timer. The screen calls advance every frame
// while playing and acts on what it reports; the acts of the player change the meter directly.
//
// A game of another length and meter (the surgery mini-game) gives both: the meter starts full at its
// scale, pollutes below half of it, its bar measures against it and object bonuses stop at it, while the
// purifier stops at 100. No gain ever takes the meter down, also one that starts above its cap.
class TbMummificationGameScore {
  public:
    TbMummificationGameScore() = default;
    // gameTime and fullMeter are expected positive; the host checks its data.
    TbMummificationGameScore(float gameTime, float fullMeter);

    // What happened in one frame of play.
    struct Frame {
        bool timedOut = false;          // the clock reached 0: the fail ending
        bool meterEmpty = false;        // the meter is at 0 or below: the fail ending
        bool pollutionStarted = false;  // the meter fell below 50 in this frame
        bool purifierReady = false;     // the cool-down ran out in this frame
        bool hintDue = false;           // the tool-hint timer ran out in this frame
        bool ended() const { return timedOut || meterEmpty; }
    };

    // One frame of play: the clock, the cool-down, the decay, the hint timer and the sound throttle. A
    // timed-out frame changes nothing else.
    Frame advance(float dt);
    // The result's close timer: runs while "endNode" is visible, reset to 0 while it is hidden; true in
    // the one frame it passes kResultAutoClose.
    bool advanceResultClose(float dt, bool endNodeVisible);

    // The purifier: false during the cool-down (nothing changes); otherwise +5 capped, cool-down 5 s.
    bool usePurifier();
    // A pressed purifier clears the pollution when the meter is above 20.
    bool pollutionCleared() const { return _perfection > TbMummificationGameRules::kPollutionClears; }
    void miss();
    void wrongDrag();
    // The bonus of a completed object; the hint timer restarts.
    void objectCompleted(int objectType);
    void resetHintTimer() { _hintTimer = TbMummificationGameRules::kToolHintDelay; }
    // The throttled sound: true (and the throttle restarts) when it may play, false when it is dropped.
    bool allowSound();
    // A clock or a meter put back; the mistakes and the other timers run on.
    void setTimeLeft(float timeLeft) { _timeLeft = timeLeft; }
    void setPerfection(float perfection) { _perfection = perfection; }

    float getTimeLeft() const { return _timeLeft; }
    float getPerfection() const { return _perfection; }
    int getMistakes() const { return _mistakes; }
    float getCoolDown() const { return _coolDown; }
    bool isCoolingDown() const { return _coolDown >= 0.0f; }
    float getHintTimer() const { return _hintTimer; }
    // The cool-down bar's width, a share of its full width (0 when not cooling down).
    float coolDownBarWidth(float fullWidth) const;
    float decayBarWidth() const;
    float getFullMeter() const { return _fullMeter; }
    std::string clockText() const { return TbMummificationGameRules::clockText(_timeLeft); }
    std::string resultTimeText() const { return TbMummificationGameRules::resultTimeText(_timeLeft); }
    int stars() const { return TbMummificationGameRules::starsFor(_perfection, _mistakes); }

  private:
    float _timeLeft = TbMummificationGameRules::kGameTime;
    float _fullMeter = TbMummificationGameRules::kStartPerfection;
    float _perfection = TbMummificationGameRules::kStartPerfection;
    int _mistakes = 0;
    float _coolDown = -1.0f;
    float _hintTimer = TbMummificationGameRules::kToolHintDelay;
    float _soundThrottle = -1.0f;
    float _resultClose = 0.0f;
};
