// Recipe text, one statement a line, "#" starts a comment:
//   rate HZ | channels 1|2 | length SECONDS | loop SECONDS [linear] | echo DELAY FEEDBACK |
//   normalize DBFS | category NAME (the loudness category; read by the build, not here)
//   tone|noise|file|notes key=value ... [: note sequence, notes only]
// Keys: wave (sine square saw triangle noise), freq, at, dur, gain (dB), pan, attack, release,
// decay, tremolo=RATE:DEPTH, vibrato=RATE:CENTS, filter (lowpass highpass bandpass), cutoff, q,
// seed, path, beat, repeat, glide. freq, gain, pan and cutoff take "a>b" to move over the span.
// A note sequence is tokens NAME[:BEATS], NAME being a pitch (C4, F#3, Bb5), pitches joined with
// "+" (a chord), "r" (a rest) or "x" (a hit, for noise notes).
#include "Recipe.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <tuple>
#include <stdexcept>

namespace soundgen {

// Value at a fraction of the way, 0 giving from and 1 giving to. The exponential form moves by
// equal ratios: 440 to 880 at 0.5 gives 440 * 2^0.5, about 622, where the linear form gives 660.
// It needs both ends above 0, so other ramps fall through to the linear form.
double Ramp::At(double fraction) const {
  if (from == to) return from;
  if (exponential && from > 0 && to > 0) return from * std::pow(to / from, fraction);
  return from + (to - from) * fraction;
}

namespace {

// Builds the "<name>:<line>: <reason>" message promised in the header. Being noreturn, it lets
// callers end on a failure without returning a value.
[[noreturn]] void Fail(const std::string& name, int line, const std::string& reason) {
  throw std::runtime_error(name + ":" + std::to_string(line) + ": " + reason);
}

// The place in the recipe that messages refer to, with the value parsers that report errors there.
// It keeps only a reference to the name, so the name must outlive it.
struct Context {
  const std::string& name;
  int line;
  // The qualified call is needed because this member hides the free function of the same name.
  [[noreturn]] void Fail(const std::string& reason) const { soundgen::Fail(name, line, reason); }

  double Number(const std::string& text) const {
    size_t used = 0;
    double value = 0;
    try {
      value = std::stod(text, &used);
    } catch (const std::exception&) {
      Fail("not a number: \"" + text + "\"");
    }
    // stod stops quietly at the first character it cannot use and accepts "inf" and "nan".
    // Comparing the used length rejects text such as "12x", and the finite test rejects the other
    // two.
    if (used != text.size() || !std::isfinite(value)) Fail("not a number: \"" + text + "\"");
    return value;
  }

