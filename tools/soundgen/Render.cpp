/*
 * Turns a parsed recipe into samples. Each layer first becomes a mono signal with its envelope
 * applied, then passes through filter, gain, tremolo and pan and is added to a shared interleaved
 * buffer. That buffer is longer than the finished sound by the loop time, and the echo runs over
 * the whole of it before the surplus is folded onto the start. Peak normalising comes last because
 * the earlier steps all change the peak. Oscillators and filters carry state from sample to
 * sample, so they must be called once per frame, in order.
 */
#include "Render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace soundgen {

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;

// A small deterministic noise source (xorshift32), uniform in -1 .. 1.
struct NoiseSource {
  uint32_t state;
  // The multiplication wraps at 32 bits and spreads small neighbouring seeds such as 1 and 2 far
  // apart, so their sequences do not start alike.
  explicit NoiseSource(uint32_t seed) : state(seed * 2654435761u + 1) {}
  float Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state / 2147483648.0 - 1.0);
  }
};

// Band-limited correction at the steps of the square and saw waves (polyBLEP).
double Blep(double phase, double step) {
  if (phase < step) {
    double x = phase / step;
    return x + x - x * x - 1;
  }
  if (phase > 1 - step) {
    double x = (phase - 1) / step;
    return x * x + x + x + 1;
  }
  return 0;
}

// An oscillator of one wave; Next advances by freq / rate.
struct Oscillator {
  Wave wave;
  int rate;
  NoiseSource noise;
  double phase = 0;
  Oscillator(Wave w, int r, uint32_t seed) : wave(w), rate(r), noise(seed) {}

  double Next(double freq) {
    // Half a cycle per sample is the highest frequency the rate can carry. The cap also means that
    // the single subtraction below is enough to bring phase back under 1.
    double step = std::min(freq / rate, 0.5);
    double value = 0;
    switch (wave) {
      case Wave::Sine: value = std::sin(TwoPi * phase); break;
      case Wave::Triangle: value = 1 - 4 * std::abs(phase - 0.5); break;
      case Wave::Saw: value = 2 * phase - 1 - Blep(phase, step); break;
      case Wave::Square:
        // The square has two steps per cycle: the rise at phase 0 takes the correction as it is,
        // and the fall at 0.5 takes it with the sign turned and the phase shifted by half a cycle.
        value = (phase < 0.5 ? 1 : -1) + Blep(phase, step) - Blep(std::fmod(phase + 0.5, 1.0), step);
        break;
      case Wave::Noise: value = noise.Next(); break;
    }
    phase += step;
    if (phase >= 1) phase -= 1;
    return value;
  }
};

// A state-variable filter (topology-preserving form); its cut-off may change every sample.
struct SvFilter {
  Filter kind;
  double q;
  int rate;
  double ic1 = 0, ic2 = 0;

  double Next(double x, double cutoff) {
    // The tangent below grows without bound as the cut-off nears half the rate, so the cut-off is
    // held at 0.45 of it.
    double fc = std::min(cutoff, 0.45 * rate);
    double g = std::tan(std::numbers::pi * fc / rate);
    double k = 1 / q;
    double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    double v3 = x - ic2;
    double v1 = a1 * ic1 + a2 * v3;
    double v2 = ic2 + a2 * ic1 + a3 * v3;
    // ic1 and ic2 are the two integrator memories. They must be updated after v1 and v2 are
    // computed from the old values, and each layer needs its own filter so that no signal leaks
    // into another.
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    switch (kind) {
      case Filter::Lowpass: return v2;
      case Filter::Bandpass: return v1;
      case Filter::Highpass: return x - k * v1 - v2;
      case Filter::None: break;
    }
    return x;
  }
};

double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

// The level of a sounding segment at t seconds: linear attack, exponential decay, and a linear
// release that starts at releaseAt and lasts layer.release.
double Envelope(const Layer& layer, double t, double releaseAt) {
  double level = layer.attack > 0 ? std::min(1.0, t / layer.attack) : 1.0;
  if (t > releaseAt) level *= layer.release > 0 ? std::max(0.0, 1 - (t - releaseAt) / layer.release) : 0;
  if (layer.decay > 0) level *= std::exp(-t / layer.decay);
  return level;
}

double SequenceBeats(const Layer& layer) {
  double beats = 0;
  for (const Note& n : layer.notes) beats += n.beats;
  return beats;
}

double PitchHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A mono linear-interpolation resampling of a WAV file to the output rate.
std::vector<double> ReadFileLayer(const Layer& layer, const std::filesystem::path& base, int rate) {
  Sound in = ReadWav(base / layer.path);
  size_t inFrames = in.Frames();
  std::vector<double> mono(inFrames);
  for (size_t i = 0; i < inFrames; ++i) {
    double sum = 0;
    for (int c = 0; c < in.channels; ++c) sum += in.samples[i * in.channels + c];
    mono[i] = sum / in.channels;
  }
  // With equal rates no resampling is needed, and with fewer than two frames there is nothing to
  // interpolate between.
  if (in.rate == rate || inFrames < 2) return mono;
  double ratio = static_cast<double>(in.rate) / rate;
  // Counts only positions that lie inside the input: 101 frames at 44100 Hz going to 22050 Hz have
  // ratio 2 and give 50 frames, the last one read at position 98.
  size_t outFrames = static_cast<size_t>((inFrames - 1) / ratio);
  std::vector<double> out(outFrames);
  for (size_t i = 0; i < outFrames; ++i) {
    double src = i * ratio;
    size_t j = static_cast<size_t>(src);
    double f = src - j;
    out[i] = mono[j] * (1 - f) + mono[std::min(j + 1, inFrames - 1)] * f;
  }
  return out;
}

// The frames a layer lasts: its dur, or else its notes, its file or the rest of the render; never
// more than available.
size_t SpanFrames(const Layer& layer, int rate, size_t available, size_t fileFrames) {
  // A negative dur selects the natural length. Eight beats of 0.25 s played twice with a 0.002 s
  // release last 4.002 s, so the last note has room to fade.
  double seconds = layer.dur;
  if (seconds < 0) {
    if (layer.kind == Layer::Kind::Notes)
      seconds = SequenceBeats(layer) * layer.beat * layer.repeat + layer.release;
    else if (layer.kind == Layer::Kind::File)
      seconds = static_cast<double>(fileFrames) / rate;
    else
      return available;
  }
  return std::min(available, static_cast<size_t>(std::lround(seconds * rate)));
}

// The layer's own signal over its span (at most available frames), before filter, gain, tremolo
// and pan.
std::vector<double> LayerSignal(const Layer& layer, int rate, size_t available,
                                const std::filesystem::path& base) {
  std::vector<double> file;
  if (layer.kind == Layer::Kind::File) file = ReadFileLayer(layer, base, rate);
  size_t spanFrames = SpanFrames(layer, rate, available, file.size());
  std::vector<double> signal(spanFrames, 0.0);
  double span = static_cast<double>(spanFrames) / rate;
  switch (layer.kind) {
    case Layer::Kind::Tone:
    case Layer::Kind::Noise: {
      Oscillator osc(layer.wave, rate, layer.seed);
      for (size_t i = 0; i < spanFrames; ++i) {
        double t = static_cast<double>(i) / rate;
        double freq = layer.freq.At(t / span);
        // The depth is in cents, 1200 to the octave, so the pitch swings by equal ratios above and
        // below the ramp.
        if (layer.vibratoRate > 0)
          freq *= std::pow(2.0, layer.vibratoCents / 1200 * std::sin(TwoPi * layer.vibratoRate * t));
        signal[i] = osc.Next(freq) * Envelope(layer, t, span - layer.release);
      }
      break;
    }
    case Layer::Kind::File: {
      // The fade-out is placed at the end of the file or of the span, whichever comes first; a
      // longer span stays silent after the file.
      size_t n = std::min(file.size(), spanFrames);
      for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        signal[i] = file[i] * Envelope(layer, t, static_cast<double>(n) / rate - layer.release);
      }
      break;
    }
    case Layer::Kind::Notes: {
      double start = 0;
      for (int r = 0; r < layer.repeat; ++r) {
        for (const Note& note : layer.notes) {
          double length = note.beats * layer.beat;
          size_t first = static_cast<size_t>(std::lround(start * rate));
          size_t count = static_cast<size_t>(std::lround((length + layer.release) * rate));
          for (int pitch : note.pitches) {
            // Each pitch starts a fresh oscillator at phase 0 with the same seed, so noise hits
            // repeat the same noise.
            Oscillator osc(layer.wave, rate, layer.seed);
            for (size_t i = 0; i < count && first + i < spanFrames; ++i) {
              double t = static_cast<double>(i) / rate;
              // The glide finishes at the note's nominal end, and the pitch then holds during the
              // release.
              double freq = PitchHz(pitch) * std::pow(layer.glide, std::min(1.0, t / length));
              // Adding lets chord tones sound together and lets a release overlap the next note,
              // which starts at the nominal end.
              signal[first + i] += osc.Next(freq) * Envelope(layer, t, length);
            }
          }
          // Time advances for rests too. Keeping it in seconds and rounding only the start frame
          // stops rounding errors from building up over a long sequence.
          start += length;
        }
      }
      break;
    }
  }
  return signal;
}

