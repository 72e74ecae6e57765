// make_package <out.upk> [--qfa NAME] [--exclude NAME]... <input>...
// Packs every file below each input folder (named relative to it) or each input file (by its file name)
// into a content package with its manifest. With --qfa the files go into a QFA archive of that name,
// signed with QF_PACKAGE_ARCHIVE_SIGNATURE_KEY (the system's default key when unset).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/PackageManager.h"
#include "tools/package_writer.h"
#include "tools/qfa_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out.upk> [--qfa NAME] [--exclude NAME]... <input>...\n", argv[0]);
        return 2;
    }
    qftools::PackageContents contents;
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--qfa") == 0 && i + 1 < argc) {
            contents.qfaFile = argv[++i];
        } else if (std::strcmp(argv[i], "--exclude") == 0 && i + 1 < argc) {
            contents.exclusions.push_back(argv[++i]);
        } else {
            inputs.push_back(argv[i]);
        }
    }
    std::vector<qftools::QfaEntry> collected;
    std::string error;
    if (!qftools::collectQfaEntries(inputs, &collected, &error)) {
        std::fprintf(stderr, "make_package: %s\n", error.c_str());
        return 1;
    }
    for (const qftools::QfaEntry& entry : collected) {
        if (!PackageManager::isSafeRelativePath(entry.name)) {
            std::fprintf(stderr, "make_package: %s is not a name inside the download folder\n",
                         entry.name.c_str());
            return 1;
        }
        contents.files.push_back({entry.name, std::string(entry.data.begin(), entry.data.end())});
    }
    contents.archiveKey = PackageManager::getArchiveSignatureKey();
    if (!qftools::writePackage(argv[1], contents, &error)) {
        std::fprintf(stderr, "make_package: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
