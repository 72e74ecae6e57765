// Property lists in memory, XML and binary: the parsed tree is walked and written out again, so that a
// broken tree shows where it is used, not only where it is built.
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/PlistParser.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both readers hand the caller one reference.
    auto map = engine::RefPtr<QfMap>::adopt(PlistParser::parseData(data, size));
    if (map) QfSerializeKit::serialize(map.get(), false);
    auto root = engine::RefPtr<engine::Ref>::adopt(PlistParser::parseRoot(data, size));
    if (root) QfSerializeKit::serialize(root.get(), false);
    PlistParser::parseEntities(std::string(reinterpret_cast<const char*>(data), size));
    qffuzz::drainPool();
    return 0;
}
