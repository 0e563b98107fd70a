// A tiny HTTP server on 127.0.0.1 for the client's tests: it reads each request whole (head and
// Content-Length body), keeps its bytes, and hands the connection to the test's answer, which may
// answer well, stall, reset the connection or pour out more than the client will read.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zem::test {

class LocalServer {
 public:
  // Called on the server's thread with the connection's socket and the request's bytes.
  using Answer = std::function<void(LocalServer& server, int fd, const std::string& request)>;

  explicit LocalServer(Answer answer);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far, whole.
  std::vector<std::string> Requests();
  // True once the server is being stopped: stalling answers return.
  bool Stopping() const { return stopping_; }

  // Writes all of data (false when the peer went away).
  static bool Send(int fd, const std::string& data);
  // A whole answer with a Content-Length; extraHeaders are full lines with their "\r\n".
  static std::string Response(int status, const std::string& body,
                              const std::string& extraHeaders = {});

  // A port on 127.0.0.1 where nothing listens (bound and closed again).
  static int ClosedPort();

 private:
  void Run();
  Answer answer_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace zem::test
