#include "Store.h"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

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
      // Reads have their own connection, so a login or a page never waits for a commit's sync.
      if (sqlite3_open_v2(path.c_str(), &readDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        throw StoreError("cannot open the database " + path + ": " +
                         (readDb_ ? sqlite3_errmsg(readDb_) : "out of memory"));
      sqlite3_busy_timeout(readDb_, 5000);
      best_ = std::make_unique<Statement>(
          readDb_,
          "SELECT gamer, score, date FROM ("
          " SELECT gamer, score, date,"
          "  ROW_NUMBER() OVER (PARTITION BY gamer ORDER BY score DESC, id) AS place"
          " FROM scores WHERE board = ?) WHERE place = 1"
          " ORDER BY score DESC, gamer LIMIT ?");
      account_ = std::make_unique<Statement>(readDb_, "SELECT password_hash FROM accounts WHERE name = ?");
      setAccount_ = std::make_unique<Statement>(
          db_, "INSERT INTO accounts (name, password_hash) VALUES (?, ?)"
               " ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash");
      count_ = std::make_unique<Statement>(
          readDb_, "SELECT COUNT(*), (SELECT COUNT(*) FROM (SELECT DISTINCT board, gamer, score, date, prodkey FROM scores))"
               " FROM scores");
      writer_ = std::thread([this] { WriteScores(); });
    } catch (...) {
      insert_.reset(); best_.reset(); account_.reset(); setAccount_.reset(); count_.reset();
      sqlite3_close(readDb_);
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    queueReady_.notify_one();
    if (writer_.joinable()) writer_.join();
    insert_.reset(); best_.reset(); account_.reset(); setAccount_.reset(); count_.reset();
    sqlite3_close(readDb_);
    sqlite3_close(db_);
  }

  // Scores wait for the writer, which commits every score waiting at that moment in one
  // transaction: one disk sync for many posts. Each call returns once its own score is committed.
  void AddScore(const ScorePost& post, const std::string& account, const std::string& address) override {
    Pending p{post, account, address, {}};
    auto done = p.committed.get_future();
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(std::move(p));
    }
    queueReady_.notify_one();
    done.get();  // rethrows the writer's StoreError
  }

  std::vector<BestScore> BestScores(const std::string& board, int limit) override {
    std::lock_guard lock(readMutex_);
    ResetOnExit r{*best_};
    best_->Bind(1, board).Bind(2, int64_t{limit});
    std::vector<BestScore> rows;
    while (best_->Step()) rows.push_back({best_->Text(0), static_cast<int32_t>(best_->Int(1)), best_->Text(2)});
    return rows;
  }

  std::optional<std::string> AccountHash(const std::string& name) override {
    std::lock_guard lock(readMutex_);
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
    std::lock_guard lock(readMutex_);
    ResetOnExit r{*count_};
    count_->Step();
    return {count_->Int(0), count_->Int(1)};
  }

private:
  struct Pending {
    ScorePost post;
    std::string account, address;
    std::promise<void> committed;
  };

  void WriteScores() {
    for (;;) {
      std::deque<Pending> batch;
      {
        std::unique_lock lock(queueMutex_);
        queueReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch.swap(queue_);
      }
      std::lock_guard lock(mutex_);
      try {
        Exec("BEGIN IMMEDIATE");
        try {
          for (auto& p : batch) {
            ResetOnExit r{*insert_};
            insert_->Bind(1, p.post.board).Bind(2, p.post.gamer).Bind(3, int64_t{p.post.score}).Bind(4, p.post.date);
            insert_->Bind(5, p.post.prodkey).Bind(6, p.account).Bind(7, p.address);
            insert_->Step();
          }
          Exec("COMMIT");
        } catch (...) {
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
          throw;
        }
        for (auto& p : batch) p.committed.set_value();
      } catch (...) {
        for (auto& p : batch) p.committed.set_exception(std::current_exception());
      }
    }
  }

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string why = error ? error : "unknown error";
      sqlite3_free(error);
      throw StoreError("SQLite: " + why);
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3* readDb_ = nullptr;
  std::mutex mutex_;      // db_: the writer and SetAccount, one statement at a time
  std::mutex readMutex_;  // readDb_: best_, account_, count_
  std::unique_ptr<Statement> insert_, best_, account_, setAccount_, count_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread writer_;  // started last, stopped first
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

std::unique_ptr<Store> OpenStore(const std::string& where, int connections) {
  if (where.starts_with("postgresql://") || where.starts_with("postgres://"))
    return OpenPostgresStore(where, connections);
  return OpenSqliteStore(where);
}

} // namespace zemboard
