// The content-update list: the update entry points, the list request and its answer merged into the
// catalogue, and the rules that turn directives and dependencies into decisions.
#include <climits>
#include <cstdlib>

#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "net/NetworkInterface.h"
#include "net/PackageManager.h"

#ifndef QF_CONTENT_UPDATE_URL
#error "QF_CONTENT_UPDATE_URL comes from the build setting QF_CONTENT_UPDATE_URL"
#endif
#ifndef QF_CONTENT_UPDATE_TEST_URL
#error "QF_CONTENT_UPDATE_TEST_URL comes from the build setting QF_CONTENT_UPDATE_TEST_URL"
#endif

namespace {

const char* const kLogTag = "PackageManager";

// An empty variable counts as unset, so exporting it with no text still yields the fallback.
std::string fromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return std::string(value && *value ? value : fallback);
}

// A JSON value that is neither an object nor an array (nor null, which reads as nothing).
QfValue* plainValue(engine::Ref* node) {
    // A null node passes through the cast as null, so callers may hand in the result of a failed
    // lookup without testing it first.
    auto* value = dynamic_cast<QfValue*>(node);
    if (!value) return nullptr;
    switch (value->value().getType()) {
        case engine::Value::Type::VECTOR:
        case engine::Value::Type::MAP:
        case engine::Value::Type::INT_KEY_MAP:
        case engine::Value::Type::NONE:
            return nullptr;
        default:
            return value;
    }
}

// On false the target is left untouched, so a field missing from the JSON keeps the default its
// record started with.
bool readText(QfMap* map, const char* key, std::string* into) {
    QfValue* value = plainValue(map->at(key));
    if (!value) return false;
    *into = value->value().asString();
    return true;
}

