#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"

// Posted (no sender, no user info) whenever a configuration text has been accepted.
extern const char* const kQfAppConfigManagerOnUpdatedAppConfig;  // "kQfAppConfigManagerOnUpdatedAppConfig"

// The application configuration: one JSON object whose top-level keys other parts read ("facebook",
// "customer_support", "qf_eventsys"). A copy ships among the resources ("app_config.json" with its digest
// in "hash"); the server sends newer ones. The newest accepted copy is kept in the system profile with a
// digest that guards it; a stored copy that fails its digest gives way to the shipped one.
//
// Threads: rendering thread only.
class QfAppConfigManager : public engine::Ref, public QfSingleton<QfAppConfigManager> {
  public:
    static const char* const kProfileKey;      // "APP_CONFIG_PROFILE_KEY"
    static const char* const kProfileHashKey;  // "APP_CONFIG_HASH_PROFILE_KEY"
    static const char* const kConfigFile;      // "app_config.json"
    static const char* const kHashFile;        // "hash"

    static const char* getClassName() { return "QfAppConfigManager"; }
    static QfAppConfigManager* createInstance() { return qfCreateInstance<QfAppConfigManager>(); }

    // The digest of a configuration text: HMAC-SHA1 under the build's verification key, lower-case hex;
    // empty when the crypto class cannot be reached, and then no copy passes its check.
    static std::string digest(const std::string& text);

    QfAppConfigManager();
    ~QfAppConfigManager() override;
    QfAppConfigManager(const QfAppConfigManager&) = delete;
    QfAppConfigManager& operator=(const QfAppConfigManager&) = delete;

    // Loads the configuration; always succeeds (without a copy that passes there is no configuration).
    virtual bool init();

    // Null while no copy has been accepted.
    QfMap* getAppConfig() const { return _config.get(); }

    // The stored copy when its digest checks and it is a JSON object, else the shipped one (which is then
    // stored and announced).
    void loadAppConfig();
    // Accepts a server's configuration text: stored with its digest when it differs from the stored one
    // (committed at once), then it replaces the configuration (null when it is not a JSON object) and is
    // announced.
    void updateAppConfig(const std::string& text);

    void setIsSyncWithServer(bool sync) { _syncWithServer = sync; }
    bool isSyncWithServer() const { return _syncWithServer; }

  private:
    void setConfig(QfMap* config);

    engine::RefPtr<QfMap> _config;
    bool _syncWithServer = false;
};
