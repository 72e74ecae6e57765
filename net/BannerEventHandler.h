#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/RemoteEventManager.h"

// The two picture downloads of one banner; -1 where none is in flight.
struct BannerDownloadTask {
    int eventId = -1;
    int sdRequestId = -1;
    int hdRequestId = -1;
};

// The server's banners (events of type "banner"): downloads each banner's pictures in the player's
// language, keeps them and a record per banner in the current profile ("banner_cache"), announces a
// banner as ready ("kBannerEventOnReady") once its pictures are on the device, and hands out ready
// banners in turn. A banner is retired only when it expires, is deleted or is withdrawn.
//
// The pictures' addresses are the server's: they must be https, and they never name a file. Each
// picture is written as "banners/<event id>_sd.<ext>" or "..._hd.<ext>" in the download folder (the
// extension one of png, jpg, jpeg, webp, from the address), first under a "tmp_" name, and kept only when
// it is such a picture. Deleting goes only by those names, so a record written by an older run that holds
// a remote name deletes nothing; such a record is rewritten on the next processing.
//
// Rendering thread (the downloads complete there); the task lock guards the task list all the same.
class BannerEventHandler : public RemoteEventHandler {
  public:
    static const char* const kEventType;               // "banner"
    static const char* const kProfileBannersCacheKey;  // "banner_cache"
    static const char* const kProfileBannerLocaleKey;  // "banner_locale"
    static const char* const kConfigDefaultLanguage;   // "default_lang"
    static const char* const kConfigSDImage;           // "imgsd"
    static const char* const kConfigHDImage;           // "imghd"
    static const char* const kBannerEventOnReady;      // "kBannerEventOnReady"
    // The download folder's subfolder of the pictures.
    static const char* const kPictureFolder;  // "banners"
    // The address a picture was fetched from, beside its name in the record ("imgsd_src", "imghd_src"):
    // a new address fetches anew.
    static const char* const kSourceSuffix;  // "_src"

    // Autoreleased.
    static BannerEventHandler* create();

    // The picture's name for a slot ("imgsd" or "imghd") in the download folder, "" when the address is
    // refused (not https, no host, no file with a picture extension).
    static std::string pictureFileName(int eventId, const std::string& slot, const std::string& address);
    // True for a name pictureFileName could give for this id.
    static bool isOwnPictureName(int eventId, const std::string& name);
    // A banner's link opens only when it is https or a link of the application store ("market://").
    static bool isAcceptableLink(const std::string& link);
    // The first bytes are those of a PNG, JPEG or WebP file.
    static bool isPictureFile(const std::string& path);

    BannerEventHandler();
    ~BannerEventHandler() override;
    BannerEventHandler(const BannerEventHandler&) = delete;
    BannerEventHandler& operator=(const BannerEventHandler&) = delete;

    // Drops the cache entries (and pictures) of banners that are gone or expired.
    virtual bool init();

    std::string getEventType() override { return kEventType; }
    bool onProcessEvent(QfMap* event) override;
    void onClearEvent(QfMap* event) override;

    // Deletes the banner's pictures (our names only); the record stays.
    void clearCache(int eventId);
    void bannerImgDownloadComplete(int requestId, int status, bool isFile, const void* data, unsigned size,
                                   const std::string& cargo);
    void bannerEventIsReady(int eventId);
    // The next ready banner event, or null; expired and withdrawn ones are dropped on the way.
    QfMap* getNextBannerInfo();

    const std::vector<std::string>& getReadyIds() const { return _readyIds; }
    size_t getDownloadTaskCount();

  private:
    struct PendingPicture {
        std::string temporaryPath;
        std::string finalPath;
    };
    // Under the lock.
    BannerDownloadTask* findTask(int requestId);
    bool hasTaskForEvent(int eventId);

    std::mutex _taskLock;
    int _rotationIndex = 0;
    std::vector<std::string> _readyIds;
    std::vector<std::unique_ptr<BannerDownloadTask>> _downloadTasks;
    // Every request in flight, whether its task is still there or not, so that each temporary file is
    // removed.
    std::map<int, PendingPicture> _pending;
};
