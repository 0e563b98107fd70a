// The system voice: from a key that cuts a phrase to speech-dispatcher's report that the phrase
// was cancelled, against a speech-dispatcher of the benchmark's own (its generic output module
// "speaks" by waiting), beside a bare request and answer on the same connection.
//
//   build/bin/zem_system_voice_bench
//
// Each iteration speaks a long phrase, waits until the output module is saying it, then cuts it
// as the phrase players do (Cancel) and waits for the cancel to come back through libspeechd's
// thread (Finished); the reference is one SSIP query (the output module's name). Counters in
// milliseconds: p50 and p99 of each, and p99 of the cut over p99 of the query.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "speech/SystemVoice.h"
#include "support/PrivateSpeechDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Waits (at most 10 s) until done() holds.
template <class F>
bool WaitFor(F done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

void BM_KeyToCancel(benchmark::State& state) {
  if (zem::test::PrivateSpeechDispatcher::Binary().empty()) {
    state.SkipWithError("speech-dispatcher is not installed");
    return;
  }
  zem::test::PrivateSpeechDispatcher daemon(/*speakSeconds=*/30);
  if (!daemon.Start()) {
    state.SkipWithError("the private speech-dispatcher did not start");
    return;
  }
  zem::SystemVoice::Options options;
  options.socketPath = daemon.Socket().string();
  options.autospawn = false;
  zem::SystemVoice voice(options);
  if (!voice.Available()) {
    state.SkipWithError(("no connection: " + voice.OpenError()).c_str());
    return;
  }
  std::vector<double> cutMs, queryMs;
  size_t said = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = "Phrase " + std::to_string(cutMs.size()) + " of the benchmark.";
    const uint64_t id = voice.Speak(text);
    said += text.size() + 1;
    if (id == 0 || !WaitFor([&] { return voice.Speaking() && daemon.SaidText().size() >= said; })) {
      state.SkipWithError("the phrase was never spoken");
      return;
    }
    state.ResumeTiming();
    const auto key = Clock::now();
    voice.Cancel();
    if (!WaitFor([&] { return voice.Finished(id); })) {
      state.SkipWithError("the cancel never came back");
      return;
    }
    cutMs.push_back(Ms(Clock::now() - key));
    const auto asked = Clock::now();
    if (!voice.RoundTrip()) {
      state.SkipWithError("the query was not answered");
      return;
    }
    queryMs.push_back(Ms(Clock::now() - asked));
  }
  state.counters["cut_p50_ms"] = Percentile(cutMs, 0.5);
  state.counters["cut_p99_ms"] = Percentile(cutMs, 0.99);
  state.counters["query_p50_ms"] = Percentile(queryMs, 0.5);
  state.counters["query_p99_ms"] = Percentile(queryMs, 0.99);
  state.counters["cut_over_query_p99"] = Percentile(cutMs, 0.99) / Percentile(queryMs, 0.99);
}
BENCHMARK(BM_KeyToCancel)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