// Leading decimal digits (with a sign), clamped to int; 0 when there are none.
int argumentInt(const std::string& text) {
    // strtoll stops at the first non-digit and saturates on overflow, so "12abc" gives 12 and a
    // number too long even for long long still ends up clamped to INT_MAX or INT_MIN below.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The elements of a JSON array text; null for anything else. The caller owns the reference.
engine::RefPtr<QfVector> parseArray(const std::string& text) {
    if (text.empty()) return {};
    engine::RefPtr<engine::Ref> root =
        engine::RefPtr<engine::Ref>::adopt(QfSerializeKit::deserialize(text, false));
    // The result is made while root still holds the parsed value; a root of another type fails the
    // cast and comes back as null.
    return engine::RefPtr<QfVector>(dynamic_cast<QfVector*>(root.get()));
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test has to come first: with a text shorter than the ending, the subtraction would
    // wrap round to a huge position and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The device's texts go into the path: anything but unreserved characters is escaped.
std::string escapePathPart(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a signed char above 127 would give a negative index
    // into hex. A space, 0x20, splits into 2 and 0 and becomes "%20"; a UTF-8 letter becomes one
    // escape per byte.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

const char* const PackageManager::kJSONKeyPackageID = "pid";
const char* const PackageManager::kJSONKeyPackageVersion = "ver";
const char* const PackageManager::kJSONKeyPackageURL = "url";
// The "dir" and "dep" values are strings that themselves hold JSON array text; they are stored as
// they come and parsed when the rules are applied.
const char* const PackageManager::kJSONKeyPackageDirectives = "dir";
const char* const PackageManager::kJSONKeyPackageDependencies = "dep";
const char* const PackageManager::kJSONKeyPackageTitle = "title";
const char* const PackageManager::kJSONKeyPackageVersionString = "ver_name";
const char* const PackageManager::kJSONKeyPackageDesc = "desc";
const char* const PackageManager::kJSONKeyPackageMisc = "other";

const char* const PackageManager::kContentUpdateUrlVariable = "QF_CONTENT_UPDATE_URL";
const char* const PackageManager::kTestContentUpdateUrlVariable = "QF_CONTENT_UPDATE_TEST_URL";
// Both endpoints must end with this text, because the request path is simply appended to it.
const char* const PackageManager::kContentUpdateUrlSuffix = "/?contentupdate/";
// The environment is read once, during static initialisation. The variable's name is a
// constant-initialised pointer, so it is already set when this initialiser runs.
std::string PackageManager::sContentUpdateUrl =
    fromEnvironment(kContentUpdateUrlVariable, QF_CONTENT_UPDATE_URL);
std::string PackageManager::sTestContentUpdateUrl =
    fromEnvironment(kTestContentUpdateUrlVariable, QF_CONTENT_UPDATE_TEST_URL);

const char* const PackageManager::kPMAutoUpdateCompleteNotification = "PMAutoUpdateCompleteNotification";
const char* const PackageManager::kPMAutoUpdateDryRunCompleteNotification =
    "PMAutoUpdateDryRunCompleteNotification";
// The text differs from the constant's name, so observers should register with the constant rather
// than a string typed from memory.
const char* const PackageManager::kPMCheckLatestCompleteNotification = "PMCheckLatestNotification";
const char* const PackageManager::kPMForceUpdateStateChangeNotification =
    "PMForceUpdateStateChangeNotification";
const char* const PackageManager::kPMDownloadStateChangeNotification = "PMDownloadStateChangeNotification";
const char* const PackageManager::kPMDownloadProgressNotification = "PMDownloadProgressNotification";
const char* const PackageManager::kPMInstallProgressNotification = "PMInstallProgressNotification";
const char* const PackageManager::kUserInfoKeySuccess = "success";
const char* const PackageManager::kUserInfoKeyChangeList = "change_list";

// --- starting an update ---

void PackageManager::autoUpdate(bool skipList) {
    _noDownload = false;
    _autoUpdate = true;
    _dryRun = _checkLatest = _forceUpdate = false;
    _filesVerified = _filesToVerify = 0.0;
    if (_listFetchCount < _listLimit && !skipList) {
        _updatePackageList();
    } else if (!isInstallThreadRunning()) {
        _startInstallThread(_noDownload);
    }
}

void PackageManager::autoUpdateNoDownload(bool skipList) {
    _noDownload = true;
    _autoUpdate = true;
    _dryRun = _checkLatest = _forceUpdate = false;
    _filesVerified = _filesToVerify = 0.0;
    // Being offline counts like skipList here: the pass goes on with what the catalogue already
    // has instead of waiting for a request to fail.
    if (_listFetchCount < _listLimit && !skipList && QfPlatformKit::haveInternetConnection() != 0) {
        _updatePackageList();
    } else if (!isInstallThreadRunning()) {
        _startInstallThread(_noDownload);
    }
}

void PackageManager::autoUpdateDryRun() {
    // A call made while a download, a list request or the install thread is active is dropped
    // without a notification, so a caller must not wait for one in that case.
    if (_downloadState != kDownloadStateNone || _listInFlight || isInstallThreadRunning()) return;
    _noDownload = true;
    _autoUpdate = false;
    _dryRun = true;
    _checkLatest = _forceUpdate = false;
    _updatePackageList();
}

// The success text tells the early outcomes apart: "0" means a download state is already set and
// nothing was asked, "-1" comes from _listRequestFailed when the list could not be had.
void PackageManager::checkLatest() {
    if (_downloadState != kDownloadStateNone) {
        _post(kPMCheckLatestCompleteNotification, "0");
        return;
    }
    _noDownload = _autoUpdate = _forceUpdate = false;
    // Both flags are set, so code that tells the modes apart has to test _checkLatest before it
    // falls back to the dry-run case.
    _dryRun = _checkLatest = true;
    _filesVerified = _filesToVerify = 0.0;
    _updatePackageList();
}

void PackageManager::updatePackageList() {
    // The other mode flags keep their values, and they decide in _nextPass whether a dry run
    // follows the answer.
    _autoUpdate = false;
    _updatePackageList();
}

// Gives up waiting for the list and installs without downloading. Clearing _listInFlight makes the
// callback drop an answer that comes later, so it cannot start a second pass; once the answer has
// been handled, this call does nothing.
void PackageManager::autoUpdateTimeout() {
    if (!_listInFlight) return;
    _noDownload = _autoUpdate = true;
    _dryRun = _checkLatest = _forceUpdate = false;
    _listInFlight = false;
    _filesVerified = _filesToVerify = 0.0;
    if (!isInstallThreadRunning()) _startInstallThread(_noDownload);
}

// --- the list request and its answer ---

std::string PackageManager::_buildUpdateListRequestURL() {
    const std::string& endpoint = _testMode ? sTestContentUpdateUrl : sContentUpdateUrl;
    // An empty return is the sign that no request may be made. The log line gets the address
    // through redactURL, not as configured.
    if (!isHttpsURL(endpoint) || !endsWith(endpoint, kContentUpdateUrlSuffix)) {
        engine::log(
            kLogTag,
            "the content-update address %s is not an https address ending in \"%s\"; no list is asked",
            redactURL(endpoint).c_str(), kContentUpdateUrlSuffix);
        return "";
    }
    // Identifier and version are escaped separately so that a slash inside either cannot add a
    // path level: identifier "a.b" with version "1.2 beta" gives the tail "google/a.b/1.2%20beta".
    return endpoint + "google" + "/" + escapePathPart(QfPlatformKit::getApplicationIdentifier()) + "/" +
           escapePathPart(QfPlatformKit::getApplicationVersionString());
}

void PackageManager::_updatePackageList() {
    const std::string url = _buildUpdateListRequestURL();
    if (url.empty()) {
        // Clearing the flag also makes the callback ignore the answer to an earlier request that
        // is still under way.
        _listInFlight = false;
        _listRequestFailed();
        return;
    }
    _listInFlight = true;
    // The id is kept so the callback can recognise its answer. A newer request overwrites it, and
    // the answer to the older one is then dropped.
    _listRequestId = NetworkInterface::sharedManager()->getURL(
        url.c_str(), NIHTTPMethodGET, nullptr, nullptr, 0, nullptr, "",
        &PackageManager::_s_updatePackageListCallback, nullptr, false);
}

void PackageManager::_s_updatePackageListCallback(int requestId, int status, bool isFile, const void* data,
                                                  unsigned size, const std::string& cargo) {
    // The answer can arrive when there is no manager; testing first keeps a late answer from
    // reaching for the shared instance.
    if (!hasInstance()) return;
    sharedManager()->_updatePackageListCallback(requestId, status, isFile, data, size, cargo);
}

void PackageManager::_updatePackageListCallback(int requestId, int status, bool isFile, const void* data,
                                                unsigned size, const std::string& /*cargo*/) {
    if (requestId != _listRequestId || !_listInFlight) return;
    _listInFlight = false;
    // Only a whole list replaces the one the catalogue has: an error page may well be JSON too.
    std::vector<_package_info_t> records;
    // Parsing fills a local vector, so the catalogue is not touched until the whole answer has
    // been accepted.
    if (status != 200 || isFile || !data || size == 0 || !parseUpdateList(data, size, &records)) {
        if (status == 200)
            engine::log(kLogTag,
                        "the content-update answer is not a list; the catalogue keeps the list it has");
        else
            engine::log(kLogTag,
                        "the content-update list request failed (status %d); the catalogue keeps the list "
                        "it has",
                        status);
        _listRequestFailed();
        return;
    }
    // Counted only after a list has parsed, so failed requests do not use up _listLimit. A list
    // that parses but cannot be stored still counts, and the next pass runs on the old catalogue.
    ++_listFetchCount;
    if (mergeUpdateList(records) != kResultOK)
        engine::log(kLogTag,
                    "the content-update list could not be stored; the catalogue keeps the list it has");
    _nextPass();
}

// Ends a request that brought no list, by mode. A forced update and a latest-version check just
// report and stop; the remaining modes report "0" and still go on to _nextPass, so an automatic
// update can install from the existing catalogue.
void PackageManager::_listRequestFailed() {
    if (_forceUpdate) {
        // The state is set before the notification goes out, so an observer that reads it sees the
        // new value.
        _forceUpdateState = 1;
        QfNotificationCenter::sharedManager()->postNotificationToMainThread(
            kPMForceUpdateStateChangeNotification, this, nullptr);
        return;
    }
    if (_checkLatest) {
        _post(kPMCheckLatestCompleteNotification, "-1");
        return;
    }
    _post(_autoUpdate ? kPMAutoUpdateCompleteNotification : kPMAutoUpdateDryRunCompleteNotification, "0");
    _nextPass();
}

// Picks the work that follows a list answer. A running install thread is left alone, and with none
// of the mode flags set, as after a plain list refresh, nothing more happens.
void PackageManager::_nextPass() {
    if (isInstallThreadRunning()) return;
    if (_autoUpdate) {
        _startInstallThread(_noDownload);
    } else if (_dryRun || _forceUpdate || _checkLatest) {
        _autoUpdateDryRun(false);
    }
}

// The outcome travels as text under the "success" key, so observers compare strings such as "0"
// and "-1". If the map cannot be created the notification is still posted, without it.
void PackageManager::_post(const char* name, const char* success) {
    QfMap* info = QfMap::create();
    if (info) info->insert(kUserInfoKeySuccess, QfValue::create(success));
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, info);
}

bool PackageManager::parseUpdateList(const void* data, size_t size, std::vector<_package_info_t>* records) {
    if (!data) return false;
    // The body comes with a length and need not end in a zero byte, so it is copied by size. An
    // empty array is a valid list and yields true with no records, unlike text that is not an
    // array.
    const engine::RefPtr<QfVector> list = parseArray(std::string(static_cast<const char*>(data), size));
    if (!list) return false;
    size_t index = 0;
    for (engine::Ref* element : *list) {
        // Counted before anything is skipped, so the number in the log is the element's position
        // in the server's array, starting at 1.
        ++index;
        auto* map = dynamic_cast<QfMap*>(element);
        if (!map) continue;
        // The limit counts accepted records, so refused elements do not use it up. Reaching it
        // ends the loop but not the parse: the records gathered so far are returned as a good
        // list.
        if (records->size() >= kMaxUpdateListEntries) {
            engine::log(kLogTag, "the content-update list has more than %zu packages; the rest is ignored",
                        kMaxUpdateListEntries);
            break;
        }
        _package_info_t record;
        readText(map, kJSONKeyPackageID, &record.pid);
        if (QfValue* version = plainValue(map->at(kJSONKeyPackageVersion)))
            record.vc = version->value().asInt();
        readText(map, kJSONKeyPackageURL, &record.url);
        // Because readText refuses containers, directives sent as a real JSON array instead of a
        // string are ignored and the field keeps its default.
        readText(map, kJSONKeyPackageDirectives, &record.dir);
        readText(map, kJSONKeyPackageDependencies, &record.dep);
        bool metadata = readText(map, kJSONKeyPackageTitle, &record.localizedTitle);
        // readText stands on the left of the || on purpose: the other way round, a title already
        // found would short-circuit the call and leave this field unread. The next two lines
        // depend on the same order.
        metadata = readText(map, kJSONKeyPackageVersionString, &record.versionString) || metadata;
        metadata = readText(map, kJSONKeyPackageDesc, &record.localizedDesc) || metadata;
        metadata = readText(map, kJSONKeyPackageMisc, &record.localizedMisc) || metadata;
        record.hasMetadata = metadata;
        // The id names files and folders; the server's text is not shown.
        if (!isValidPackageID(record.pid)) {
            engine::log(kLogTag, "content-update list element %zu has an invalid package id; it is refused",
                        index);
            continue;
        }
        // An empty address is allowed through; the https rule applies to addresses that are
        // present.
        if (!record.url.empty() && !isHttpsURL(record.url)) {
            engine::log(
                kLogTag,
                "content-update list element %zu (%s) has an address that is not https; it is refused", index,
                record.pid.c_str());
            continue;
        }
        records->push_back(record);
    }
    return true;
}

// Stores the list within one transaction. The early returns leave before commit(), so a failure on
// the fifth record does not leave the first four committed on their own.
int PackageManager::mergeUpdateList(const std::vector<_package_info_t>& records) {
    Transaction transaction(this);
    if (!transaction.ok()) return kResultError;
    // Versions listed before that are neither installed nor listed now go.
    _deleteListedMasterListEntries();
    for (_package_info_t record : records) {
        _package_info_t stored;
        if (_queryMasterListEntry(record.pid, record.vc, stored) == kResultOK) {
            // The server's record knows nothing of this device, so the row's uid, local path and
            // state are carried over from the same id and version. Without this, saving a package
            // that is listed again would overwrite its installed state with the record's defaults.
            record.uid = stored.uid;
            record.localpath = stored.localpath;
            record.state = stored.state;
        }
        if (_saveMasterListEntry(record) != kResultOK) return kResultError;
    }
    return transaction.commit() ? kResultOK : kResultError;
}

// --- rules ---

PackageManager::DirectivePart PackageManager::splitDirective(const std::string& text) {
    DirectivePart part;
    // With no colon, find returns npos and the whole text becomes the name. "replace:abc:3" gives
    // name "replace" and argument "abc", dropping what follows the second colon; "minver:" has an
    // argument, but an empty one.
    const size_t colon = text.find(':');
    part.name = text.substr(0, colon);
    if (colon == std::string::npos) return part;
    part.hasArgument = true;
    const size_t next = text.find(':', colon + 1);
    part.argument = text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    return part;
}

// Runs through the directives in list order, each working on the result so far, so order matters.
// For ["auto","minver:20"] and app version 15, "auto" gives kDirectiveInstallAuto and "minver"
// then turns it into kDirectiveNotApplicable. Unknown names change nothing themselves, and an
// empty or unreadable list is not applicable.
int PackageManager::resolveDirectiveText(const std::string& dirText, int recordVc, bool hasInstalled,
                                         int installedVc, int appVersionCode, bool testMode,
                                         std::string* replaceTarget) {
    const engine::RefPtr<QfVector> directives = parseArray(dirText);
    if (!directives || directives->empty()) return kDirectiveNotApplicable;
    int result = kDirectiveNotApplicable;
    bool staging = false;
    for (engine::Ref* element : *directives) {
        QfValue* value = plainValue(element);
        if (!value) continue;
        const DirectivePart part = splitDirective(value->value().asString());
        if (part.name == "replace") {
            if (replaceTarget) *replaceTarget = part.argument;
            result = kDirectiveInstallReplacing;
        } else if (part.name == "auto") {
            // "auto" does not weaken an earlier "replace", whereas "user" below overrides either.
            if (result != kDirectiveInstallReplacing) result = kDirectiveInstallAuto;
        } else if (part.name == "user") {
            result = kDirectiveInstallOnRequest;
        } else if (part.name == "rem") {
            if (hasInstalled) result = kDirectiveRemoveInstalled;
        } else if (part.name == "remall") {
            result = kDirectiveRemoveAllOthers;
        }
        const bool installing = result == kDirectiveInstallAuto || result == kDirectiveInstallOnRequest ||
                                result == kDirectiveInstallReplacing;
        // Checked after every directive, so an install decision becomes up to date as soon as it
        // is made. With version 7 installed, "auto" on record 7 gives kDirectiveUpToDate, while on
        // record 8 the install decision stands.
        if (hasInstalled && installedVc >= recordVc && installing) {
            result = kDirectiveUpToDate;
        } else if (part.name == "staging") {
            staging = true;
        } else if (part.name == "minver") {
            // Both limits are inclusive: "minver:20" and "maxver:20" each accept app version 20,
            // and they refuse 19 and 21 respectively.
            if (appVersionCode < argumentInt(part.argument)) result = kDirectiveNotApplicable;
        } else if (part.name == "maxver") {
            if (argumentInt(part.argument) < appVersionCode) result = kDirectiveNotApplicable;
        }
    }
    // A staging package is for test devices, except to say it is there or to take it away.
    if (staging && !(testMode || result == kDirectiveUpToDate || result > kDirectiveRemoveInstalled))
        result = kDirectiveNotApplicable;
    return result;
}

int PackageManager::_resolveDirectives(const _package_info_t& record) {
    std::vector<_package_info_t> versions;
    if (_queryMasterListEntries(record.pid, versions) != kResultOK) return kDirectiveNotApplicable;
    bool hasInstalled = false;
    int installedVc = 0;
    for (const _package_info_t& version : versions) {
        // The first installed row found supplies the version to compare with. If there is none,
        // installedVc stays 0 and is not consulted, because hasInstalled is false.
        if (version.state != kPackageStateInstalled) continue;
        hasInstalled = true;
        installedVc = version.vc;
        break;
    }
    // _replaceTarget is written as a side effect when a "replace" directive is met, so it belongs
    // with a result of kDirectiveInstallReplacing.
    return resolveDirectiveText(record.dir, record.vc, hasInstalled, installedVc,
                                QfPlatformKit::getApplicationVersionCode(), _testMode, &_replaceTarget);
}

// Returns kResultOK when the record is in the catalogue and its dependencies are all installed;
// the first one not met ends the check. An empty text means no dependencies, but text that is not
// an array counts as not met.
int PackageManager::_resolveDependencies(const _package_info_t& record) {
    _package_info_t stored;
    if (_queryMasterListEntry(record.pid, record.vc, stored) != kResultOK) return kResultError;
    if (record.dep.empty()) return kResultOK;
    const engine::RefPtr<QfVector> dependencies = parseArray(record.dep);
    if (!dependencies) return kResultError;
    for (engine::Ref* element : *dependencies) {
        QfValue* value = plainValue(element);
        if (!value) continue;
        const DirectivePart part = splitDirective(value->value().asString());
        if (!isValidPackageID(part.name)) {
            engine::log(kLogTag, "package %s depends on an invalid package id; it is not met",
                        record.pid.c_str());
            return kResultError;
        }
        _package_info_t needed;
        // A bare id accepts whichever version is installed. With a version the match is exact:
        // "abc:3" needs version 3 itself to be installed, and an installed version 4 does not meet
        // it.
        if (!part.hasArgument) {
            if (_queryInstalledMasterListEntry(part.name, needed) != kResultOK) return kResultError;
        } else if (_queryMasterListEntry(part.name, argumentInt(part.argument), needed) != kResultOK ||
                   needed.state != kPackageStateInstalled) {
            return kResultError;
        }
    }
    return kResultOK;
}
