#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"

// The bytes of FlatBuffers resource files (scene files, skeleton files), read once per process and kept,
// keyed by the resource name as asked for: readers use the tables in place, so a block must outlive every
// node or skeleton that reads from it. No size limit, no eviction.
//
// Scene files come from the archive and from downloaded packages, which are not trusted: every file is run
// through its schema's verifier once, when it enters the cache, and a file the verifier refuses reads as
// missing (nothing is cached, the next request tries again).
//
// Rendering thread only.
class FlatBuffersManager : public engine::Ref, public QfSingleton<FlatBuffersManager> {
  public:
    // A schema's check of a whole file; true when every table, vector and string the reader may reach
    // lies inside the bytes.
    using BufferVerifier = bool (*)(const uint8_t* data, size_t size);

    // Table nesting the verifier accepts. Every nested table costs the readers a recursion level, so this
    // also bounds their stack.
    static constexpr flatbuffers::uoffset_t kMaxDepth = 128;
    static constexpr flatbuffers::uoffset_t kMaxTables = 1000000;

    // The verifier of a schema whose root table is Root.
    template <class Root>
    static bool verifyRoot(const uint8_t* data, size_t size) {
        if (!data) return false;
        flatbuffers::Verifier verifier(data, size, kMaxDepth, kMaxTables);
        return verifier.VerifyBuffer<Root>(nullptr);
    }

    static const char* getClassName() { return "FlatBuffersManager"; }
    static FlatBuffersManager* createInstance() { return qfCreateInstance<FlatBuffersManager>(); }

    FlatBuffersManager();
    ~FlatBuffersManager() override;
    // Always true.
    virtual bool init();

    // The first byte of the file's block, or null for an empty name, a name that resolves to nothing, a
    // file that cannot be read or is empty, a null verifier, or a file the verifier refuses. A cached block
    // is served without any file access; asked with another verifier than the one that admitted it, it is
    // checked once more against that one.
    const uint8_t* getBuffers(const std::string& name, BufferVerifier verifier);
    // Forget and free the block: whoever still points into it must not read it again.
    void removeBuffers(const std::string& name);
    void removeAllBuffers();

  private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        std::vector<BufferVerifier> admittedBy;
    };

    std::unordered_map<std::string, Block> _buffers;
};
