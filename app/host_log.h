#pragma once

// What the host tells its user: one line per event, stamped with the session's time.
namespace hostlog {

// The session's clock, in seconds since the first frame.
double& now();

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Something the session needed did not happen: reported in place, and the host exits with 1.
void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int failures();

}  // namespace hostlog
