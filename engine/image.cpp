#include "engine/image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "engine/file_utils.h"

namespace engine {

namespace {

bool g_premultiplyAlpha = true;

bool acceptableSize(long long width, long long height) {
    return width > 0 && height > 0 && width <= Image::MAX_DIMENSION && height <= Image::MAX_DIMENSION;
}

void premultiply(std::vector<unsigned char>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        unsigned int a = rgba[i + 3];
        for (size_t k = 0; k < 3; ++k)
            rgba[i + k] = static_cast<unsigned char>((rgba[i + k] * a + 127) / 255);
    }
}

struct Decoded {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    bool alpha = false;
};

bool decodePng(const unsigned char* data, size_t length, Decoded& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) return false;
    if (!acceptableSize(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    // Grey, palette and 16-bit images come out as 8-bit RGB; transparency (an alpha channel or a tRNS
    // chunk) as RGBA.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = out.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return true;
}

bool decodeWebp(const unsigned char* data, size_t length, Decoded& out) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, length, &features) != VP8_STATUS_OK) return false;
    if (!acceptableSize(features.width, features.height)) return false;
    out.alpha = features.has_alpha != 0;
    const int channels = out.alpha ? 4 : 3;
    const size_t stride = static_cast<size_t>(features.width) * channels;
    out.pixels.resize(stride * static_cast<size_t>(features.height));
    uint8_t* done =
        out.alpha
            ? WebPDecodeRGBAInto(data, length, out.pixels.data(), out.pixels.size(), static_cast<int>(stride))
            : WebPDecodeRGBInto(data, length, out.pixels.data(), out.pixels.size(), static_cast<int>(stride));
    if (!done) return false;
    out.width = features.width;
    out.height = features.height;
    return true;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the decoder.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

// Only plain locals live between setjmp and longjmp here; the pixel buffer belongs to the caller.
bool decodeJpeg(const unsigned char* data, size_t length, Decoded& out) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    errors.base.output_message = onJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !acceptableSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    out.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.alpha = false;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

void Image::setPNGPremultipliedAlphaEnabled(bool enabled) {
    g_premultiplyAlpha = enabled;
}

bool Image::isPNGPremultipliedAlphaEnabled() {
    return g_premultiplyAlpha;
}

Image::Format Image::detectFormat(const unsigned char* data, size_t length) {
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data) return Format::UNKNOWN;
    if (length >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) return Format::PNG;
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::JPG;
    if (length >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return Format::WEBP;
    return Format::UNKNOWN;
}

int Image::getBitPerPixel() const {
    switch (_pixelFormat) {
        case PixelFormat::RGBA8888:
            return 32;
        case PixelFormat::RGB888:
            return 24;
        default:
            return 0;
    }
}

void Image::reset() {
    std::vector<unsigned char>().swap(_data);
    _fileType = Format::UNKNOWN;
    _pixelFormat = PixelFormat::NONE;
    _width = _height = 0;
    _hasAlpha = _premultiplied = false;
    _filePath.clear();
}

bool Image::initWithImageFile(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    std::string fullPath = files->fullPathForFilename(path);
    if (fullPath.empty()) {
        reset();
        return false;
    }
    Data data = files->getDataFromFile(fullPath);
    if (!initWithImageData(data.getBytes(), data.getSize())) return false;
    _filePath = fullPath;
    return true;
}

bool Image::initWithImageData(const unsigned char* data, size_t length) {
    reset();
    Format format = detectFormat(data, length);
    Decoded decoded;
    bool ok = false;
    switch (format) {
        case Format::PNG:
            ok = decodePng(data, length, decoded);
            break;
        case Format::JPG:
            ok = decodeJpeg(data, length, decoded);
            break;
        case Format::WEBP:
            ok = decodeWebp(data, length, decoded);
            break;
        default:
            break;
    }
    if (!ok) return false;
    _fileType = format;
    _width = decoded.width;
    _height = decoded.height;
    _hasAlpha = decoded.alpha;
    _pixelFormat = decoded.alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    if (decoded.alpha && g_premultiplyAlpha) {
        premultiply(decoded.pixels);
        _premultiplied = true;
    }
    _data = std::move(decoded.pixels);
    return true;
}

}  // namespace engine
