/*
 * Serves resource files from a cache of verified blocks. A miss resolves the path, reads the file,
 * copies it, verifies the copy and only then stores it; a hit needs at most one more check, by a
 * verifier that has not yet admitted the block.
 */
#include "toolkit/scenefiles/FlatBuffersManager.h"

#include <algorithm>
#include <cstring>

#include "engine/file_utils.h"
#include "foundation/QfFileKit.h"

// The 10 is a starting bucket count, not a limit on entries.
FlatBuffersManager::FlatBuffersManager() : _buffers(10) {}

FlatBuffersManager::~FlatBuffersManager() = default;

bool FlatBuffersManager::init() {
    return true;
}

const uint8_t* FlatBuffersManager::getBuffers(const std::string& name, BufferVerifier verifier) {
    if (name.empty() || !verifier) return nullptr;
    auto found = _buffers.find(name);
    if (found != _buffers.end()) {
        Block& block = found->second;
        auto& admitted = block.admittedBy;
        if (std::find(admitted.begin(), admitted.end(), verifier) != admitted.end()) return block.bytes.get();
        // A refusal here answers null but keeps the block, which stays valid for the verifiers
        // that admitted it.
        if (!verifier(block.bytes.get(), block.size)) return nullptr;
        admitted.push_back(verifier);
        return block.bytes.get();
    }

    const std::string path = QfFileKit::getPathForResource(name.c_str());
    if (path.empty()) return nullptr;
    engine::Data data = engine::FileUtils::getInstance()->getDataFromFile(path);
    if (data.isNull()) return nullptr;
    // The copy is made before verifying: the verifier's alignment checks then see the block's own
    // alignment, the one readers will use.
    Block block;
    block.size = data.getSize();
    block.bytes.reset(new uint8_t[block.size]);
    std::memcpy(block.bytes.get(), data.getBytes(), block.size);
    if (!verifier(block.bytes.get(), block.size)) return nullptr;
    block.admittedBy.push_back(verifier);
    // Taken before the move empties the local block. The heap bytes stay where they are when the
    // unique_ptr moves, so this address remains good inside the map.
    const uint8_t* bytes = block.bytes.get();
    _buffers.emplace(name, std::move(block));
    return bytes;
}

void FlatBuffersManager::removeBuffers(const std::string& name) {
    if (name.empty() || _buffers.empty()) return;
    _buffers.erase(name);
}

void FlatBuffersManager::removeAllBuffers() {
    _buffers.clear();
}
