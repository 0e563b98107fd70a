#include "BoardServer.h"

#include "Accounts.h"
#include "ClientAddress.h"
#include "FailureLog.h"
#include "PageCache.h"
#include "RateLimiter.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zemboard {
namespace {

using Clock = std::chrono::steady_clock;

// What the board says when it cannot do its work; never a library's own words.
constexpr const char* StoreDownText = "the board is not available just now; try again later";
constexpr const char* ScoreNotStoredText = "the score could not be stored; try again later";
constexpr const char* PageDownText = "the board cannot be read just now";
constexpr const char* FailedText = "the board failed to answer; try again later";

// Every answer carries these: the page loads nothing, runs nothing and is shown in no frame.
constexpr std::pair<const char*, const char*> SafetyHeaders[] = {
    {"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

bool IsHostHeader(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
      return false;
  return true;
}

std::string AddressText(const sockaddr* address) {
  if (!address) return "";
  char host[NI_MAXHOST] = "";
  socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

// What one request is answered with.
struct Reply {
  int status = 200;
  std::string text;
  std::string type = "text/plain; charset=utf-8";
  bool askLogin = false;  // adds the Basic challenge
  bool close = false;     // the connection ends after the answer
  int retryAfter = 0;     // seconds, for a 429
};

// One request while it is read, worked on and answered.
struct Exchange {
  enum class Route { SubmitScore, CodeText, Page } route = Route::Page;
  enum class State { Reading, Working, Done } state = State::Reading;
  std::string board;  // of the page
  std::string body;
  bool bodyTooLong = false;
  std::string authorization, host;
  std::string address;  // the client's: the peer's, or the one a trusted proxy forwards for
  std::string key;      // what the limits count it under
  Reply reply;
};

// The work that may wait on the store or a password hash, off the connection threads.
class WorkerPool {
public:
  explicit WorkerPool(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Work(); });
  }
  ~WorkerPool() { Finish(); }
  // False once the pool has finished: the job is not run.
  bool Submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return false;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }
  // Runs every job already given, then ends the threads.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      if (finishing_) return;
      finishing_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    std::lock_guard lock(mutex_);
    finished_ = true;
    for (auto& job : jobs_) job();  // given while the threads were ending
    jobs_.clear();
  }

private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool finishing_ = false, finished_ = false;
  std::vector<std::thread> threads_;
};

// The certificate chain and key handed to each TLS handshake. GnuTLS's certificate callback has
// no closure, so the current set is process-wide; every set read stays alive until the end, as a
// handshake begun with it may still use it.
struct TlsCredentials {
  std::vector<gnutls_pcert_st> certs;
  gnutls_privkey_t key = nullptr;
  ~TlsCredentials() {
    for (auto& c : certs) gnutls_pcert_deinit(&c);
    if (key) gnutls_privkey_deinit(key);
  }
};

std::mutex tlsMutex;
std::shared_ptr<TlsCredentials> tlsCurrent;
std::vector<std::shared_ptr<TlsCredentials>> tlsEvery;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::shared_ptr<TlsCredentials> LoadTls(const std::string& certFile, const std::string& keyFile) {
  auto made = std::make_shared<TlsCredentials>();
  std::string cert = ReadWholeFile(certFile), key = ReadWholeFile(keyFile);
  gnutls_datum_t certData{reinterpret_cast<unsigned char*>(cert.data()), static_cast<unsigned>(cert.size())};
  gnutls_datum_t keyData{reinterpret_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size())};
  std::vector<gnutls_pcert_st> certs(16);
  unsigned count = static_cast<unsigned>(certs.size());
  int rc = gnutls_pcert_list_import_x509_raw(certs.data(), &count, &certData, GNUTLS_X509_FMT_PEM, 0);
  if (rc < 0 || count == 0) throw std::runtime_error(certFile + " holds no PEM certificate");
  certs.resize(count);
  made->certs = std::move(certs);
  rc = gnutls_privkey_init(&made->key);
  if (rc >= 0) rc = gnutls_privkey_import_x509_raw(made->key, &keyData, GNUTLS_X509_FMT_PEM, nullptr, 0);
  std::fill(key.begin(), key.end(), '\0');
  if (rc < 0) throw std::runtime_error(keyFile + " holds no PEM private key");
  return made;
}

