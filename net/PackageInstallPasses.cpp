// The passes that follow the content-update list. No package is downloaded or installed by this build
// of the manager: each pass reports at once that it found nothing to do, so that whoever started an
// update hears its end.
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "net/PackageManager.h"

void PackageManager::_startInstallThread(bool noDownload) {
    if (_passHook) {
        _passHook("install", noDownload);
        return;
    }
    _post(kPMAutoUpdateCompleteNotification, "1");
}

void PackageManager::_autoUpdateDryRun(bool onInstallThread) {
    if (_passHook) {
        _passHook("dry_run", onInstallThread);
        return;
    }
    if (_checkLatest) {
        _post(kPMCheckLatestCompleteNotification, "1");
        return;
    }
    if (_forceUpdate) return;
    QfMap* info = QfMap::create();
    if (info) {
        info->insert(kUserInfoKeyChangeList, QfVector::create());
        info->insert(kUserInfoKeySuccess, QfValue::create("1"));
    }
    QfNotificationCenter::sharedManager()->postNotification(kPMAutoUpdateDryRunCompleteNotification, nullptr,
                                                            info);
}
