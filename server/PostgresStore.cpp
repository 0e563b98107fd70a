#include "Store.h"

#include <libpq-fe.h>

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
      for (int i = 0; i < connections; ++i) {
        PGconn* c = PQconnectdb(url.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
          std::string why = PQerrorMessage(c);
          PQfinish(c);
          throw StoreError("cannot connect to PostgreSQL: " + Trim(why));
        }
        idle_.push_back(c);
      }
      PGconn* c = idle_.front();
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
    } catch (...) {
      for (PGconn* c : idle_) PQfinish(c);
      throw;
    }
  }
  ~PostgresStore() override {
    for (PGconn* c : idle_) PQfinish(c);
  }

  void AddScore(const ScorePost& post, const std::string& account, const std::string& address) override {
    With([&](PGconn* c) {
      Run(c, "INSERT INTO scores (board, gamer, score, date, prodkey, account, address)"
             " VALUES ($1, $2, $3::integer, $4, $5, $6, $7)",
          {post.board, post.gamer, std::to_string(post.score), post.date, post.prodkey, account, address});
    });
  }

  std::vector<BestScore> BestScores(const std::string& board, int limit) override {
    std::vector<BestScore> rows;
    With([&](PGconn* c) {
      Result r = Run(c,
                     "SELECT gamer, score, date FROM ("
                     " SELECT gamer, score, date,"
                     "  ROW_NUMBER() OVER (PARTITION BY gamer ORDER BY score DESC, id) AS place"
                     " FROM scores WHERE board = $1) AS best WHERE place = 1"
                     " ORDER BY score DESC, gamer LIMIT $2::integer",
                     {board, std::to_string(limit)});
      for (int i = 0; i < PQntuples(r.get()); ++i)
        rows.push_back({PQgetvalue(r.get(), i, 0), std::stoi(PQgetvalue(r.get(), i, 1)), PQgetvalue(r.get(), i, 2)});
    });
    return rows;
  }

  std::optional<std::string> AccountHash(const std::string& name) override {
    std::optional<std::string> hash;
    With([&](PGconn* c) {
      Result r = Run(c, "SELECT password_hash FROM accounts WHERE name = $1", {name});
      if (PQntuples(r.get()) > 0) hash = PQgetvalue(r.get(), 0, 0);
    });
    return hash;
  }

  void SetAccount(const std::string& name, const std::string& hash) override {
    With([&](PGconn* c) {
      Run(c, "INSERT INTO accounts (name, password_hash) VALUES ($1, $2)"
             " ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash",
          {name, hash});
    });
  }

  ScoreCount CountScores() override {
    ScoreCount count;
    With([&](PGconn* c) {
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

  // Every statement goes through here: text parameters, never spliced into the SQL.
  static Result Run(PGconn* c, const char* sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    Result r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
             &PQclear);
    auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError("PostgreSQL: " + Trim(PQerrorMessage(c)));
    return r;
  }

  // Lends one idle connection to `work`; a connection that broke is reset before it is lent again.
  template <class F> void With(F&& work) {
    PGconn* c;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !idle_.empty(); });
      c = idle_.back();
      idle_.pop_back();
    }
    struct Return {
      PostgresStore& s;
      PGconn* c;
      ~Return() {
        std::lock_guard lock(s.mutex_);
        s.idle_.push_back(c);
        s.ready_.notify_one();
      }
    } giveBack{*this, c};
    if (PQstatus(c) != CONNECTION_OK) PQreset(c);
    work(c);
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<PGconn*> idle_;
};

} // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, connections);
}

} // namespace zemboard
