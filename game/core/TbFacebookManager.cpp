/*
 * Fetches the player's Facebook friends through the platform bridge, keeps them in two lists and
 * downloads invitable friends' pictures on demand. A login starts two graph requests; each carries
 * a cargo text that comes back with the reply and decides which list it fills. Invitable records
 * become friend objects, while installed ones stay as the reply held them. Asking a friend for its
 * picture name starts a download when no picture is there, and a map keyed by request id ties the
 * answer to its friend and file. Notifications carry no data, so observers read the lists again.
 */
#include "game/core/TbFacebookManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/QfFileKit.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "ndk/android_log.h"
#include "net/QfAPICall.h"
#include "platform/FacebookManager.h"

// hasProfilePic compares against these first two names, so neither may be given to a friend as a
// real picture.
const char* const TbFbFriend::kNoPictureFileName = "empty.png";
const char* const TbFbFriend::kPlaceholderFileName = "task_invite_list_pic.webp";
const char* const TbFbFriend::kPictureFolder = "fb_friend_pictures";

const char* const TbFacebookManager::kFbInstalledFriendsUpdatedNotification =
    "kFbInstalledFriendsUpdatedNotification";
const char* const TbFacebookManager::kFbInvitableFriendsUpdatedNotification =
    "kFbInvitableFriendsUpdatedNotification";
const char* const TbFacebookManager::kFbProfilePicUpdatedNotification = "kFbProfilePicUpdatedNotification";
// Both the request and the reply handler use these constants, so the texts only have to differ
// from each other; their spelling has no further effect here.
const char* const TbFacebookManager::kInstalledFriendsCargo = "installedFriends";
const char* const TbFacebookManager::kInvitableFriendsCargo = "invitabelFriends";

namespace {

const char* const kTag = "TbFacebookManager";
// With ".jpg" added, the longest file name is 132 characters.
const size_t kMaxIDLength = 128;

// For any other status, such as 404, the downloaded body is not used and its file is removed.
bool isSuccess(int status) {
    return status == 200 || status == 201 || status == 206;
}

// By content, not by name: a server can call anything ".jpg".
bool isJpegFile(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened counts as no
    // JPEG.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[3] = {0, 0, 0};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // FF D8 FF is how a JPEG begins. A file shorter than three bytes fails on the count, before
    // its bytes are looked at.
    return got == sizeof head && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

void removeOurFile(const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw, and a file that is already absent is no
    // error, so this can be called whether or not anything was written.
    std::filesystem::remove(path, error);
}

void post(const char* name) {
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(name, nullptr, nullptr);
}

// Null when "data" is absent or is not an array; callers then treat the reply as holding no
// friends.
QfVector* dataArray(QfMap* reply) {
    return dynamic_cast<QfVector*>(QfMapKit::getObject(reply, "data"));
}

}  // namespace

// ---- TbFbFriend ----

std::string TbFbFriend::pictureFileNameForID(const std::string& id) {
    if (id.empty() || id.size() > kMaxIDLength) return "";
    for (const char c : id) {
        const auto u = static_cast<unsigned char>(c);
        // Neither "." nor "/" passes, so an ID cannot lead out of the picture folder: "12_a" gives
        // "fb_friend_pictures/12_a.jpg", "../a" gives "". The test below 0x80 keeps the result
        // independent of the locale, in which isalnum may accept further bytes.
        if (!(u < 0x80 && (std::isalnum(u) || c == '_' || c == '-'))) return "";
    }
    return std::string(kPictureFolder) + "/" + id + ".jpg";
}

bool TbFbFriend::isAcceptablePictureURL(const std::string& url) {
    static const char kScheme[] = "https://";
    const size_t schemeLength = sizeof kScheme - 1;
    // The scheme is 8 characters long, so at least 9 are needed; this also makes reading url[8]
    // below valid.
    if (url.size() <= schemeLength) return false;
    for (size_t i = 0; i < schemeLength; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    // A host must follow: "https:///x" names none.
    if (url[schemeLength] == '/') return false;
    // Bytes of 0x80 and above pass; only space, the control characters below it and DEL are
    // refused.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

TbFbFriend* TbFbFriend::createWithUserInfo(QfMap* record) {
    return engine::initAutoreleased(new (std::nothrow) TbFbFriend(),
                                    [record](TbFbFriend* made) { return made->initWithUserInfo(record); });
}

// A record without a usable picture still succeeds: the friend stays in the list, only without a
// picture.
bool TbFbFriend::initWithUserInfo(QfMap* record) {
    if (!record) return false;
    _name = QfMapKit::getString(record, "name");
    _id = QfMapKit::getString(record, "id");
    QfMap* data = dynamic_cast<QfMap*>(QfMapKit::getObject(QfMapKit::getObject(record, "picture"), "data"));
    if (!data) return true;
    // A missing flag counts as a silhouette, so a picture is fetched only when the reply says
    // outright that there is one.
    if (QfMapKit::getBool(data, "is_silhouette", true)) {
        _picFileName = kNoPictureFileName;
        return true;
    }
    const std::string url = QfMapKit::getString(data, "url");
    if (!isAcceptablePictureURL(url)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "friend %s: picture address refused (https only)",
                            _id.c_str());
        return true;
    }
    // The address is kept even when the ID turns out unusable below; loadProfilePic checks the ID
    // again and stops there.
    _picURL = url;
    const std::string file = pictureFileNameForID(_id);
    if (file.empty()) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "a friend's ID is not usable as a picture name: no picture");
        return true;
    }
    if (QfFileKit::checkFileExistsForCacheData(file.c_str())) _picFileName = file;
    return true;
}

