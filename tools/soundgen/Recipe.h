// A sound recipe: the output format and a list of layers (tones, noise, note sequences, other WAV
// files) that are rendered and mixed into one sound. The text form is described in Recipe.cpp and
// in assets/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

// A value that moves from `from` to `to` over a layer's span (or over each note of a sequence).
struct Ramp {
  double from = 0;
  double to = 0;
  bool exponential = false;  // frequencies and cut-offs glide exponentially, the rest linearly
  double At(double fraction) const;
};

enum class Wave { Sine, Square, Saw, Triangle, Noise };
enum class Filter { None, Lowpass, Highpass, Bandpass };

// One element of a note sequence: the pitches sounding together (none for a rest), in MIDI
// numbers, and its length in beats.
struct Note {
  std::vector<int> pitches;
  double beats = 1;
};

struct Layer {
  enum class Kind { Tone, Noise, File, Notes };
  Kind kind = Kind::Tone;
  int line = 0;                   // line of the recipe, for messages
  Wave wave = Wave::Sine;
  Ramp freq{440, 440, true};      // Hz (tone layers)
  double at = 0;                  // seconds from the start of the sound
  double dur = -1;                // seconds; below 0: up to the end of the render
  Ramp gain{0, 0, false};         // decibels
  Ramp pan{0, 0, false};          // -1 (left) .. 1 (right); ignored for mono output
  double attack = 0.002;          // seconds of linear fade-in
  double release = 0.002;         // seconds of linear fade-out (after each note's end for notes)
  double decay = 0;               // seconds: exponential decay time constant; 0 = none
  double tremoloRate = 0;         // Hz
  double tremoloDepth = 0;        // 0 .. 1
  double vibratoRate = 0;         // Hz
  double vibratoCents = 0;        // peak deviation in cents
  Filter filter = Filter::None;
  Ramp cutoff{1000, 1000, true};  // Hz
  double q = 0.707;
  uint32_t seed = 1;              // noise generator seed (noise layers and noise notes)
  std::string path;               // file layers: a 16-bit PCM WAV, relative to the base folder
  double beat = 0.25;             // notes: seconds per beat
  int repeat = 1;                 // notes: times the sequence is played
  double glide = 1;               // notes: each note's pitch ends at this ratio of its start
  std::vector<Note> notes;
};

struct Recipe {
  int rate = 22050;               // Hz
  int channels = 1;               // 1 or 2
  double length = 1;              // seconds of the finished sound
  double loop = 0;                // seconds folded from past the end onto the start; 0 = no fold
  bool loopLinear = false;        // linear cross-fade (correlated content) instead of equal power
  double echoDelay = 0;           // seconds; 0 = no echo
  double echoFeedback = 0;        // 0 .. 0.95
  bool normalize = false;
  double normalizeDb = -1;        // peak level after normalising, dBFS
  std::vector<Layer> layers;
};

// Parses a recipe; on a bad line throws std::runtime_error "<name>:<line>: <reason>".
Recipe ParseRecipe(const std::string& text, const std::string& name);

}  // namespace soundgen
