// Renders a recipe into interleaved float samples (-1 .. 1) at the recipe's rate and channels.
#pragma once

#include <filesystem>
#include <vector>

#include "Recipe.h"
#include "WavFile.h"

namespace soundgen {

// File layers are read relative to base. Throws std::runtime_error when a file cannot be used.
Sound Render(const Recipe& recipe, const std::filesystem::path& base);

}  // namespace soundgen
