/*
 * Reads the time from a replaceable function when one is set, else from the system clock, with a
 * mutex guarding the function.
 */
#include "engine/wall_clock.h"

#include <chrono>
#include <mutex>

namespace engine {

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<double()>& source() {
    static std::function<double()> fn;
    return fn;
}

}  // namespace

double getTimeInSeconds() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        // Runs under the non-recursive lock, so the function must not call back into this clock.
        if (source()) return source()();
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

void setTimeSource(std::function<double()> fn) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    source() = std::move(fn);
}

}  // namespace engine
