#pragma once

#include <string>
#include <utility>
#include <vector>

// Writes content packages (".upk"): a zip file of files for the download folder and its
// "manifest.plist" (XML) naming each file with the CRC-32 of its content, the names the package removes,
// and, optionally, the signed QFA archive that holds its files. Used by make_package, the tests, the
// benchmarks and the fuzz seeds.
namespace qftools {

struct PackageFile {
    std::string name;
    std::string data;
};

struct PackageContents {
    // Loose files (or, with qfaFile, the archive's files), each with a manifest row.
    std::vector<PackageFile> files;
    // "exclusion_list".
    std::vector<std::string> exclusions;
    // "qfafile": when set, files go into an archive of that name signed with archiveKey.
    std::string qfaFile;
    std::string archiveKey;
    // Zip entries without a manifest row, and manifest rows without an entry (name, hash): for packages
    // that do not hold what they say.
    std::vector<PackageFile> extraEntries;
    std::vector<std::pair<std::string, std::string>> extraRows;
    bool withManifest = true;
    // The manifest's bytes instead of the generated ones (when not empty).
    std::string manifestOverride;
};

// CRC-32 of the bytes as "%x" text, as the manifest and the catalogue hold it.
std::string crcHex(const std::string& data);
// The manifest property list of the contents (XML).
std::string manifestText(const PackageContents& contents);
// Writes the package; false with a reason in *error when given.
bool writePackage(const std::string& path, const PackageContents& contents, std::string* error = nullptr);
// A zip of exactly these entries (no manifest added).
bool writeZip(const std::string& path, const std::vector<PackageFile>& entries, std::string* error = nullptr);

}  // namespace qftools
