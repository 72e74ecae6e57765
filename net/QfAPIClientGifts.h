#pragma once

// Notifications of the client's gift service (each text equals its name). A list's success carries
// {kQfAPIClientDataKey: {"gifts": array, "next": paging token when there is a further page}}; read and
// claim carry {"succeed": array, "fail": array}; creation carries the answer's body and the cargo.
#include "net/QfAPIClient.h"

extern const char* const kQfAPIClientGetUnreadEventGiftsOnSuccess;
extern const char* const kQfAPIClientGetUnreadEventGiftsOnFailed;
extern const char* const kQfAPIClientGetReadEventGiftsOnSuccess;
extern const char* const kQfAPIClientGetReadEventGiftsOnFailed;
extern const char* const kQfAPIClientGetAllEventGiftsOnSuccess;
extern const char* const kQfAPIClientGetAllEventGiftsOnFailed;
extern const char* const kQfAPIClientGetUnreadCustomGiftsOnSuccess;
extern const char* const kQfAPIClientGetUnreadCustomGiftsOnFailed;
extern const char* const kQfAPIClientGetReadCustomGiftsOnSuccess;
extern const char* const kQfAPIClientGetReadCustomGiftsOnFailed;
extern const char* const kQfAPIClientGetAllCustomGiftsOnSuccess;
extern const char* const kQfAPIClientGetAllCustomGiftsOnFailed;
extern const char* const kQfAPIClientGetUnreadGiftByCategoryOnSuccess;
extern const char* const kQfAPIClientGetUnreadGiftByCategoryOnFailed;
extern const char* const kQfAPIClientGetReadGiftByCategoryOnSuccess;
extern const char* const kQfAPIClientGetReadGiftByCategoryOnFailed;
extern const char* const kQfAPIClientGetAllGiftByCategoryOnSuccess;
extern const char* const kQfAPIClientGetAllGiftByCategoryOnFailed;
extern const char* const kQfAPIClientGetGiftByGiftIDsOnSuccess;
extern const char* const kQfAPIClientGetGiftByGiftIDsOnFailed;
extern const char* const kQfAPIClientReadGiftsOnSuccess;
extern const char* const kQfAPIClientReadGiftsOnFailed;
extern const char* const kQfAPIClientClaimGiftsOnSuccess;
extern const char* const kQfAPIClientClaimGiftsOnFailed;
extern const char* const kQfAPIClientCreateGiftOnSuccess;  // a 409 fails with error "Duplicated Gift"
extern const char* const kQfAPIClientCreateGiftOnFailed;
extern const char* const kQfAPIClientCreateFamilyGiftOnSuccess;
extern const char* const kQfAPIClientCreateFamilyGiftOnFailed;
