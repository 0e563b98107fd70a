// Test clients of the board: a libcurl one for whole exchanges and a raw socket for the bytes a
// well-behaved client never sends.
#pragma once

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace zemboard::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Headers keep their order of arrival, and a repeated name stays as separate entries.
struct Answer {
  long status = 0;
  std::string body;
  Headers headers;
  // Names match without regard to case and the first match wins, so a repeated header yields its
  // earliest value. A header that is missing and one sent with an empty value both give "".
  std::string get_header_value(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
  }
};

// One libcurl handle: its connection is kept between requests.
class Client {
public:
  Client(std::string host, int port, std::string scheme = "http")
      : base_(scheme + "://" + host + ":" + std::to_string(port)) {
    easy_ = curl_easy_init();
  }
  ~Client() { curl_easy_cleanup(easy_); }
  // The destructor cleans up the handle, so a copy would clean up the same one twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void set_basic_auth(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
  }
  // The unnamed second argument is ignored: only whole seconds count, here and for the read
  // timeout.
  void set_connection_timeout(int seconds, int = 0) { connectSeconds_ = seconds; }
  void set_read_timeout(int seconds, int = 0) { readSeconds_ = seconds; }
  void set_ca_file(const std::string& file) { caFile_ = file; }
  void set_source(const std::string& address) { source_ = address; }  // e.g. "127.0.0.7"

  std::optional<Answer> Get(const std::string& path, const Headers& headers = {}) {
    return Exchange(path, headers, nullptr, "");
  }
  std::optional<Answer> Post(const std::string& path, const std::string& body, const std::string& type) {
    return Exchange(path, {}, &body, type);
  }
  std::optional<Answer> Post(const std::string& path, const Headers& headers, const std::string& body,
                             const std::string& type) {
    return Exchange(path, headers, &body, type);
  }

private:
  // libcurl takes a return value other than the offered byte count for an error and aborts the
  // transfer, so the full count is returned. Appending by length keeps zero bytes in the body.
  static size_t Write(char* data, size_t size, size_t count, void* to) {
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
  }
  // libcurl hands over one header line per call, including the status line and the closing blank
  // line; having no colon, those are normally skipped. The split is at the first colon, so "Host:
  // a:80\r\n" becomes "Host" and "a:80".
  static size_t Header(char* data, size_t size, size_t count, void* to) {
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      static_cast<Headers*>(to)->emplace_back(line.substr(0, colon), value);
    }
    return size * count;
  }
  std::optional<Answer> Exchange(const std::string& path, const Headers& headers, const std::string* body,
                                 const std::string& type) {
    CURL* e = easy_;
    // A reset drops every option of the previous exchange, such as its POST body or credentials,
    // but keeps the open connection for reuse. All options must therefore be set again below.
    curl_easy_reset(e);
    Answer answer;
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
    if (body) list = curl_slist_append(list, ("Content-Type: " + type).c_str());
    // A name with nothing after the colon removes the header that libcurl may add to larger POSTs,
    // which would make it wait for a 100 Continue before sending the body.
    list = curl_slist_append(list, "Expect:");
    const std::string url = base_ + path;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectSeconds_));
    // This limit covers the whole exchange, connecting included, hence the sum: 5 + 10 = 15
    // seconds with the defaults.
    curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(connectSeconds_ + readSeconds_));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Client::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Client::Header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &answer.headers);
    if (!caFile_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.c_str());
    // The "host!" prefix makes libcurl read the text as an address or host name rather than an
    // interface name.
    if (!source_.empty()) curl_easy_setopt(e, CURLOPT_INTERFACE, ("host!" + source_).c_str());
    if (!user_.empty() || !password_.empty()) {
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(e, CURLOPT_USERNAME, user_.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, password_.c_str());
    }
    if (body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // libcurl keeps only this pointer, so the body must outlive the transfer. The explicit size
      // lets it contain zero bytes or be empty.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    const CURLcode rc = curl_easy_perform(e);
    // The transfer uses the list, so it can be freed only now, and before the early return so that
    // a failed exchange frees it too.
    curl_slist_free_all(list);
    // Only a failed transfer gives nullopt; a status such as 404 still comes back as an Answer.
    if (rc != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
  }

  std::string base_, user_, password_, caFile_, source_;
  int connectSeconds_ = 5, readSeconds_ = 10;
  CURL* easy_ = nullptr;
};

// A plain TCP connection to 127.0.0.1 (from `source`, another loopback address, when given).
class Raw {
public:
  explicit Raw(int port, const char* source = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source) {
      // The port stays zero, so the system picks a free one. Binding has to come before
      // connecting, which would otherwise choose the source address itself.
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection does not throw; callers learn of it from Connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  bool Connected() const { return connected_; }
  // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
  // closed connection into a false return instead of a SIGPIPE that would end the test process.
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until the peer closes or `ms` pass; `closed` tells which.
  std::string ReadAll(int ms, bool* closed = nullptr) {
    std::string got;
    // The deadline is fixed once, so a peer that keeps trickling bytes cannot extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check rather than ending the
      // read.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[16384];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative result an error such as a reset; both count as
      // closed.
      if (n <= 0) {
        if (closed) *closed = true;
        return got;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
  }
  // Reads until `text` has been seen `times` times, the peer closes or `ms` pass.
  std::string ReadUntil(const std::string& text, int times, int ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The whole text is searched again after each read, so a match split over two reads is found.
    // Overlaps count: "aa" occurs twice in "aaa".
    auto count = [&] {
      int n = 0;
      for (size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++n;
      return n;
    };
    // Bytes that arrived after the last match are returned as well, and a later read will not see
    // them again.
    while (count() < times) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[16384];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // The descriptor still belongs to this object, so callers must not close it.
  int fd() const { return fd_; }

private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace zemboard::test
