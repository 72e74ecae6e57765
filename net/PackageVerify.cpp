// Installed packages against their record: the verification pass that repairs what it can and builds the
// resource maps, one file's integrity, repair from the package file, and removal.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "engine/log.h"
#include "foundation/QfAFile.h"
#include "foundation/QfNotificationCenter.h"
#include "net/PackageManager.h"

namespace {

// Tag under which this file writes its log lines.
const char* const kLogTag = "PackageManager";
// Marks a resource that lives inside an archive. The same prefix is written into both maps and is
// later tested by checkFileIntegrity, so the writer and the reader must keep using this one
// constant.
const char* const kArchiveScheme = "qfa://";

// An empty path counts as absent, so a name refused by safeJoin never looks like an existing file.
// Folders count as existing too.
bool exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string archivePathOf(const std::string& archive, const std::string& name) {
    return std::string(kArchiveScheme) + archive + "/" + name;
}

// Puts a backup back in place of the file.
bool restore(const std::string& path, const std::string& backup) {
    // The result of the removal does not matter, since the file may already be gone; the rename
    // alone decides. It uses the backup up, so a second restore from the same one fails.
    std::remove(path.c_str());
    return std::rename(backup.c_str(), path.c_str()) == 0;
}

}  // namespace

// --- lookup ---

size_t PackageManager::resourceCount() const {
    // A shared lock lets lookups run side by side; they wait only while a verification pass clears
    // or swaps the maps.
    std::shared_lock<std::shared_mutex> lock(_resourceMutex);
    return _resourcePaths.size();
}

// Adds a piece of text that exempts every loose file whose name contains it from the checksum
// test. The pass works on a copy of the list, so a pattern added after that copy is taken counts
// from the next pass on.
void PackageManager::setNotCheckFileList(const std::string& pattern) {
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    _notCheckPatterns.push_back(pattern);
}

// Returns 0 when the content matches its record, 1 when it differs or cannot be read, and 2 when
// the name is not in the maps. It reports only and repairs nothing.
int PackageManager::checkFileIntegrity(const std::string& name) {
    std::string hash;
    {
        // The hash is copied under the lock and the lock released before the file is read, so a
        // slow checksum does not hold up a pass that wants to swap the maps.
        std::shared_lock<std::shared_mutex> lock(_resourceMutex);
        auto it = _resourceHashes.find(name);
        if (it == _resourceHashes.end()) return 2;
        hash = it->second;
    }
    // Archived resources carry their archive path in the hash map in place of a checksum, so the
    // prefix decides which kind of check follows.
    if (hash.compare(0, std::strlen(kArchiveScheme), kArchiveScheme) == 0) {
        const std::string suffix = "/" + name;
        std::string archive = hash.substr(std::strlen(kArchiveScheme));
        // The size is compared first because the subtraction after it is unsigned and would wrap
        // for a text shorter than the suffix.
        if (archive.size() < suffix.size() ||
            archive.compare(archive.size() - suffix.size(), suffix.size(), suffix) != 0)
            return 1;
        // With name "img/a.png", "/d/p.qfa/img/a.png" has 18 characters and the suffix 10, which
        // leaves the 8 of "/d/p.qfa".
        archive.resize(archive.size() - suffix.size());
        QfAFile* file = QfAFile::openPath(archive);
        if (!file) return 1;
        return file->verifyFileChecksum(name) ? 0 : 1;
    }
    std::string crc;
    const std::string path = safeJoin(downloadFolder(), name);
    if (path.empty() || !fileCRCText(path, &crc)) return 1;
    return crc == hash ? 0 : 1;
}

// --- verification ---

bool PackageManager::_checkArchive(const std::string& source, std::map<std::string, bool>* checked) {
    // Many rows share one archive, so the answer, good or bad, is remembered in the caller's map
    // and the signature is verified once per map.
    auto it = checked->find(source);
    if (it != checked->end()) return it->second;
    bool ok = false;
    const std::string path = safeJoin(downloadFolder(), source);
    QfAFile* archive = path.empty() ? nullptr : QfAFile::openPath(path);
    if (archive) {
        ok = archive->verifySignature(getArchiveSignatureKey());
        // An archive that fails its signature is closed again; one that passes stays open for the
        // resources read from it.
        if (!ok) QfAFile::closePath(path);
    }
    if (!ok) engine::log(kLogTag, "the package archive \"%s\" is missing or not signed", source.c_str());
    (*checked)[source] = ok;
    return ok;
}