// Folds the frames past loopStart onto the start with a cross-fade, so that the end of the sound
// runs on into its beginning, then cuts the sound at loopStart.
void FoldLoop(Sound& out, size_t loopStart, bool linear) {
  size_t frames = out.Frames();
  size_t fade = frames - loopStart;
  int ch = out.channels;
  for (size_t i = 0; i < fade; ++i) {
    double w = (i + 0.5) / fade;
    double head = linear ? w : std::sin(w * std::numbers::pi / 2);
    double tail = linear ? 1 - w : std::cos(w * std::numbers::pi / 2);
    for (int c = 0; c < ch; ++c) {
      float& s = out.samples[i * ch + c];
      s = static_cast<float>(s * head + out.samples[(loopStart + i) * ch + c] * tail);
    }
  }
  out.samples.resize(loopStart * ch);
}

}  // namespace

Sound Render(const Recipe& recipe, const std::filesystem::path& base) {
  Sound out;
  out.rate = recipe.rate;
  out.channels = recipe.channels;
  size_t length = static_cast<size_t>(std::lround(recipe.length * recipe.rate));
  // Layers are rendered into the loop time as well, so the fold has real continuation to blend in.
  size_t total = static_cast<size_t>(std::lround((recipe.length + recipe.loop) * recipe.rate));
  out.samples.assign(total * recipe.channels, 0.0f);

  for (const Layer& layer : recipe.layers) {
    size_t first = static_cast<size_t>(std::lround(layer.at * recipe.rate));
    if (first >= total) continue;
    // The signal is no longer than the frames left after first, which keeps the mixing writes
    // inside the buffer.
    std::vector<double> signal = LayerSignal(layer, recipe.rate, total - first, base);
    size_t span = signal.size();
    SvFilter filter{layer.filter, layer.q, recipe.rate};
    for (size_t i = 0; i < span; ++i) {
      double fraction = static_cast<double>(i) / span;
      double t = static_cast<double>(i) / recipe.rate;
      double s = signal[i];
      if (layer.filter != Filter::None) s = filter.Next(s, layer.cutoff.At(fraction));
      s *= DbToGain(layer.gain.At(fraction));
      if (layer.tremoloRate > 0)
        s *= 1 - layer.tremoloDepth * (0.5 - 0.5 * std::cos(TwoPi * layer.tremoloRate * t));
      size_t frame = first + i;
      if (recipe.channels == 1) {
        out.samples[frame] += static_cast<float>(s);
      } else {
        double pan = std::clamp(layer.pan.At(fraction), -1.0, 1.0);
        // Panning turns down the far side only: 0 leaves both channels at full level, and 0.5
        // gives left 0.5 and right 1.
        out.samples[2 * frame] += static_cast<float>(s * std::min(1.0, 1 - pan));
        out.samples[2 * frame + 1] += static_cast<float>(s * std::min(1.0, 1 + pan));
      }
    }
  }

  if (recipe.echoDelay > 0) {
    // Multiplying by the channel count keeps each echo in its own channel of the interleaved
    // buffer.
    size_t delay = static_cast<size_t>(std::lround(recipe.echoDelay * recipe.rate)) * recipe.channels;
    // Going forward in place reads samples that already hold earlier echoes, so feedback 0.5 gives
    // repeats at 0.5, 0.25, 0.125 and so on. Echoes past the end of the buffer are dropped.
    for (size_t i = delay; i < out.samples.size(); ++i)
      out.samples[i] += static_cast<float>(recipe.echoFeedback * out.samples[i - delay]);
  }
  if (total > length) FoldLoop(out, length, recipe.loopLinear);

  if (recipe.normalize) {
    float peak = 0;
    for (float s : out.samples) peak = std::max(peak, std::abs(s));
    // A silent sound has no peak to scale from and is left as it is, avoiding a division by zero.
    if (peak > 0) {
      float scale = static_cast<float>(DbToGain(recipe.normalizeDb) / peak);
      for (float& s : out.samples) s *= scale;
    }
  }
  return out;
}

}  // namespace soundgen
