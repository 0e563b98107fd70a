// The board's HTTP face: the two form posts of the game and each board's page.
#pragma once

#include "LoginGate.h"
#include "Store.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zemboard {

// What the board answers with and how much of a request it reads.
inline constexpr size_t MaxHeaderLines = 64;           // more: 431 and the connection is closed
inline constexpr size_t MaxHeaderBytes = 16 * 1024;    // names and values of every header line
inline constexpr size_t MaxReadBody = 64 * 1024;       // longer bodies are not read (413)

struct BoardOptions {
  // The start of the address players open, e.g. "https://board.example.org"; empty: taken from
  // the request's Host header.
  std::string publicUrl;
  int postsPerMinute = 30;        // per client address, spent only by posts that passed the login; 0: no limit
  int pagesPerMinute = 120;       // page views per client address; 0: no limit
  // Proxies (ADDR or ADDR/BITS) whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies;
  LoginGateOptions logins;        // what password checks may cost
  int threads = 16;               // requests that use the store or check a password at once
  int networkThreads = 4;         // threads that read and write the connections (epoll each)
  int pageRows = 100;             // players shown on a board's page
  int connectionsPerAddress = 32; // open connections of one client address; 0: no limit
  int maxConnections = 20000;     // open connections in all
  int requestSeconds = 10;        // a request must be read and answered within this, idle time included
  // Both set: HTTPS (TLS 1.2 and 1.3) with this PEM certificate chain and key, read again by
  // ReloadTls().
  std::string tlsCert, tlsKey;
};

// The page of one board: its players' best scores as an HTML table.
std::string RenderBoardPage(const std::string& board, const std::vector<BestScore>& rows);

// A valid start of page addresses: http:// or https://, a host, an optional port and path, no
// query, fragment, login or white space.
bool IsPublicUrl(const std::string& url);

class BoardServer {
public:
  // Throws std::runtime_error when the TLS files cannot be read.
  BoardServer(Store& store, BoardOptions options);
  ~BoardServer();
  // Binds the listening socket; port 0 picks a free one. Returns the port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when it could not serve. Waiting posts are stored before it returns.
  bool Run();
  // Safe from any thread (a signal watcher's too).
  void Stop();
  // Reads the TLS certificate and key again; new connections use them, open ones keep theirs.
  // False (and the old ones kept) when they cannot be read.
  bool ReloadTls();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace zemboard