// Builds both maps afresh in local copies while it checks and repairs, and publishes them at the
// end. A package with a row that cannot be served is uninstalled as a whole.
void PackageManager::verifyInstalledPackages() {
    // One pass at a time. The mutex is not recursive, so nothing called from here may start
    // another pass on the same thread.
    std::lock_guard<std::mutex> pass(_verifyMutex);
    std::map<std::string, std::string> paths;
    std::map<std::string, std::string> hashes;
    std::vector<_package_info_t> packages;
    const std::string folder = downloadFolder();
    // Without a folder or a readable package list nothing can be vouched for, so lookups find no
    // resource at all.
    if (folder.empty() || _queryMasterListAllEntries(packages) != kResultOK) {
        std::unique_lock<std::shared_mutex> lock(_resourceMutex);
        _resourcePaths.clear();
        _resourceHashes.clear();
        return;
    }
    // An installation stopped between recording the new version and removing the one it replaces left
    // both installed: the older goes now.
    std::map<std::string, int> newest;
    // A pid seen for the first time starts at 0. With vc 3 and 5 both installed, newest ends at 5
    // and the loop below removes the record with 3.
    for (const _package_info_t& p : packages)
        if (p.state == kPackageStateInstalled && p.vc > newest[p.pid]) newest[p.pid] = p.vc;
    bool removedStale = false;
    for (const _package_info_t& p : packages) {
        if (p.state == kPackageStateInstalled && p.vc < newest[p.pid]) {
            // The record is passed, not the pid, because both installations share the pid.
            _uninstallPackage(p);
            removedStale = true;
        }
    }
    // The removals changed states and may have handed names back, so the list is read again. If
    // that fails, the maps of the previous pass stay in use.
    if (removedStale && _queryMasterListAllEntries(packages) != kResultOK) return;

    std::vector<std::string> patterns;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferMutex);
        // Copied so that the transfer lock is not held during the file checks.
        patterns = _notCheckPatterns;
    }
    for (const _package_info_t& package : packages) {
        if (package.state != kPackageStateInstalled) continue;
        std::vector<_file_info_t> rows;
        if (_queryFileListEntries(package, rows) != kResultOK) continue;
        // The total grows only when the count has caught up with it: at 10 of 10, a package with 4
        // rows makes it 14.
        if (_filesVerified == _filesToVerify)
            _filesToVerify = _filesToVerify + static_cast<double>(rows.size());
        // Lives for one package only, so an archive named by two packages is verified once for
        // each.
        std::map<std::string, bool> checked;
        bool isBroken = false;
        std::vector<_file_info_t> changed;
        for (_file_info_t& row : rows) {
            const std::string path = safeJoin(folder, row.filename);
            if (path.empty()) {
                // The loop goes on after a broken row; names entered for this package are taken
                // out again once all its rows are seen.
                isBroken = true;
                continue;
            }
            // A superseded row gave its name to another package. If no row holds the name any
            // more, this one takes it back.
            if (row.state == kFileStateSuperseded) {
                std::vector<_file_info_t> same;
                if (_queryFileListEntries(row.filename, same) != kResultOK) continue;
                bool covered = false;
                for (const _file_info_t& other : same)
                    covered = covered || other.state == kFileStateActive || other.state == kFileStateExcluded;
                // Another row, active or excluded, still decides about this name, so the
                // superseded one stays as it is.
                if (covered) continue;
                row.state = kFileStateActive;
                changed.push_back(row);
                if (!row.source.empty()) {
                    const bool ok = _checkArchive(row.source, &checked);
                    if (!ok) isBroken = true;
                    if (!isBroken)
                        paths[row.filename] = hashes[row.filename] =
                            archivePathOf(safeJoin(folder, row.source), row.filename);
                    continue;
                }
                std::string current;
                // A backup lies beside the file with its own hash appended: content 1a2b of
                // "a.png" is kept as "a.png.1a2b". Several older contents of one name can
                // therefore exist together.
                const std::string backup = path + "." + row.hash;
                if (fileCRCText(path, &current) && current == row.hash) {
                    // The file in place is this row's content already (its replacement kept no backup).
                } else if (!exists(backup) || !restore(path, backup)) {
                    isBroken = true;
                    continue;
                }
                paths[row.filename] = path;
                hashes[row.filename] = row.hash;
            } else if (row.state == kFileStateActive) {
                // Archived rows have no loose file to hash; the signature of their archive is
                // checked further down instead.
                bool skipCheck = !row.source.empty();
                // The match is a plain substring, not a wildcard. Empty patterns are passed over
                // because an empty text is found in every name and would switch off all checks.
                for (const std::string& pattern : patterns)
                    skipCheck =
                        skipCheck || (!pattern.empty() && row.filename.find(pattern) != std::string::npos);
                if (_filesVerified < _filesToVerify) {
                    _filesVerified = _filesVerified + 1;
                    _postProgress(kPMInstallProgressNotification, _filesVerified, _filesToVerify);
                }
                std::string current;
                // The order of the tests matters: a skipped row never has its file read. A missing
                // file and a wrong checksum both lead to the backup.
                if (!skipCheck && (!fileCRCText(path, &current) || current != row.hash)) {
                    const std::string backup = path + "." + row.hash;
                    if (!exists(backup) || !restore(path, backup)) {
                        isBroken = true;
                        continue;
                    }
                    paths[row.filename] = path;
                    hashes[row.filename] = row.hash;
                } else if (row.source.empty()) {
                    paths[row.filename] = path;
                    // A row exempted by a pattern arrives here unread, with its recorded hash, so
                    // checkFileIntegrity can still compare it on request.
                    hashes[row.filename] = row.hash;
                } else if (_checkArchive(row.source, &checked)) {
                    paths[row.filename] = hashes[row.filename] =
                        archivePathOf(safeJoin(folder, row.source), row.filename);
                } else {
                    isBroken = true;
                }
            }
        }
        // Saved before the removal below, which reads the rows again and must find the reactivated
        // ones as active.
        if (!changed.empty()) _updateFileListEntries(changed);
        if (isBroken) {
            engine::log(kLogTag, "package %s is damaged beyond repair; it is removed", package.pid.c_str());
            // Its names leave the maps with it; another package's copy of a name comes back next pass.
            std::vector<_file_info_t> gone;
            if (_queryFileListEntries(package, gone) == kResultOK)
                for (const _file_info_t& row : gone)
                    if (row.state != kFileStateSuperseded) {
                        paths.erase(row.filename);
                        hashes.erase(row.filename);
                    }
            // Now, so that the rows it gives back are seen by the packages after it.
            uninstallPackage(package.pid);
        }
    }
    // Protected names are dropped whichever package brought them, so no package can supply them.
    // The hash is erased first because the key belongs to the element that goes next.
    for (auto it = paths.begin(); it != paths.end();) {
        if (isProtectedResourceName(it->first)) {
            hashes.erase(it->first);
            it = paths.erase(it);
        } else {
            ++it;
        }
    }
    // Readers see the old maps or the new ones, never one half built.
    std::unique_lock<std::shared_mutex> lock(_resourceMutex);
    // A swap keeps the exclusive lock short. The lock was declared last and is released first, so
    // the old contents are freed after readers can go on.
    _resourcePaths.swap(paths);
    _resourceHashes.swap(hashes);
}

