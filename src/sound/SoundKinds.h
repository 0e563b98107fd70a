// The kind of each of the program's own sounds (the files under sounds/), for the volumes the
// player sets by kind.
#pragma once

#include <optional>
#include <string_view>

#include "settings/Preferences.h"

namespace zem {

// The kind of the program's sound at path, relative to the sounds folder ("Menu/beep.wav"; either
// separator, any case); none for a file the program does not ship.
std::optional<SoundKind> ProgramSoundKind(std::string_view path);
// The kind of a file named relative to the program folder ("sounds\\tilt.wav", "\\sounds\\..."):
// ProgramSoundKind inside sounds/, none elsewhere.
std::optional<SoundKind> ProgramFileKind(std::string_view name);

}  // namespace zem
