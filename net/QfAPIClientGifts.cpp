// The client's gift service: list a player's gifts page by page, fetch them by id, mark them read, claim
// them, and create gifts for other players.
#include "net/QfAPIClientGifts.h"

#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "net/QfAPIAnswer.h"
#include "net/QfAPICall.h"

const char* const kQfAPIClientGetUnreadEventGiftsOnSuccess = "kQfAPIClientGetUnreadEventGiftsOnSuccess";
const char* const kQfAPIClientGetUnreadEventGiftsOnFailed = "kQfAPIClientGetUnreadEventGiftsOnFailed";
const char* const kQfAPIClientGetReadEventGiftsOnSuccess = "kQfAPIClientGetReadEventGiftsOnSuccess";
const char* const kQfAPIClientGetReadEventGiftsOnFailed = "kQfAPIClientGetReadEventGiftsOnFailed";
const char* const kQfAPIClientGetAllEventGiftsOnSuccess = "kQfAPIClientGetAllEventGiftsOnSuccess";
const char* const kQfAPIClientGetAllEventGiftsOnFailed = "kQfAPIClientGetAllEventGiftsOnFailed";
const char* const kQfAPIClientGetUnreadCustomGiftsOnSuccess = "kQfAPIClientGetUnreadCustomGiftsOnSuccess";
const char* const kQfAPIClientGetUnreadCustomGiftsOnFailed = "kQfAPIClientGetUnreadCustomGiftsOnFailed";
const char* const kQfAPIClientGetReadCustomGiftsOnSuccess = "kQfAPIClientGetReadCustomGiftsOnSuccess";
const char* const kQfAPIClientGetReadCustomGiftsOnFailed = "kQfAPIClientGetReadCustomGiftsOnFailed";
const char* const kQfAPIClientGetAllCustomGiftsOnSuccess = "kQfAPIClientGetAllCustomGiftsOnSuccess";
const char* const kQfAPIClientGetAllCustomGiftsOnFailed = "kQfAPIClientGetAllCustomGiftsOnFailed";
const char* const kQfAPIClientGetUnreadGiftByCategoryOnSuccess =
    "kQfAPIClientGetUnreadGiftByCategoryOnSuccess";
const char* const kQfAPIClientGetUnreadGiftByCategoryOnFailed = "kQfAPIClientGetUnreadGiftByCategoryOnFailed";
const char* const kQfAPIClientGetReadGiftByCategoryOnSuccess = "kQfAPIClientGetReadGiftByCategoryOnSuccess";
const char* const kQfAPIClientGetReadGiftByCategoryOnFailed = "kQfAPIClientGetReadGiftByCategoryOnFailed";
const char* const kQfAPIClientGetAllGiftByCategoryOnSuccess = "kQfAPIClientGetAllGiftByCategoryOnSuccess";
const char* const kQfAPIClientGetAllGiftByCategoryOnFailed = "kQfAPIClientGetAllGiftByCategoryOnFailed";
const char* const kQfAPIClientGetGiftByGiftIDsOnSuccess = "kQfAPIClientGetGiftByGiftIDsOnSuccess";
const char* const kQfAPIClientGetGiftByGiftIDsOnFailed = "kQfAPIClientGetGiftByGiftIDsOnFailed";
const char* const kQfAPIClientReadGiftsOnSuccess = "kQfAPIClientReadGiftsOnSuccess";
const char* const kQfAPIClientReadGiftsOnFailed = "kQfAPIClientReadGiftsOnFailed";
const char* const kQfAPIClientClaimGiftsOnSuccess = "kQfAPIClientClaimGiftsOnSuccess";
const char* const kQfAPIClientClaimGiftsOnFailed = "kQfAPIClientClaimGiftsOnFailed";
const char* const kQfAPIClientCreateGiftOnSuccess = "kQfAPIClientCreateGiftOnSuccess";
const char* const kQfAPIClientCreateGiftOnFailed = "kQfAPIClientCreateGiftOnFailed";
const char* const kQfAPIClientCreateFamilyGiftOnSuccess = "kQfAPIClientCreateFamilyGiftOnSuccess";
const char* const kQfAPIClientCreateFamilyGiftOnFailed = "kQfAPIClientCreateFamilyGiftOnFailed";

namespace {

const char* const kUnreadRoute = "GiftsInfoUnread_BundleVersion";
const char* const kReadRoute = "GiftsInfoRead_BundleVersion";
const char* const kAllRoute = "GiftsInfoAll_BundleVersion";

void post(const char* name, QfMap* userInfo) {
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, userInfo);
}

// The array under key, an empty one when missing; false when something else is there.
bool listOrEmpty(QfMap* body, const char* key, QfVector** out) {
    engine::Ref* value = body->at(key);
    if (!value) {
        *out = QfVector::create();
        return true;
    }
    *out = dynamic_cast<QfVector*>(value);
    return *out != nullptr;
}

}  // namespace

// --- lists ---

