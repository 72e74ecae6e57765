// qfa_pack: writes a QFA archive from folders and files.
//
//   qfa_pack [--key KEY] OUTPUT INPUT...
//
// A folder adds every file below it, named by its path relative to the folder; a file adds itself under
// its file name. With --key the archive is signed (HMAC-SHA1 under KEY of everything after the header);
// package archives are signed with the package manager's key (QF_PACKAGE_ARCHIVE_SIGNATURE_KEY).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/qfa_writer.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: qfa_pack [--key KEY] OUTPUT INPUT...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string key;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--key") == 0) {
        if (i + 1 >= argc) return usage();
        key = argv[i + 1];
        i += 2;
    }
    if (argc - i < 2) return usage();
    const std::string output = argv[i++];
    const std::vector<std::string> inputs(argv + i, argv + argc);

    std::vector<qftools::QfaEntry> entries;
    std::string error;
    if (!qftools::collectQfaEntries(inputs, &entries, &error) ||
        !qftools::writeQfaArchive(output, entries, key, &error)) {
        std::fprintf(stderr, "qfa_pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu entries%s\n", output.c_str(), entries.size(),
                key.empty() ? ", unsigned" : ", signed");
    return 0;
}
