#pragma once

#include <map>
#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"

// One Facebook friend who can be invited, from a record of the graph reply:
// {"id", "name", "picture": {"data": {"is_silhouette", "url"}}}.
//
// The picture's file is named after the friend's ID by pictureFileNameForID, never after the address:
// the address comes from a server, and a name of its choosing could reach any file of ours. Only https
// addresses are kept. Rendering thread only.
class TbFbFriend : public engine::Ref {
  public:
    // The file name of a friend without a picture of their own.
    static const char* const kNoPictureFileName;  // "empty.png"
    // What the invite screen shows until the picture has been downloaded.
    static const char* const kPlaceholderFileName;  // "task_invite_list_pic.webp"
    // The pictures' own folder below the download folder.
    static const char* const kPictureFolder;  // "fb_friend_pictures"

    // "fb_friend_pictures/<id>.jpg", to be resolved with QfFileKit::getPathForDownloadData; "" for an ID
    // that is empty, longer than 128 characters or holds anything but letters, digits, "_" and "-".
    static std::string pictureFileNameForID(const std::string& id);
    // An absolute https address with a host and without spaces or control characters.
    static bool isAcceptablePictureURL(const std::string& url);

    // Autoreleased; null for a null record.
    static TbFbFriend* createWithUserInfo(QfMap* record);

    TbFbFriend() = default;
    ~TbFbFriend() override = default;

    virtual const std::string& getFdName() const { return _name; }
    virtual const std::string& getFdID() const { return _id; }
    virtual const std::string& getFdProfilePicURL() const { return _picURL; }
    // The downloaded picture's name when there is one; otherwise asks the manager for the download and
    // gives kPlaceholderFileName.
    virtual std::string getFdProfilePicFileName();
    virtual void setFdProfilePicFileName(const std::string& name) { _picFileName = name; }
    // False for null. A picture downloaded earlier (found under the ID's name) is used at once.
    virtual bool initWithUserInfo(QfMap* record);

    // Whether the picture is there, without asking for a download.
    bool hasProfilePic() const;

  private:
    std::string _name;
    std::string _picFileName = kNoPictureFileName;
    std::string _picURL;
    std::string _id;
};

// The player's Facebook friends: those who play the game (counted by the invite rewards) and those who can
// be invited, fetched through the Facebook bridge after each login and emptied at logout; and the
// invitable friends' pictures, downloaded on demand into their own folder. Substitutable through the class
// registry under "TbFacebookManager".
//
// Its notifications (no sender, no user info) reach observers at the next frame. Rendering thread only.
class TbFacebookManager : public engine::Ref,
                          public QfNotificationProtocol,
                          public QfSingleton<TbFacebookManager> {
  public:
    static const char* const
        kFbInstalledFriendsUpdatedNotification;  // "kFbInstalledFriendsUpdatedNotification"
    static const char* const
        kFbInvitableFriendsUpdatedNotification;                 // "kFbInvitableFriendsUpdatedNotification"
    static const char* const kFbProfilePicUpdatedNotification;  // "kFbProfilePicUpdatedNotification"
    // The graph requests' cargo texts.
    static const char* const kInstalledFriendsCargo;  // "installedFriends"
    static const char* const kInvitableFriendsCargo;  // "invitabelFriends"

    static const char* getClassName() { return "TbFacebookManager"; }
    static TbFacebookManager* createInstance() { return qfCreateInstance<TbFacebookManager>(); }

    // Observes the bridge's graph replies, login and logout.
    TbFacebookManager();
    ~TbFacebookManager() override;

    virtual bool init() { return true; }
    virtual void loadInvitableFriends();
    virtual void loadInstalledFriends();
    // Result notifications only; the error one and one without user info leave the lists alone.
    virtual void handleGraphAPIDidCompleted(QfNotification* notification);
    virtual void handleLoadInstalledFriendDidCompleted(QfMap* reply);
    virtual void handleLoadInvitableFriendDidCompleted(QfMap* reply, bool clear);
    virtual void handleFbLoginDidCompleted(QfNotification* notification);
    virtual void handleFbLogoutDidCompleted(QfNotification* notification);
    // One download per picture at a time; nothing for a friend without an acceptable address or ID.
    virtual void loadProfilePic(TbFbFriend* fbFriend);
    virtual void handleGetFacebookProfilePicDidCompleted(int requestId, int status, bool isFile,
                                                         const void* data, unsigned size,
                                                         const std::string& cargo);
    // A JPEG that arrived under the name we chose becomes the picture of the friend (and of every listed
    // friend with the same ID); anything else we wrote there is deleted.
    virtual void handleGetFacebookProfilePicCompleted(int requestId, int status, bool isFile,
                                                      const void* data, unsigned size,
                                                      const std::string& cargo);
    virtual QfVector* getInvitableFriendList() const { return _invitableFriends.get(); }
    virtual QfVector* getInstalledFriendList() const { return _installedFriends.get(); }

    static void _s_handleGetFacebookProfilePicDidCompleted(int requestId, int status, bool isFile,
                                                           const void* data, unsigned size,
                                                           const std::string& cargo);

    // Downloads under way.
    size_t getPendingPictureCount() const { return _pendingPictures.size(); }

  private:
    struct PendingPicture {
        engine::RefPtr<TbFbFriend> fbFriend;
        std::string fileName;  // as pictureFileNameForID gave it
        std::string path;      // the file the transport writes
    };

    engine::RefPtr<QfVector> _invitableFriends;
    engine::RefPtr<QfVector> _installedFriends;
    std::map<int, PendingPicture> _pendingPictures;
};
