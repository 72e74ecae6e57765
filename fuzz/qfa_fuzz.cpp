// Resource archives (QFA) from a file: the index, every entry with its CRC check, and the signature.
#include <cstdlib>
#include <string>

#include "foundation/QfAFile.h"
#include "fuzz/fuzz_support.h"

// Opens the input as an archive on disk and, if the index is accepted, reads and checks the listed
// entries before the signature.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = qffuzz::writeResource("archive.qfa", data, size);
    QfAFile archive;
    if (archive.open(path) == QfAFile::kOK) {
        archive.iterateFilenameInit();
        for (std::string name = archive.iterateFilenameNext(); !name.empty();
             name = archive.iterateFilenameNext()) {
            // Starts as null so that free is harmless when readFile delivers nothing; a delivered
            // buffer belongs to this loop.
            unsigned char* bytes = nullptr;
            size_t length = 0;
            archive.readFile(name, &bytes, &length);
            std::free(bytes);
            archive.verifyFileChecksum(name);
        }
        archive.doesFileExist("no such entry");
        // The key that signs the "signed.qfa" seed.
        archive.verifySignature("fuzz");
    }
    archive.close();
    return 0;
}
