/*
 * Prints each line with the session time from now(), which a caller can set through the returned
 * reference; fail() also counts what failures() returns.
 */
#include "app/host_log.h"

#include <cstdarg>
#include <cstdio>

namespace hostlog {
namespace {

int g_failures = 0;

void vsay(const char* mark, const char* format, va_list args) {
    std::printf("[%6.2f s] %s", now(), mark);
    std::vprintf(format, args);
    std::printf("\n");
    // Flushed per line, so a later crash does not swallow the report.
    std::fflush(stdout);
}

}  // namespace

double& now() {
    static double time = 0.0;
    return time;
}

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsay("", format, args);
    va_end(args);
}

void fail(const char* format, ...) {
    ++g_failures;
    va_list args;
    va_start(args, format);
    vsay("FAILED: ", format, args);
    va_end(args);
}

int failures() {
    return g_failures;
}

}  // namespace hostlog
