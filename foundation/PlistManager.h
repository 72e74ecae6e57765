#pragma once

#include <mutex>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"

// The process-wide cache of parsed property lists, keyed by the exact path text, with lookups that prefer a
// downloaded package's copy of a resource over the application's own.
//
// Threads: the rendering thread and the preloader's worker threads both call in, so the cache is guarded by
// a mutex that is never held while a file is parsed or while another overridable operation runs. Results
// are shared by every caller on every thread: treat them as read-only. The one mutation is the overlay of
// getUpdatedPlistForResource, done under the lock; a thread reading the bundle copy through getPlistForPath
// at that moment must not iterate it.
//
// Lifetime: the cache owns every tree. A result is also retained and autoreleased on the calling thread, so
// it stays valid until that thread's current pool drains even when another thread removes or reloads it.
// Callers never release a result.
class PlistManager : public engine::Ref, public QfSingleton<PlistManager> {
  public:
    static const char* getClassName() { return "PlistManager"; }
    static PlistManager* createInstance() { return qfCreateInstance<PlistManager>(); }
    // Worker threads reach the cache too; these serialise QfSingleton's creation and release.
    static PlistManager* sharedManager();
    static void releaseManager();

    PlistManager();
    ~PlistManager() override;

    virtual bool init();

    // The resource copy with every top-level entry of the package copy laid over it (in place, so it stays
    // in the cache); either copy alone when only that one exists; null when neither does.
    virtual QfMap* getUpdatedPlistForResource(const char* name, bool reload = false);
    // The package copy when a package holds the name, else the resource copy; null (and the cache untouched)
    // when the name is in neither.
    virtual QfMap* getPlistForResource(const char* name, bool reload = false);
    // A list in the writable folder; null when the file does not exist there.
    virtual QfMap* getPlistForSavedData(const char* name, bool reload = false);
    // The cached dictionary under exactly this path, parsed and stored when absent or when reload is set. The
    // path is read as given, without a package lookup of its own. A failed parse, or a list whose root is no
    // dictionary (a binary list of an array), gives null and leaves the cache as it was.
    virtual QfMap* getPlistForPath(const char* path, bool reload = false);

    virtual void removePlistForResource(const char* name);
    virtual void removePlistForSavedData(const char* name);
    virtual void removePlistForPath(const char* path);
    // Empties the cache; on memory warnings and after package changes.
    virtual void removeAllPlist();

  private:
    std::mutex _mutex;
    QfMap _cache;
};
