package com.quillfen.QfPortableGameClient.Utility;

import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import javax.crypto.Mac;
import javax.crypto.SecretKey;

/**
 * The application's digests. Every result is lowercase hexadecimal: stored digests (the archive
 * signature among them) are compared as text, so whatever writes them must use lowercase as well.
 */
public final class QfCryptoKit {
    private static final String HMAC = "HmacSHA1";
    private static final char[] HEX = "0123456789abcdef".toCharArray();

    // The streaming HMAC's state belongs to the calling thread, so that computations on different threads
    // cannot interleave; on one thread there is one computation at a time, as before.
    private static final ThreadLocal<Mac> streaming = new ThreadLocal<>();

    private QfCryptoKit() {}

    public static String HMAC_SHA1(byte[] key, byte[] data) {
        Mac mac = newMac(key);
        return hex(mac.doFinal(data == null ? new byte[0] : data));
    }

    public static void HMAC_SHA1_INIT(byte[] key) {
        streaming.set(newMac(key));
    }

    /** Ignored when this thread has no computation started. */
    public static void HMAC_SHA1_UPDATE(byte[] data) {
        Mac mac = streaming.get();
        if (mac != null && data != null) mac.update(data);
    }

    /** The empty text when this thread has no computation started. */
    public static String HMAC_SHA1_FINALIZE() {
        Mac mac = streaming.get();
        if (mac == null) return "";
        streaming.remove();
        return hex(mac.doFinal());
    }

    public static String SHA1(byte[] data) {
        return digest("SHA-1", data);
    }

    public static String MD5(byte[] data) {
        return digest("MD5", data);
    }

    private static Mac newMac(byte[] key) {
        // HMAC pads short keys with zero bytes, so the empty key, which the JDK's key classes refuse, is
        // the same key as one zero byte.
        byte[] k = key == null || key.length == 0 ? new byte[1] : key;
        try {
            Mac mac = Mac.getInstance(HMAC);
            mac.init(new RawKey(k));
            return mac;
        } catch (Exception e) {
            throw new IllegalStateException("HMAC-SHA1 unavailable", e);
        }
    }

    private static String digest(String algorithm, byte[] data) {
        try {
            MessageDigest md = MessageDigest.getInstance(algorithm);
            return hex(md.digest(data == null ? new byte[0] : data));
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(algorithm + " unavailable", e);
        }
    }

    private static String hex(byte[] bytes) {
        char[] out = new char[bytes.length * 2];
        for (int i = 0; i < bytes.length; ++i) {
            out[2 * i] = HEX[(bytes[i] >> 4) & 0xF];
            out[2 * i + 1] = HEX[bytes[i] & 0xF];
        }
        return new String(out);
    }

    // The key bytes as they are, for Mac.init.
    private static final class RawKey implements SecretKey {
        private static final long serialVersionUID = 1L;
        private final byte[] bytes;

        RawKey(byte[] bytes) { this.bytes = bytes.clone(); }

        @Override
        public String getAlgorithm() {
            return HMAC;
        }

        @Override
        public String getFormat() {
            return "RAW";
        }

        @Override
        public byte[] getEncoded() {
            return bytes.clone();
        }
    }
}