int GiveCertificate(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                    gnutls_pcert_st** certs, unsigned int* count, gnutls_privkey_t* key) {
  std::lock_guard lock(tlsMutex);
  if (!tlsCurrent) return -1;
  *certs = tlsCurrent->certs.data();
  *count = static_cast<unsigned>(tlsCurrent->certs.size());
  *key = tlsCurrent->key;
  return 0;
}

} // namespace

std::string RenderBoardPage(const std::string& board, const std::vector<BestScore>& rows) {
  const std::string name = HtmlEscape(board);
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>Score board " + name + "</title>\n</head>\n<body>\n<main>\n";
  html += "<h1>Score board " + name + "</h1>\n";
  if (rows.empty()) {
    html += "<p>No scores yet.</p>\n";
  } else {
    html += "<table>\n<caption>Best score of each player, best first</caption>\n";
    html += "<thead><tr><th scope=\"col\">Place</th><th scope=\"col\">Player</th>"
            "<th scope=\"col\">Score</th><th scope=\"col\">Date</th></tr></thead>\n<tbody>\n";
    int place = 0;
    for (const auto& r : rows) {
      html += "<tr><td>" + std::to_string(++place) + "</td><th scope=\"row\">" + HtmlEscape(r.gamer) +
              "</th><td>" + std::to_string(r.score) + "</td><td>" + HtmlEscape(r.date) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
  }
  html += "</main>\n</body>\n</html>\n";
  return html;
}

bool IsPublicUrl(const std::string& url) {
  std::string rest;
  if (url.starts_with("https://")) rest = url.substr(8);
  else if (url.starts_with("http://")) rest = url.substr(7);
  else return false;
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  if (authority.empty() || authority.front() == ':' || !IsHostHeader(authority)) return false;
  for (char c : rest) {
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7f || c == '?' || c == '#' || c == '@' || c == '"' || c == '<' || c == '>' ||
        c == '\\')
      return false;
  }
  return true;
}

struct BoardServer::Impl {
  using Clock = std::chrono::steady_clock;
  Store& store;
  BoardOptions options;
  TrustedProxies proxies;
  RateLimiter posts;
  RateLimiter pages;
  LoginGate gate;
  LoginCache logins;
  PageCache cache;
  FailureLog failures;
  std::unique_ptr<WorkerPool> workers;

  int listenFd = -1;
  MHD_Daemon* daemon = nullptr;
  std::mutex stopMutex;
  std::condition_variable stopWake;
  bool stopRequested = false;
  // Cleared once the server is stopping: a connection accepted after that is closed at once.
  // (libmicrohttpd's quiesce races its own network threads over the listening socket's place in
  // their epoll sets and can abort the process, so new connections are turned away here instead.)
  std::atomic<bool> accepting{true};

  // Every open connection, watched for the whole-request deadline.
  struct Watched {
    int fd = -1;
    Clock::time_point since;  // the start of its current request (or of its idle wait)
    bool working = false;     // a worker has its request: not cut
  };
  std::mutex watchMutex;
  std::unordered_map<MHD_Connection*, Watched> watched;
  std::thread watcher;

  Impl(Store& s, BoardOptions o)
      : store(s), options(std::move(o)), posts(options.postsPerMinute), pages(options.pagesPerMinute),
        gate(options.logins) {
    for (const auto& p : options.trustedProxies)
      if (!proxies.Add(p)) throw std::invalid_argument("not an address or a network: " + p);
  }

  void Refused(const std::string& address, const std::string& reason) {
    if (auto line = failures.Note(address, reason, Clock::now())) std::fprintf(stderr, "%s\n", line->c_str());
  }

  static Reply TooMany(const RateLimiter::Decision& d, const std::string& text) {
    Reply r{429, text};
    r.retryAfter = d.retryAfter;
    return r;
  }

  static void Log(const std::string& line) { std::fprintf(stderr, "zem-board: %s\n", line.c_str()); }

