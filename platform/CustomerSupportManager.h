#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/QfNotificationCenter.h"

// Events of the support SDK, posted on the rendering thread without sender, and their user-info keys
// (each text equals its name).
extern const char* const kCSOnSessionStartedNotification;
extern const char* const kCSOnSessionEndedNotification;
extern const char* const kCSOnNewConversationStartedNotification;  // kCSMessageKey: text
extern const char* const kCSOnUserRepliedNotification;             // kCSMessageKey: text
extern const char* const kCSOnReceivedPushNotification;            // kCSNotificationCountKey: int
extern const char* const kCSMessageKey;
extern const char* const kCSNotificationCountKey;

// The native side of the customer-support SDK in the application's Java layer: set up with the keys of
// the application configuration, told the player's server user id as soon as it is known, and opening the
// FAQ and conversation screens. Calls run on the rendering thread; without the Java side they do nothing
// and the getters give 0, false or "".
class CustomerSupportManager : public engine::Ref, public QfNotificationProtocol {
  public:
    // Passed to the SDK unchanged; its values are the SDK's.
    using ContactUsMode = int;

    // The instance, made on the first call that finds "customer_support" {"key", "domain", "id"} in the
    // application configuration; null before that, and every such call tries again. Never destroyed.
    static CustomerSupportManager* getInstance();
    // Drops the instance and its observers, so that the next getInstance reads the configuration again:
    // for a host that takes its managers down, and for tests.
    static void releaseInstance();

    void initManager(const std::string& key, const std::string& domain, const std::string& id);
    void setContactUsMode(ContactUsMode mode);
    void setIsRequireEmail(bool required);
    void setIsContinueSessionAfterNewIssue(bool continueSession);
    void setIsHidedIssueResolutionQuestion(bool hidden);
    void setPrefillText(const std::string& text);
    void setUserIdentifier(const std::string& identifier);
    ContactUsMode getContactUsMode();
    bool getIsRequireEmail();
    bool getIsContinueSessionAfterNewIssue();
    bool getIsHidedIssueResolutionQuestion();
    std::string getPrefillText();
    void showFAQs();
    void showFAQSection(int section);
    void showSingleFAQ(int faq);
    void showConversation();
    // The Java side's setSDKLanguage.
    void setLang(const std::string& language);

    // A login or registration: the SDK is told the then current server user id.
    void handleGameSessionStart();

  private:
    CustomerSupportManager() = default;
};
