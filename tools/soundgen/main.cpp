// zem-soundgen: renders one sound recipe into a 16-bit PCM WAV file.
//   zem-soundgen RECIPE OUT.wav [--base DIR]
// File layers of the recipe are read relative to DIR (default: the recipe's folder).
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "Recipe.h"
#include "Render.h"
#include "WavFile.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--base")) {
    std::fprintf(stderr, "usage: zem-soundgen RECIPE OUT.wav [--base DIR]\n");
    return 2;
  }
  std::filesystem::path recipeFile = argv[1];
  std::filesystem::path base = argc == 5 ? std::filesystem::path(argv[4]) : recipeFile.parent_path();
  try {
    std::ifstream in(recipeFile);
    if (!in) throw std::runtime_error(recipeFile.string() + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    soundgen::Recipe recipe = soundgen::ParseRecipe(text.str(), recipeFile.string());
    soundgen::WriteWav(argv[2], soundgen::Render(recipe, base));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zem-soundgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