void QfAPIClient::sendGiftList(const char* route, const char* filterKey, const std::string& filter,
                               const std::string& paging, const char* onSuccess, const char* onFailed) {
    if (!_giftEnabled) return;
    QfAPICall* call = QfAPICall::create("GET", _giftUrl, pathForRoute(route));
    if (!call) return;
    QfMap* query = QfMap::create();
    query->insert(filterKey, qfapi::text(filter));
    if (!paging.empty()) query->insert("paging", qfapi::text(paging));
    call->setQuery(query);
    setCompletion(
        call, "",
        [self = this, onSuccess, onFailed](int status, const std::string& answer, const std::string&) {
            QfMap* body = qfapi::usableBody(status, answer);
            auto* gifts = body ? dynamic_cast<QfVector*>(body->at("result")) : nullptr;
            if (!gifts) {
                if (!self->handleResponseError(answer)) post(onFailed, nullptr);
                return;
            }
            QfMap* data = QfMap::create();
            data->insert("gifts", gifts);
            std::string giftId, created;
            auto* last = gifts->empty() ? nullptr : dynamic_cast<QfMap*>(gifts->back());
            if (QfMapKit::getBool(body, "hasPaging") && qfapi::plainText(last, "gift_id", &giftId) &&
                qfapi::plainText(last, "create_time", &created))
                data->insert("next", qfapi::text(giftId + "." + created));
            post(onSuccess, qfapi::info(kQfAPIClientDataKey, data));
        });
    sendSigned(call, false);
}

void QfAPIClient::getUnreadEventGifts(const std::string& paging) {
    sendGiftList(kUnreadRoute, "gift_type", "event", paging, kQfAPIClientGetUnreadEventGiftsOnSuccess,
                 kQfAPIClientGetUnreadEventGiftsOnFailed);
}

void QfAPIClient::getReadEventGifts(const std::string& paging) {
    sendGiftList(kReadRoute, "gift_type", "event", paging, kQfAPIClientGetReadEventGiftsOnSuccess,
                 kQfAPIClientGetReadEventGiftsOnFailed);
}

void QfAPIClient::getAllEventGifts(const std::string& paging) {
    sendGiftList(kAllRoute, "gift_type", "event", paging, kQfAPIClientGetAllEventGiftsOnSuccess,
                 kQfAPIClientGetAllEventGiftsOnFailed);
}

void QfAPIClient::getUnreadCustomGifts(const std::string& paging) {
    sendGiftList(kUnreadRoute, "gift_type", "custom", paging, kQfAPIClientGetUnreadCustomGiftsOnSuccess,
                 kQfAPIClientGetUnreadCustomGiftsOnFailed);
}

void QfAPIClient::getReadCustomGifts(const std::string& paging) {
    sendGiftList(kReadRoute, "gift_type", "custom", paging, kQfAPIClientGetReadCustomGiftsOnSuccess,
                 kQfAPIClientGetReadCustomGiftsOnFailed);
}

void QfAPIClient::getAllCustomGifts(const std::string& paging) {
    sendGiftList(kAllRoute, "gift_type", "custom", paging, kQfAPIClientGetAllCustomGiftsOnSuccess,
                 kQfAPIClientGetAllCustomGiftsOnFailed);
}

void QfAPIClient::getUnreadGiftByCategory(const std::string& category, const std::string& paging) {
    sendGiftList(kUnreadRoute, "gift_category", category, paging,
                 kQfAPIClientGetUnreadGiftByCategoryOnSuccess, kQfAPIClientGetUnreadGiftByCategoryOnFailed);
}

void QfAPIClient::getReadGiftByCategory(const std::string& category, const std::string& paging) {
    sendGiftList(kReadRoute, "gift_category", category, paging, kQfAPIClientGetReadGiftByCategoryOnSuccess,
                 kQfAPIClientGetReadGiftByCategoryOnFailed);
}

void QfAPIClient::getAllGiftByCategory(const std::string& category, const std::string& paging) {
    sendGiftList(kAllRoute, "gift_category", category, paging, kQfAPIClientGetAllGiftByCategoryOnSuccess,
                 kQfAPIClientGetAllGiftByCategoryOnFailed);
}

// --- by gift id ---

