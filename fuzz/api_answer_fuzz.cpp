// Answers of the game server as the client handles them: the body as a map and as a list, the
// session-invalid error, the credentials of a register or login answer, the per-service settings of its
// "family_meta" and the configuration text it may carry.
#include <string>

#include "foundation/QfMap.h"
#include "foundation/QfValue.h"
#include "fuzz/fuzz_support.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    QfAPIClient* client = QfAPIClient::sharedManager();
    client->getResponseBodyAsVector(answer);
    client->handleResponseError(answer);
    QfMap* body = client->getResponseBodyAsMap(answer);
    client->cacheAuthInfo(dynamic_cast<QfMap*>(body->at("app")));
    if (auto* meta = dynamic_cast<QfMap*>(body->at("family_meta"))) {
        client->updatePlayerSettings(dynamic_cast<QfMap*>(meta->at("player")));
        client->updateGiftSettings(dynamic_cast<QfMap*>(meta->at("gift")));
    }
    if (auto* config = dynamic_cast<QfValue*>(body->at("config_data")))
        QfAppConfigManager::sharedManager()->updateAppConfig(config->value().asString());
    client->logoutUser();
    qffuzz::drainPool();
    return 0;
}
