/*
 * Keeps the table of live objects and supplies the functions behind the SLObjectItf handle they
 * share. A new object is entered by registerObject, and the registry's shared_ptr then keeps it
 * alive until destroy takes it out. Calls from the application arrive through kObjectVtbl, are
 * checked for null, and go on to the Object found from the handle itself, without a registry
 * lookup. Handles that turn up inside caller data go through lookupObject instead. checkInterfaces
 * vets the interface list of a creation call.
 */
#include "ndk/opensl_object.h"

#include <unordered_map>
#include <utility>

namespace ndk::sles {

// Compares addresses first and contents second, so a caller's own copy of an id still matches. A
// null id equals only another null.
bool sameId(SLInterfaceID a, SLInterfaceID b) {
    return a == b || (a && b && std::memcmp(a, b, sizeof(SLInterfaceID_)) == 0);
}

namespace {

// Every live object by its handle; holding the only owning reference the caller has.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<Object>> objects;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: device threads may hold objects at exit
    return *r;
}

}  // namespace

void registerObject(const std::shared_ptr<Object>& object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The key is the address itf() returns, which stays fixed because an Object can't be copied.
    r.objects[object->itf()] = object;
}

// The live object behind a handle found in caller data, which may be anything.
std::shared_ptr<Object> lookupObject(const void* handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The handle is only compared as a key and never dereferenced, so null or a stray pointer
    // simply misses. A hit returns a shared owner, which keeps the object alive even if destroy
    // runs meanwhile.
    auto it = r.objects.find(handle);
    return it == r.objects.end() ? nullptr : it->second;
}

void Object::destroy() {
    {
        // realize() holds this mutex throughout onRealize, so destroy waits for a running realize,
        // and a later one sees _destroying and is refused. A second destroy returns at once.
        std::lock_guard<std::mutex> lock(_realizeMutex);
        if (_destroying) return;
        _destroying = true;
    }
    // Runs with neither mutex held and while the registry still owns the object.
    onDestroy();
    // Locals die in reverse order, so the mutex is unlocked before this reference goes. It may be
    // the last one, so no member may be touched after that.
    std::shared_ptr<Object> keep;  // released after the registry's lock
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.objects.find(itf());
    if (it != r.objects.end()) {
        keep = std::move(it->second);
        r.objects.erase(it);
    }
}

namespace {

Object* objectOf(SLObjectItf self) {
    return reinterpret_cast<const ObjectHandle*>(self)->owner;
}

SLresult objRealize(SLObjectItf self, SLboolean async) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    // Refused rather than run synchronously, so no completion callback is ever owed.
    if (async) return SL_RESULT_FEATURE_UNSUPPORTED;
    return objectOf(self)->realize();
}

SLresult objResume(SLObjectItf self, SLboolean) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    return SL_RESULT_PRECONDITIONS_VIOLATED;  // nothing is ever suspended
}

SLresult objGetState(SLObjectItf self, SLuint32* pState) {
    if (!self || !pState) return SL_RESULT_PARAMETER_INVALID;
    *pState = objectOf(self)->realized() ? SL_OBJECT_STATE_REALIZED : SL_OBJECT_STATE_UNREALIZED;
    return SL_RESULT_SUCCESS;
}

SLresult objGetInterface(SLObjectItf self, const SLInterfaceID iid, void* pInterface) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    // The id and output pointer are checked there, as is that the object is realized.
    return objectOf(self)->getInterface(iid, pInterface);
}

// Object callbacks report asynchronous work and losses of control, neither of which happens here.
SLresult objRegisterCallback(SLObjectItf self, slObjectCallback, void*) {
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

void objAbortAsyncOperation(SLObjectItf) {}

void objDestroy(SLObjectItf self) {
    if (self) objectOf(self)->destroy();
}

SLresult objSetPriority(SLObjectItf self, SLint32 priority, SLboolean preemptable) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    objectOf(self)->priority = priority;
    objectOf(self)->preemptable = preemptable;
    return SL_RESULT_SUCCESS;
}

SLresult objGetPriority(SLObjectItf self, SLint32* pPriority, SLboolean* pPreemptable) {
    if (!self || !pPriority || !pPreemptable) return SL_RESULT_PARAMETER_INVALID;
    *pPriority = objectOf(self)->priority;
    *pPreemptable = objectOf(self)->preemptable;
    return SL_RESULT_SUCCESS;
}

SLresult objSetLossOfControlInterfaces(SLObjectItf self, SLint16, SLInterfaceID*, SLboolean) {
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

}  // namespace

// The entries are positional and must follow the member order of SLObjectItf_.
const SLObjectItf_ kObjectVtbl = {
    objRealize,          objResume,
    objGetState,         objGetInterface,
    objRegisterCallback, objAbortAsyncOperation,
    objDestroy,          objSetPriority,
    objGetPriority,      objSetLossOfControlInterfaces,
};

// Writes *result only on failure. An unsupported id marked as not required is passed over: with
// required {false, true} and neither id supported, the second one fails the call.
bool checkInterfaces(SLuint32 count, const SLInterfaceID* ids, const SLboolean* required,
                     const std::function<bool(SLInterfaceID)>& supported, SLresult* result) {
    // With a count of zero both arrays may be null.
    if (count > 0 && (!ids || !required)) {
        *result = SL_RESULT_PARAMETER_INVALID;
        return false;
    }
    for (SLuint32 i = 0; i < count; ++i) {
        if (!ids[i]) {
            *result = SL_RESULT_PARAMETER_INVALID;
            return false;
        }
        if (!supported(ids[i]) && required[i]) {
            *result = SL_RESULT_FEATURE_UNSUPPORTED;
            return false;
        }
    }
    return true;
}

}  // namespace ndk::sles
