// Content-update list answers as the package manager handles them: the list read into records, merged
// into a real catalogue in the temporary saved-data folder, and each record's directives and dependencies
// resolved against it; the answer's bytes are also read as a directive list and a dependency list.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/PackageManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackageManager* manager = PackageManager::sharedManager();
    std::vector<PackageManager::_package_info_t> records;
    if (PackageManager::parseUpdateList(data, size, &records)) {
        manager->mergeUpdateList(records);
        for (const PackageManager::_package_info_t& record : records) {
            manager->_resolveDirectives(record);
            manager->_resolveDependencies(record);
        }
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string replaceTarget;
    PackageManager::resolveDirectiveText(text, 3, true, 2, 10, true, &replaceTarget);
    PackageManager::_package_info_t record;
    record.pid = "fuzz.record";
    record.dep = text;
    manager->_saveMasterListEntry(record);
    manager->_resolveDependencies(record);
    qffuzz::drainPool();
    return 0;
}
