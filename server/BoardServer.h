// The board's HTTP face: the two form posts of the game and each board's page.
#pragma once

#include "Store.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib { class Server; }

namespace zemboard {

struct BoardOptions {
  // The start of the address players open, e.g. "https://board.example.org"; empty: taken from
  // the request's Host header.
  std::string publicUrl;
  int postsPerMinute = 30;  // per client address; 0: no limit
  int threads = 32;         // requests handled at once
  int pageRows = 100;       // players shown on a board's page
};

// Counts the posts of each client address in a sliding minute (a token bucket).
class PostLimiter {
public:
  explicit PostLimiter(int perMinute) : perMinute_(perMinute) {}
  // True when the address may post now (and counts the post).
  bool Allow(const std::string& address, std::chrono::steady_clock::time_point now);

private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point last;
  };
  int perMinute_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

// The page of one board: its players' best scores as an HTML table.
std::string RenderBoardPage(const std::string& board, const std::vector<BestScore>& rows);

class BoardServer {
public:
  BoardServer(Store& store, BoardOptions options);
  ~BoardServer();
  // Binds the listening socket; port 0 picks a free one. Returns the port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when it could not serve.
  bool Run();
  void Stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace zemboard
