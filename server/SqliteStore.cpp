/*
 * Keeps accounts and scores in a SQLite file, with one connection for writing and a pool of others
 * for reading. AddScore queues a score and blocks; a single writer thread takes the whole queue,
 * stores it and updates the table of best scores in one transaction, then wakes the callers.
 * SetAccount writes through the same connection, so it shares a mutex with that thread. Reads
 * borrow a connection from the pool and give it back when they end. The constructor must create
 * the tables before it prepares statements on them.
 */
#include "Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace zemboard {
namespace {

// Owns one prepared statement, which is used again and again: bind, step, reset. Parameters count
// from 1 and columns from 0, as in SQLite. It must be destroyed before its connection is closed,
// because sqlite3_close refuses while statements are left.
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
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before Step.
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

// Resets the statement however the scope ends, also by an exception. A SELECT left after its first
// row, as in AccountHash, would otherwise keep its read transaction open, and the next Bind on it
// would fail.
struct ResetOnExit {
  Statement& s;
  ~ResetOnExit() { s.Reset(); }
};

class SqliteStore final : public Store {
public:
  SqliteStore(const std::string& path, int readers) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the database " + path + ": " + why);
    }
    // Waits up to 5000 ms for a lock held by another connection, such as add-account run beside a
    // serving board, before a statement fails as busy.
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
      KeepBestScores();
      insert_ = std::make_unique<Statement>(
          db_, "INSERT INTO scores (board, gamer, score, date, prodkey, account, address) VALUES (?,?,?,?,?,?,?)");
      // A better score replaces the player's best; of equal ones the first stays.
      keepBest_ = std::make_unique<Statement>(
          db_, "INSERT INTO best (board, gamer, score, date, id) VALUES (?,?,?,?,?)"
               " ON CONFLICT (board, gamer) DO UPDATE SET score = excluded.score, date = excluded.date, id = excluded.id"
               " WHERE excluded.score > best.score OR (excluded.score = best.score AND excluded.id < best.id)");
      // Reads have connections of their own, several, so a login or a page never waits for a
      // commit's sync nor for another board's page.
      for (int i = 0; i < std::max(readers, 1); ++i) readers_.push_back(std::make_unique<Reader>(path));
      // idle_ just points at the readers; readers_ owns them and stays unchanged from here until
      // the destructor, so the pointers stay good. The max above makes at least one, without which
      // a read would wait forever.
      for (auto& r : readers_) idle_.push_back(r.get());
      setAccount_ = std::make_unique<Statement>(
          db_, "INSERT INTO accounts (name, password_hash) VALUES (?, ?)"
               " ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash");
      writer_ = std::thread([this] { WriteScores(); });
    } catch (...) {
      // A constructor that throws does not get its class's destructor run, so this repeats the
      // cleanup: statements first, then connections.
      insert_.reset(); keepBest_.reset(); setAccount_.reset();
      readers_.clear();
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override {
    {
      std::lock_guard lock(queueMutex_);
      // Set under the mutex, so the writer cannot check it, miss the change and then sleep through
      // the notify. The writer still works through what is queued before it ends, and the join
      // keeps db_ open until then.
      stopping_ = true;
    }
    queueReady_.notify_one();
    if (writer_.joinable()) writer_.join();
    insert_.reset(); keepBest_.reset(); setAccount_.reset();
    readers_.clear();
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
    Lent reader(*this);
    Statement& best = *reader->best;
    // The reader is borrowed before this guard is made, so the guard ends first and the statement
    // is reset before another thread can borrow it.
    ResetOnExit r{best};
    best.Bind(1, board).Bind(2, int64_t{limit});
    std::vector<BestScore> rows;
    while (best.Step()) rows.push_back({best.Text(0), static_cast<int32_t>(best.Int(1)), best.Text(2)});
    return rows;
  }

  std::optional<std::string> AccountHash(const std::string& name) override {
    Lent reader(*this);
    Statement& account = *reader->account;
    ResetOnExit r{account};
    account.Bind(1, name);
    if (!account.Step()) return std::nullopt;
    return account.Text(0);
  }

  void SetAccount(const std::string& name, const std::string& hash) override {
    // Waits for a batch in progress. Without the mutex this write could land inside the writer's
    // transaction on the same connection, and a rollback there would undo it.
    std::lock_guard lock(mutex_);
    ResetOnExit r{*setAccount_};
    setAccount_->Bind(1, name).Bind(2, hash);
    setAccount_->Step();
  }

  ScoreCount CountScores() override {
    Lent reader(*this);
    Statement& count = *reader->count;
    ResetOnExit r{count};
    count.Step();
    return {count.Int(0), count.Int(1)};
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
        // An empty queue gets past the wait only when stopping, so scores queued before the stop
        // are still handled.
        if (queue_.empty()) return;
        // Takes the whole queue and then frees its mutex, so posts can queue up while this batch
        // is being committed: three that arrive meanwhile share the next transaction.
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
            ResetOnExit b{*keepBest_};
            keepBest_->Bind(1, p.post.board).Bind(2, p.post.gamer).Bind(3, int64_t{p.post.score}).Bind(4, p.post.date);
            // The id of the score just inserted, to be read before the next insert into scores.
            // The table best has no rowid, so writing to it does not change this number.
            keepBest_->Bind(5, static_cast<int64_t>(sqlite3_last_insert_rowid(db_)));
            keepBest_->Step();
          }
          Exec("COMMIT");
        } catch (...) {
          // Run directly and not through Exec, so a failing rollback cannot replace the error that
          // is passed on.
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
          throw;
        }
        // Callers hear of success after COMMIT, not before. A failure in the transaction undoes
        // the whole batch and gives each of its callers the same error.
        for (auto& p : batch) p.committed.set_value();
      } catch (...) {
        for (auto& p : batch) p.committed.set_exception(std::current_exception());
      }
    }
  }

  // The table of each player's best score on each board, which the page reads. A database from
  // before it has it built from every stored score, once, in one transaction.
  void KeepBestScores() {
    // The write lock is taken before the look, so two processes opening an old database at once
    // cannot both find the table missing.
    Exec("BEGIN IMMEDIATE");
    try {
      bool have;
      {
        Statement look(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'best'");
        have = look.Step();
      }
      if (!have) {
        Exec("CREATE TABLE best ("
             " board TEXT NOT NULL, gamer TEXT NOT NULL, score INTEGER NOT NULL, date TEXT NOT NULL,"
             " id INTEGER NOT NULL, PRIMARY KEY (board, gamer)) WITHOUT ROWID");
        // Place 1 for each player and board is the highest score, then the lowest id: of 300 (id
        // 1), 500 (id 4) and 500 (id 9), id 4 is kept. keepBest_ settles ties the same way, so
        // both ways of filling the table agree.
        Exec("INSERT INTO best (board, gamer, score, date, id)"
             " SELECT board, gamer, score, date, id FROM ("
             "  SELECT board, gamer, score, date, id,"
             "   ROW_NUMBER() OVER (PARTITION BY board, gamer ORDER BY score DESC, id) AS place"
             "  FROM scores) WHERE place = 1");
      }
      Exec("CREATE INDEX IF NOT EXISTS best_by_score ON best (board, score DESC, gamer)");
      Exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // One read connection with its statements.
  struct Reader {
    explicit Reader(const std::string& path) {
      // Opened without SQLITE_OPEN_CREATE, as the writing connection has made the file by now, and
      // without SQLite's own mutex, since Lent gives a reader to one thread at a time.
      if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StoreError("cannot open the database " + path + ": " + why);
      }
      sqlite3_busy_timeout(db, 5000);
      try {
        best = std::make_unique<Statement>(db, "SELECT gamer, score, date FROM best WHERE board = ?"
                                               " ORDER BY score DESC, gamer LIMIT ?");
        account = std::make_unique<Statement>(db, "SELECT password_hash FROM accounts WHERE name = ?");
        count = std::make_unique<Statement>(
            db, "SELECT COUNT(*), (SELECT COUNT(*) FROM (SELECT DISTINCT board, gamer, score, date, prodkey FROM scores))"
                " FROM scores");
      } catch (...) {
        best.reset(); account.reset(); count.reset();
        sqlite3_close(db);
        throw;
      }
    }
    ~Reader() {
      best.reset(); account.reset(); count.reset();
      sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    std::unique_ptr<Statement> best, account, count;
  };

  // Lends an idle reader while it lives.
  class Lent {
  public:
    // Blocks until a reader is idle. A thread must not hold two at once: with a pool of one it
    // would wait for itself.
    explicit Lent(SqliteStore& s) : s_(s) {
      std::unique_lock lock(s_.readMutex_);
      s_.readerFree_.wait(lock, [&] { return !s_.idle_.empty(); });
      r_ = s_.idle_.back();
      s_.idle_.pop_back();
    }
    ~Lent() {
      {
        std::lock_guard lock(s_.readMutex_);
        s_.idle_.push_back(r_);
      }
      s_.readerFree_.notify_one();
    }
    Reader* operator->() const { return r_; }

  private:
    SqliteStore& s_;
    Reader* r_;
  };

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string why = error ? error : "unknown error";
      sqlite3_free(error);
      throw StoreError("SQLite: " + why);
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;  // db_: the writer and SetAccount, one statement at a time
  std::unique_ptr<Statement> insert_, keepBest_, setAccount_;
  std::vector<std::unique_ptr<Reader>> readers_;
  std::mutex readMutex_;  // idle_
  std::condition_variable readerFree_;
  std::vector<Reader*> idle_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread writer_;  // started last, stopped first
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, int readers) {
  return std::make_unique<SqliteStore>(path, readers);
}

std::unique_ptr<Store> OpenStore(const std::string& where, int connections) {
  if (where.starts_with("postgresql://") || where.starts_with("postgres://"))
    return OpenPostgresStore(where, connections);
  // Asked for 64 connections, SQLite still gets 8 readers; asked for 0, it gets 1.
  return OpenSqliteStore(where, std::clamp(connections, 1, 8));
}

} // namespace zemboard
