// Images (PNG, JPEG, WebP) decoded from memory; a decoded image must hold exactly its pixels and must
// make a texture.
#include <cstdlib>

#include "engine/image.h"
#include "engine/ref_ptr.h"
#include "engine/texture2d.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = engine::RefPtr<engine::Image>::adopt(new engine::Image());
    if (image->initWithImageData(data, size)) {
        const size_t expected = static_cast<size_t>(image->getWidth()) *
                                static_cast<size_t>(image->getHeight()) *
                                static_cast<size_t>(image->getBitPerPixel() / 8);
        if (expected == 0 || image->getDataLen() != expected || !image->getData()) std::abort();
        auto texture = engine::RefPtr<engine::Texture2D>::adopt(new engine::Texture2D());
        if (!texture->initWithImage(image.get())) std::abort();
    }
    qffuzz::drainPool();
    return 0;
}
