#pragma once

#include <functional>

namespace engine {

// The engine's wall clock: seconds of the system's real time, with sub-millisecond resolution.
// Callable from any thread.
double getTimeInSeconds();

// Replaces the system's clock (a host replaying a session, or a test stepping time); an empty function
// restores it. Set it while no other thread reads the clock.
void setTimeSource(std::function<double()> source);

}  // namespace engine
