#pragma once

#include <string>

// The push service of the application's Java layer: its player id and push token, and the push
// notifications the player opens, handed to the game as a notification on the rendering thread.
class PushNotificationManager {
  public:
    // Posted on the rendering thread without sender when the player opens a push notification; user
    // info {"message": text, "additionalData": the parsed JSON (only when it parses), "isActive": bool,
    // whether the application was in the foreground}.
    static const char* const s_pPushNotificationHandleOpenedPushNotification;
    // "kPushNotificationHandleReceivedPushNotification"
    static const char* const kMessageKey;         // "message"
    static const char* const kAdditionalDataKey;  // "additionalData"
    static const char* const kIsActiveKey;        // "isActive"

    // Made on first use, never destroyed.
    static PushNotificationManager* getInstance();

    // "" without the Java side.
    std::string getPlayerId();
    std::string getPushToken();

    // Any thread (the Java callback's): builds the user info from plain references and queues the
    // notification. additionalData is outside input: text that is empty or not JSON is left out.
    void handleOpenedPushNotification(const std::string& message, const std::string& additionalData,
                                      bool isActive);

  private:
    PushNotificationManager() = default;
};
