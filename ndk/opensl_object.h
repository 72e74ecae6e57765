#pragma once

// The objects behind the OpenSL-ES-shaped handles (ndk/opensl_es.h), shared by its source files: the
// base every object has, the registry of live objects, and the checks of the interfaces asked for.

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "ndk/opensl_es.h"

namespace ndk::sles {

bool sameId(SLInterfaceID a, SLInterfaceID b);

// Copies an interface or object handle into the caller's variable of whatever interface type.
template <class T>
void storeHandle(void* out, T handle) {
    const void* value = handle;
    std::memcpy(out, &value, sizeof value);
}

class Object;

// A handle is the address of the table pointer, the first member of a standard-layout record that also
// names the object.
struct ObjectHandle {
    const SLObjectItf_* vtbl;
    Object* owner;
};

template <class Vtbl>
struct ItfHandle {
    const Vtbl* vtbl;
    Object* owner;
};

template <class Vtbl>
Object* ownerOf(const Vtbl* const* self) {
    return reinterpret_cast<const ItfHandle<Vtbl>*>(self)->owner;
}

extern const SLObjectItf_ kObjectVtbl;

class Object : public std::enable_shared_from_this<Object> {
  public:
    enum class Kind { Engine, OutputMix, Player };

    explicit Object(Kind kind) : kind(kind) { _handle = {&kObjectVtbl, this}; }
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    SLObjectItf itf() { return &_handle.vtbl; }
    bool realized() const { return _realized.load(); }

    SLresult realize() {
        std::lock_guard<std::mutex> lock(_realizeMutex);
        if (_realized || _destroying) return SL_RESULT_PRECONDITIONS_VIOLATED;
        const SLresult result = onRealize();
        if (result == SL_RESULT_SUCCESS) _realized = true;
        return result;
    }

    SLresult getInterface(SLInterfaceID iid, void* out) {
        if (!iid || !out) return SL_RESULT_PARAMETER_INVALID;
        if (!_realized) return SL_RESULT_PRECONDITIONS_VIOLATED;
        if (sameId(iid, SL_IID_OBJECT)) {
            storeHandle(out, itf());
            return SL_RESULT_SUCCESS;
        }
        const void* handle = findInterface(iid);
        if (!handle) return SL_RESULT_FEATURE_UNSUPPORTED;
        storeHandle(out, handle);
        return SL_RESULT_SUCCESS;
    }

    void destroy();

    const Kind kind;
    SLint32 priority = 0;
    SLboolean preemptable = SL_BOOLEAN_FALSE;

  protected:
    virtual SLresult onRealize() { return SL_RESULT_SUCCESS; }
    virtual const void* findInterface(SLInterfaceID iid) = 0;
    // Before the object leaves the registry; its handles are invalid for the caller afterwards.
    virtual void onDestroy() {}

  private:
    ObjectHandle _handle;
    std::mutex _realizeMutex;
    std::atomic<bool> _realized{false};
    bool _destroying = false;
};

// Enters a new object into the registry, which holds the caller's one owning reference until Destroy.
void registerObject(const std::shared_ptr<Object>& object);
// The live object behind a handle found in caller data, which may be anything; null for none.
std::shared_ptr<Object> lookupObject(const void* handle);

// The interfaces asked for at creation: false (with *result set) when a required one is missing.
// `supported` tells which ids the object can have beyond its implicit ones.
bool checkInterfaces(SLuint32 count, const SLInterfaceID* ids, const SLboolean* required,
                     const std::function<bool(SLInterfaceID)>& supported, SLresult* result);

}  // namespace ndk::sles
