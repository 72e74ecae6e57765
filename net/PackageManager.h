#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"

// The catalogue of downloaded content packages, and the lookup through which the rest of the system uses
// their files instead of the application's own resources.
//
// Threads: resources are resolved on the rendering thread and on worker threads, so the resource maps are
// read under a shared lock and rebuilt under an exclusive one, and the manager's creation is serialised.
class PackageManager : public engine::Ref, public QfSingleton<PackageManager> {
  public:
    // The key package QFA archives are signed with: the environment variable
    // QF_PACKAGE_ARCHIVE_SIGNATURE_KEY when set and not empty (read once), else
    // kDefaultArchiveSignatureKey.
    static constexpr const char* kArchiveSignatureKeyVariable = "QF_PACKAGE_ARCHIVE_SIGNATURE_KEY";
    static constexpr const char* kDefaultArchiveSignatureKey = "QfPortableGameClient-qfa-signature";
    static const std::string& getArchiveSignatureKey();

    static const char* getClassName() { return "PackageManager"; }
    static PackageManager* createInstance() { return qfCreateInstance<PackageManager>(); }

    // Lookups create the manager from worker threads as well; these serialise QfSingleton's.
    static PackageManager* sharedManager();
    static void releaseManager();

    PackageManager();
    ~PackageManager() override;
    virtual bool init();

    // The path to open instead of the application's resource of that name: a downloaded file, or a
    // "qfa://" path of a file inside a package archive; "" when no installed package holds it. Creates the
    // manager on first use and never fails. The start-up glue installs it as the foundation's resource
    // override, through which the file lookup and the property lists see the packages.
    static std::string getPathForResource(const std::string& name);

    // Test hook: maps a resource name as an installed package would; an empty path removes the name.
    void setResourcePathForTesting(const std::string& name, const std::string& path);

  private:
    mutable std::shared_mutex _resourceMutex;
    // Name as the package names it -> path to open ("qfa://<archive>/<name>" inside an archive).
    std::map<std::string, std::string> _resourcePaths;
    // Name -> CRC-32 text of a loose file, or the same "qfa://" path for a file inside an archive.
    std::map<std::string, std::string> _resourceHashes;
};
