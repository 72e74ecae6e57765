#pragma once

#include "engine/image.h"

// Outcomes of a save to the photo album, posted on the rendering thread without sender (each text equals
// its name). A failure carries {QfFileKitExtension::kErrorKey: the Java side's text}.
extern const char* const kQfFileKitSaveImageToAlbumOnSuccess;
extern const char* const kQfFileKitSaveImageToAlbumOnFailed;

// The file kit's device services of the application's Java layer: the photo album.
class QfFileKitExtension {
  public:
    QfFileKitExtension() = delete;

    static const char* const kErrorKey;  // "error"

    // Hands the image's width, height and all of its data bytes to the Java side, which saves it to the
    // device's photo album and reports the outcome. A null image is sent as 0 x 0 without bytes, which
    // the Java side answers with its failure. Rendering thread.
    static void saveImageToPhotoAlbum(engine::Image* image);
};
