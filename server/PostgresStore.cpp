/*
 * Stores scores and accounts in PostgreSQL through two pools of connections, one for writes and
 * one for reads. Each public method borrows a connection with With, which waits for an idle one,
 * and sends its SQL through Run, which throws StoreError on failure. The constructor opens the
 * connections and creates the tables before any method can be called. Every score goes to
 * `scores`, while `best` keeps one row per board and gamer, so a page need not search all the
 * scores.
 */
#include "Store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zemboard {
namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresStore final : public Store {
public:
  PostgresStore(const std::string& url, int connections) {
    if (connections < 1) connections = 1;
    try {
      // The read pool gets a quarter as many connections, from 2 to 8: 4 write connections come
      // with 2 for reading, 24 with 6, 64 with 8.
      for (int i = 0; i < connections; ++i) writes_.idle.push_back(Connect(url));
      // Pages and logins read through a pool of their own, so they never wait behind posts.
      for (int i = 0; i < std::clamp(connections / 4, 2, 8); ++i) reads_.idle.push_back(Connect(url));
      PGconn* c = writes_.idle.front();
      Run(c, "CREATE TABLE IF NOT EXISTS accounts ("
             " name TEXT PRIMARY KEY NOT NULL,"
             " password_hash TEXT NOT NULL)", {});
      Run(c, "CREATE TABLE IF NOT EXISTS scores ("
             " id BIGSERIAL PRIMARY KEY,"
             " board TEXT NOT NULL, gamer TEXT NOT NULL, score INTEGER NOT NULL,"
             " date TEXT NOT NULL, prodkey TEXT NOT NULL,"
             " account TEXT NOT NULL, address TEXT NOT NULL,"
             " received TIMESTAMPTZ NOT NULL DEFAULT now())", {});
      Run(c, "CREATE INDEX IF NOT EXISTS scores_by_board ON scores (board, gamer, score)", {});
      KeepBestScores(c);
    } catch (...) {
      // The destructor does not run for an object whose constructor threw, so the connections
      // opened so far are closed here.
      for (PGconn* c : writes_.idle) PQfinish(c);
      for (PGconn* c : reads_.idle) PQfinish(c);
      throw;
    }
  }
  ~PostgresStore() override {
    for (PGconn* c : writes_.idle) PQfinish(c);
    for (PGconn* c : reads_.idle) PQfinish(c);
  }

  void AddScore(const ScorePost& post, const std::string& account, const std::string& address) override {
    // One statement: the score and the player's best commit together. A better score replaces
    // the best; of equal ones the first stays.
    With(writes_, [&](PGconn* c) {
      // With a best of 50, a post of 60 replaces it and a later 50 does not, as its id is higher.
      // The id comparison matters when two equal scores are posted at once and the one with the
      // higher id gets to `best` first.
      Run(c, "WITH added AS ("
             " INSERT INTO scores (board, gamer, score, date, prodkey, account, address)"
             " VALUES ($1, $2, $3::integer, $4, $5, $6, $7) RETURNING board, gamer, score, date, id)"
             " INSERT INTO best (board, gamer, score, date, id) SELECT board, gamer, score, date, id FROM added"
             " ON CONFLICT (board, gamer) DO UPDATE SET score = excluded.score, date = excluded.date, id = excluded.id"
             " WHERE excluded.score > best.score OR (excluded.score = best.score AND excluded.id < best.id)",
          {post.board, post.gamer, std::to_string(post.score), post.date, post.prodkey, account, address});
    });
  }

  std::vector<BestScore> BestScores(const std::string& board, int limit) override {
    std::vector<BestScore> rows;
    With(reads_, [&](PGconn* c) {
      // Equal scores are ordered by gamer, so the list is the same at each read; the index
      // best_by_score has this very order.
      Result r = Run(c, "SELECT gamer, score, date FROM best WHERE board = $1 ORDER BY score DESC, gamer LIMIT $2::integer",
                     {board, std::to_string(limit)});
      for (int i = 0; i < PQntuples(r.get()); ++i)
        rows.push_back({PQgetvalue(r.get(), i, 0), std::stoi(PQgetvalue(r.get(), i, 1)), PQgetvalue(r.get(), i, 2)});
    });
    return rows;
  }

  std::optional<std::string> AccountHash(const std::string& name) override {
    std::optional<std::string> hash;
    With(reads_, [&](PGconn* c) {
      Result r = Run(c, "SELECT password_hash FROM accounts WHERE name = $1", {name});
      if (PQntuples(r.get()) > 0) hash = PQgetvalue(r.get(), 0, 0);
    });
    return hash;
  }

  void SetAccount(const std::string& name, const std::string& hash) override {
    With(writes_, [&](PGconn* c) {
      Run(c, "INSERT INTO accounts (name, password_hash) VALUES ($1, $2)"
             " ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash",
          {name, hash});
    });
  }

  ScoreCount CountScores() override {
    ScoreCount count;
    With(reads_, [&](PGconn* c) {
      // The distinct count leaves out id, account, address and time received, so a post stored
      // twice adds two to the first number and one to the second.
      Result r = Run(c, "SELECT COUNT(*), (SELECT COUNT(*) FROM (SELECT DISTINCT board, gamer, score, date, prodkey"
                        " FROM scores) AS d) FROM scores", {});
      count = {std::stoll(PQgetvalue(r.get(), 0, 0)), std::stoll(PQgetvalue(r.get(), 0, 1))};
    });
    return count;
  }

private:
  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  static PGconn* Connect(const std::string& url) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      // The message belongs to the connection, so it is copied before PQfinish frees it. A failed
      // connection has to be finished too.
      std::string why = PQerrorMessage(c);
      PQfinish(c);
      throw StoreError("cannot connect to PostgreSQL: " + Trim(why));
    }
    return c;
  }

  // The table of each player's best score on each board, which the page reads. A database from
  // before it has it built from every stored score, once, in one transaction; servers starting
  // together take turns through an advisory lock.
  static void KeepBestScores(PGconn* c) {
    Run(c, "BEGIN", {});
    try {
      // Held until the transaction ends. A second server waits here, then finds the table made by
      // the first and skips building it.
      Run(c, "SELECT pg_advisory_xact_lock(7218350412)", {});
      Result have = Run(c, "SELECT to_regclass('best') IS NOT NULL", {});
      if (std::string(PQgetvalue(have.get(), 0, 0)) != "t") {
        Run(c, "CREATE TABLE best ("
               " board TEXT NOT NULL, gamer TEXT NOT NULL, score INTEGER NOT NULL, date TEXT NOT NULL,"
               " id BIGINT NOT NULL, PRIMARY KEY (board, gamer))", {});
        // Ranks by score and then by lowest id, the same rule AddScore applies to new posts.
        Run(c, "INSERT INTO best (board, gamer, score, date, id)"
               " SELECT board, gamer, score, date, id FROM ("
               "  SELECT board, gamer, score, date, id,"
               "   ROW_NUMBER() OVER (PARTITION BY board, gamer ORDER BY score DESC, id) AS place"
               "  FROM scores) AS ranked WHERE place = 1", {});
      }
      Run(c, "CREATE INDEX IF NOT EXISTS best_by_score ON best (board, score DESC, gamer)", {});
      Run(c, "COMMIT", {});
    } catch (...) {
      // Sent without Run, which could throw and replace the error that is being passed on.
      PQclear(PQexec(c, "ROLLBACK"));
      throw;
    }
  }

  // Every statement goes through here: text parameters, never spliced into the SQL.
  static Result Run(PGconn* c, const char* sql, const std::vector<std::string>& params) {
    // These pointers lead into `params`, which outlives the call below.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    Result r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
             &PQclear);
    auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError("PostgreSQL: " + Trim(PQerrorMessage(c)));
    return r;
  }

  struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<PGconn*> idle;
  };

  // Lends one idle connection of `pool` to `work`; a connection that broke is reset before it is
  // lent again.
  template <class F> static void With(Pool& pool, F&& work) {
    PGconn* c;
    {
      std::unique_lock lock(pool.mutex);
      pool.ready.wait(lock, [&] { return !pool.idle.empty(); });
      c = pool.idle.back();
      pool.idle.pop_back();
    }
    // Gives the connection back even when `work` throws, so a failed statement does not shrink the
    // pool.
    struct Return {
      Pool& p;
      PGconn* c;
      ~Return() {
        std::lock_guard lock(p.mutex);
        p.idle.push_back(c);
        p.ready.notify_one();
      }
    } giveBack{pool, c};
    // Done after the pool's lock is released, so a slow reconnect holds up only this caller. If it
    // fails, the statement in `work` fails and Run throws.
    if (PQstatus(c) != CONNECTION_OK) PQreset(c);
    work(c);
  }

  Pool writes_;  // posts and new accounts
  Pool reads_;   // pages, logins and counts
};

} // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}

} // namespace zemboard