void QfAPIClient::sendGiftIDs(const char* method, const char* route, const std::vector<std::string>& giftIds,
                              const char* onSuccess, const char* onFailed) {
    if (!_giftEnabled) return;
    if (giftIds.empty()) {
        post(onSuccess, nullptr);
        return;
    }
    if (giftIds.size() > kGiftIDLimit) {
        post(onFailed, qfapi::info(kQfAPIClientErrorKey, qfapi::text("Limit Exceeded")));
        return;
    }
    QfAPICall* call = QfAPICall::create(method, _giftUrl, pathForRoute(route));
    if (!call) return;
    const bool isGet = call->getMethod() == "GET";
    if (isGet) {
        std::string joined;
        for (const std::string& id : giftIds) joined += (joined.empty() ? "" : ",") + id;
        call->setQuery(qfapi::info("gift_ids", qfapi::text(joined)));
    } else {
        QfVector* ids = QfVector::create();
        for (const std::string& id : giftIds) ids->pushBack(qfapi::text(id));
        call->setBody(QfSerializeKit::serialize(qfapi::info("gift_ids", ids), false));
    }
    setCompletion(
        call, "",
        [self = this, isGet, onSuccess, onFailed](int status, const std::string& answer, const std::string&) {
            QfMap* data = nullptr;
            if (isGet) {
                QfMap* object = status == 200 ? qfapi::parseObject(answer) : nullptr;
                if (auto* gifts = object ? dynamic_cast<QfVector*>(object->at("body")) : nullptr)
                    data = qfapi::info("gifts", gifts);
            } else if (QfMap* body = qfapi::usableBody(status, answer)) {
                QfVector* succeeded = nullptr;
                QfVector* failed = nullptr;
                if (listOrEmpty(body, "succeed_list", &succeeded) && listOrEmpty(body, "fail_list", &failed))
                    data = qfapi::info("succeed", succeeded, "fail", failed);
            }
            if (data) {
                post(onSuccess, qfapi::info(kQfAPIClientDataKey, data));
            } else if (!self->handleResponseError(answer)) {
                post(onFailed, nullptr);
            }
        });
    sendSigned(call, !isGet);
}

void QfAPIClient::getGiftsByGiftIDs(const std::vector<std::string>& giftIds) {
    sendGiftIDs("GET", "GiftsInfoByID_BundleVersion", giftIds, kQfAPIClientGetGiftByGiftIDsOnSuccess,
                kQfAPIClientGetGiftByGiftIDsOnFailed);
}

void QfAPIClient::readGifts(const std::vector<std::string>& giftIds) {
    sendGiftIDs("POST", "GiftsRead_BundleVersion", giftIds, kQfAPIClientReadGiftsOnSuccess,
                kQfAPIClientReadGiftsOnFailed);
}

void QfAPIClient::claimGifts(const std::vector<std::string>& giftIds) {
    sendGiftIDs("POST", "GiftsClaim_BundleVersion", giftIds, kQfAPIClientClaimGiftsOnSuccess,
                kQfAPIClientClaimGiftsOnFailed);
}

// --- creation ---

void QfAPIClient::sendGiftCreate(bool withAppID, const std::string& uniqueCode, const std::string& category,
                                 const std::string& receiver, int lifeTime, const std::string& configData,
                                 const std::string& cargo, const char* onSuccess, const char* onFailed) {
    if (!_giftEnabled) return;
    QfAPICall* call = QfAPICall::create("POST", _giftUrl, pathForRoute("GiftCreate_BundleVersion"));
    if (!call) return;
    QfMap* gift = QfMap::create();
    if (!uniqueCode.empty()) gift->insert("unique_code", qfapi::text(uniqueCode));
    gift->insert("family_id", qfapi::text(_familyId));
    if (withAppID) gift->insert("app_id", qfapi::text(_appId));
    gift->insert("gift_type", qfapi::text("custom"));
    gift->insert("gift_category", qfapi::text(category));
    gift->insert("receiver", qfapi::text(receiver));
    if (lifeTime > 0) gift->insert("life_time", qfapi::text(std::to_string(lifeTime)));
    gift->insert("config_data", qfapi::text(configData));
    call->setBody(QfSerializeKit::serialize(qfapi::info("gift", gift), false));
    call->setCargo(cargo);
    setCompletion(
        call, "",
        [self = this, onSuccess, onFailed](int status, const std::string& answer, const std::string& back) {
            QfValue* cargoBack = qfapi::text(back);
            if (status == 409) {
                post(onFailed, qfapi::info(kQfAPIClientErrorKey, qfapi::text("Duplicated Gift"),
                                           kQfAPIClientCargoKey, cargoBack));
                return;
            }
            QfMap* object = status == 200 ? qfapi::parseObject(answer) : nullptr;
            engine::Ref* body = object ? object->at("body") : nullptr;
            // No body is an empty one; a body of another kind is a malformed answer.
            if (object && (!body || dynamic_cast<QfMap*>(body))) {
                post(onSuccess, qfapi::info(kQfAPIClientDataKey, body ? body : QfMap::create(),
                                            kQfAPIClientCargoKey, cargoBack));
            } else if (!self->handleResponseError(answer)) {
                post(onFailed, qfapi::info(kQfAPIClientCargoKey, cargoBack));
            }
        });
    sendSigned(call, true);
}

void QfAPIClient::createGift(const std::string& uniqueCode, const std::string& category,
                             const std::string& receiver, int lifeTime, const std::string& configData,
                             const std::string& cargo) {
    sendGiftCreate(true, uniqueCode, category, receiver, lifeTime, configData, cargo,
                   kQfAPIClientCreateGiftOnSuccess, kQfAPIClientCreateGiftOnFailed);
}

void QfAPIClient::createFamilyGift(const std::string& uniqueCode, const std::string& category,
                                   const std::string& receiver, int lifeTime, const std::string& configData,
                                   const std::string& cargo) {
    sendGiftCreate(false, uniqueCode, category, receiver, lifeTime, configData, cargo,
                   kQfAPIClientCreateFamilyGiftOnSuccess, kQfAPIClientCreateFamilyGiftOnFailed);
}
