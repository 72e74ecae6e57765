#pragma once

#include <string>

#include "foundation/AutoClassManager.h"
#include "game/tasks/TbTaskManager.h"

// The faults the mini-games of the mummification mode can commit; the ending reads them.
struct TbMummificationFaults {
    bool overWrapped = false;        // the final linen wrapped past its limit
    bool removedHeart = false;       // the heart taken out with the organs
    bool mismatchedJar = false;      // an organ in the wrong canopic jar
    bool wrongDehydration = false;   // the natron drying ran to its maximum time
    bool wrongAmuletsOrder = false;  // the amulets placed in the wrong order
};

// The task manager of the mummification mode, a singleton of its own beside the chapter tasks' one. While
// its mode is on, the mini-game screens report to it: it keeps the mode's clock (30 s make one day), the
// score against the maximum score the games added, and the faults they set; the last game asks it for the
// ending. Completing a game here pays nothing, changes no task state and posts nothing.
//
// Creating it installs the mode test that the task managers and the scripted actions ask.
//
// Rendering thread only.
class TbMummificationManager : public TbTaskManager, public QfSingleton<TbMummificationManager> {
  public:
    static const char* const kEndingFat;   // "ani_mummification_ending_fat.ccb"
    static const char* const kEndingBad;   // "ani_mummification_ending_bad.ccb"
    static const char* const kEndingGood;  // "ani_mummification_ending_good.ccb"
    static constexpr int kGoodPercentage = 70;

    static const char* getClassName() { return "TbMummificationManager"; }
    static TbMummificationManager* createInstance();
    using QfSingleton<TbMummificationManager>::sharedManager;
    using QfSingleton<TbMummificationManager>::releaseManager;
    using QfSingleton<TbMummificationManager>::hasInstance;

    // ---- Rules, pure ----
    // score / maxScore * 100, truncated; 0 when there is no maximum to measure against (a max of 0 or
    // less), and clamped to the int range.
    static int scorePercentage(int score, int maxScore);
    // Over-wrapped: fat; the heart, a wrong jar, the drying run to its limit, the amulets' order or
    // under 70 percent: bad; else good. The drying counts: the sand timer keeps its full score when it
    // runs out, so the fault would otherwise cost nothing.
    static const char* endingCCB(int score, int maxScore, const TbMummificationFaults& faults);
    // Whether a mummification manager exists and its mode is on.
    static bool isModeOn();

    TbMummificationManager();
    ~TbMummificationManager() override;

    bool init() override;

    // The mode on, the clock at usedTime, the sums and the faults cleared.
    virtual void startMummification(float usedTime);
    virtual void updateMummification(float delta);
    virtual float getMummificationUsedTime();
    virtual bool getIsMummificationMode();
    virtual void addMummificationScore(int score);
    virtual int getMummificationScore();
    virtual void addMummificationMaxScore(int score);
    virtual int getMummificationMaxScore();
    virtual void setMummificationOverWrapped(bool fault);
    virtual bool getMummificationOverWrapped();
    virtual void setMummificationRemovedHeart(bool fault);
    virtual bool getMummificationRemovedHeart();
    virtual void setMummificationMismatchedJar(bool fault);
    virtual bool getMummificationMismatchedJar();
    virtual void setMummificationWrongDehydration(bool fault);
    virtual bool getMummificationWrongDehydration();
    virtual void setMummificationWrongAmuletsOrder(bool fault);
    virtual bool getMummificationWrongAmuletsOrder();
    // The ending scene for the sums and faults so far.
    virtual std::string getMummificationEndCCB();
    // The mode off without touching the sums: for a start that found nothing to play.
    void endMummification() { _mummificationMode = false; }

    // The next game, the next queued stage, or the mode's end; no reward.
    void gameCompleted(const std::string& taskID, int gameIndex, float usedTime) override;
    // The task manager's quit, then the mode off.
    void gameQuited(const std::string& taskID) override;

    const TbMummificationFaults& getFaults() const { return _faults; }

  private:
    float _usedTime = 0.0f;
    int _score = 0;
    int _maxScore = 0;
    TbMummificationFaults _faults;
    bool _mummificationMode = false;
};
