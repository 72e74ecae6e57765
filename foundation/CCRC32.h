#pragma once

#include <cstddef>

// The standard CRC-32 (reflected polynomial 0xEDB88320, as in zlib and Ethernet) of buffers and files.
// An object holds only its tables and may be used from any thread.
class CCRC32 {
  public:
    CCRC32();

    // Points the object at the tables, built once for the process on first use.
    void Initialize();
    // The low bits of value in reverse order; 0 for no bits, and at most 32 bits.
    unsigned int Reflect(unsigned int value, char bits);
    // Continues a running value without the initial and final inversion. Null crc or data does nothing.
    void PartialCRC(unsigned int* crc, const unsigned char* data, size_t length);
    // Starts at 0xFFFFFFFF and inverts at the end; 0 for no bytes. Writes to out when it is not null.
    unsigned int FullCRC(const unsigned char* data, size_t length, unsigned int* out);
    unsigned int FullCRC(const unsigned char* data, size_t length);
    // Reads the file in chunks of chunkSize bytes. False, with *out left at 0xFFFFFFFF, when the file
    // cannot be opened or read, the chunk buffer cannot be allocated or chunkSize is 0.
    bool FileCRC(const char* path, unsigned int* out, size_t chunkSize);
    // Chunks of 1 MiB.
    bool FileCRC(const char* path, unsigned int* out);

  private:
    struct Tables;

    // The CRC table proper and seven more that let short runs take eight bytes a step (slicing by eight),
    // built once for the process and shared by all objects, so that a checker per use costs nothing.
    // Longer runs are folded with carry-less multiplication: libdeflate's, or our own 32 bytes at a time
    // where the processor can.
    const Tables* _tables = nullptr;
};
