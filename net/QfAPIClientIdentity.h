#pragma once

// Notifications of the client's identity and user calls (each text equals its name). User info, where an
// outcome has one, under kQfAPIClientDataKey, kQfAPIClientErrorKey and kQfAPIClientCargoKey.
#include "net/QfAPIClient.h"

extern const char* const kQfAPIClientGetQfUserByInstallIDOnSuccess;  // data: the user id
extern const char* const kQfAPIClientGetQfUserByInstallIDOnFailed;
extern const char* const kQfAPIClientChangeQfUserOnSuccess;  // after kQfAPIClientLogoutOnSuccess
extern const char* const kQfAPIClientChangeQfUserOnFailed;
extern const char* const kQfAPIClientLinkDeviceOnSuccess;
extern const char* const kQfAPIClientLinkDeviceOnFailed;  // 409: error "Linked Other"
extern const char* const kQfAPIClientUnlinkDeviceOnSuccess;
extern const char* const kQfAPIClientUnlinkDeviceOnFailed;
extern const char* const kQfAPIClientGetQfUserByDeviceOnSuccess;  // data: the user id
extern const char* const kQfAPIClientGetQfUserByDeviceOnFailed;   // 404: data "Not Found"
extern const char* const kQfAPIClientGeneratePlayerIDOnSuccess;   // data: the player id
extern const char* const kQfAPIClientGeneratePlayerIDOnFailed;
extern const char* const kQfAPIClientLinkPlayerIDOnSuccess;
extern const char* const kQfAPIClientLinkPlayerIDOnFailed;  // 409: error "Linked Other" or "Mismatch"
extern const char* const kQfAPIClientLinkPlayerCredentialOnSuccess;
extern const char* const kQfAPIClientLinkPlayerCredentialOnFailed;          // 409: error "Linked Other"
extern const char* const kQfAPIClientGetQfUserByPlayerIDOnSuccess;          // data: the user id; cargo
extern const char* const kQfAPIClientGetQfUserByPlayerIDOnFailed;           // 404: error "not found"; cargo
extern const char* const kQfAPIClientGetQfUserByPlayerCredentialOnSuccess;  // data: the user id
extern const char* const kQfAPIClientGetQfUserByPlayerCredentialOnFailed;   // 404: error "not found"
