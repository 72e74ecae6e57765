#include "engine/image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

#include "engine/file_utils.h"
#include "engine/log.h"

namespace engine {

namespace {

const char* const kTag = "Image";

bool g_premultiplyAlpha = true;

// The most pixels one byte of a file can stand for in each format's densest legal coding, well beyond what
// any encoder reaches: a header that claims more than its whole file could hold at this ratio is refused
// before the pixel buffer is allocated. 0: the format has no such floor and only MAX_PIXELS applies.
//  - PNG: deflate expands at most 1032:1, and a pixel takes at least one bit (1-bit grey or palette).
//  - JPEG with Huffman coding: each 8 x 8 block of a coded component costs at least one bit, and a block
//    of a component subsampled by the largest factor (4 x 4) covers 32 x 32 pixels. Arithmetic coding can
//    spend a fraction of a bit on a block, so it has no floor.
//  - Lossy WebP: each 16 x 16 macroblock codes its prediction modes in more than one bit. Lossless WebP
//    has none: a code of a single symbol takes no bits per pixel.
const long long kPngPixelsPerByte = 1032LL * 8;
const long long kJpegHuffmanPixelsPerByte = 32LL * 32 * 8;
const long long kWebpLossyPixelsPerByte = 16LL * 16 * 8;

bool acceptableSize(const char* format, long long width, long long height) {
    if (width <= 0 || height <= 0 || width > Image::MAX_DIMENSION || height > Image::MAX_DIMENSION) {
        log(kTag, "%s image of %lld x %lld pixels refused: each side must be 1 to %d", format, width, height,
            Image::MAX_DIMENSION);
        return false;
    }
    if (width * height > Image::MAX_PIXELS) {
        log(kTag, "%s image of %lld x %lld pixels refused: more than %lld pixels", format, width, height,
            Image::MAX_PIXELS);
        return false;
    }
    return true;
}

// Only after acceptableSize: the product cannot overflow then.
bool dataCanHold(const char* format, long long width, long long height, size_t length,
                 long long pixelsPerByte) {
    if (pixelsPerByte <= 0) return true;
    // Divided rather than multiplied: length * pixelsPerByte may not fit.
    const long long bytesNeeded = (width * height + pixelsPerByte - 1) / pixelsPerByte;
    if (static_cast<unsigned long long>(bytesNeeded) <= length) return true;
    log(kTag, "%s image refused: %zu bytes cannot hold the %lld x %lld pixels its header claims", format,
        length, width, height);
    return false;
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
    if (!png_image_begin_read_from_memory(&image, data, length)) {
        log(kTag, "PNG header not read: %s", image.message);
        return false;
    }
    if (!acceptableSize("PNG", image.width, image.height) ||
        !dataCanHold("PNG", image.width, image.height, length, kPngPixelsPerByte)) {
        png_image_free(&image);
        return false;
    }
    // Grey, palette and 16-bit images come out as 8-bit RGB; transparency (an alpha channel or a tRNS
    // chunk) as RGBA.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = out.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        log(kTag, "PNG not decoded: %s", image.message);
        png_image_free(&image);
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return true;
}

bool decodeWebp(const unsigned char* data, size_t length, Decoded& out) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, length, &features);
    if (status != VP8_STATUS_OK) {
        log(kTag, "WebP header not read (status %d)", static_cast<int>(status));
        return false;
    }
    // Format 1 is lossy throughout; lossless and mixed data have no floor on their size.
    if (!acceptableSize("WebP", features.width, features.height) ||
        !dataCanHold("WebP", features.width, features.height, length,
                     features.format == 1 ? kWebpLossyPixelsPerByte : 0)) {
        return false;
    }
    out.alpha = features.has_alpha != 0;
    const int channels = out.alpha ? 4 : 3;
    const size_t stride = static_cast<size_t>(features.width) * channels;
    out.pixels.resize(stride * static_cast<size_t>(features.height));
    uint8_t* done =
        out.alpha
            ? WebPDecodeRGBAInto(data, length, out.pixels.data(), out.pixels.size(), static_cast<int>(stride))
            : WebPDecodeRGBInto(data, length, out.pixels.data(), out.pixels.size(), static_cast<int>(stride));
    if (!done) {
        log(kTag, "WebP not decoded");
        return false;
    }
    out.width = features.width;
    out.height = features.height;
    return true;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the decoder.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void logJpegMessage(j_common_ptr info, const char* what) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    log(kTag, "JPEG %s: %s", what, text);
}

void onJpegError(j_common_ptr info) {
    logJpegMessage(info, "not decoded");
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// libjpeg goes on after a corrupt-data warning. Most are harmless (stray bytes between markers), but at
// the end of the data it makes up the missing pixels: a file cut short would pass as a whole image.
void onJpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace output
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        logJpegMessage(info, "refused, its data ends early");
        std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
    }
    if (info->err->num_warnings++ == 0) logJpegMessage(info, "warning");
}

// Only plain locals live between setjmp and longjmp here; the pixel buffer belongs to the caller.
bool decodeJpeg(const unsigned char* data, size_t length, Decoded& out) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    errors.base.emit_message = onJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !acceptableSize("JPEG", info.image_width, info.image_height) ||
        !dataCanHold("JPEG", info.image_width, info.image_height, length,
                     info.arith_code ? 0 : kJpegHuffmanPixelsPerByte)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        log(kTag, "JPEG refused: %d components after conversion to RGB", info.output_components);
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    out.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Reads up to the end marker: a file that lacks only that was cut too, and is refused here.
    jpeg_finish_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.alpha = false;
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
    Data data;
    if (!fullPath.empty()) data = files->getDataFromFile(fullPath);
    if (data.isNull()) {
        log(kTag, "image file \"%s\" not found or empty", path.c_str());
        reset();
        return false;
    }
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
            log(kTag, "%zu bytes of no known image format", data ? length : 0);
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