  // The account name when the Basic login `header` carries a known account and its password.
  // A login that passed before costs no yescrypt run; any other takes one of the gate's slots.
  // Throws StoreError when the accounts cannot be read.
  std::optional<std::string> Authenticate(const std::string& header) {
    if (header.size() < 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return std::nullopt;
    auto pair = DecodeBase64(header.substr(6));
    if (!pair) return std::nullopt;
    size_t colon = pair->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string name = pair->substr(0, colon), password = pair->substr(colon + 1);
    std::fill(pair->begin(), pair->end(), '\0');
    bool ok = false;
    if (IsPasswordText(password)) {
      std::optional<std::string> stored;
      if (IsAccountName(name)) stored = store.AccountHash(name);
      ok = logins.Known(name, password, stored);
      if (!ok) {
        LoginGate::Slot slot(gate);
        ok = CheckPassword(password, stored);
        if (ok) logins.Remember(name, password, *stored);
      }
    }
    std::fill(password.begin(), password.end(), '\0');
    if (!ok) return std::nullopt;
    return name;
  }

  static Reply AskLogin() {
    Reply r{401, "unknown account or wrong password"};
    r.askLogin = true;
    return r;
  }

  // What is decided about a post before any work, on the connection's thread: a request
  // without a login is asked for one and costs nothing; an address with too many failed logins
  // gets 429 before any hashing.
  std::optional<Reply> ScreenPost(const Exchange& x) {
    if (x.authorization.empty()) return AskLogin();
    if (auto d = gate.Admit(x.key, Clock::now()); !d.allowed) {
      Refused(x.address, "too many failed logins");
      return TooMany(d, "too many failed logins from this address; try again later");
    }
    return std::nullopt;
  }

  // Login, limit and body size, shared by both posts, on a worker; false when `reply` already
  // holds the refusal. A failed login spends the failure budgets; only a post that passed the
  // login spends the address's posts.
  bool Admit(const Exchange& x, Reply& reply, std::string& account) {
    auto who = Authenticate(x.authorization);
    if (!who) {
      gate.Failed(x.key, Clock::now());
      Refused(x.address, "unknown account or wrong password");
      reply = AskLogin();
      return false;
    }
    if (auto d = posts.Take(x.key, Clock::now()); !d.allowed) {
      Refused(x.address, "too many posts");
      reply = TooMany(d, "too many posts from this address; try again in a minute");
      return false;
    }
    account = *who;
    if (x.body.size() > MaxBodyBytes) {
      reply = {400, "body over 4096 bytes"};
      return false;
    }
    return true;
  }

  std::string BaseUrl(const Exchange& x) const {
    if (!options.publicUrl.empty()) {
      std::string base = options.publicUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      return base;
    }
    std::string host = x.host;
    if (!IsHostHeader(host)) host = "localhost";
    return std::string(options.tlsCert.empty() ? "http://" : "https://") + host;
  }

  // The answer to a whole request; runs on a worker.
  Reply Work(const Exchange& x) {
    Reply reply;
    std::string account;
    switch (x.route) {
    case Exchange::Route::SubmitScore: {
      if (!Admit(x, reply, account)) return reply;
      auto post = ParseScorePost(x.body);
      if (!post.value) return {400, post.reason};
      try {
        store.AddScore(*post.value, account, x.address);
        cache.Drop(post.value->board);
      } catch (const StoreError& e) {
        Log(std::string("a score was not stored: ") + e.what());
        return {503, ScoreNotStoredText};
      }
      return {200, "success"};
    }
    case Exchange::Route::CodeText: {
      if (!Admit(x, reply, account)) return reply;
      auto code = ParseCodeRequest(x.body);
      if (!code.value) return {400, code.reason};
      return {200, BaseUrl(x) + "/board/" + *code.value};
    }
    case Exchange::Route::Page:
      try {
        const auto now = Clock::now();
        if (auto page = cache.Get(x.board, now)) return {200, *page, "text/html; charset=utf-8"};
        const uint64_t ticket = cache.Begin(x.board);
        std::string page = RenderBoardPage(x.board, store.BestScores(x.board, options.pageRows));
        cache.Put(x.board, ticket, page, now);
        return {200, std::move(page), "text/html; charset=utf-8"};
      } catch (const StoreError& e) {
        Log(std::string("a board page failed: ") + e.what());
        return {503, PageDownText};
      }
    }
    return {500, FailedText};
  }

  Reply WorkGuarded(const Exchange& x) {
    try {
      return Work(x);
    } catch (const StoreError& e) {
      Log(std::string("the store failed during a login: ") + e.what());
      return {503, StoreDownText};
    } catch (const std::exception& e) {
      Log(std::string("a request failed: ") + e.what());
    } catch (...) {
      Log("a request failed");
    }
    return {500, FailedText};
  }

  static MHD_Result Send(MHD_Connection* connection, const Reply& reply) {
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.text.size(), const_cast<char*>(reply.text.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.type.c_str());
    for (auto [name, value] : SafetyHeaders) MHD_add_response_header(response, name, value);
    if (reply.askLogin) MHD_add_response_header(response, "WWW-Authenticate", "Basic realm=\"zem-board\", charset=\"UTF-8\"");
    if (reply.close) MHD_add_response_header(response, "Connection", "close");
    if (reply.status == 429) MHD_add_response_header(response, "Retry-After", std::to_string(reply.retryAfter).c_str());
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  // The header lines as read: their number and size, and framing that two readers could take
  // differently (two lengths, a length beside chunks).
  struct HeaderTally {
    size_t lines = 0, bytes = 0, lengths = 0, transferEncodings = 0;
    std::string firstLength;
    std::string forwardedFor;  // every X-Forwarded-For line, in order, joined by ","
    bool lengthsDiffer = false;
  };
  static MHD_Result CountHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* t = static_cast<HeaderTally*>(cls);
    ++t->lines;
    t->bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
    if (strcasecmp(key, "Content-Length") == 0) {
      std::string v = value ? value : "";
      if (t->lengths++ == 0) t->firstLength = v;
      else if (v != t->firstLength) t->lengthsDiffer = true;
    }
    if (strcasecmp(key, "Transfer-Encoding") == 0) ++t->transferEncodings;
    if (strcasecmp(key, "X-Forwarded-For") == 0) {
      if (!t->forwardedFor.empty()) t->forwardedFor += ',';
      t->forwardedFor += value ? value : "";
    }
    return MHD_YES;
  }

  // The first look at a request, once its header is read: a refusal, or nothing to read on.
  std::optional<Reply> Screen(MHD_Connection* connection, const char* url, const char* method, Exchange& x) {
    HeaderTally t;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &t);
    if (t.lines > MaxHeaderLines || t.bytes > MaxHeaderBytes)
      return Reply{431, "too many or too long header lines", "text/plain; charset=utf-8", false, true};
    if (t.lengthsDiffer || t.transferEncodings > 1 || (t.transferEncodings > 0 && t.lengths > 0))
      return Reply{400, "the body's length is given more than one way", "text/plain; charset=utf-8", false, true};
    const std::string path = url ? url : "";
    const std::string verb = method ? method : "";
    std::string peer;
    if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
      peer = AddressText(info->client_addr);
    x.address = ClientAddress(peer, t.forwardedFor, proxies);
    x.key = LimitKey(x.address);
    if (verb == "POST" && path == "/board/subscore.php") x.route = Exchange::Route::SubmitScore;
    else if (verb == "POST" && path == "/board/ctc.php") x.route = Exchange::Route::CodeText;
    else if ((verb == "GET" || verb == "HEAD") && path.starts_with("/board/") &&
             path.find('/', 7) == std::string::npos) {
      x.route = Exchange::Route::Page;
      x.board = path.substr(7);
      if (!IsBoardCode(x.board)) return Reply{404, "no such board"};
      const auto now = Clock::now();
      if (auto d = pages.Take(x.key, now); !d.allowed) {
        Refused(x.address, "too many page views");
        return TooMany(d, "too many page views from this address; try again in a minute");
      }
      // A page made within the second is sent from here, with no worker.
      if (auto page = cache.Get(x.board, now)) return Reply{200, *page, "text/html; charset=utf-8"};
    } else {
      return Reply{404, "not found"};
    }
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
      char* end = nullptr;
      errno = 0;
      unsigned long long n = std::strtoull(length, &end, 10);
      if (errno != 0 || n > MaxReadBody)
        return Reply{413, "body over 65536 bytes", "text/plain; charset=utf-8", false, true};
    }
    auto header = [&](const char* name) {
      const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
      return std::string(v ? v : "");
    };
    x.authorization = header("Authorization");
    x.host = header("Host");
    if (x.route != Exchange::Route::Page) return ScreenPost(x);
    return std::nullopt;
  }

  void SetWorking(MHD_Connection* connection, bool working) {
    std::lock_guard lock(watchMutex);
    if (auto it = watched.find(connection); it != watched.end()) it->second.working = working;
  }

  MHD_Result Access(MHD_Connection* connection, const char* url, const char* method, const char* uploadData,
                    size_t* uploadSize, void** context) {
    auto* x = static_cast<Exchange*>(*context);
    if (!x) {
      x = new Exchange;
      *context = x;
      try {
        if (auto refusal = Screen(connection, url, method, *x)) {
          x->state = Exchange::State::Done;
          return Send(connection, *refusal);
        }
      } catch (const std::exception& e) {
        Log(std::string("a request failed: ") + e.what());
        x->state = Exchange::State::Done;
        return Send(connection, {500, FailedText});
      }
      return MHD_YES;
    }
    if (x->state == Exchange::State::Reading && *uploadSize > 0) {
      if (x->body.size() + *uploadSize > MaxReadBody) x->bodyTooLong = true;
      else x->body.append(uploadData, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (x->state == Exchange::State::Reading) {
      if (x->bodyTooLong) {
        x->state = Exchange::State::Done;
        return Send(connection, {413, "body over 65536 bytes", "text/plain; charset=utf-8", false, true});
      }
      x->state = Exchange::State::Working;
      SetWorking(connection, true);
      MHD_suspend_connection(connection);
      const bool taken = workers->Submit([this, connection, x] {
        x->reply = WorkGuarded(*x);
        x->state = Exchange::State::Done;
        MHD_resume_connection(connection);
      });
      if (!taken) {  // the board is stopping
        x->reply = {503, StoreDownText, "text/plain; charset=utf-8", false, true};
        x->state = Exchange::State::Done;
        MHD_resume_connection(connection);
      }
      return MHD_YES;
    }
    if (x->state == Exchange::State::Working) return MHD_YES;  // not yet resumed
    SetWorking(connection, false);
    return Send(connection, x->reply);
  }

  void Completed(MHD_Connection* connection, void** context) {
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
    std::lock_guard lock(watchMutex);
    if (auto it = watched.find(connection); it != watched.end()) {
      it->second.since = Clock::now();
      it->second.working = false;
    }
  }

  void Connection(MHD_Connection* connection, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      int fd = info ? info->connect_fd : -1;
      if (fd >= 0) {
        int one = 1;  // each answer goes out at once, not after the peer's delayed acknowledgement
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      std::lock_guard lock(watchMutex);
      watched[connection] = {fd, Clock::now(), false};
    } else {
      std::lock_guard lock(watchMutex);
      watched.erase(connection);
    }
  }

  // Cuts every connection whose request (or idle wait) has gone past the deadline, whatever it
  // trickles; MHD then closes it. The map entry is removed before MHD closes the socket, so a
  // socket number is never cut after it was given to another connection.
  void WatchDeadlines() {
    const auto limit = std::chrono::seconds(std::max(1, options.requestSeconds));
    std::unique_lock stop(stopMutex);
    auto lastFlush = Clock::now();
    while (!stopWake.wait_for(stop, std::chrono::milliseconds(200), [this] { return stopRequested; })) {
      const auto now = Clock::now();
      // The counts of refusals whose minute is over, for addresses that did not come back.
      if (now - lastFlush >= std::chrono::seconds(10)) {
        lastFlush = now;
        for (const std::string& line : failures.Flush(now)) std::fprintf(stderr, "%s\n", line.c_str());
      }
      std::lock_guard lock(watchMutex);
      for (auto& [connection, w] : watched) {
        if (!w.working && w.fd >= 0 && now - w.since > limit) {
          ::shutdown(w.fd, SHUT_RDWR);
          w.since = now;  // once is enough
        }
      }
    }
  }

  bool Start() {
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_LISTEN_SOCKET, listenFd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, std::max(1, options.networkThreads), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(MaxHeaderBytes + 16 * 1024), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, std::max(1, options.maxConnections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, std::max(1, options.requestSeconds), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::CompletedThunk), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::ConnectionThunk), this},
    };
    if (options.connectionsPerAddress > 0)
      items.push_back({MHD_OPTION_PER_IP_CONNECTION_LIMIT, options.connectionsPerAddress, nullptr});
    if (!options.tlsCert.empty()) {
      flags |= MHD_USE_TLS;
      items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
      items.push_back({MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&GiveCertificate)});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    daemon = MHD_start_daemon(flags, 0, &Impl::AcceptThunk, this, &Impl::AccessThunk, this, MHD_OPTION_ARRAY,
                              items.data(), MHD_OPTION_END);
    return daemon != nullptr;
  }

  static MHD_Result AcceptThunk(void* self, const sockaddr*, socklen_t) {
    return static_cast<Impl*>(self)->accepting.load() ? MHD_YES : MHD_NO;
  }
  static MHD_Result AccessThunk(void* self, MHD_Connection* c, const char* url, const char* method, const char*,
                                const char* data, size_t* size, void** context) {
    return static_cast<Impl*>(self)->Access(c, url, method, data, size, context);
  }
  static void CompletedThunk(void* self, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
    static_cast<Impl*>(self)->Completed(c, context);
  }
  static void ConnectionThunk(void* self, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    static_cast<Impl*>(self)->Connection(c, code);
  }
};

