package com.quillfen.QfPortableGameClient.QfFileKitExtension;

import com.quillfen.QfPortableGameClient.QfCallLog;
import com.quillfen.QfPortableGameClient.QfNativeLibrary;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The device's photo album: the folder named by the system property "qf.album.dir". Each save is recorded
 * (takeRecordedCalls) and written there as "album-N.rgba" (width, height, then the bytes); the outcome is
 * reported from a Java thread of its own, a failure with the reason the file could not be written.
 * Without the property the album is not reachable and every save fails.
 */
public final class QfFileKitExtension {
    public static final String ALBUM_PROPERTY = "qf.album.dir";

    private static final QfCallLog calls = new QfCallLog();
    private static final AtomicInteger saved = new AtomicInteger();

    private QfFileKitExtension() {}

    private static native void nativeOnFileKitImageSaved();

    private static native void nativeOnFileKitImageSaveFailed(String error);

    public static void saveImageToPhotoAlbum(int width, int height, byte[] data) {
        calls.record("saveImageToPhotoAlbum", width, height, "bytes " + data.length);
        String error = write(width, height, data);
        if (error == null) {
            QfNativeLibrary.runOnJavaThread("QfFileKitExtension", QfFileKitExtension::nativeOnFileKitImageSaved);
        } else {
            QfNativeLibrary.runOnJavaThread("QfFileKitExtension", () -> nativeOnFileKitImageSaveFailed(error));
        }
    }

    private static String write(int width, int height, byte[] data) {
        String dir = System.getProperty(ALBUM_PROPERTY);
        if (dir == null || dir.isEmpty()) return "no photo album";
        if (width <= 0 || height <= 0 || data.length == 0) return "no image";
        Path file = Paths.get(dir, "album-" + saved.incrementAndGet() + ".rgba");
        byte[] content = new byte[8 + data.length];
        for (int i = 0; i < 4; ++i) {
            content[i] = (byte) (width >>> (24 - 8 * i));
            content[4 + i] = (byte) (height >>> (24 - 8 * i));
        }
        System.arraycopy(data, 0, content, 8, data.length);
        try {
            Files.write(file, content);
            return null;
        } catch (IOException e) {
            return "cannot write " + file.getFileName() + ": " + e.getClass().getSimpleName();
        }
    }

    public static String takeRecordedCalls() {
        return calls.take();
    }
}
