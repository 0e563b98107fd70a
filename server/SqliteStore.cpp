#include "Store.h"

#include <sqlite3.h>

#include <mutex>

namespace zemboard {
namespace {

class Statement {
public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while there is a row to read.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  std::string Text(int column) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  // Ready for the next use: bindings cleared.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

struct ResetOnExit {
  Statement& s;
  ~ResetOnExit() { s.Reset(); }
};

class SqliteStore final : public Store {
public:
  explicit SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
    try {
      // WAL lets the page be read while scores are written; FULL makes a committed score
      // survive a power cut, not just a crash of the server.
      Exec("PRAGMA journal_mode=WAL");
      Exec("PRAGMA synchronous=FULL");
      Exec("CREATE TABLE IF NOT EXISTS accounts ("
           " name TEXT PRIMARY KEY NOT NULL,"
           " password_hash TEXT NOT NULL)");
      Exec("CREATE TABLE IF NOT EXISTS scores ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " board TEXT NOT NULL, gamer TEXT NOT NULL, score INTEGER NOT NULL,"
           " date TEXT NOT NULL, prodkey TEXT NOT NULL,"
           " account TEXT NOT NULL, address TEXT NOT NULL,"
           " received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))");
      Exec("CREATE INDEX IF NOT EXISTS scores_by_board ON scores (board, gamer, score)");
      insert_ = std::make_unique<Statement>(
          db_, "INSERT INTO scores (board, gamer, score, date, prodkey, account, address) VALUES (?,?,?,?,?,?,?)");
      best_ = std::make_unique<Statement>(
          db_,
          "SELECT gamer, score, date FROM ("
          " SELECT gamer, score, date,"
          "  ROW_NUMBER() OVER (PARTITION BY gamer ORDER BY score DESC, id) AS place"
          " FROM scores WHERE board = ?) WHERE place = 1"
          " ORDER BY score DESC, gamer LIMIT ?");
      account_ = std::make_unique<Statement>(db_, "SELECT password_hash FROM accounts WHERE name = ?");
      setAccount_ = std::make_unique<Statement>(
          db_, "INSERT INTO accounts (name, password_hash) VALUES (?, ?)"
               " ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash");
      count_ = std::make_unique<Statement>(
          db_, "SELECT COUNT(*), (SELECT COUNT(*) FROM (SELECT DISTINCT board, gamer, score, date, prodkey FROM scores))"
               " FROM scores");
    } catch (...) {
      insert_.reset(); best_.reset(); account_.reset(); setAccount_.reset(); count_.reset();
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override {
    insert_.reset(); best_.reset(); account_.reset(); setAccount_.reset(); count_.reset();
    sqlite3_close(db_);
  }

  void AddScore(const ScorePost& post, const std::string& account, const std::string& address) override {
    std::lock_guard lock(mutex_);
    ResetOnExit r{*insert_};
    insert_->Bind(1, post.board).Bind(2, post.gamer).Bind(3, int64_t{post.score}).Bind(4, post.date);
    insert_->Bind(5, post.prodkey).Bind(6, account).Bind(7, address);
    insert_->Step();
  }

  std::vector<BestScore> BestScores(const std::string& board, int limit) override {
    std::lock_guard lock(mutex_);
    ResetOnExit r{*best_};
    best_->Bind(1, board).Bind(2, int64_t{limit});
    std::vector<BestScore> rows;
    while (best_->Step()) rows.push_back({best_->Text(0), static_cast<int32_t>(best_->Int(1)), best_->Text(2)});
    return rows;
  }

  std::optional<std::string> AccountHash(const std::string& name) override {
    std::lock_guard lock(mutex_);
    ResetOnExit r{*account_};
    account_->Bind(1, name);
    if (!account_->Step()) return std::nullopt;
    return account_->Text(0);
  }

  void SetAccount(const std::string& name, const std::string& hash) override {
    std::lock_guard lock(mutex_);
    ResetOnExit r{*setAccount_};
    setAccount_->Bind(1, name).Bind(2, hash);
    setAccount_->Step();
  }

  ScoreCount CountScores() override {
    std::lock_guard lock(mutex_);
    ResetOnExit r{*count_};
    count_->Step();
    return {count_->Int(0), count_->Int(1)};
  }

private:
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string why = error ? error : "unknown error";
      sqlite3_free(error);
      throw StoreError("SQLite: " + why);
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;  // one connection, one statement at a time
  std::unique_ptr<Statement> insert_, best_, account_, setAccount_, count_;
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

std::unique_ptr<Store> OpenStore(const std::string& where, int connections) {
  if (where.starts_with("postgresql://") || where.starts_with("postgres://"))
    return OpenPostgresStore(where, connections);
  return OpenSqliteStore(where);
}

} // namespace zemboard
