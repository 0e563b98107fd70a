// zem-board-load: many games posting scores at once to a board started here on 127.0.0.1, then
// a count in the database of what was stored: nothing lost, nothing doubled.
#include "Accounts.h"
#include "BoardServer.h"
#include "Store.h"

#include <CLI/CLI.hpp>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct ClientTally {
  std::vector<double> latencyMs;  // of the posts answered "success"
  int64_t refused = 0;            // answered, but not "success"
  int64_t errors = 0;             // no answer (connection or timeout)
};

std::string RandomText(size_t n) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string out;
  for (size_t i = 0; i < n; ++i) out += letters[rd() % (sizeof letters - 1)];
  return out;
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"zem-board-load: posts scores from many clients at once to a board on 127.0.0.1 and\n"
               "counts in the database that every score answered \"success\" was stored exactly once."};
  std::string database;
  int clients = 200;
  double seconds = 30;
  int threads = 64;
  app.add_option("--database", database, "SQLite file or postgresql://… (default: a new file in a temporary folder)");
  app.add_option("--clients", clients, "clients posting at once")->capture_default_str()->check(CLI::Range(1, 1000));
  app.add_option("--seconds", seconds, "how long they post")->capture_default_str()->check(CLI::Range(0.1, 120.0));
  app.add_option("--threads", threads, "the server's request threads")->capture_default_str()->check(CLI::Range(1, 1024));
  CLI11_PARSE(app, argc, argv);

  std::filesystem::path scratch;
  if (database.empty()) {
    scratch = std::filesystem::temp_directory_path() / ("zem-board-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    database = (scratch / "board.sqlite").string();
  }
  int status = 1;
  try {
    auto store = zemboard::OpenStore(database, threads);
    const std::string password = RandomText(24);
    store->SetAccount("load", zemboard::HashPassword(password));
    const zemboard::ScoreCount before = store->CountScores();

    zemboard::BoardOptions options;
    options.postsPerMinute = 0;  // every client shares 127.0.0.1
    options.threads = threads;
    zemboard::BoardServer server(*store, options);
    const int port = server.Bind("127.0.0.1", 0);
    if (port < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    std::thread serving([&] { server.Run(); });

    const std::string board = "Load" + RandomText(8);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<ClientTally> tallies(static_cast<size_t>(clients));
    std::vector<std::thread> workers;
    for (int c = 0; c < clients; ++c) {
      workers.emplace_back([&, c] {
        httplib::Client http("127.0.0.1", port);
        http.set_basic_auth("load", password.c_str());
        http.set_connection_timeout(5, 0);
        http.set_read_timeout(20, 0);
        ClientTally& t = tallies[static_cast<size_t>(c)];
        for (int64_t n = 1; Clock::now() < deadline; ++n) {
          // Each post is unique (its gamer and score), so a doubled row shows in the count.
          std::string body = "boardtitle=" + board + "&gamer=client" + std::to_string(c) +
                             "&score=" + std::to_string(n) + "&date=12%2F18%2F2026+13%3A00%3A00&prodkey=load\r\n";
          auto sent = Clock::now();
          auto res = http.Post("/board/subscore.php", body, "application/x-www-form-urlencoded");
          double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
          if (!res) ++t.errors;
          else if (res->status == 200 && res->body == "success") t.latencyMs.push_back(ms);
          else ++t.refused;
        }
      });
    }
    for (auto& w : workers) w.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    server.Stop();
    serving.join();

    std::vector<double> all;
    int64_t refused = 0, errors = 0;
    for (auto& t : tallies) {
      all.insert(all.end(), t.latencyMs.begin(), t.latencyMs.end());
      refused += t.refused;
      errors += t.errors;
    }
    std::sort(all.begin(), all.end());
    auto percentile = [&](double q) {
      return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())))];
    };
    const auto ok = static_cast<int64_t>(all.size());
    const zemboard::ScoreCount after = store->CountScores();
    // The board's page reads one best row for each client that posted.
    int64_t posters = 0;
    for (auto& t : tallies) posters += t.latencyMs.empty() ? 0 : 1;
    const auto best = store->BestScores(board, clients + 1);
    const bool pageOk = static_cast<int64_t>(best.size()) == posters;
    const int64_t stored = after.rows - before.rows, distinct = after.distinct - before.distinct;
    const int64_t lost = std::max<int64_t>(0, ok - distinct), doubled = stored - distinct;
    const bool pg = database.starts_with("postgres");
    std::printf("database=%s clients=%d seconds=%.1f success=%lld posts/s=%.0f p50=%.1fms p99=%.1fms max=%.1fms "
                "refused=%lld errors=%lld stored=%lld distinct=%lld lost=%lld doubled=%lld\n",
                pg ? "postgresql" : "sqlite", clients, elapsed, static_cast<long long>(ok),
                static_cast<double>(ok) / elapsed, percentile(0.50), percentile(0.99), all.empty() ? 0.0 : all.back(),
                static_cast<long long>(refused), static_cast<long long>(errors), static_cast<long long>(stored),
                static_cast<long long>(distinct), static_cast<long long>(lost), static_cast<long long>(doubled));
    // Posts without an answer may or may not have been stored, so only a clean run can be counted.
    status = (ok > 0 && pageOk && refused == 0 && errors == 0 && stored == ok && distinct == ok) ? 0 : 1;
    if (!pageOk) std::fprintf(stderr, "zem-board-load: the board lists %zu players, not %lld\n", best.size(),
                              static_cast<long long>(posters));
    if (status != 0) std::fprintf(stderr, "zem-board-load: FAILED\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zem-board-load: %s\n", e.what());
  }
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return status;
}
