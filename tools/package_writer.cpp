/*
 * Turns a PackageContents into a zip file in two stages: writePackage gathers the zip entries in
 * memory, then writeZip compresses them into the file. The files go in either loose or inside one
 * QFA archive built by buildQfaArchive. manifestText describes the same contents and takes each
 * file's hash from crcHex, so names and checksums match the files unless extra rows or an override
 * say otherwise.
 */
#include "tools/package_writer.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>

#include "tools/qfa_writer.h"

namespace qftools {

namespace {

// Works one character at a time, so the ampersand that starts an inserted entity is not escaped a
// second time. Quotes pass unchanged, which suits element text but would not do inside an
// attribute value.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string crcHex(const std::string& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    char text[16];
    // No padding is applied, so a checksum of 0x00ab12cd reads "ab12cd" and empty data gives "0".
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(crc));
    return text;
}

std::string manifestText(const PackageContents& contents) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "<key>package_manifest</key>\n<array>\n";
    auto row = [&out](const std::string& file, const std::string& hash) {
        out += "<dict><key>file</key><string>" + escaped(file) + "</string><key>hash</key><string>" +
               escaped(hash) + "</string></dict>\n";
    };
    for (const PackageFile& file : contents.files) row(file.name, crcHex(file.data));
    for (const auto& extra : contents.extraRows) row(extra.first, extra.second);
    out += "</array>\n<key>package_info</key>\n<dict>\n<key>exclusion_list</key>\n<array>\n";
    for (const std::string& name : contents.exclusions) out += "<string>" + escaped(name) + "</string>\n";
    out += "</array>\n";
    if (!contents.qfaFile.empty())
        out += "<key>qfafile</key><string>" + escaped(contents.qfaFile) + "</string>\n";
    out += "</dict>\n</dict>\n</plist>\n";
    return out;
}

bool writeZip(const std::string& path, const std::vector<PackageFile>& entries, std::string* error) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    bool ok = true;
    for (const PackageFile& entry : entries) {
        zip_fileinfo info{};
        // The chain stops at the first call that fails. Zip64 sizes are asked for from 0xffffffff
        // bytes on, a value that plain zip headers reserve as a marker.
        ok =
            zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, entry.data.size() >= 0xffffffffu) == ZIP_OK &&
            zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK &&
            zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok) {
            if (error) *error = "cannot write the entry " + entry.name;
            break;
        }
    }
    // Closing comes even after a failed entry, since it releases the handle; the test of ok then
    // keeps the entry's message from being replaced.
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        if (error) *error = "cannot finish " + path;
        ok = false;
    }
    return ok;
}

bool writePackage(const std::string& path, const PackageContents& contents, std::string* error) {
    std::vector<PackageFile> entries;
    if (contents.qfaFile.empty()) {
        entries = contents.files;
    } else {
        std::vector<QfaEntry> archived;
        for (const PackageFile& file : contents.files)
            archived.push_back({file.name, std::vector<unsigned char>(file.data.begin(), file.data.end())});
        std::vector<unsigned char> archive;
        if (!buildQfaArchive(archived, contents.archiveKey, &archive, error)) return false;
        // The manifest still lists the files inside the archive, with the checksums of their own
        // bytes; the archive gets no row, only its "qfafile" name.
        entries.push_back({contents.qfaFile, std::string(archive.begin(), archive.end())});
    }
    entries.insert(entries.end(), contents.extraEntries.begin(), contents.extraEntries.end());
    if (contents.withManifest)
        entries.push_back({"manifest.plist", contents.manifestOverride.empty() ? manifestText(contents)
                                                                               : contents.manifestOverride});
    return writeZip(path, entries, error);
}

}  // namespace qftools
