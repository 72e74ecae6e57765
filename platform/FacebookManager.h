#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"

// The native side of the Facebook SDK in the application's Java layer: login and logout, Graph API
// requests and game requests. Every outcome comes back later as a notification on the rendering thread,
// its texts passed on exactly as the Java side sent them. Calls run on the rendering thread.
//
// The instance exists only when the application configuration holds a "facebook" dictionary with an
// "id" (the Facebook application id); callers check getInstance() for null.
class FacebookManager : public engine::Ref {
  public:
    static const char* const onLoginSuccessNotification;    // "FacebookManagerOnLoginSuccessNotification"
    static const char* const onLoginCancelledNotification;  // "FacebookManagerOnLoginCancelledNotification"
    static const char* const onLoginErrorNotification;      // "FacebookManagerOnLoginErrorNotification"
    static const char* const onLogoutResultNotification;    // "FacebookManagerOnLogoutResultNotification"
    static const char* const
        onFbGraphAPIResultNotification;  // "FacebookManagerOnFbGraphAPIResultNotification"
    static const char* const onFbGraphAPIErrorNotification;  // "FacebookManagerOnFbGraphAPIErrorNotification"
    static const char* const onFbGameRequestResultNotification;     // "onFbGameRequestResultNotification"
    static const char* const onFbGameRequestCancelledNotification;  // "onFbGameRequestCancelledNotification"
    static const char* const onFbGameRequestErrorNotification;      // "onFbGameRequestErrorNotification"

    static const char* const userLoginInfoKey;           // "FacebookManagerUserLoginKey"
    static const char* const userLoginCancelledKey;      // "FacebookManagerUserLoginCancelledKey"
    static const char* const userLoginErrorKey;          // "FacebookManagerUserLoginErrorKey"
    static const char* const userLogoutKey;              // "FacebookManagerUserLogoutKey"
    static const char* const fbGraphAPIResultReturnKey;  // "FacebookManagerFbGraphAPIResultReturnKey"
    static const char* const fbGraphAPIErrorKey;         // "FacebookManagerFbGraphAPIErrorKey"
    static const char* const fbGameRequestReturnKey;     // "FacebookManagerFBGameRequestReturnKey"
    static const char* const fbGameRequestCancelledKey;  // "FacebookManagerFBGameRequestCancelledkey"
    static const char* const fbGameRequestErrorKey;      // "FacebookManagerFBGameRequestErrorKey"
    static const char* const fbCargoReturnKey;           // "FacebookManagerFBCargoReturnkey"
    // Declared with the login; no native code writes them.
    static const char* const userLoginInfoUserIdKey;           // "FacebookManagerUserLoginUserIdKey"
    static const char* const userLoginInfoUserTokenKey;        // "FacebookManagerUserLoginUserTokenKey"
    static const char* const userLoginInfoUserTokenExpiryKey;  // "FacebookManagerUserLoginUserTokenExpiryKey"
    static const char* const
        userLoginInfoUserTokenLastRefreshKey;  // "FacebookManagerUserLoginUserTokenLastRefreshKey"

    // The instance, made on the first call that finds a non-empty Facebook id in the application
    // configuration (and handed to the Java side); null before that, and every such call tries again.
    static FacebookManager* getInstance();

    void initWithAppId(const std::string& appId);
    // False without the Java side.
    bool isFacebookLoggedIn();
    // The outcome arrives as the login-success, cancelled or error notification. The game passes 0.
    void login(int permissionsType);
    // The outcome arrives as the logout-result notification.
    void logout();
    // The reply arrives as the Graph API result or error notification, with cargo returned unchanged
    // under fbCargoReturnKey. A null params map is sent as "".
    void fbGraphAPI(const std::string& path, QfMap* params, const std::string& method,
                    const std::string& permission, const std::string& cargo);
    // params: "message", "title", "data", "to". The reply arrives as the game-request result, cancelled or
    // error notification, with the cargo.
    void fbGameRequest(QfMap* params, const std::string& cargo);

  private:
    FacebookManager() = default;
};
