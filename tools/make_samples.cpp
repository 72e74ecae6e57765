// make_samples: writes the generated part of the sample resource set.
//
//   make_samples OUTPUT_FOLDER CONFIG_KEY APP_CONFIG_JSON
//
// Into the folder: "app_config.json" and its "hash" (the digest under CONFIG_KEY, as the configuration
// manager checks it), "ca-bundle.crt" (a certificate authority made for the samples) and a few PNG images.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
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

bool png(const std::string& path, int width, int height, unsigned char r, unsigned char g, unsigned char b) {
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
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            unsigned char* p = &row[static_cast<size_t>(x) * 4];
            p[0] = edge ? 255 : r;
            p[1] = edge ? 255 : g;
            p[2] = edge ? 255 : b;
            p[3] = 255;
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return std::fclose(file) == 0;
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_samples OUTPUT_FOLDER CONFIG_KEY APP_CONFIG_JSON\n");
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
    struct Image {
        const char* name;
        int width, height;
        unsigned char r, g, b;
    } images[] = {{"ui_button.png", 64, 32, 200, 150, 40},
                  {"bg_title.png", 240, 160, 60, 40, 20},
                  {"icon_energy.png", 24, 24, 40, 180, 60}};
    for (const Image& i : images) ok = ok && png(out + "/" + i.name, i.width, i.height, i.r, i.g, i.b);
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
