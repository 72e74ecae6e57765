// make_samples: writes the generated part of the sample resource set.
//
//   make_samples OUTPUT_FOLDER CONFIG_KEY APP_CONFIG_JSON IMAGE_LIST
//
// Into the folder: "app_config.json" and its "hash" (the digest under CONFIG_KEY, as the configuration
// manager checks it), "ca-bundle.crt" (a certificate authority made for the samples), and in "images/"
// every PNG image of IMAGE_LIST (samples/images.txt says how it reads), then "images.stamp". With
// --images only the images of the list, into the folder.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string hmacSha1Hex(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

// An RGBA image, rows top to bottom.
struct Canvas {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;

    Canvas(int w, int h)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    void set(int x, int y, const unsigned char rgba[4]) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        unsigned char* p =
            &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        for (int i = 0; i < 4; ++i) p[i] = rgba[i];
    }
};

bool writePng(const std::string& path, const Canvas& canvas) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(writer, file);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(canvas.width),
                 static_cast<png_uint_32>(canvas.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (int y = 0; y < canvas.height; ++y)
        png_write_row(writer, &canvas.pixels[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) * 4]);
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return std::fclose(file) == 0;
}

// Lossless, so that the drawn pixels decode exactly as they were drawn.
bool writeWebp(const std::string& path, const Canvas& canvas) {
    uint8_t* encoded = nullptr;
    const size_t size =
        WebPEncodeLosslessRGBA(canvas.pixels.data(), canvas.width, canvas.height, canvas.width * 4, &encoded);
    if (size == 0) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(encoded), static_cast<std::streamsize>(size));
    WebPFree(encoded);
    return static_cast<bool>(out.flush());
}

// The format follows the name: ".webp" images as WebP, every other as PNG.
bool writeImage(const std::string& path, const Canvas& canvas) {
    const std::string webp = ".webp";
    if (path.size() > webp.size() && path.compare(path.size() - webp.size(), webp.size(), webp) == 0)
        return writeWebp(path, canvas);
    return writePng(path, canvas);
}

// 5 x 7 glyphs of the label characters, one row per entry, the top row first, bit 4 the leftmost column.
struct Glyph {
    char c;
    unsigned char rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
};

const Glyph* glyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// The label centred in the box, as large as fits in its middle half (inside every shape), dark on light
// colours and light on dark ones.
void drawLabel(Canvas& canvas, int x0, int y0, int w, int h, const std::string& label,
               const unsigned char fill[4]) {
    if (label.empty()) return;
    const int columns = static_cast<int>(label.size()) * 6 - 1;
    const int scale = std::max(1, std::min(w / 2 / columns, h / 2 / 7));
    const int left = x0 + (w - columns * scale) / 2;
    const int top = y0 + (h - 7 * scale) / 2;
    const int light = fill[0] * 3 + fill[1] * 6 + fill[2];
    const unsigned char ink[4] = {static_cast<unsigned char>(light > 1300 ? 20 : 250),
                                  static_cast<unsigned char>(light > 1300 ? 20 : 250),
                                  static_cast<unsigned char>(light > 1300 ? 20 : 250), 255};
    for (size_t i = 0; i < label.size(); ++i) {
        const Glyph* g = glyphOf(label[i]);
        if (!g) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (16 >> col))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            canvas.set(left + (static_cast<int>(i) * 6 + col) * scale + dx,
                                       top + row * scale + dy, ink);
    }
}

// Whether the point (centre of pixel x, y) of a w x h box lies inside the shape; "rect" fills the box.
bool insideShape(const std::string& shape, int x, int y, int w, int h) {
    const double u = (x + 0.5) / w * 2 - 1;  // -1 .. 1, left to right
    const double v = (y + 0.5) / h * 2 - 1;  // -1 .. 1, top to bottom
    if (shape == "circle") return u * u + v * v <= 1;
    if (shape == "diamond") return std::fabs(u) + std::fabs(v) <= 1;
    if (shape == "triangle") return v >= -1 && std::fabs(u) <= (v + 1) / 2;
    return true;
}

