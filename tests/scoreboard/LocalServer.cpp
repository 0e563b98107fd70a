/*
 * Serves one connection at a time on a thread of its own, from the constructor until the
 * destructor. Each accepted connection is read as one request, stored under the mutex, given to
 * the answer and then closed here, so an answer need not close it. The listening socket is ready
 * before the thread starts, so the port is known once the object exists.
 */
#include "scoreboard/LocalServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace zem::test {

namespace {

int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below finds out which.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    throw std::runtime_error("bind 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body. Gives up
// after two seconds of silence.
std::string ReadRequest(int fd) {
  std::string data;
  // The total size to wait for, unknown (npos) until the blank line has arrived.
  size_t need = std::string::npos;
  char buf[4096];
  for (;;) {
    if (need != std::string::npos && data.size() >= need) return data;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 2000) <= 0) return data;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return data;
    data.append(buf, static_cast<size_t>(n));
    if (need == std::string::npos) {
      const size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      size_t length = 0;
      for (const char* name : {"Content-Length:", "content-length:"}) {
        const size_t at = data.find(name);
        // Only a match inside the head counts, not one in the body. The name is 15 characters
        // long, and strtoul skips the space after it.
        if (at != std::string::npos && at < end) length = std::strtoul(data.c_str() + at + 15, nullptr, 10);
      }
      // With the blank line at 100 and a length of 20, need is 124. Without a length the request
      // ends with its head.
      need = end + 4 + length;
    }
  }
}

}  // namespace

LocalServer::LocalServer(Answer answer) : answer_(std::move(answer)) {
  listenFd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Run(); });
}

LocalServer::~LocalServer() {
  stopping_ = true;
  // An answer still running holds this up until it returns. The socket is closed only afterwards,
  // as the thread uses it.
  thread_.join();
  close(listenFd_);
}

std::vector<std::string> LocalServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LocalServer::Run() {
  while (!stopping_) {
    pollfd pfd{listenFd_, POLLIN, 0};
    // Waking every 20 ms lets the loop notice stopping_ without a connection.
    if (poll(&pfd, 1, 20) <= 0) continue;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    const std::string request = ReadRequest(fd);
    {
      // Stored before the answer runs, so a client that has its response finds its request in
      // Requests().
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    answer_(*this, fd, request);
    close(fd);
  }
}

bool LocalServer::Send(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string LocalServer::Response(int status, const std::string& body,
                                  const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

int LocalServer::ClosedPort() {
  int port = 0;
  const int fd = ListenOnLoopback(port);
  close(fd);
  return port;
}

}  // namespace zem::test
