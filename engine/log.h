#pragma once

#include <cstdarg>
#include <cstdio>

namespace engine {

// One line "tag: message" on stderr, written in one call so that lines of different threads do not mix.
// Lines longer than the buffer are cut.
inline void log(const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

inline void log(const char* tag, const char* format, ...) {
    char line[1024];
    int used = std::snprintf(line, sizeof(line), "%s: ", tag ? tag : "");
    if (used < 0) used = 0;
    if (static_cast<size_t>(used) < sizeof(line)) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), format, args);
        va_end(args);
    }
    std::fprintf(stderr, "%s\n", line);
}

}  // namespace engine