// One image of the list: a shape in the colour with a white rim and the label, or a row of frames.
Canvas drawImage(int width, int height, const unsigned char colour[3], const std::string& shape,
                 const std::string& label) {
    Canvas canvas(width, height);
    if (shape == "none") return canvas;
    int frames = 1;
    std::string cellShape = shape;
    if (shape.compare(0, 6, "frames") == 0) {
        frames = std::max(1, std::atoi(shape.c_str() + 6));
        cellShape = "rect";
    }
    const int cell = width / frames;
    for (int f = 0; f < frames; ++f) {
        // Each frame a little lighter than the one before, so that an animation is seen to play.
        unsigned char fill[4] = {colour[0], colour[1], colour[2], 255};
        for (int i = 0; i < 3; ++i) fill[i] = static_cast<unsigned char>(std::min(255, fill[i] + f * 24));
        const unsigned char rim[4] = {255, 255, 255, 255};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < cell; ++x) {
                if (!insideShape(cellShape, x, y, cell, height)) continue;
                const bool edge = !insideShape(cellShape, x - 1, y, cell, height) ||
                                  !insideShape(cellShape, x + 1, y, cell, height) ||
                                  !insideShape(cellShape, x, y - 1, cell, height) ||
                                  !insideShape(cellShape, x, y + 1, cell, height) || x == 0 || y == 0 ||
                                  x == cell - 1 || y == height - 1;
                canvas.set(f * cell + x, y, edge ? rim : fill);
            }
        }
        drawLabel(canvas, f * cell, 0, cell, height, frames > 1 ? label + std::to_string(f) : label, fill);
    }
    return canvas;
}

// Draws every image of the list into the folder; false (with the reason on stderr) on a bad line.
bool drawImageList(const std::string& listPath, const std::string& folder) {
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "make_samples: cannot read %s\n", listPath.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(list, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, colour, shape, label;
        int width = 0, height = 0;
        fields >> name >> width >> height >> colour >> shape >> label;
        unsigned int rgb = 0;
        if (!fields || width < 1 || height < 1 || width > 4096 || height > 4096 || colour.size() != 6 ||
            std::sscanf(colour.c_str(), "%6x", &rgb) != 1) {
            std::fprintf(stderr, "make_samples: %s:%d: want NAME WIDTH HEIGHT RRGGBB SHAPE LABEL\n",
                         listPath.c_str(), number);
            return false;
        }
        const unsigned char c[3] = {static_cast<unsigned char>(rgb >> 16),
                                    static_cast<unsigned char>(rgb >> 8), static_cast<unsigned char>(rgb)};
        if (!writeImage(folder + "/" + name, drawImage(width, height, c, shape, label == "-" ? "" : label))) {
            std::fprintf(stderr, "make_samples: cannot write %s/%s\n", folder.c_str(), name.c_str());
            return false;
        }
    }
    return true;
}

std::string certificateAuthority() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Sample Authority"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE")) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the images of a list, into a folder of their own (the sample event server's pictures).
    if (argc == 4 && std::string(argv[1]) == "--images") return drawImageList(argv[2], argv[3]) ? 0 : 1;
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: make_samples OUTPUT_FOLDER CONFIG_KEY APP_CONFIG_JSON IMAGE_LIST\n"
                     "       make_samples --images IMAGE_LIST FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    std::ifstream in(argv[3], std::ios::binary);
    const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (config.empty()) {
        std::fprintf(stderr, "make_samples: cannot read %s\n", argv[3]);
        return 1;
    }
    bool ok = writeFile(out + "/app_config.json", config);
    ok = ok && writeFile(out + "/hash", hmacSha1Hex(argv[2], config));
    ok = ok && writeFile(out + "/ca-bundle.crt", certificateAuthority());
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::remove_all(out + "/images", error);
    if (!std::filesystem::create_directories(out + "/images", error)) {
        std::fprintf(stderr, "make_samples: cannot make %s/images\n", out.c_str());
        return 1;
    }
    if (!drawImageList(argv[4], out + "/images")) return 1;
    return writeFile(out + "/images.stamp", "") ? 0 : 1;
}