// --- removal ---

void PackageManager::uninstallPackage(const std::string& pid) {
    // A pid with no installed entry is left alone without an error.
    _package_info_t record;
    if (_queryInstalledMasterListEntry(pid, record) == kResultOK) _uninstallPackage(record);
}

// Takes files away first, then rows, then archives and empty folders. The record is a copy, so the
// state changes here do not reach the caller's list.
void PackageManager::_uninstallPackage(_package_info_t record) {
    std::vector<_file_info_t> rows;
    // Without its rows it is unknown which files belong to the package, so they stay and only the
    // state changes.
    if (_queryFileListEntries(record, rows) != kResultOK) {
        record.state = kPackageStateListed;
        _saveMasterListEntry(record);
        return;
    }
    // Saved before the first file is touched, so a removal that is cut short is recorded as such
    // and not as an intact installation.
    record.state = kPackageStateRemoving;
    _saveMasterListEntry(record);
    const std::string folder = downloadFolder();
    std::set<std::string> archives;
    std::vector<_file_info_t> reactivated;
    for (const _file_info_t& row : rows) {
        // Other rows do not hold their name at present, so the file there is not theirs to delete;
        // they only lose their record below.
        if (row.state != kFileStateActive && row.state != kFileStateExcluded) continue;
        // The row this one displaced, when its package still has it: it takes the name back now, so that
        // the next pass does not find it without its file and take its package for damaged.
        _file_info_t previous;
        bool hasPrevious = false;
        std::vector<_file_info_t> same;
        // A prevowner of 0 means that the row displaced nothing.
        if (row.prevowner != 0 && _queryFileListEntries(row.filename, same) == kResultOK) {
            for (const _file_info_t& other : same) {
                if (other.owner == row.prevowner && other.state == kFileStateSuperseded) {
                    previous = other;
                    hasPrevious = true;
                }
            }
        }
        const std::string path = safeJoin(folder, row.filename);
        if (row.state == kFileStateExcluded) {
            // An exclusion only hid the other package's file; it is still there.
            if (hasPrevious) {
                previous.state = kFileStateActive;
                reactivated.push_back(previous);
            }
            continue;
        }
        if (!row.source.empty()) {
            // The archive file can go only after all rows are handled, and the set keeps each one
            // once however many rows name it.
            archives.insert(row.source);
            if (hasPrevious) {
                previous.state = kFileStateActive;
                reactivated.push_back(previous);
            }
            continue;
        }
        if (path.empty()) continue;
        // Only a loose predecessor needs its file put back; one inside an archive is still there
        // and is handled after this block.
        if (hasPrevious && previous.source.empty()) {
            const std::string backup = path + "." + previous.hash;
            if (previous.hash == row.hash) {
                // Same content: unpacking kept no backup, and the file in place is the previous one's.
            } else if (exists(backup)) {
                restore(path, backup);
            } else {
                // Neither the old content nor a backup exists, so the previous row stays
                // superseded instead of claiming a name with no file behind it.
                std::remove(path.c_str());
                continue;
            }
            previous.state = kFileStateActive;
            reactivated.push_back(previous);
            continue;
        }
        std::remove(path.c_str());
        if (hasPrevious) {
            previous.state = kFileStateActive;
            reactivated.push_back(previous);
        }
    }
    {
        // Deleting the rows and reactivating the previous ones belong in one transaction: a stop
        // between the two would leave names that no row holds.
        Transaction transaction(this);
        _deleteFileListEntries(rows);
        if (!reactivated.empty()) _updateFileListEntries(reactivated);
        transaction.commit();
    }
    for (const std::string& source : archives) {
        // An archive another package still reads from stays.
        std::vector<_file_info_t> all;
        // Asked after the rows of this package are deleted; before that, its own rows would make
        // every archive look used.
        bool inUse = false;
        if (_queryFileListEntries(all) == kResultOK)
            for (const _file_info_t& other : all)
                inUse = inUse || (other.source == source && other.state != kFileStateSuperseded);
        const std::string path = safeJoin(folder, source);
        if (inUse || path.empty()) continue;
        // Closed before the file is deleted, so that no open archive refers to a removed file.
        QfAFile::closePath(path);
        std::remove(path.c_str());
    }
    if (!folder.empty()) _cleanupEmptyFolders(folder);
    // The package counts as merely listed only when everything above is done.
    record.state = kPackageStateListed;
    _saveMasterListEntry(record);
}

