// The energy clock's arithmetic, and the player state's two rules that apply it.
#include "framework/EnergyRecovery.h"

#include "framework/GameStateManager.h"
#include "framework/GameStateSupport.h"

int recoverableEnergyUnits(double elapsed, double interval, int missing) {
    const double elapsedUnits = elapsed / interval;
    // min before the conversion: an interval of 0 gives an infinite quotient, which no int holds.
    const double bounded = elapsedUnits < static_cast<double>(missing) ? elapsedUnits : missing;
    if (!(bounded >= 1.0)) return 0;
    return static_cast<int>(bounded);
}

namespace {

int missingEnergy(GameStateManager* manager) {
    return gamestate::saturate(static_cast<long long>(manager->getMaxEnergy()) - manager->getEnergy());
}

}  // namespace

void GameStateManager::recoverEnergyOverTime() {
    const double start = getEnergyStartRecoverTime();
    const int missing = missingEnergy(this);
    if (start == 0.0) {
        if (missing >= 1) recoverAllEnergy();
        return;
    }
    const double now = gamestate::trustedNow();
    if (now < start) {
        // The trusted clock lies before the recorded start: the record cannot be trusted either.
        recoverAllEnergy();
        return;
    }
    const double interval = getEnergyRecoverInterval();
    const int units = recoverableEnergyUnits(now - start, interval, missing);
    if (units < 1) return;
    setEnergyStartRecoverTime(start + interval * units);
    addEnergy(units, true);
}

void GameStateManager::updateEnergyRecoverStart() {
    const int energy = getEnergy();
    const int maxEnergy = getMaxEnergy();
    const double start = getEnergyStartRecoverTime();
    if (energy < maxEnergy && start == 0.0) {
        setEnergyStartRecoverTime(gamestate::trustedNow());
    } else if (energy >= maxEnergy && start != 0.0) {
        removeEnergyStartRecoverTime();
    }
}
