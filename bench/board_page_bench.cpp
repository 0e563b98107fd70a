// The board's page on a big board (1,000,000 scores of 100,000 players by default): read from
// the table of best scores, beside the reference of reading every score of the board as the
// page did before that table. Also the one-time build of the table on a database without it.
// ZEM_BOARD_BENCH_SCORES and ZEM_BOARD_BENCH_PLAYERS change the board's size.
#include "Store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace {

long FromEnvironment(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string why = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(why);
  }
}

struct Fixture {
  std::filesystem::path folder;
  std::string path;
  std::unique_ptr<zemboard::Store> store;
  sqlite3* reference = nullptr;
  sqlite3_stmt* everyScore = nullptr;
  double buildSeconds = 0;

  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("zem-board-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    path = (folder / "board.sqlite").string();
    const long scores = FromEnvironment("ZEM_BOARD_BENCH_SCORES", 1000000);
    const long players = FromEnvironment("ZEM_BOARD_BENCH_PLAYERS", 100000);
    // A database as the board made it before the best table: the scores alone.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "CREATE TABLE accounts (name TEXT PRIMARY KEY NOT NULL, password_hash TEXT NOT NULL)");
    Exec(db, "CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " board TEXT NOT NULL, gamer TEXT NOT NULL, score INTEGER NOT NULL,"
             " date TEXT NOT NULL, prodkey TEXT NOT NULL, account TEXT NOT NULL, address TEXT NOT NULL,"
             " received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO scores (board, gamer, score, date, prodkey, account, address)"
                           " VALUES (?, ?, ?, '12/18/2026 13:00:00', 'bench', 'bench', '127.0.0.1')", -1, &insert, nullptr);
    std::mt19937 random(7);
    for (long i = 0; i < scores; ++i) {
      // The big board, and a small one beside it.
      const char* board = i % 100 == 0 ? "Small" : "Big";
      std::string gamer = "player" + std::to_string(random() % players);
      sqlite3_bind_text(insert, 1, board, -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, gamer.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, 1 + random() % 2000000000);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Exec(db, "CREATE INDEX scores_by_board ON scores (board, gamer, score)");
    sqlite3_close(db);
    // The first start builds the best table.
    auto start = std::chrono::steady_clock::now();
    store = zemboard::OpenSqliteStore(path);
    buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "board_page_bench: %ld scores of %ld players; the best table was built in %.2f s\n", scores,
                 players, buildSeconds);
    sqlite3_open_v2(path.c_str(), &reference, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(reference,
                       "SELECT gamer, score, date FROM ("
                       " SELECT gamer, score, date,"
                       "  ROW_NUMBER() OVER (PARTITION BY gamer ORDER BY score DESC, id) AS place"
                       " FROM scores WHERE board = ?) WHERE place = 1"
                       " ORDER BY score DESC, gamer LIMIT ?",
                       -1, &everyScore, nullptr);
  }
  ~Fixture() {
    sqlite3_finalize(everyScore);
    sqlite3_close(reference);
    store.reset();
    std::filesystem::remove_all(folder);
  }
};

Fixture& Big() {
  static Fixture fixture;
  return fixture;
}

// The reference: every score of the board, one row kept per player (the page before).
void BM_PageFromEveryScore(benchmark::State& state) {
  Fixture& f = Big();
  for (auto _ : state) {
    sqlite3_bind_text(f.everyScore, 1, "Big", -1, SQLITE_STATIC);
    sqlite3_bind_int(f.everyScore, 2, 100);
    int rows = 0;
    while (sqlite3_step(f.everyScore) == SQLITE_ROW) ++rows;
    sqlite3_reset(f.everyScore);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PageFromEveryScore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page now: the first 100 rows of the best table.
void BM_PageFromBestTable(benchmark::State& state) {
  Fixture& f = Big();
  for (auto _ : state) benchmark::DoNotOptimize(f.store->BestScores("Big", 100));
}
BENCHMARK(BM_PageFromBestTable)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
