package com.quillfen.QfPortableGameClient;

import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Supplier;

/**
 * The one place where the Java layer makes the native library known to the JVM, so that the exported
 * Java_com_quillfen_QfPortableGameClient_... functions are found. On Android the application loads the
 * library itself; here whoever starts the JVM (the test support, the host) sets the system property
 * "qf.native.library" to the library's absolute path (QfJavaBridge::publishNativeLibrary on the native
 * side), and every stand-in with native callbacks goes through this class before calling one.
 *
 * It also gives the stand-ins the Java thread of their own on which an SDK delivers a callback.
 */
public final class QfNativeLibrary {
    public static final String PATH_PROPERTY = "qf.native.library";

    private static String loaded;

    private QfNativeLibrary() {}

    /** Loads the library named by the property, once; throws UnsatisfiedLinkError without it. */
    public static synchronized void ensureLoaded() {
        String path = System.getProperty(PATH_PROPERTY);
        if (path == null || path.isEmpty()) {
            throw new UnsatisfiedLinkError("the system property " + PATH_PROPERTY + " names no native library");
        }
        if (path.equals(loaded)) return;
        System.load(path);
        loaded = path;
    }

    /**
     * Runs a native callback on a new Java thread and waits for it to end, so that a caller sees its
     * effects (and its failure, rethrown here) when this returns.
     */
    public static <T> T callOnJavaThread(String threadName, Supplier<T> callback) {
        ensureLoaded();
        AtomicReference<T> result = new AtomicReference<>();
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread thread = new Thread(() -> {
            try {
                result.set(callback.get());
            } catch (Throwable e) {
                failure.set(e);
            }
        }, threadName);
        thread.start();
        joinUninterruptibly(thread);
        rethrow(failure.get());
        return result.get();
    }

    public static void runOnJavaThread(String threadName, Runnable callback) {
        callOnJavaThread(threadName, () -> {
            callback.run();
            return null;
        });
    }

    /** Runs the callbacks each on a thread of its own, all at once, and waits for every one. */
    public static void runConcurrently(String threadName, Runnable... callbacks) {
        ensureLoaded();
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread[] threads = new Thread[callbacks.length];
        for (int i = 0; i < callbacks.length; ++i) {
            Runnable callback = callbacks[i];
            threads[i] = new Thread(() -> {
                try {
                    callback.run();
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            }, threadName + "-" + i);
        }
        for (Thread thread : threads) thread.start();
        for (Thread thread : threads) joinUninterruptibly(thread);
        rethrow(failure.get());
    }

    private static void joinUninterruptibly(Thread thread) {
        boolean interrupted = false;
        while (true) {
            try {
                thread.join();
                break;
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    private static void rethrow(Throwable failure) {
        if (failure == null) return;
        if (failure instanceof RuntimeException) throw (RuntimeException) failure;
        if (failure instanceof Error) throw (Error) failure;
        throw new RuntimeException(failure);
    }
}
