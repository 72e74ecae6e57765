package com.quillfen.QfPortableGameClient.QfFileUtils;

import java.io.File;

/** The application's file helper: where downloaded content lives, and existence checks on the device. */
public final class QfFileUtils {
    private QfFileUtils() {}

    /** The download folder, without a trailing "/": the property "qf.download.dir" when set. */
    public static String DownloadDataPathFromRelativePath() {
        String dir = System.getProperty("qf.download.dir");
        if (dir != null) return dir;
        return System.getProperty("java.io.tmpdir") + "/QfPortableGameClient/download";
    }

    public static boolean checkIfFileExistsInDevice(String path) {
        return path != null && !path.isEmpty() && new File(path).exists();
    }
}
