// zem-loudness: brings a sound of the build to the loudness of its category, or reports loudness.
//   zem-loudness normalize IN.wav OUT.wav --target LUFS [--ceiling DBTP]
//   zem-loudness measure FILE.wav...
#include "Loudness.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Parses the command line into local variables, then runs one of two jobs. An exception from
// either job ends in the single handler at the bottom and gives exit status 1.
int main(int argc, char** argv) {
  CLI::App app{"Measures EBU R128 loudness of 16-bit PCM WAV files and normalises them"};
  // Exactly one subcommand must be given, so further down "not normalize" can only mean measure.
  app.require_subcommand(1);

  std::string in, out;
  // CLI11 fills these through references while parsing: --target is required, while --ceiling
  // keeps -1 when it is left out.
  double target = 0, ceiling = -1.0;
  CLI::App* normalize = app.add_subcommand("normalize", "Scale IN to the target loudness, true peaks at or below the ceiling");
  normalize->add_option("in", in, "the WAV file to read")->required();
  normalize->add_option("out", out, "the WAV file to write")->required();
  normalize->add_option("--target", target, "loudness to reach, LUFS")->required();
  normalize->add_option("--ceiling", ceiling, "highest true peak, dBTP (default -1)");

  std::vector<std::string> files;
  CLI::App* measure = app.add_subcommand(
      "measure", "Print each file's loudness (LUFS; \"short\" marks the substitute for sounds under 0.4 s) and true peak");
  measure->add_option("files", files, "WAV files")->required();

  // The macro returns from main itself on a bad command line or a help request.
  CLI11_PARSE(app, argc, argv);
  try {
    if (*normalize) {
      // WriteWav is called last, so a sound that cannot be read or normalised throws before OUT is
      // written.
      soundgen::WriteWav(out, loudness::Normalize(soundgen::ReadWav(in), target, ceiling));
    } else {
      for (const std::string& file : files) {
        const loudness::Level level = loudness::Measure(soundgen::ReadWav(file));
        std::printf("%s\t%.2f\t%.2f\t%s\n", file.c_str(), level.lufs, level.truePeakDb,
                    level.integrated ? "integrated" : "short");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zem-loudness: %s: %s\n", *normalize ? in.c_str() : "measure", e.what());
    return 1;
  }
  return 0;
}