namespace {

// Removes the empty folders below path, and path itself when removeSelf is set and it ends up empty.
void cleanup(const std::string& path, bool removeSelf, int depth) {
    // Bounds the recursion, and with it the stack, for very deep trees.
    if (depth > 64) return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    // Subfolders are collected first and the folder closed before going down, so one directory
    // handle is open at a time and nothing is removed while it is being read.
    std::vector<std::string> folders;
    size_t count = 0;
    while (dirent* entry = ::readdir(dir)) {
        ++count;
        // Leaves out "." and "..", without which the walk would loop or climb out, and hidden
        // folders, which are not entered.
        if (entry->d_name[0] == '.') continue;
        const std::string child = path + "/" + entry->d_name;
        struct stat info {};
        // Links are not followed: they lead outside the folder.
        if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(child);
    }
    ::closedir(dir);
    // Children go first, so a chain such as a/b/c with nothing in it disappears in one call.
    for (const std::string& folder : folders) cleanup(folder, true, depth + 1);
    if (!removeSelf) return;
    // Read again, because the calls above may have removed what was in it.
    dir = ::opendir(path.c_str());
    if (!dir) return;
    count = 0;
    while (::readdir(dir)) ++count;
    ::closedir(dir);
    // An empty folder still lists "." and "..", hence 2. A hidden entry raises the count and keeps
    // the folder.
    if (count <= 2) ::rmdir(path.c_str());
}

}  // namespace

