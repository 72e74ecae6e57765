#include <gtest/gtest.h>

#include <cstdlib>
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
    std::vector<unsigned char> p;
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < channels; ++c) p.push_back(static_cast<unsigned char>(20 + i * 30 + c * 7));
    return p;
}

struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    Image::Format format;
    bool alpha;
};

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
        EXPECT_EQ(image.getBitPerPixel(), c.alpha ? 32 : 24);
        EXPECT_EQ(image.getPixelFormat(),
                  c.alpha ? Image::PixelFormat::RGBA8888 : Image::PixelFormat::RGB888);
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
    EXPECT_EQ(std::vector<unsigned char>(webp.getData(), webp.getData() + webp.getDataLen()), pattern(3));
    EXPECT_EQ(std::vector<unsigned char>(rgb.getData(), rgb.getData() + rgb.getDataLen()), pattern(3));
}

TEST(ImageTest, JpegKeepsColoursWithinCompressionError) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < 64; ++i) rgb.insert(rgb.end(), {200, 80, 40});
    std::vector<unsigned char> bytes = encodeJpeg(8, 8, rgb);
    Image image;
    ASSERT_TRUE(image.initWithImageData(bytes.data(), bytes.size()));
    for (size_t i = 0; i < image.getDataLen(); ++i) EXPECT_NEAR(image.getData()[i], rgb[i], 4) << i;
    EXPECT_FALSE(image.isPremultipliedAlpha());
}

TEST(ImageTest, AlphaIsPremultipliedUnlessTurnedOff) {
    const std::vector<unsigned char> rgba = {200, 100, 50, 128, 255, 255, 255, 255};
    const std::vector<unsigned char> premultiplied = {100, 50, 25, 128, 255, 255, 255, 255};
    for (bool webp : {false, true}) {
        SCOPED_TRACE(webp ? "webp" : "png");
        std::vector<unsigned char> bytes = webp ? encodeWebpLossless(2, 1, rgba) : encodePng(2, 1, rgba, 4);
        Image on;
        ASSERT_TRUE(on.initWithImageData(bytes.data(), bytes.size()));
        EXPECT_TRUE(on.isPremultipliedAlpha());
        EXPECT_EQ(std::vector<unsigned char>(on.getData(), on.getData() + on.getDataLen()), premultiplied);

        Image::setPNGPremultipliedAlphaEnabled(false);
        Image off;
        bool ok = off.initWithImageData(bytes.data(), bytes.size());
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
    std::vector<unsigned char> wide =
        encodePng(Image::MAX_DIMENSION + 1, 1, std::vector<unsigned char>(Image::MAX_DIMENSION + 1, 9), 1);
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
        EXPECT_EQ(image.getFileType(), Image::Format::UNKNOWN);
    }
    Image image;
    EXPECT_FALSE(image.initWithImageData(nullptr, 10));
}

TEST(ImageTest, FileFormatComesFromTheBytesNotTheName) {
    qftest::TempDir dir;
    std::string misnamed = dir.write("photo.jpg", encodePng(3, 2, pattern(4), 4));
    Image image;
    ASSERT_TRUE(image.initWithImageFile(misnamed));
    EXPECT_EQ(image.getFileType(), Image::Format::PNG);
    EXPECT_EQ(image.getFilePath(), misnamed);

    Image missing;
    EXPECT_FALSE(missing.initWithImageFile(dir.path() + "/none.png"));
    EXPECT_FALSE(missing.initWithImageFile(""));
}
