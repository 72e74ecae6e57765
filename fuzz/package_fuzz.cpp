// Package files as the package manager installs them: the bytes as a downloaded ".upk" (zip entries and
// their manifest) unpacked over a download folder, the manifest turned into file rows, the result verified
// and removed again. Nothing may be written outside the download folder.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/QfNotificationCenter.h"
#include "fuzz/fuzz_support.h"
#include "net/PackageManager.h"

namespace {

std::string g_root;

bool onlyTheDownloadFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool only = true;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "download") only = false;
    }
    ::closedir(dir);
    return only;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    g_root = qffuzz::packageFolder() + "/packages";
    std::filesystem::create_directories(g_root + "/download");
    PackageManager::setDownloadFolderForTesting(g_root + "/download");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackageManager* manager = PackageManager::sharedManager();
    const std::string folder = g_root + "/download";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    PackageManager::_package_info_t record;
    record.pid = "fuzz.pkg";
    record.vc = 1;
    record.dir = "[\"auto\"]";
    record.url = "https://content.example/fuzz.upk";
    manager->_saveMasterListEntry(record);
    {
        std::ofstream out(PackageManager::packageFilePath(record), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    manager->_installPackage(record, false);
    manager->verifyInstalledPackages();
    PackageManager::getPathForResource("a.png");
    manager->uninstallPackage(record.pid);
    if (!onlyTheDownloadFolder(g_root)) {
        std::fprintf(stderr, "a package wrote outside the download folder\n");
        std::abort();
    }
    // The progress the install handed to the rendering thread.
    QfNotificationCenter::sharedManager()->update(0);
    qffuzz::drainPool();
    return 0;
}
