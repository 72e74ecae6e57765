/*
 * Sends an image to the Java layer for saving and turns the Java side's two callbacks into
 * notifications. The call out returns no outcome; the result comes later, on a Java thread, and
 * reaches observers through QfJavaBridge's queue for the rendering thread.
 */
#include "platform/QfFileKitExtension.h"

#include <jni.h>

#include "engine/jni_helper.h"
#include "platform/QfJavaBridge.h"

const char* const kQfFileKitSaveImageToAlbumOnSuccess = "kQfFileKitSaveImageToAlbumOnSuccess";
const char* const kQfFileKitSaveImageToAlbumOnFailed = "kQfFileKitSaveImageToAlbumOnFailed";
const char* const QfFileKitExtension::kErrorKey = "error";

void QfFileKitExtension::saveImageToPhotoAlbum(engine::Image* image) {
    // The pixel pointer and its length travel together, so a null image gives a null pointer with
    // length 0.
    const engine::JniBytes bytes{image ? image->getData() : nullptr, image ? image->getDataLen() : 0};
    engine::JniHelper::callStaticVoidMethod(QfJavaBridge::kFileKitExtensionClass, "saveImageToPhotoAlbum",
                                            "(II[B)V", image ? image->getWidth() : 0,
                                            image ? image->getHeight() : 0, bytes);
}

// Java threads: each only queues its notification.
extern "C" JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_QfFileKitExtension_QfFileKitExtension_nativeOnFileKitImageSaved(
    JNIEnv*, jclass) {
    QfJavaBridge::postToRenderingThread(kQfFileKitSaveImageToAlbumOnSuccess, nullptr);
}

extern "C" JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_QfFileKitExtension_QfFileKitExtension_nativeOnFileKitImageSaveFailed(
    JNIEnv* env, jclass, jstring error) {
    // The map starts with one plain reference; postToRenderingThread drops it, so info must not be
    // used after that call.
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, QfFileKitExtension::kErrorKey, env, error);
    QfJavaBridge::postToRenderingThread(kQfFileKitSaveImageToAlbumOnFailed, info);
}
