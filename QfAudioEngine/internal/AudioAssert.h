#pragma once

// Programming errors inside the audio back end (a bad format, channel count, parameter or name handed to
// the mixer or a resampler) are fatal: the message goes to the log at the fatal level and the process
// aborts, as it does on the device. No caller can recover from them, and carrying on would corrupt memory.

namespace internal {

[[noreturn]] void audioFatal(const char* tag, const char* condition, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace internal

#define QF_AUDIO_FATAL(tag, ...) ::internal::audioFatal(tag, nullptr, __VA_ARGS__)

#define QF_AUDIO_FATAL_IF(cond, tag, ...)                                                   \
    do {                                                                                    \
        if (__builtin_expect(!!(cond), 0)) ::internal::audioFatal(tag, #cond, __VA_ARGS__); \
    } while (0)
