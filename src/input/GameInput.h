// Module GameInput: the keyboard device and the key state every loop polls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Platform.h"

namespace zem {

struct KeyboardState {
  // Kept for the whole run.
  std::unique_ptr<platform::KeyboardDevice> Device;
};

}  // namespace zem
