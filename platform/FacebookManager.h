#pragma once

#include <string>

#include "engine/image.h"
#include "engine/ref.h"
#include "foundation/QfMap.h"

// Outcomes of the account link and lookup, posted on the rendering thread without sender (each text
// equals its name). Failures carry {kFacebookManagerErrorKey: text} or no user info, a lookup's success
// {kFacebookManagerDataKey: the server user id}.
extern const char* const kFacebookManagerLinkFacebookOnSuccess;
extern const char* const kFacebookManagerLinkFacebookOnFailed;
extern const char* const kFacebookManagerGetQfUserByFacebookOnSuccess;
extern const char* const kFacebookManagerGetQfUserByFacebookOnFailed;
extern const char* const kFacebookManagerErrorKey;
extern const char* const kFacebookManagerDataKey;

// The native side of the Facebook SDK in the application's Java layer: login and logout, Graph API
// requests, image shares and game requests; and the tie between the Facebook account and the player's
// game-server account. Every outcome comes back later as a notification on the rendering thread,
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
    static const char* const
        onFbImageShareResultNotification;  // "FacebookManagerOnFbImageShareResultNotification"
    static const char* const
        onFbImageShareErrorNotification;  // "FacebookManagerOnFbImageShareErrorNotification"
    static const char* const onFbGameRequestResultNotification;     // "onFbGameRequestResultNotification"
    static const char* const onFbGameRequestCancelledNotification;  // "onFbGameRequestCancelledNotification"
    static const char* const onFbGameRequestErrorNotification;      // "onFbGameRequestErrorNotification"

    static const char* const userLoginInfoKey;           // "FacebookManagerUserLoginKey"
    static const char* const userLoginCancelledKey;      // "FacebookManagerUserLoginCancelledKey"
    static const char* const userLoginErrorKey;          // "FacebookManagerUserLoginErrorKey"
    static const char* const userLogoutKey;              // "FacebookManagerUserLogoutKey"
    static const char* const fbGraphAPIResultReturnKey;  // "FacebookManagerFbGraphAPIResultReturnKey"
    static const char* const fbGraphAPIErrorKey;         // "FacebookManagerFbGraphAPIErrorKey"
    static const char* const fbImageShareReturnKey;      // "FacebookManagerFbImageShareReturnKey"
    static const char* const fbImageShareErrorKey;       // "FacebookManagerFbImageShareErrorKey"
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
    // Drops the instance, so that the next getInstance reads the configuration again: for a host that
    // takes its managers down, and for tests.
    static void releaseInstance();

    void initWithAppId(const std::string& appId);
    // False without the Java side.
    bool isFacebookLoggedIn();
    // The outcome arrives as the login-success, cancelled or error notification. The game passes 0.
    void login(int permissionsType);
    // The outcome arrives as the logout-result notification.
    void logout();
    // "" without the Java side. The token is a credential: it is never logged.
    std::string getFacebookAppID();
    std::string getFacebookUserID();
    std::string getFacebookAccessToken();
    // The reply arrives as the Graph API result or error notification, with cargo returned unchanged
    // under fbCargoReturnKey. A null params map is sent as "".
    void fbGraphAPI(const std::string& path, QfMap* params, const std::string& method,
                    const std::string& permission, const std::string& cargo);
    // params: "message", "title", "data", "to". The reply arrives as the game-request result, cancelled or
    // error notification, with the cargo.
    void fbGameRequest(QfMap* params, const std::string& cargo);
    // Shares the image's data bytes (with its width and height) and the text unchanged. The reply arrives
    // as the image-share result or error notification, with the cargo. A null image is sent as no bytes
    // and a size of 0 x 0, which the Java side answers with its error.
    void fbImageShare(const std::string& text, QfMap* params, engine::Image* image, const std::string& cargo);

    // Ties the Facebook user id to the player's server account (provider "<family id>.FB.<app id>").
    // Without a server session or a Facebook login the failure is posted at once and nothing is sent.
    // A 409 answer fails with "Linked Other" (code 101409), "Mismatch" (code 102409) or an empty map.
    void linkFacebook();
    // Looks up the server user that owns the Facebook account: success with its id, "not found" for 404.
    void getQfUserByFacebook();
    // The completions of the two server calls (rendering thread): answer is the body as received.
    static void linkFacebookComplete(int status, const std::string& answer);
    static void getQfUserByFacebookComplete(int status, const std::string& answer);
    // The provider text of the link and the lookup.
    std::string getProviderText();

  private:
    FacebookManager() = default;
};
