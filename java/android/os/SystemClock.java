package android.os;

/** Android's clock, as far as the game uses it. */
public final class SystemClock {
    private SystemClock() {}

    /**
     * Monotonic milliseconds. On Linux System.nanoTime reads CLOCK_MONOTONIC, which counts from boot
     * like Android's clock (without the time spent suspended).
     */
    public static long elapsedRealtime() {
        return System.nanoTime() / 1_000_000L;
    }
}