void PackageManager::_cleanupEmptyFolders(const std::string& path) {
    // The download folder itself stays: the transport and the next package write into it.
    cleanup(path, false, 0);
}

// --- repair ---

void PackageManager::repairPackage(const std::string& pid) {
    _package_info_t record;
    if (_queryInstalledMasterListEntry(pid, record) == kResultOK) _repairPackage(record);
}

void PackageManager::_repairPackage(_package_info_t record) {
    record.state = kPackageStateRepairRequested;
    // Saved before the checks below, so the request stays on record when one of them stops the
    // repair.
    _saveMasterListEntry(record);
    if (_resolveDirectives(record) == kDirectiveNotApplicable ||
        _resolveDependencies(record) == kDirectiveNotApplicable)
        return;
    record.state = kPackageStateRepairing;
    // The copy that travels with the transfer; the catalogue keeps "repair requested" until it is done.
    _installPackage(record, true);
}

// Writes the files of a package archive over the installed ones, limited to names the package may
// write. Returns true only when the walk reached the end of the archive without an error.
bool PackageManager::_repairPackageContents(const _package_info_t& record, const std::string& zipPath,
                                            const std::string& destination) {
    unzFile zip = zipPath.empty() ? nullptr : unzOpen64(zipPath.c_str());
    if (!zip) return false;
    int code = unzGoToFirstFile(zip);
    if (code != UNZ_OK) {
        unzClose(zip);
        return false;
    }
    bool ok = true;
    while (code == UNZ_OK) {
        char buffer[4096];
        unz_file_info64 info{};
        // A name of 4096 bytes or more would not fit the buffer and ends the repair; a cut name
        // could point to another file.
        if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof buffer) {
            ok = false;
            break;
        }
        const std::string name(buffer, info.size_filename);
        _file_info_t row;
        // Folder entries, the manifest, unsafe paths and protected names are passed over without
        // failing the repair.
        const bool skip = name.empty() || name.back() == '/' || name == kManifestFileName ||
                          !isSafeRelativePath(name) || isProtectedResourceName(name);
        const int found = skip ? kResultError : _queryFileListEntries(record, name, row);
        // A file without a row is written as well as an active one. Superseded and excluded rows
        // are left alone, since the name then belongs to another package's copy.
        if (!skip && (found == kResultNotFound || (found == kResultOK && row.state == kFileStateActive))) {
            if (unzOpenCurrentFile(zip) != UNZ_OK) {
                ok = false;
                break;
            }
            std::FILE* out = _openRelativeFileForWrite(destination, name);
            std::vector<char> chunk(4096);
            int got = 0;
            // An entry of 10000 bytes arrives as 4096, 4096 and 1808, then 0 ends the loop; a
            // negative value is a read error.
            while ((got = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
                if (out) std::fwrite(chunk.data(), 1, static_cast<size_t>(got), out);
            if (out) std::fclose(out);
            // The library compares the entry's checksum on closing, and only after it was read to
            // the end, so damaged data shows up here.
            if (unzCloseCurrentFile(zip) != UNZ_OK || got < 0) {
                ok = false;
                break;
            }
        }
        code = unzGoToNextFile(zip);
    }
    unzClose(zip);
    // A failed step to the next entry also ends the loop, with a code other than end of list, and
    // so counts as failure.
    return ok && code == UNZ_END_OF_LIST_OF_FILE;
}
