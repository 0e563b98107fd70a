// Stretches the clips of a phrase list to a speech rate, as the game does, for the listener of
// intelligibility.py:
//   speech_stretch TENTHS OUTDIR < LIST > STRETCHED_LIST
// LIST holds "<wav file>\t<text>\t<name>" lines; each file is written stretched to OUTDIR/<n>.wav
// and its line given again with that file. Exit code 1 when a file cannot be read or written.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/Wav.h"
#include "sound/SpeechRate.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: speech_stretch TENTHS OUTDIR < LIST > STRETCHED_LIST\n";
    return 2;
  }
  const int rate = std::stoi(argv[1]);
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  int n = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || tab == std::string::npos) continue;
    const platform::WavFile wav = platform::ReadWavFile(line.substr(0, tab));
    if (!wav.Ok()) {
      std::cerr << line.substr(0, tab) << ": " << wav.error << "\n";
      return 1;
    }
    const std::span<const uint8_t> samples(wav.bytes->data() + wav.info.dataOffset, wav.info.dataLength);
    const std::filesystem::path file = out / (std::to_string(++n) + ".wav");
    if (!platform::WriteWavFile(file, wav.info.format, zem::StretchSpeech(wav.info.format, samples, rate))) {
      std::cerr << file << ": cannot be written\n";
      return 1;
    }
    std::cout << file.string() << line.substr(tab) << "\n";
  }
  return 0;
}
