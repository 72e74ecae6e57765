/*
 * Encodes small pictures in memory, decodes them with Image and compares size, format, alpha and
 * pixels with what went in. Further tests feed it data that is cut short, unknown or larger than
 * the limits, some of it from the fuzz regressions folder. Where several checks could refuse the
 * same bytes, the tests read the log to see which one did. The rule throughout the refusals is
 * that a failed decode leaves the image without pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/image.h"
#include "support/image_fixtures.h"

using engine::Image;
using qftest::encodeJpeg;
using qftest::encodePng;
using qftest::encodeWebpLossless;
using qftest::encodeWebpLossy;

namespace {

// 3 x 2 pixels, each channel distinct so that row order and channel order show.
std::vector<unsigned char> pattern(int channels) {
    // Pixel i, channel c holds 20 + i * 30 + c * 7. A pixel's channels span at most 21, less than
    // the step of 30, so no value occurs twice; the largest is 20 + 150 + 21 = 191 and fits a
    // byte. The second row starts at pixel 3 with 110. With four channels the alpha runs from 41
    // to 191, so each pixel is translucent.
    std::vector<unsigned char> p;
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < channels; ++c) p.push_back(static_cast<unsigned char>(20 + i * 30 + c * 7));
    return p;
}

struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    Image::Format format;
    // Expected in the decoded image, not in the input. It also decides the expected pixel format,
    // bit depth and data length.
    bool alpha;
};

// The path starts from this source file, so the working directory does not matter as long as the
// compiled-in path resolves. A file that cannot be opened gives an empty vector and no error.
std::vector<unsigned char> regression(const std::string& name) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "../../fuzz/regressions" / name,
                     std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes with the log captured.
bool decodeLogged(Image& image, const std::vector<unsigned char>& bytes, std::string& log) {
    // GoogleTest allows one stderr capture at a time, so start and stop stay together here with no
    // assertion between them that could return early.
    testing::internal::CaptureStderr();
    const bool ok = image.initWithImageData(bytes.data(), bytes.size());
    log = testing::internal::GetCapturedStderr();
    return ok;
}

}  // namespace

TEST(ImageTest, DecodesEachFormatWithItsTrueSizeAndAlpha) {
    // Opaque RGBA: alpha 255 so premultiplying changes nothing and the pixels compare exactly.
    std::vector<unsigned char> rgba = pattern(4);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    const std::vector<Case> cases = {
        {"png rgba", encodePng(3, 2, rgba, 4), Image::Format::PNG, true},
        {"png rgb", encodePng(3, 2, pattern(3), 3), Image::Format::PNG, false},
        {"png grey", encodePng(3, 2, pattern(1), 1), Image::Format::PNG, false},
        {"png grey+alpha", encodePng(3, 2, pattern(2), 2), Image::Format::PNG, true},
        {"jpeg", encodeJpeg(3, 2, pattern(3)), Image::Format::JPG, false},
        // The encoder leaves the alpha channel out of an image that is opaque throughout.
        {"webp lossless opaque", encodeWebpLossless(3, 2, rgba), Image::Format::WEBP, false},
        {"webp lossless translucent", encodeWebpLossless(3, 2, pattern(4)), Image::Format::WEBP, true},
        {"webp lossy", encodeWebpLossy(3, 2, pattern(3)), Image::Format::WEBP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        ASSERT_TRUE(image.initWithImageData(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(image.getFileType(), c.format);
        EXPECT_EQ(image.getWidth(), 3);
        EXPECT_EQ(image.getHeight(), 2);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        EXPECT_EQ(image.getBitsPerComponent(), 8);
        // Grey is not kept as one channel: it widens to RGB, and grey with alpha widens to RGBA.
        EXPECT_EQ(image.getBitPerPixel(), c.alpha ? 32 : 24);
        EXPECT_EQ(image.getPixelFormat(),
                  c.alpha ? Image::PixelFormat::RGBA8888 : Image::PixelFormat::RGB888);
        // Rows are packed without padding: three RGB pixels take 9 bytes, where rows aligned to
        // four bytes would take 12.
        EXPECT_EQ(image.getDataLen(), 6u * (c.alpha ? 4 : 3));
    }

    // The lossless ones give back exactly what was encoded.
    Image png, webp, rgb;
    std::vector<unsigned char> pngBytes = encodePng(3, 2, rgba, 4),
                               webpBytes = encodeWebpLossless(3, 2, rgba);
    std::vector<unsigned char> rgbBytes = encodePng(3, 2, pattern(3), 3);
    ASSERT_TRUE(png.initWithImageData(pngBytes.data(), pngBytes.size()));
    ASSERT_TRUE(webp.initWithImageData(webpBytes.data(), webpBytes.size()));
    ASSERT_TRUE(rgb.initWithImageData(rgbBytes.data(), rgbBytes.size()));
    EXPECT_EQ(std::vector<unsigned char>(png.getData(), png.getData() + png.getDataLen()), rgba);
    // The encoder dropped the opaque alpha, and the first three channels of pattern(4) equal
    // pattern(3), so the RGB pattern is what must come back.
    EXPECT_EQ(std::vector<unsigned char>(webp.getData(), webp.getData() + webp.getDataLen()), pattern(3));
    EXPECT_EQ(std::vector<unsigned char>(rgb.getData(), rgb.getData() + rgb.getDataLen()), pattern(3));
}

TEST(ImageTest, JpegKeepsColoursWithinCompressionError) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < 64; ++i) rgb.insert(rgb.end(), {200, 80, 40});
    std::vector<unsigned char> bytes = encodeJpeg(8, 8, rgb);
    Image image;
    ASSERT_TRUE(image.initWithImageData(bytes.data(), bytes.size()));
    // One flat colour leaves the compression little to lose. A tolerance of 4 still exposes
    // swapped channels, since red is 200 and blue 40.
    for (size_t i = 0; i < image.getDataLen(); ++i) EXPECT_NEAR(image.getData()[i], rgb[i], 4) << i;
    EXPECT_FALSE(image.isPremultipliedAlpha());
}

TEST(ImageTest, AlphaIsPremultipliedUnlessTurnedOff) {
    const std::vector<unsigned char> rgba = {200, 100, 50, 128, 255, 255, 255, 255};
    // Each colour becomes colour * alpha / 255: 200 * 128 / 255 is about 100.4 and gives 100. The
    // opaque second pixel and the alpha bytes stay as they are.
    const std::vector<unsigned char> premultiplied = {100, 50, 25, 128, 255, 255, 255, 255};
    for (bool webp : {false, true}) {
        SCOPED_TRACE(webp ? "webp" : "png");
        std::vector<unsigned char> bytes = webp ? encodeWebpLossless(2, 1, rgba) : encodePng(2, 1, rgba, 4);
        Image on;
        ASSERT_TRUE(on.initWithImageData(bytes.data(), bytes.size()));
        EXPECT_TRUE(on.isPremultipliedAlpha());
        EXPECT_EQ(std::vector<unsigned char>(on.getData(), on.getData() + on.getDataLen()), premultiplied);

        // Despite its name the switch governs WebP too, as the second round of the loop shows.
        Image::setPNGPremultipliedAlphaEnabled(false);
        Image off;
        bool ok = off.initWithImageData(bytes.data(), bytes.size());
        // Switched back before the assertion below, which leaves the test on failure and would
        // otherwise keep the static setting off for later tests.
        Image::setPNGPremultipliedAlphaEnabled(true);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(off.isPremultipliedAlpha());
        EXPECT_EQ(std::vector<unsigned char>(off.getData(), off.getData() + off.getDataLen()), rgba);
    }
}

TEST(ImageTest, RefusesWhatDoesNotDecodeAndStaysEmpty) {
    std::vector<unsigned char> png = encodePng(3, 2, pattern(3), 3);
    std::vector<unsigned char> jpeg = encodeJpeg(3, 2, pattern(3));
    std::vector<unsigned char> webp = encodeWebpLossy(3, 2, pattern(3));
    // One pixel high, so that only the width is past the side limit.
    std::vector<unsigned char> wide =
        encodePng(Image::MAX_DIMENSION + 1, 1, std::vector<unsigned char>(Image::MAX_DIMENSION + 1, 9), 1);
    // The rows fail at successive stages: no bytes, an unknown signature, a signature with nothing
    // behind it, a cut header, cut pixel data and a side that is too long.
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"empty", {}},
        {"unknown magic", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
        {"png signature only", std::vector<unsigned char>(png.begin(), png.begin() + 8)},
        {"png cut in its data", std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2)},
        {"jpeg markers only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0}},
        {"jpeg header cut", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 20)},
        {"webp header only", std::vector<unsigned char>(webp.begin(), webp.begin() + 12)},
        {"too wide", wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Image image;
        ASSERT_TRUE(image.initWithImageData(png.data(), png.size()));  // a failed init must also clear this
        EXPECT_FALSE(image.initWithImageData(c.second.data(), c.second.size()));
        EXPECT_EQ(image.getData(), nullptr);
        EXPECT_EQ(image.getWidth(), 0);
        // The format is reset as well, so an image that held a PNG before does not still report
        // one after the failure.
        EXPECT_EQ(image.getFileType(), Image::Format::UNKNOWN);
    }
    Image image;
    // A null pointer is refused even when the length claims there are bytes.
    EXPECT_FALSE(image.initWithImageData(nullptr, 10));
}

TEST(ImageTest, FileFormatComesFromTheBytesNotTheName) {
    qftest::TempDir dir;
    // PNG bytes under a .jpg name: the decoder must go by the signature.
    std::string misnamed = dir.write("photo.jpg", encodePng(3, 2, pattern(4), 4));
    Image image;
    ASSERT_TRUE(image.initWithImageFile(misnamed));
    EXPECT_EQ(image.getFileType(), Image::Format::PNG);
    EXPECT_EQ(image.getFilePath(), misnamed);

    Image missing;
    EXPECT_FALSE(missing.initWithImageFile(dir.path() + "/none.png"));
    EXPECT_FALSE(missing.initWithImageFile(""));
}

TEST(ImageTest, HeadersClaimingMorePixelsThanAllowedOrThanTheirDataHoldsAreRefused) {
    // Two separate checks are covered. 16384 x 16384 is 268435456 pixels, over the limit of
    // 16777216. 2048 x 2048 is only 4194304 and 4096 x 4096 is exactly the limit, so those pass
    // the first check and must be refused because so few bytes cannot hold that many pixels.
    const std::pair<const char*, const char*> cases[] = {
        {"png/ihdr_16384x16384_rgba_in_47_bytes.png", "more than 16777216 pixels"},
        {"png/ihdr_2048x2048_rgba_in_47_bytes.png", "47 bytes cannot hold the 2048 x 2048 pixels"},
        {"jpeg/sof_16384x16384_without_scan_data.jpg", "more than 16777216 pixels"},
        {"jpeg/sof_4096x4096_without_scan_data.jpg", "138 bytes cannot hold the 4096 x 4096 pixels"},
        {"webp/vp8_16383x16383_in_32_bytes.webp", "more than 16777216 pixels"},
        {"webp/vp8_2048x2048_in_32_bytes.webp", "32 bytes cannot hold the 2048 x 2048 pixels"},
        {"webp/vp8l_16384x16384_in_26_bytes.webp", "more than 16777216 pixels"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        const std::vector<unsigned char> bytes = regression(file);
        // Guards against a missing regression file: empty input would also be refused, but for
        // another reason.
        ASSERT_FALSE(bytes.empty());
        Image image;
        std::string log;
        EXPECT_FALSE(decodeLogged(image, bytes, log));
        // Refusal alone would not tell the two checks apart; the message does.
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        EXPECT_EQ(image.getData(), nullptr);
    }
}

TEST(ImageTest, ThePixelLimitTakesAnyShapeWithinIt) {
    struct Size {
        int width;
        int height;
        bool decodes;
    };
    // 4096 x 4096 and 16384 x 1024 both make exactly 16777216 pixels and decode. One more row
    // takes them over: 4096 x 4097 is 16781312 and 1024 x 16385 is 16778240.
    const Size sizes[] = {{4096, 4096, true}, {16384, 1024, true}, {4096, 4097, false}, {1024, 16385, false}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const std::vector<unsigned char> grey(static_cast<size_t>(size.width) * size.height, 77);
        const std::vector<unsigned char> bytes = encodePng(size.width, size.height, grey, 1);
        Image image;
        std::string log;
        ASSERT_EQ(decodeLogged(image, bytes, log), size.decodes) << log;
        if (!size.decodes) {
            EXPECT_NE(log.find("refused"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(image.getWidth(), size.width);
        EXPECT_EQ(image.getHeight(), size.height);
        // Grey widens to three bytes a pixel, so the largest image needs 50331648 bytes.
        ASSERT_EQ(image.getDataLen(), grey.size() * 3);
        // The last byte shows that the rows were filled right to the end of the buffer.
        EXPECT_EQ(image.getData()[image.getDataLen() - 1], 77);
    }
}

TEST(ImageTest, TheMostCompressibleImagesStillDecode) {
    // One colour throughout: what real encoders compress furthest.
    const int side = 1024;
    // These are the counterpart of the refused headers: about a million pixels in very few bytes.
    // The check of data length against pixel count must be loose enough to let them through.
    const std::vector<unsigned char> grey(side * side, 200);
    const std::vector<unsigned char> rgb(side * side * 3, 200);
    // Alpha is 200 like the colours, so the image is translucent and the WebP encoder keeps the
    // channel.
    std::vector<unsigned char> rgba(side * side * 4, 200);
    const std::vector<Case> cases = {
        {"png", encodePng(side, side, grey, 1), Image::Format::PNG, false},
        {"jpeg", encodeJpeg(side, side, rgb, 10), Image::Format::JPG, false},
        {"webp lossy", encodeWebpLossy(side, side, rgb), Image::Format::WEBP, false},
        {"webp lossless", encodeWebpLossless(side, side, rgba), Image::Format::WEBP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.bytes.size() << " bytes");
        Image image;
        std::string log;
        ASSERT_TRUE(decodeLogged(image, c.bytes, log)) << log;
        EXPECT_EQ(image.getFileType(), c.format);
        EXPECT_EQ(image.getWidth() * image.getHeight(), side * side);
    }
}

TEST(ImageTest, AJpegCutShortIsRefusedButStrayBytesBetweenMarkersAreNot) {
    std::vector<unsigned char> rgb;
    // Red climbs from 0 to 255 and wraps every 256 pixels, or four rows, so the scan holds varied
    // data that can be cut in the middle.
    for (int i = 0; i < 64 * 64; ++i) rgb.insert(rgb.end(), {static_cast<unsigned char>(i), 90, 200});
    const std::vector<unsigned char> good = encodeJpeg(64, 64, rgb);
    size_t scan = 0;
    // Finds the start-of-scan marker, FF DA. Inside the compressed data a JPEG encoder follows an
    // FF byte with 00, so the pair cannot turn up there by chance. If there are several scans the
    // last one is taken.
    for (size_t i = 0; i + 1 < good.size(); ++i) {
        if (good[i] == 0xFF && good[i + 1] == 0xDA) scan = i;
    }
    ASSERT_GT(scan, 0u);

    // The first cut falls halfway between the scan marker and the end of the file. The second
    // removes only the two bytes of the end marker: even with all the scan data present, the file
    // counts as cut short.
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cut = {
        {"in the middle of the scan",
         std::vector<unsigned char>(good.begin(), good.begin() + (scan + good.size()) / 2)},
        {"without its end marker", std::vector<unsigned char>(good.begin(), good.end() - 2)},
        {"handmade, cut in its scan", regression("jpeg/grey_64x64_cut_in_scan_data.jpg")},
    };
    for (const auto& [name, bytes] : cut) {
        SCOPED_TRACE(name);
        Image image;
        std::string log;
        EXPECT_FALSE(decodeLogged(image, bytes, log));
        EXPECT_NE(log.find("data ends early"), std::string::npos) << log;
        EXPECT_EQ(image.getData(), nullptr);
    }

    // Bytes before a marker are only a warning: the image is whole and decodes as it would without them.
    std::vector<unsigned char> stray = good;
    // None of the three bytes is FF, so they cannot be read as a marker themselves. They sit just
    // before FF DA, which is why the warning names 0xda and counts 3.
    stray.insert(stray.begin() + static_cast<long>(scan), {0x00, 0x12, 0x34});
    Image clean, padded;
    std::string log;
    ASSERT_TRUE(clean.initWithImageData(good.data(), good.size()));
    ASSERT_TRUE(decodeLogged(padded, stray, log)) << log;
    EXPECT_NE(log.find("3 extraneous bytes before marker 0xda"), std::string::npos) << log;
    // Equal pixels show that the warning did not change the result.
    EXPECT_EQ(std::vector<unsigned char>(padded.getData(), padded.getData() + padded.getDataLen()),
              std::vector<unsigned char>(clean.getData(), clean.getData() + clean.getDataLen()));
}