  // A whole number from lo to hi (a fraction is cut off), checked before it is converted.
  int Whole(const std::string& text, int lo, int hi, const std::string& what) const {
    double value = Number(text);
    // The upper test is against hi + 1, computed as a double so that INT32_MAX cannot overflow.
    // With 1..2, 2.9 passes and becomes 2, while 3 fails.
    if (value < lo || value >= static_cast<double>(hi) + 1) {
      Fail(what + " must be " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return static_cast<int>(value);
  }

  // "440>880" becomes a ramp between the two numbers, and a single number becomes a constant with
  // equal ends. An empty side or a second ">" fails in Number.
  Ramp RampOf(const std::string& text, bool exponential) const {
    size_t arrow = text.find('>');
    if (arrow == std::string::npos) {
      double v = Number(text);
      return {v, v, exponential};
    }
    return {Number(text.substr(0, arrow)), Number(text.substr(arrow + 1)), exponential};
  }

  std::pair<double, double> PairOf(const std::string& text) const {
    size_t colon = text.find(':');
    if (colon == std::string::npos) Fail("expected RATE:AMOUNT, got \"" + text + "\"");
    return {Number(text.substr(0, colon)), Number(text.substr(colon + 1))};
  }

  // Turns a letter, an optional accidental and an octave into a MIDI number. The table counts
  // semitones up from C, where the octave number changes, which is why A and B hold 9 and 11. C4
  // gives 12 * 5 + 0 = 60, and Bb5 gives 12 * 6 + 11 - 1 = 82.
  int Pitch(const std::string& text) const {
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') Fail("bad pitch \"" + text + "\"");
    int semitone = semitones[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#') semitone++, i++;
    else if (text[i] == 'b') semitone--, i++;
    // Catches an accidental with no octave after it, such as "Bb".
    if (i >= text.size()) Fail("bad pitch \"" + text + "\"");
    int octave = Whole(text.substr(i), -1, 9, "an octave");
    return 12 * (octave + 1) + semitone;
  }

  // Splits off the optional length after ":" and then reads the pitches. "C4+E4:2" gives pitches
  // 60 and 64 for 2 beats; "r" returns with no pitches but keeps its beats, so it still takes up
  // time.
  Note NoteOf(const std::string& token) const {
    Note note;
    std::string pitches = token;
    size_t colon = token.find(':');
    if (colon != std::string::npos) {
      pitches = token.substr(0, colon);
      note.beats = Number(token.substr(colon + 1));
      if (note.beats <= 0) Fail("a note lasts more than 0 beats");
    }
    if (pitches == "r") return note;
    if (pitches == "x") {
      // A hit needs one entry in the list, or the renderer would treat it as a rest. The noise
      // wave ignores frequency, so 69 matters only with other waves, which play it as 440 Hz.
      note.pitches.push_back(69);
      return note;
    }
    std::stringstream chord(pitches);
    std::string one;
    while (std::getline(chord, one, '+')) note.pitches.push_back(Pitch(one));
    return note;
  }
};

Wave WaveOf(const Context& c, const std::string& v) {
  if (v == "sine") return Wave::Sine;
  if (v == "square") return Wave::Square;
  if (v == "saw") return Wave::Saw;
  if (v == "triangle") return Wave::Triangle;
  if (v == "noise") return Wave::Noise;
  c.Fail("unknown wave \"" + v + "\"");
}

Filter FilterOf(const Context& c, const std::string& v) {
  if (v == "none") return Filter::None;
  if (v == "lowpass") return Filter::Lowpass;
  if (v == "highpass") return Filter::Highpass;
  if (v == "bandpass") return Filter::Bandpass;
  c.Fail("unknown filter \"" + v + "\"");
}

// Stores one key=value in the layer; a key given twice keeps its last value. Keys are accepted for
// every kind of layer, even where the renderer does not use them. Most ranges are left to Check,
// while seed and repeat are limited here because they are converted to integers.
void SetKey(const Context& c, Layer& layer, const std::string& key, const std::string& v) {
  if (key == "wave") layer.wave = WaveOf(c, v);
  else if (key == "freq") layer.freq = c.RampOf(v, true);
  else if (key == "at") layer.at = c.Number(v);
  else if (key == "dur") layer.dur = c.Number(v);
  else if (key == "gain") layer.gain = c.RampOf(v, false);
  else if (key == "pan") layer.pan = c.RampOf(v, false);
  else if (key == "attack") layer.attack = c.Number(v);
  else if (key == "release") layer.release = c.Number(v);
  else if (key == "decay") layer.decay = c.Number(v);
  else if (key == "tremolo") std::tie(layer.tremoloRate, layer.tremoloDepth) = c.PairOf(v);
  else if (key == "vibrato") std::tie(layer.vibratoRate, layer.vibratoCents) = c.PairOf(v);
  else if (key == "filter") layer.filter = FilterOf(c, v);
  else if (key == "cutoff") layer.cutoff = c.RampOf(v, true);
  else if (key == "q") layer.q = c.Number(v);
  else if (key == "seed") layer.seed = static_cast<uint32_t>(c.Whole(v, 0, INT32_MAX, "seed"));
  else if (key == "path") layer.path = v;
  else if (key == "beat") layer.beat = c.Number(v);
  else if (key == "repeat") layer.repeat = c.Whole(v, 1, 100000, "repeat");
  else if (key == "glide") layer.glide = c.Number(v);
  else c.Fail("unknown key \"" + key + "\"");
}

// Runs once all keys and notes of a layer are in, so the order of keys on the line does not
// matter. The renderer relies on these limits: q is a divisor in the filter, positive freq and
// cutoff keep their ramps exponential, and a positive beat keeps the note length usable as a
// divisor. A negative dur is let through because it means an open end.
void Check(const Context& c, const Layer& layer) {
  if (layer.at < 0) c.Fail("at must not be negative");
  if (layer.attack < 0 || layer.release < 0 || layer.decay < 0) c.Fail("negative envelope time");
  if (layer.q <= 0) c.Fail("q must be above 0");
  if (layer.freq.from <= 0 || layer.freq.to <= 0) c.Fail("freq must be above 0");
  if (layer.cutoff.from <= 0 || layer.cutoff.to <= 0) c.Fail("cutoff must be above 0");
  if (layer.tremoloDepth < 0 || layer.tremoloDepth > 1) c.Fail("tremolo depth must be 0..1");
  if (layer.kind == Layer::Kind::File && layer.path.empty()) c.Fail("file layer without path");
  if (layer.kind == Layer::Kind::Notes) {
    if (layer.notes.empty()) c.Fail("notes layer without a sequence after \":\"");
    if (layer.beat <= 0 || layer.repeat < 1 || layer.glide <= 0) c.Fail("bad beat, repeat or glide");
  }
}

}  // namespace

// Reads the text line by line: the first word picks the statement and the rest are its values.
// Settings overwrite earlier ones of the same name, while layers are appended in order. The first
// error throws, so a caller never receives a partly read recipe.
Recipe ParseRecipe(const std::string& text, const std::string& name) {
  Recipe recipe;
  std::stringstream lines(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(lines, raw)) {
    ++lineNo;
    Context c{name, lineNo};
    std::string line = raw.substr(0, raw.find('#'));
    std::string sequence;
    // The separator includes its spaces, so the colons inside tremolo=5:0.3 or C4:2 do not split
    // the line.
    size_t colon = line.find(" : ");
    if (colon != std::string::npos) {
      sequence = line.substr(colon + 3);
      line.resize(colon);
    }
    std::stringstream words(line);
    std::string verb;
    // Blank and comment-only lines are skipped after being counted, which keeps the line numbers
    // in messages right.
    if (!(words >> verb)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);

    auto want = [&](size_t lo, size_t hi) {
      if (args.size() < lo || args.size() > hi) c.Fail("wrong number of values for " + verb);
    };
    if (verb == "rate") {
      want(1, 1);
      recipe.rate = c.Whole(args[0], 8000, 96000, "rate");
    } else if (verb == "channels") {
      want(1, 1);
      recipe.channels = c.Whole(args[0], 1, 2, "channels");
    } else if (verb == "length") {
      want(1, 1);
      recipe.length = c.Number(args[0]);
      // The limits on length, loop and rate together bound the render buffer: at most 240 s *
      // 96000 Hz * 2 channels, about 46 million samples.
      if (recipe.length <= 0 || recipe.length > 120) c.Fail("length must be above 0 and at most 120");
    } else if (verb == "loop") {
      want(1, 2);
      recipe.loop = c.Number(args[0]);
      if (recipe.loop < 0 || recipe.loop > 120) c.Fail("loop must be 0..120 seconds");
      if (args.size() == 2 && args[1] != "linear") c.Fail("loop takes \"linear\" or nothing after it");
      recipe.loopLinear = args.size() == 2;
    } else if (verb == "echo") {
      want(2, 2);
      recipe.echoDelay = c.Number(args[0]);
      recipe.echoFeedback = c.Number(args[1]);
      // Feedback stays below 1 so that each repeat is quieter than the one before and the echo
      // dies away.
      if (recipe.echoDelay <= 0 || recipe.echoFeedback < 0 || recipe.echoFeedback > 0.95)
        c.Fail("echo needs a delay above 0 and a feedback of 0..0.95");
    } else if (verb == "normalize") {
      want(1, 1);
      recipe.normalize = true;
      recipe.normalizeDb = c.Number(args[0]);
    } else if (verb == "category") {
      want(1, 1);  // the build normalises the rendered file to the category's loudness
    } else if (verb == "tone" || verb == "noise" || verb == "file" || verb == "notes") {
      Layer layer;
      layer.line = lineNo;
      layer.kind = verb == "tone"    ? Layer::Kind::Tone
                   : verb == "noise" ? Layer::Kind::Noise
                   : verb == "file"  ? Layer::Kind::File
                                     : Layer::Kind::Notes;
      // Set before the keys are read, so an explicit wave= on a noise layer still wins.
      if (layer.kind == Layer::Kind::Noise) layer.wave = Wave::Noise;
      // The default seed is the layer's position counted from 1, so noise layers differ from each
      // other yet render the same on each run. Inserting a layer above shifts the default seeds of
      // those below and changes their noise; seed= pins it.
      layer.seed = static_cast<uint32_t>(recipe.layers.size() + 1);
      for (const std::string& arg : args) {
        size_t eq = arg.find('=');
        // An empty key is refused here, but an empty value is passed on: Number rejects it for
        // numeric keys, and Check rejects an empty path on a file layer.
        if (eq == std::string::npos || eq == 0) c.Fail("expected key=value, got \"" + arg + "\"");
        // The split is at the first "=", so a path may itself contain one.
        SetKey(c, layer, arg.substr(0, eq), arg.substr(eq + 1));
      }
      if (!sequence.empty() && layer.kind != Layer::Kind::Notes) c.Fail("only notes take a sequence");
      std::stringstream tokens(sequence);
      for (std::string t; tokens >> t;) layer.notes.push_back(c.NoteOf(t));
      Check(c, layer);
      recipe.layers.push_back(std::move(layer));
    } else {
      c.Fail("unknown statement \"" + verb + "\"");
    }
  }
  // No Context exists outside the loop, so the free function is called, with the last line read as
  // the place.
  if (recipe.layers.empty()) Fail(name, lineNo, "a recipe needs at least one layer");
  return recipe;
}

}  // namespace soundgen
