#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace engine {

// Owned bytes of a whole file or buffer. Empty data counts as null: a file that could not be read and an
// empty file read the same, as the engine's readers have always treated them.
class Data {
  public:
    static const Data Null;

    Data() = default;
    explicit Data(std::vector<unsigned char> bytes) : _bytes(std::move(bytes)) {}
    Data(const unsigned char* bytes, size_t size) { copy(bytes, size); }

    const unsigned char* getBytes() const { return _bytes.empty() ? nullptr : _bytes.data(); }
    unsigned char* getBytes() { return _bytes.empty() ? nullptr : _bytes.data(); }
    size_t getSize() const { return _bytes.size(); }
    bool isNull() const { return _bytes.empty(); }

    // A null pointer or a size of 0 makes the data null.
    void copy(const unsigned char* bytes, size_t size) {
        if (!bytes || size == 0) {
            clear();
            return;
        }
        _bytes.assign(bytes, bytes + size);
    }
    void clear() { std::vector<unsigned char>().swap(_bytes); }

    const std::vector<unsigned char>& bytes() const { return _bytes; }
    // Hands the bytes over; the data is null afterwards.
    std::vector<unsigned char> takeBytes() { return std::exchange(_bytes, {}); }

  private:
    std::vector<unsigned char> _bytes;
};

inline const Data Data::Null{};

}  // namespace engine
