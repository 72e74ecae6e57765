#include "net/QfAppConfigManager.h"

#include "engine/file_utils.h"
#include "foundation/QfCryptoKit.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"

#ifndef QF_APP_CONFIG_KEY
#error "QF_APP_CONFIG_KEY comes from the build setting QF_APP_CONFIG_KEY"
#endif

const char* const kQfAppConfigManagerOnUpdatedAppConfig = "kQfAppConfigManagerOnUpdatedAppConfig";

const char* const QfAppConfigManager::kProfileKey = "APP_CONFIG_PROFILE_KEY";
const char* const QfAppConfigManager::kProfileHashKey = "APP_CONFIG_HASH_PROFILE_KEY";
const char* const QfAppConfigManager::kConfigFile = "app_config.json";
const char* const QfAppConfigManager::kHashFile = "hash";

namespace {

// The text as a JSON object (autoreleased), or null.
QfMap* parseObject(const std::string& text) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

// A digest that could not be computed (the crypto class unreachable) matches nothing: an empty text
// must not pass for an empty stored or shipped digest.
bool matches(const std::string& text, const std::string& expected) {
    const std::string actual = QfAppConfigManager::digest(text);
    return !actual.empty() && actual == expected;
}

}  // namespace

std::string QfAppConfigManager::digest(const std::string& text) {
    static const std::string key = QF_APP_CONFIG_KEY;
    return QfCryptoKit::HMAC_SHA1(key.data(), key.size(), text.data(), text.size());
}

QfAppConfigManager::QfAppConfigManager() = default;

QfAppConfigManager::~QfAppConfigManager() = default;

bool QfAppConfigManager::init() {
    loadAppConfig();
    return true;
}

void QfAppConfigManager::setConfig(QfMap* config) {
    _config.reset(config);
}

void QfAppConfigManager::loadAppConfig() {
    if (QfMap* dict = QfProfileManager::sharedSystemDict()) {
        const std::string stored = QfMapKit::getString(dict, kProfileKey);
        const std::string storedHash = QfMapKit::getString(dict, kProfileHashKey);
        if (!stored.empty() && !storedHash.empty() && matches(stored, storedHash)) {
            if (QfMap* config = parseObject(stored)) {
                setConfig(config);
                return;
            }
        }
    }

    engine::FileUtils* files = QfFileUtils::getInstance();
    if (!files) return;
    const engine::Data bytes = files->getDataFromFile(kConfigFile);
    if (bytes.isNull()) return;
    const std::string text(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
    const std::string shippedHash = files->getStringFromFile(kHashFile);
    if (!matches(text, shippedHash)) return;
    if (!parseObject(text)) return;
    updateAppConfig(text);
}

void QfAppConfigManager::updateAppConfig(const std::string& text) {
    if (QfMap* dict = QfProfileManager::sharedSystemDict()) {
        const std::string hash = digest(text);
        // The stored text is compared too: a damaged copy keeps the digest of the text it came from,
        // and the copy replacing it would otherwise look the same and never be written.
        if (hash != QfMapKit::getString(dict, kProfileHashKey) ||
            text != QfMapKit::getString(dict, kProfileKey)) {
            dict->insert(kProfileKey, QfValue::create(text));
            dict->insert(kProfileHashKey, QfValue::create(hash));
            QfProfileManager::sharedManager()->commitNow();
        }
    }
    setConfig(parseObject(text));
    QfNotificationCenter::sharedManager()->postNotification(kQfAppConfigManagerOnUpdatedAppConfig, nullptr,
                                                            nullptr);
}
