// Where the board keeps its accounts and scores: SQLite in one file, or PostgreSQL.
#pragma once

#include "Form.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zemboard {

// A database failure; the message never holds a password or a password hash.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BestScore {
  std::string gamer;
  int32_t score = 0;
  std::string date;  // as the player's game wrote it
};

struct ScoreCount {
  int64_t rows = 0;      // every stored score
  int64_t distinct = 0;  // distinct (board, gamer, score, date, prodkey)
};

// Safe to call from many threads at once.
class Store {
public:
  virtual ~Store() = default;
  // Stores one score for good; returns once it is committed.
  virtual void AddScore(const ScorePost& post, const std::string& account, const std::string& address) = 0;
  // Each player's best score on the board, best first (ties by name), at most `limit` rows.
  virtual std::vector<BestScore> BestScores(const std::string& board, int limit) = 0;
  // The stored password hash of an account.
  virtual std::optional<std::string> AccountHash(const std::string& name) = 0;
  // Creates the account, or gives an existing one a new password hash.
  virtual void SetAccount(const std::string& name, const std::string& hash) = 0;
  virtual ScoreCount CountScores() = 0;
};

// "postgresql://…" or "postgres://…" opens PostgreSQL through libpq (`connections` of them);
// anything else is the path of a SQLite file, created when missing, read through up to 8
// connections. Either keeps a table of each player's best score on each board beside the scores,
// built once from the scores of a database made before it.
std::unique_ptr<Store> OpenStore(const std::string& where, int connections = 8);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, int readers = 4);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections);

} // namespace zemboard
