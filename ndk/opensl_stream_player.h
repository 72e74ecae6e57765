#pragma once

// A streaming player: decodes its source on the device thread as the output mix asks for frames, with
// seeking and looping.

#include <memory>

#include "ndk/opensl_player.h"

namespace ndk::sles {

std::shared_ptr<Object> makeStreamPlayer(std::unique_ptr<Location> location, std::shared_ptr<Object> mix,
                                         unsigned exposed);

}  // namespace ndk::sles
