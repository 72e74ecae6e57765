/*
 * Formats a fatal message, logs it with the failed condition when there is one, and aborts the
 * process.
 */
#include "QfAudioEngine/internal/AudioAssert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "ndk/android_log.h"

namespace internal {

void audioFatal(const char* tag, const char* condition, const char* format, ...) {
    // Longer messages are cut to 511 characters plus the terminator.
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (condition) {
        __android_log_print(ANDROID_LOG_FATAL, tag, "%s (%s)", message, condition);
    } else {
        __android_log_print(ANDROID_LOG_FATAL, tag, "%s", message);
    }
    std::abort();
}

}  // namespace internal
