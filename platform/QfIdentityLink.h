#pragma once

#include <string>

// The game-server calls through which an SDK bridge ties its account id to the player's server account
// ("Identity_BundleVersion") or looks up the server user owning it ("QfUser_BundleVersion"). The bridges
// differ only in their provider text, their checks and their notification names. Rendering thread only;
// every outcome is posted synchronously, without sender.
class QfIdentityLink {
  public:
    struct Names {
        const char* onSuccess;
        const char* onFailed;
        const char* errorKey;  // failures' {errorKey: text}
        const char* dataKey;   // a lookup's success {dataKey: the server user id}
    };

    QfIdentityLink() = delete;

    // Answer texts of the checks and the answers.
    static const char* const kSessionNotValid;  // "session not valid"
    static const char* const kLinkedOther;      // "Linked Other", code 101409
    static const char* const kMismatch;         // "Mismatch", code 102409
    static const char* const kNotFound;         // "not found"
    static constexpr int kLinkedOtherCode = 101409;
    static constexpr int kMismatchCode = 102409;

    // Whether the server session is valid (QfAPIClient::isLoggedIn).
    static bool isSessionValid();
    // The family id of the server account.
    static std::string familyID();

    // Posts names.onFailed with {names.errorKey: text}; null text: without user info; "" an empty map.
    static void postFailure(const Names& names, const char* text);

    // POST {"identity": {"provider", "provider_id"}} as JSON, signed.
    static void link(const Names& names, const std::string& provider, const std::string& providerId);
    // GET with the query {"provider", "provider_id"}, signed.
    static void lookup(const Names& names, const std::string& provider, const std::string& providerId);

    // 200: success. 409: "Linked Other", "Mismatch" or an empty map by the answer's "code". Else the
    // client's error handling; unless that handled a session error, the failure without user info.
    static void linkComplete(const Names& names, int status, const std::string& answer);
    // 404: "not found". 200 with a "qfuser_id" in the answer's body: success with it as text. Else as a
    // link's other answers.
    static void lookupComplete(const Names& names, int status, const std::string& answer);
};
