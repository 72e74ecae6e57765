#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The application package's assets, with the shapes of Android's asset manager. Assets are read-only and
// named relative to the package's asset folder ("dir/file.png"); absolute names and ".." are refused, as a
// package cannot be left through its asset manager.
//
// The assets come either from a folder, each asset its own file, or from one packed file that holds every
// asset back to back behind an index, as an application package does. A packed asset's file descriptor is
// that of the packed file, with the asset's start offset and length, so readers that take descriptors see
// the same offset arithmetic as on a device.
//
// Threads: assets may be opened and read from any thread; one AAsset is used by one thread at a time.

struct AAssetManager;
struct AAsset;

enum {
    AASSET_MODE_UNKNOWN = 0,
    AASSET_MODE_RANDOM = 1,
    AASSET_MODE_STREAMING = 2,
    AASSET_MODE_BUFFER = 3,
};

// Null for a null manager, a refused name, or a name that is not an asset (a folder is not one). The
// mode is a hint and changes nothing here.
AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int mode);
// Bytes read (up to count, at most INT_MAX), 0 at the end, negative on an error.
int AAsset_read(AAsset* asset, void* buf, size_t count);
// The new position, or -1 when it would fall outside 0 .. length or whence is unknown.
off_t AAsset_seek(AAsset* asset, off_t offset, int whence);
off_t AAsset_getLength(AAsset* asset);
off_t AAsset_getRemainingLength(AAsset* asset);
void AAsset_close(AAsset* asset);
// A new descriptor of the file that holds the asset, with its own file position: the caller owns it,
// may dup it, and closes it. The asset's bytes are at *outStart .. *outStart + *outLength of that file.
// -1 on failure.
int AAsset_openFileDescriptor(AAsset* asset, off_t* outStart, off_t* outLength);

namespace ndk {

// Configures the process's asset manager. On a device the engine receives the manager from Java; here the
// host or a test chooses where the assets come from before files are read. Assets opened earlier stay
// readable after the configuration changes.
class AssetManager {
  public:
    AssetManager() = delete;

    // Assets are the files below the folder. False, with the configuration unchanged, when it is not a
    // folder.
    static bool setRoot(const std::string& folder);
    // Assets are the entries of a packed file written by pack(). False, with the configuration unchanged,
    // when the file cannot be read or its index is damaged.
    static bool setPacked(const std::string& file);
    // No assets any more: get() gives null.
    static void reset();

    // The manager the engine reads assets through; null while neither a folder nor a packed file is set.
    static AAssetManager* get();

    // Writes a packed file of every regular file below the folder, named by its path relative to the
    // folder. The file is written beside its destination and renamed over it, so a half-written file is
    // never seen. False, with a reason in *error when given, on any failure.
    static bool pack(const std::string& folder, const std::string& packedFile, std::string* error = nullptr);
    // The same from (asset name, source file) pairs.
    static bool pack(const std::vector<std::pair<std::string, std::string>>& entries,
                     const std::string& packedFile, std::string* error = nullptr);
};

}  // namespace ndk
