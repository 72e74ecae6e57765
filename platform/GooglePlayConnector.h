#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"

// Notifications of the bridge, posted on the rendering thread without sender, and their user-info keys
// (each text equals its name).
extern const char* const kGooglePlayConnectorOnConnected;
extern const char* const kGooglePlayConnectorOnConnectFailed;          // reason
extern const char* const kGooglePlayConnectorAchievementOnLoaded;      // the achievements
extern const char* const kGooglePlayConnectorAchievementOnLoadFailed;  // reason
extern const char* const kGooglePlayConnectorAchievementOnShowFailed;  // reason
extern const char* const kGooglePlayConnectorAchievementOnReported;
extern const char* const kGooglePlayConnectorAchievementOnReportFailed;  // reason
extern const char* const kGooglePlayConnectorLinkGoogleGamePlayerIDOnSuccess;
extern const char* const kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed;          // reason or none
extern const char* const kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnSuccess;  // data
extern const char* const kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed;   // reason or none
extern const char* const kGooglePlayConnectorErrorReasonKey;
extern const char* const kGooglePlayConnectorAchievementsArrayKey;  // a QfVector of GooglePlayAchievement
extern const char* const kGooglePlayConnectorDataKey;               // the server user id

// One achievement of the list the Java side loads.
class GooglePlayAchievement : public engine::Ref {
  public:
    // Autoreleased.
    static GooglePlayAchievement* create();

    // From a record of the Java side's JSON list ({"bIsCompleted", "nCurrentStep", "nTotalStep",
    // "sAchievementID"}): a missing or mistyped key keeps its default (false, 0, 0, "").
    void initWithRecord(const QfMap* record);

    bool bIsCompleted = false;
    int nCurrentStep = 0;
    int nTotalStep = 0;
    std::string sAchievementID;
};

// The native side of Google Play Games in the application's Java layer: the session, achievements, and
// the tie between the Google Play Games player id and the player's game-server account. Outcomes arrive
// as the notifications above. Calls run on the rendering thread.
class GooglePlayConnector {
  public:
    static const char* const kNotLoggedIn;  // "GooglePlay not logged in " (trailing blank included)
    static const char* const kNoPlayerID;   // "no playerID"

    // Made on first use, never destroyed.
    static GooglePlayConnector* getInstance();
    virtual ~GooglePlayConnector() = default;

    // False or "" without the Java side.
    bool isAvailable();
    bool isConnected();
    std::string getGoogleGamePlayerID();

    void connect();
    void disconnect();
    void showAchievementView();
    void unlockAchievement(const std::string& achievementID);
    void incrementAchievement(const std::string& achievementID, int steps);
    void loadAchievements();

    // Ties the player id to the server account (provider "<family id>.GoogleGamePlayerID"). Without a
    // server session, a connected Google Play Games session or a player id, the failure is posted at once
    // and nothing is sent. A 409 answer fails with "Linked Other" (code 101409), "Mismatch" (code 102409)
    // or an empty map.
    void linkGoogleGamePlayerID();
    // Looks up the server user owning the player id: success with its id, "not found" for 404.
    void getQfUserByGoogleGamePlayerID();
    std::string getProviderText();

    // Any thread (the Java callback's): parses the Java side's JSON list and queues the loaded
    // notification with the achievements, from plain references only.
    static void postAchievementsLoaded(const std::string& json);

  protected:
    GooglePlayConnector() = default;

  private:
    // The failure text of the checks before a server call, or null (with the player id read) when it may
    // be sent.
    const char* serverCallRefusal(std::string& playerID);
};
