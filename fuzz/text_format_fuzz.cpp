// Texts of the string tables used as printf formats (QfTextFormat). The first byte picks the arguments,
// the rest is the format. Without arguments nothing can be filled, so the text must come back as written
// with only each "%%" made one "%": that holds every placeholder to "shown, not filled".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/QfTextFormat.h"

namespace {

// Without arguments: the format with every "%%" pair, read left to right, made one "%".
std::string unfilled(const std::string& format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        out += format[i];
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
    }
    return out;
}

// Up to seven arguments of mixed kinds, chosen by the bits of the first byte.
std::vector<QfFormatArg> argumentsFor(unsigned char recipe) {
    std::vector<QfFormatArg> args;
    const int count = recipe & 7;
    for (int i = 0; i < count; ++i) {
        switch ((recipe >> 3) + i) {
            case 0:
                args.emplace_back(-2147483647LL - 1);
                break;
            case 1:
                args.emplace_back(1e308);
                break;
            case 2:
                args.emplace_back("text with %d and %n inside");
                break;
            case 3:
                args.emplace_back(std::string(300, 'w'));
                break;
            case 4:
                args.emplace_back(-0.0);
                break;
            default:
                args.emplace_back(((recipe + i) & 1) ? QfFormatArg(i * 1000003) : QfFormatArg(i / 7.0));
                break;
        }
    }
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string format(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string alone = QfTextFormat::format(format, {});
    if (alone != unfilled(format)) {
        std::fprintf(stderr, "a format without arguments changed:\n  %s\n  %s\n", format.c_str(),
                     alone.c_str());
        std::abort();
    }

    const std::vector<QfFormatArg> args = argumentsFor(data[0]);
    const std::string filled = QfTextFormat::format(format, args);
    // A placeholder writes at most its field (99), its argument or a real's digits (below 400 bytes).
    size_t texts = 0;
    for (const QfFormatArg& a : args) texts += a.text().size();
    if (filled.size() > format.size() * (400 + texts) + 1) {
        std::fprintf(stderr, "a format grew past its bound: %zu bytes from %zu\n", filled.size(),
                     format.size());
        std::abort();
    }
    return 0;
}
