#pragma once

// The whole recovery intervals in `elapsed` seconds, never more than `missing`; 0 when fewer than one
// interval has passed or nothing is missing. An interval of 0 recovers all that is missing at once (the
// quotient is bounded before it becomes an int); a negative elapsed time or interval recovers nothing.
int recoverableEnergyUnits(double elapsed, double interval, int missing);
