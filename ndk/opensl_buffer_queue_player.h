#pragma once

// A buffer-queue PCM player: plays the PCM buffers enqueued on it into its output mix, at the device's
// rate (linear interpolation between source frames when the rates differ).

#include <memory>

#include "ndk/opensl_player.h"

namespace ndk::sles {

std::shared_ptr<Object> makeBufferQueuePlayer(const PcmFormat& format, SLuint32 capacity,
                                              std::shared_ptr<Object> mix, unsigned exposed);

}  // namespace ndk::sles