BoardServer::BoardServer(Store& store, BoardOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {
  if (!impl_->options.tlsCert.empty() || !impl_->options.tlsKey.empty()) {
    if (impl_->options.tlsCert.empty() || impl_->options.tlsKey.empty())
      throw std::runtime_error("TLS needs both a certificate and its key");
    auto loaded = LoadTls(impl_->options.tlsCert, impl_->options.tlsKey);
    std::lock_guard lock(tlsMutex);
    tlsCurrent = loaded;
    tlsEvery.push_back(loaded);
  }
}

BoardServer::~BoardServer() {
  Stop();
  if (impl_->daemon) MHD_stop_daemon(impl_->daemon);
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
}

bool BoardServer::ReloadTls() {
  if (impl_->options.tlsCert.empty()) return false;
  try {
    auto loaded = LoadTls(impl_->options.tlsCert, impl_->options.tlsKey);
    std::lock_guard lock(tlsMutex);
    tlsCurrent = loaded;
    tlsEvery.push_back(loaded);
    return true;
  } catch (const std::exception& e) {
    Impl::Log(std::string("the TLS files were not read again: ") + e.what());
    return false;
  }
}

int BoardServer::Bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // A few hundred games connecting at once wait in a long queue rather than being refused.
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4096) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  impl_->listenFd = fd;
  return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

bool BoardServer::Run() {
  Impl& s = *impl_;
  if (s.listenFd < 0) return false;
  s.workers = std::make_unique<WorkerPool>(s.options.threads);
  if (!s.Start()) {
    s.workers.reset();
    return false;
  }
  s.watcher = std::thread([&s] { s.WatchDeadlines(); });
  {
    std::unique_lock lock(s.stopMutex);
    s.stopWake.wait(lock, [&s] { return s.stopRequested; });
  }
  // No new connections; the requests already with a worker are finished (posts committed) and
  // their answers given a moment to leave; then every connection is closed.
  s.accepting = false;
  s.workers->Finish();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.watcher.join();
  MHD_stop_daemon(s.daemon);  // closes the listening socket too
  s.daemon = nullptr;
  s.listenFd = -1;
  s.workers.reset();
  // Every count of refusals still held is told before the server ends.
  for (const std::string& line : s.failures.Flush(Clock::now(), true)) std::fprintf(stderr, "%s\n", line.c_str());
  return true;
}

void BoardServer::Stop() {
  {
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopRequested = true;
  }
  impl_->stopWake.notify_all();
}

} // namespace zemboard
