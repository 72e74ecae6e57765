/*
 * Encodes raw pixels to PNG, JPEG and WebP in memory with libpng, libjpeg and libwebp, and
 * provides a scratch folder to put such bytes in. Each encoder copies the library's output into a
 * vector, releasing any buffer the library allocated. The pixel vectors must hold width * height *
 * channels bytes without row padding, as their sizes are not checked.
 */
#include "support/image_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace qftest {

std::vector<unsigned char> encodePng(int width, int height, const std::vector<unsigned char>& pixels,
                                     int channels) {
    png_image image;
    // libpng expects every field not set below to be zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    static const png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    // Channels must be 1 to 4, as they index the table directly: 3 picks formats[2], RGB.
    image.format = formats[channels - 1];
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call does the writing.
    // The row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("png size");
    std::vector<unsigned char> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

std::vector<unsigned char> encodeJpeg(int width, int height, const std::vector<unsigned char>& rgb,
                                      int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard error handler ends the process on a fatal error, so no error return is checked
    // here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates one with malloc and enlarges it as needed,
    // which is why std::free releases it below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality then
    // adjusts these defaults.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // A row is width * 3 bytes: at width 4, row 2 starts at byte 24. The cast is needed only
        // because JSAMPROW is not const.
        JSAMPROW row =
            const_cast<unsigned char*>(rgb.data()) + info.next_scanline * static_cast<size_t>(width) * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copied after jpeg_finish_compress, which flushes the last bytes and sets the final buffer
    // and size.
    std::vector<unsigned char> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<unsigned char> encodeWebpLossless(int width, int height, const std::vector<unsigned char>& rgba) {
    uint8_t* output = nullptr;
    // Under libwebp's defaults the colour of fully transparent pixels may change, so compare only
    // visible ones exactly. A failed encode gives size 0 and thus an empty vector.
    size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
    std::vector<unsigned char> out(output, output + size);
    WebPFree(output);
    return out;
}

std::vector<unsigned char> encodeWebpLossy(int width, int height, const std::vector<unsigned char>& rgb) {
    uint8_t* output = nullptr;
    size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 90.0f, &output);
    std::vector<unsigned char> out(output, output + size);
    WebPFree(output);
    return out;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qf_test_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
    _path = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(_path, ignored);
}

std::string TempDir::write(const std::string& relative, const std::vector<unsigned char>& bytes) const {
    // An absolute path here would replace _path altogether, so the argument has to be relative.
    std::filesystem::path full = std::filesystem::path(_path) / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

}  // namespace qftest
