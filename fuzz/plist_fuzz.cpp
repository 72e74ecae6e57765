// Property lists in memory, XML and binary: the parsed tree is walked and written out again, so that a
// broken tree shows where it is used, not only where it is built.
#include <string>

#include "foundation/PlistParser.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (QfMap* root = PlistParser::parseData(data, size)) {
        QfSerializeKit::serialize(root, false);
        root->release();
    }
    if (engine::Ref* root = PlistParser::parseRoot(data, size)) {
        QfSerializeKit::serialize(root, false);
        root->release();
    }
    PlistParser::parseEntities(std::string(reinterpret_cast<const char*>(data), size));
    qffuzz::drainPool();
    return 0;
}