bool TbFbFriend::hasProfilePic() const {
    // These compare the text, not the pointers, since the left side is a std::string.
    return _picFileName != kNoPictureFileName && _picFileName != kPlaceholderFileName;
}

std::string TbFbFriend::getFdProfilePicFileName() {
    if (hasProfilePic()) return _picFileName;
    // This may be called repeatedly while a screen redraws: a download under way is not started
    // twice, and a friend without an address, such as a silhouette, starts none.
    TbFacebookManager::sharedManager()->loadProfilePic(this);
    return kPlaceholderFileName;
}

// ---- TbFacebookManager ----

TbFacebookManager::TbFacebookManager()
    : _invitableFriends(QfVector::create()), _installedFriends(QfVector::create()) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // Results and errors share one handler, which tells them apart by the notification's name.
    auto graph = [this](QfNotification* n) { handleGraphAPIDidCompleted(n); };
    center->addObserver(this, graph, FacebookManager::onFbGraphAPIResultNotification, nullptr);
    center->addObserver(this, graph, FacebookManager::onFbGraphAPIErrorNotification, nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { handleFbLoginDidCompleted(n); },
        FacebookManager::onLoginSuccessNotification, nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { handleFbLogoutDidCompleted(n); },
        FacebookManager::onLogoutResultNotification, nullptr);
}

TbFacebookManager::~TbFacebookManager() {
    // The observers registered in the constructor hold a bare pointer to this object, so they must
    // go before it does.
    QfNotificationCenter::sharedManager()->removeAllObservers(this);
}

void TbFacebookManager::loadInstalledFriends() {
    FacebookManager* facebook = FacebookManager::getInstance();
    if (!facebook) return;
    QfMap* params = QfMap::create();
    if (params) params->insert("fields", QfValue::create("limit=30"));
    facebook->fbGraphAPI("me/friends", params, "GET", "user_friends", kInstalledFriendsCargo);
}

void TbFacebookManager::loadInvitableFriends() {
    FacebookManager* facebook = FacebookManager::getInstance();
    if (!facebook) return;
    QfMap* params = QfMap::create();
    if (params) params->insert("fields", QfValue::create("id,name,picture"));
    facebook->fbGraphAPI("me/invitable_friends", params, "GET", "user_friends", kInvitableFriendsCargo);
}

void TbFacebookManager::handleGraphAPIDidCompleted(QfNotification* notification) {
    if (!notification || !notification->userInfo || !notification->name) return;
    // Names are compared as text. An error stops here, so a failed request keeps the list loaded
    // earlier.
    if (std::strcmp(notification->name, FacebookManager::onFbGraphAPIResultNotification) != 0) return;
    const std::string text =
        QfMapKit::getString(notification->userInfo, FacebookManager::fbGraphAPIResultReturnKey);
    const std::string cargo = QfMapKit::getString(notification->userInfo, FacebookManager::fbCargoReturnKey);
    // Text that does not parse to a map gives null here, and both list handlers ignore a null
    // reply.
    auto* reply = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
    if (cargo == kInstalledFriendsCargo)
        handleLoadInstalledFriendDidCompleted(reply);
    else if (cargo == kInvitableFriendsCargo)
        handleLoadInvitableFriendDidCompleted(reply, true);
}

void TbFacebookManager::handleLoadInstalledFriendDidCompleted(QfMap* reply) {
    if (!reply || !_installedFriends) return;
    // A valid reply replaces the list, so one without "data" empties it and is still announced; a
    // null reply has already returned above and changes nothing.
    _installedFriends->clear();
    if (QfVector* records = dataArray(reply))
        for (engine::Ref* record : *records) _installedFriends->pushBack(record);
    post(kFbInstalledFriendsUpdatedNotification);
}

void TbFacebookManager::handleLoadInvitableFriendDidCompleted(QfMap* reply, bool clear) {
    if (!reply || !_invitableFriends) return;
    // With clear false the new friends are added behind those already listed.
    if (clear) _invitableFriends->clear();
    if (QfVector* records = dataArray(reply)) {
        for (engine::Ref* record : *records) {
            auto* map = dynamic_cast<QfMap*>(record);
            if (!map) continue;
            if (TbFbFriend* made = TbFbFriend::createWithUserInfo(map)) _invitableFriends->pushBack(made);
        }
    }
    post(kFbInvitableFriendsUpdatedNotification);
}

void TbFacebookManager::handleFbLoginDidCompleted(QfNotification* /*notification*/) {
    loadInvitableFriends();
    loadInstalledFriends();
}

