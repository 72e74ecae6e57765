#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// The Android log, with the shapes of <android/log.h>. Each message becomes one line on stderr,
// "<P>/<tag>: <message>" (P one of V D I W E F; one trailing line feed of the message is dropped), written in
// one call so that lines of different threads do not mix. Callable from any thread.

extern "C" {

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

// Each returns the number of message bytes logged (after formatting, possibly cut to 4000 bytes), or a
// negative value when the format fails. A null tag or text logs as empty.
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);

}  // extern "C"

namespace ndk {

class AndroidLog {
  public:
    AndroidLog() = delete;

    struct Line {
        int priority = ANDROID_LOG_UNKNOWN;
        std::string tag;
        std::string message;  // as logged, trailing line feed included
    };

    // While capturing, every message is also kept, whatever the stderr threshold.
    static void startCapture();
    // The lines kept since the capture started or the last take; the capture goes on.
    static std::vector<Line> takeCaptured();
    // Ends the capture and drops what it kept.
    static void stopCapture();

    // Messages below the priority are not written to stderr (ANDROID_LOG_VERBOSE at start: all are).
    static void setStderrThreshold(int priority);
};

}  // namespace ndk
