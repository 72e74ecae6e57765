/*
 * Turns log calls into lines on stderr and, while a capture runs, into a list that code can take
 * and inspect. The three C entry points come together in logMessage, which cuts the text, stores
 * it during a capture and writes it if its priority reaches the threshold. AndroidLog controls
 * capture and threshold through the same LogState, so both sides take its mutex.
 */
#include "ndk/android_log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Android's logger cuts messages at about this size as well.
constexpr size_t kMaxMessage = 4000;

struct LogState {
    std::mutex mutex;
    bool capturing = false;
    int threshold = ANDROID_LOG_VERBOSE;
    std::vector<ndk::AndroidLog::Line> captured;
};

LogState& state() {
    static LogState* s = new LogState;  // never destroyed: threads may log while the process exits
    return *s;
}

char priorityLetter(int prio) {
    switch (prio) {
        case ANDROID_LOG_VERBOSE:
            return 'V';
        case ANDROID_LOG_DEBUG:
            return 'D';
        case ANDROID_LOG_INFO:
            return 'I';
        case ANDROID_LOG_WARN:
            return 'W';
        case ANDROID_LOG_ERROR:
            return 'E';
        case ANDROID_LOG_FATAL:
            return 'F';
        case ANDROID_LOG_SILENT:
            return 'S';
        default:
            return 'D';
    }
}

int logMessage(int prio, const char* tag, std::string message) {
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    const std::string tagText = tag ? tag : "";
    LogState& s = state();
    bool toStderr;
    {
        // The lock covers the shared state and ends before the line is built and written, so a
        // slow stderr does not block the capture controls.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.capturing) s.captured.push_back({prio, tagText, message});
        // Unknown and default priorities log as debug, as on a device.
        toStderr = (prio < ANDROID_LOG_VERBOSE ? ANDROID_LOG_DEBUG : prio) >= s.threshold;
    }
    if (toStderr) {
        std::string line;
        // The 5 are the letter, the slash, the colon, the space and the line feed.
        line.reserve(tagText.size() + message.size() + 5);
        line += priorityLetter(prio);
        line += '/';
        line += tagText;
        line += ": ";
        // One line feed at the end is dropped since one is added below: "done\n" gives one line,
        // with no blank one after it.
        line.append(message, 0,
                    !message.empty() && message.back() == '\n' ? message.size() - 1 : message.size());
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return static_cast<int>(message.size());
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    return logMessage(prio, tag, text ? text : "");
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (!fmt) return logMessage(prio, tag, "");
    char buffer[kMaxMessage + 1];
    const int needed = std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    if (needed < 0) return needed;
    // vsnprintf returns the length the whole text would need, so 5000 means a full buffer and is
    // brought down to the 4000 bytes it holds.
    return logMessage(prio, tag,
                      std::string(buffer, std::min<size_t>(static_cast<size_t>(needed), kMaxMessage)));
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int result = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return result;
}

namespace ndk {

void AndroidLog::startCapture() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capturing = true;
    s.captured.clear();
}

std::vector<AndroidLog::Line> AndroidLog::takeCaptured() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Swapping hands over the lines and leaves an empty list in one step under the lock, so no
    // line is lost or taken twice.
    std::vector<Line> out;
    out.swap(s.captured);
    return out;
}

void AndroidLog::stopCapture() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capturing = false;
    s.captured.clear();
}

void AndroidLog::setStderrThreshold(int priority) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.threshold = priority;
}

}  // namespace ndk
