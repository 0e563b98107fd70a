// The table of best scores the page reads: built once from a database made before it, and kept
// on every post so the page equals what reading every score gives.
#include "Store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace zemboard {

bool operator==(const BestScore& a, const BestScore& b) {
  return a.gamer == b.gamer && a.score == b.score && a.date == b.date;
}
void PrintTo(const BestScore& r, std::ostream* os) { *os << r.gamer << " " << r.score << " " << r.date; }

namespace {

// The page's rows as they were read before the best table: from every score of the board.
const char* const EveryScoreQuery =
    "SELECT gamer, score, date FROM ("
    " SELECT gamer, score, date,"
    "  ROW_NUMBER() OVER (PARTITION BY gamer ORDER BY score DESC, id) AS place"
    " FROM scores WHERE board = ?) WHERE place = 1"
    " ORDER BY score DESC, gamer LIMIT ?";

class Db {
public:
  explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
  ~Db() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }
  std::vector<BestScore> EveryScore(const std::string& board, int limit) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, EveryScoreQuery, -1, &s, nullptr), SQLITE_OK);
    sqlite3_bind_text(s, 1, board.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, limit);
    std::vector<BestScore> rows;
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int(s, 1),
                      reinterpret_cast<const char*>(sqlite3_column_text(s, 2))});
    sqlite3_finalize(s);
    return rows;
  }
  int64_t Count(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }

private:
  sqlite3* db_ = nullptr;
};

class BestTable : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("zem-board-store-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "board.sqlite").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(BestTable, IsBuiltOnceFromADatabaseMadeBeforeIt) {
  {
    // A database as the board made it before it kept best scores.
    Db old(path_);
    old.Exec("CREATE TABLE accounts (name TEXT PRIMARY KEY NOT NULL, password_hash TEXT NOT NULL)");
    old.Exec("CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " board TEXT NOT NULL, gamer TEXT NOT NULL, score INTEGER NOT NULL,"
             " date TEXT NOT NULL, prodkey TEXT NOT NULL, account TEXT NOT NULL, address TEXT NOT NULL,"
             " received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))");
    old.Exec("CREATE INDEX scores_by_board ON scores (board, gamer, score)");
    old.Exec("INSERT INTO scores (board, gamer, score, date, prodkey, account, address) VALUES"
             " ('A', 'Ann', 100, 'first', 'p', 'u', '::1'),"
             " ('A', 'Ann', 300, 'best', 'p', 'u', '::1'),"
             " ('A', 'Ann', 300, 'tie later', 'p', 'u', '::1'),"
             " ('A', 'Bob', 300, 'bob', 'p', 'u', '::1'),"
             " ('A', 'Cy', 50, 'cy', 'p', 'u', '::1'),"
             " ('B', 'Ann', 999, 'other board', 'p', 'u', '::1')");
  }
  const std::vector<BestScore> expected = {{"Ann", 300, "best"}, {"Bob", 300, "bob"}, {"Cy", 50, "cy"}};
  {
    auto store = OpenSqliteStore(path_);
    EXPECT_EQ(store->BestScores("A", 10), expected);
    EXPECT_EQ(store->BestScores("A", 2), std::vector<BestScore>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(store->BestScores("B", 10), (std::vector<BestScore>{{"Ann", 999, "other board"}}));
    EXPECT_EQ(store->CountScores().rows, 6);  // every score is kept
  }
  {
    // Built once: a later start keeps the table as it is (a row taken out stays out).
    Db db(path_);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM best"), 4);
    db.Exec("DELETE FROM best WHERE gamer = 'Cy'");
  }
  auto store = OpenSqliteStore(path_);
  EXPECT_EQ(store->BestScores("A", 10).size(), 2u);
  // New posts keep it: a better score replaces the best, an equal one does not.
  store->AddScore({"A", "Bob", 300, "bob again", "p"}, "u", "::1");
  store->AddScore({"A", "Cy", 400, "cy best", "p"}, "u", "::1");
  EXPECT_EQ(store->BestScores("A", 10),
            (std::vector<BestScore>{{"Cy", 400, "cy best"}, {"Ann", 300, "best"}, {"Bob", 300, "bob"}}));
}

TEST_F(BestTable, GivesWhatReadingEveryScoreGivesOnARandomBoard) {
  std::mt19937 random(20261218);
  {
    auto store = OpenSqliteStore(path_);
    const char* boards[] = {"A", "B", "$C"};
    for (int i = 0; i < 3000; ++i) {
      ScorePost post;
      post.board = boards[random() % 3];
      post.gamer = "g" + std::to_string(random() % 150);
      post.score = static_cast<int32_t>(1 + random() % 400);  // many ties
      post.date = "d" + std::to_string(i);
      post.prodkey = "p";
      store->AddScore(post, "u", "127.0.0.1");
    }
    Db db(path_);
    for (const char* board : boards)
      for (int limit : {1, 10, 100, 1000}) {
        SCOPED_TRACE(std::string(board) + " " + std::to_string(limit));
        auto rows = store->BestScores(board, limit);
        EXPECT_EQ(rows, db.EveryScore(board, limit));
        EXPECT_FALSE(rows.empty());
      }
  }
  // Building the table from the scores gives the same as keeping it post by post.
  Db db(path_);
  db.Exec("CREATE TABLE kept AS SELECT * FROM best");
  db.Exec("DROP TABLE best");
  auto store = OpenSqliteStore(path_);
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM best)"), 0);
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM (SELECT * FROM best EXCEPT SELECT * FROM kept)"), 0);
  EXPECT_GT(db.Count("SELECT COUNT(*) FROM best"), 300);
}

} // namespace
} // namespace zemboard
