#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "engine/geometry.h"

// The system's file utility, installed as the engine's: every name the game or the engine reads is found
// in, in order, a downloaded content package, the data archive "gamedata.qfa", or the application
// package along the engine's search paths; "qfa://<archive path>/<entry>" names an entry of another
// archive. Image names get their variants: ".webp" in place of ".png", ".jpg" or ".jpeg" when one exists,
// then "-xd" or "-hd" by the maximum texture scale.
//
// Threads: lookups and reads run on the rendering thread and on worker threads; the path cache is the
// engine's, under its shared mutex.
class QfFileUtils_android : public engine::FileUtils {
  public:
    // Null when allocation or the engine's initialisation fails. The maximum texture scale comes from the
    // frame size of the director's GL view (1 while there is none).
    static QfFileUtils_android* create();
    ~QfFileUtils_android() override;

    std::string getStringFromFile(const std::string& filename) override;
    // A name that is not a "qfa://" path is read from "gamedata.qfa" when the archive holds it, else by
    // the engine. For a "qfa://" path: OpenFailed when its archive cannot be opened, ReadFailed when the
    // entry cannot be read.
    Status getContents(const std::string& filename, std::vector<unsigned char>* buffer) override;
    // The resolved path, a bare archive entry name, or "" when the name is nowhere.
    std::string fullPathForFilename(const std::string& filename) const override;
    engine::ValueMap getValueMapFromFile(const std::string& filename) override;

    virtual float getMaxTextureScale() const;
    virtual void setMaxTextureScale(float scale);

  protected:
    QfFileUtils_android();

  private:
    std::atomic<float> _maxTextureScale{1.0f};
};

class QfFileUtils {
  public:
    QfFileUtils() = delete;

    static const char* const kHDSuffix;         // "-hd"
    static const char* const kXDSuffix;         // "-xd"
    static const char* const kArchiveScheme;    // "qfa://"
    static const char* const kGameDataArchive;  // "gamedata.qfa"

    // The installed QfFileUtils_android, created and installed as the engine's file utility when the
    // engine has another one. Called once at start-up, before any file is read.
    static QfFileUtils_android* getInstance();

    // 1 for frames whose longer side is below 900 pixels, 2 below 1920, else 4; 1 for an empty frame.
    static float maxTextureScaleForFrame(const engine::Size& frameSize);
    // Of the installed QfFileUtils_android; 1 (and setting does nothing) when the engine's file utility
    // is of another class.
    static float getMaxTextureScale();
    static void setMaxTextureScale(float scale);

    // "x.png" -> "x.webp" when that exists among the resources or in a package ("png", "jpg", "jpeg").
    static std::string autoImageExtension(const std::string& name);
    // Drops one "-hd" or else "-xd" that ends the name's stem.
    static std::string removeResSuffixFromFile(const std::string& name);
    // The "-xd" variant from scale 4, else the "-hd" one from scale 2, when it exists; else the name.
    static std::string autoResSuffix(const std::string& name);

    // The part after the last "/", ignoring one trailing "/".
    static std::string getFileNameFromPath(const std::string& path);
    // A downloaded package's copy of the resource when there is one, else the path unchanged.
    static std::string fullPathFromRelativePath(const std::string& path);
    static std::string fullBundlePathFromRelativePath(const std::string& path);
    static std::string getWritablePath();
    // The download folder reported by the Java file helper, followed by "/" and the path when the path is
    // not empty; "" without Java.
    static std::string DownloadDataPathFromRelativePath(const std::string& path);

    // In "gamedata.qfa"; else, for a relative path, an application-package asset; for an absolute path,
    // the Java file helper's answer (false without Java).
    static bool checkIfFileExistsInDevice(const std::string& path);
    // An entry of the named archive for a "qfa://" path, else checkIfFileExistsInDevice.
    static bool checkIfFileExistsInResource(const std::string& path);
    static bool checkIfFileExistsInSavedData(const std::string& name);
    static bool checkIfFileExistsInCacheData(const std::string& name);

    // Splits a "qfa://" path at its last "/" into archive path and entry name; false for other paths.
    static bool splitArchivePath(const std::string& path, std::string* archivePath, std::string* entryName);
};