// Pending downloads are not cancelled. Each holds its own reference to its friend, so an answer
// arriving after the lists are emptied still has a valid object.
void TbFacebookManager::handleFbLogoutDidCompleted(QfNotification* /*notification*/) {
    if (_installedFriends) _installedFriends->clear();
    post(kFbInstalledFriendsUpdatedNotification);
    if (_invitableFriends) _invitableFriends->clear();
    post(kFbInvitableFriendsUpdatedNotification);
}

void TbFacebookManager::loadProfilePic(TbFbFriend* fbFriend) {
    if (!fbFriend) return;
    const std::string& url = fbFriend->getFdProfilePicURL();
    if (url.empty()) return;
    // The record was checked when read; a substitute friend class may not have been.
    if (!TbFbFriend::isAcceptablePictureURL(url)) return;
    const std::string file = TbFbFriend::pictureFileNameForID(fbFriend->getFdID());
    if (file.empty()) return;
    // Per friend and per file: a reloaded list holds new friend objects for the same pictures.
    for (const auto& entry : _pendingPictures)
        if (entry.second.fbFriend.get() == fbFriend || entry.second.fileName == file) return;

    const std::string folder = QfFileKit::getPathForDownloadData(TbFbFriend::kPictureFolder);
    const std::string path = QfFileKit::getPathForDownloadData(file.c_str());
    if (folder.empty() || path.empty()) return;
    std::error_code error;
    // An existing folder is no error, so this can run before each download.
    std::filesystem::create_directories(folder, error);
    if (error) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "cannot make the picture folder: %s",
                            error.message().c_str());
        return;
    }
    QfAPICall* call = QfAPICall::create("get", url, "");
    if (!call) return;
    call->setDownloadPath(path);
    // A manager released meanwhile (or replaced) has no entry for the id: the answer is dropped.
    TbFacebookManager* self = this;
    call->setCompleteCallback([self](int requestId, int status, bool isFile, const void* data, unsigned size,
                                     const std::string& cargo) {
        // The callback holds a bare pointer, so self is used only once it is known to be the
        // current instance; hasInstance is asked first.
        if (!hasInstance() || sharedManager() != self) return;
        self->handleGetFacebookProfilePicCompleted(requestId, status, isFile, data, size, cargo);
    });
    const int requestId = call->execute();
    // The id is known only after execute, so the answer has to come after this line to find its
    // entry. The entry's reference keeps the friend alive if the list is reloaded meanwhile.
    _pendingPictures[requestId] = PendingPicture{engine::RefPtr<TbFbFriend>(fbFriend), file, path};
}

void TbFacebookManager::handleGetFacebookProfilePicCompleted(int requestId, int status, bool isFile,
                                                             const void* data, unsigned size,
                                                             const std::string& /*cargo*/) {
    auto found = _pendingPictures.find(requestId);
    if (found == _pendingPictures.end()) return;
    // A copy, because erasing the entry destroys the original. Erasing before the outcome is
    // handled also lets the same picture be requested again.
    const PendingPicture pending = found->second;
    _pendingPictures.erase(found);

    // The transport reports the path it wrote; only the one we gave it is ours to keep or delete.
    std::string reported;
    // The last byte is left out as the text's terminator: a path of 20 characters is expected with
    // size 21.
    if (isFile && data && size > 0) reported.assign(static_cast<const char*>(data), size - 1);
    const bool arrived = isSuccess(status) && reported == pending.path;
    if (arrived && isJpegFile(pending.path)) {
        // The requesting friend is set directly, as it may have left the list; the loop then
        // reaches newer objects for the same ID by comparing derived file names.
        pending.fbFriend->setFdProfilePicFileName(pending.fileName);
        if (_invitableFriends)
            for (engine::Ref* item : *_invitableFriends) {
                auto* listed = dynamic_cast<TbFbFriend*>(item);
                if (listed && TbFbFriend::pictureFileNameForID(listed->getFdID()) == pending.fileName)
                    listed->setFdProfilePicFileName(pending.fileName);
            }
    } else {
        if (arrived) __android_log_print(ANDROID_LOG_WARN, kTag, "a friend's picture is not a JPEG: deleted");
        // A failed answer's body may have been written there too.
        removeOurFile(pending.path);
    }
    // Posted after failure as well as success; observers find out which by asking the friend.
    post(kFbProfilePicUpdatedNotification);
}

void TbFacebookManager::handleGetFacebookProfilePicDidCompleted(int requestId, int status, bool isFile,
                                                                const void* data, unsigned size,
                                                                const std::string& cargo) {
    handleGetFacebookProfilePicCompleted(requestId, status, isFile, data, size, cargo);
}

// Has no captured object and goes to the current manager, where an unknown request id is dropped.
void TbFacebookManager::_s_handleGetFacebookProfilePicDidCompleted(int requestId, int status, bool isFile,
                                                                   const void* data, unsigned size,
                                                                   const std::string& cargo) {
    if (TbFacebookManager* manager = sharedManager())
        manager->handleGetFacebookProfilePicDidCompleted(requestId, status, isFile, data, size, cargo);
}
