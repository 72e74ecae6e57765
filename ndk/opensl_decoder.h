#pragma once

// A decoder: decodes its source on a thread of its own into the buffers enqueued on it, as fast as they
// come, in the source's own format.

#include <memory>

#include "ndk/opensl_player.h"

namespace ndk::sles {

std::shared_ptr<Object> makeDecoder(std::unique_ptr<Location> location, SLuint32 capacity, unsigned exposed);

}  // namespace ndk::sles
