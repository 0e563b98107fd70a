#include "BoardServer.h"

#include "Accounts.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>
#include <sys/socket.h>

namespace zemboard {
namespace {

constexpr size_t MaxReadBody = 64 * 1024;  // longer bodies are not even read (413)

void Answer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

bool IsHostHeader(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
      return false;
  return true;
}

// httplib listens with a backlog of 5; a few hundred games connecting at once would see refused
// or delayed connections, so the socket is given a longer queue once it is bound.
class Http : public httplib::Server {
public:
  void LengthenBacklog() { ::listen(svr_sock_, 1024); }
};

} // namespace

bool PostLimiter::Allow(const std::string& address, std::chrono::steady_clock::time_point now) {
  if (perMinute_ <= 0) return true;
  std::lock_guard lock(mutex_);
  const double rate = perMinute_ / 60.0;  // tokens per second
  if (buckets_.size() > 100000) {
    // Forget addresses whose bucket has filled up again: they are back to a fresh start anyway.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double seconds = std::chrono::duration<double>(now - it->second.last).count();
      it = it->second.tokens + seconds * rate >= perMinute_ ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{static_cast<double>(perMinute_), now});
  Bucket& b = it->second;
  if (!fresh) {
    double seconds = std::chrono::duration<double>(now - b.last).count();
    b.tokens = std::min<double>(perMinute_, b.tokens + seconds * rate);
    b.last = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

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

struct BoardServer::Impl {
  Store& store;
  BoardOptions options;
  PostLimiter limiter;
  LoginCache logins;
  Http http;

  Impl(Store& s, BoardOptions o) : store(s), options(std::move(o)), limiter(options.postsPerMinute) {}

  // The account name when the request carries a known account and its password.
  std::optional<std::string> Authenticate(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    if (header.size() < 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return std::nullopt;
    auto pair = DecodeBase64(header.substr(6));
    if (!pair) return std::nullopt;
    size_t colon = pair->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string name = pair->substr(0, colon), password = pair->substr(colon + 1);
    std::optional<std::string> stored;
    if (IsAccountName(name)) stored = store.AccountHash(name);
    bool ok = logins.Check(name, password, stored);
    std::fill(password.begin(), password.end(), '\0');
    std::fill(pair->begin(), pair->end(), '\0');
    if (!ok) return std::nullopt;
    return name;
  }

  // Limit, login and body size, shared by both posts; false when `res` already holds the refusal.
  bool Admit(const httplib::Request& req, httplib::Response& res, std::string& account) {
    if (!limiter.Allow(req.remote_addr, std::chrono::steady_clock::now())) {
      Answer(res, 429, "too many posts from this address; try again in a minute");
      return false;
    }
    auto who = Authenticate(req);
    if (!who) {
      res.set_header("WWW-Authenticate", "Basic realm=\"zem-board\", charset=\"UTF-8\"");
      Answer(res, 401, "unknown account or wrong password");
      return false;
    }
    account = *who;
    if (req.body.size() > MaxBodyBytes) {
      Answer(res, 400, "body over 4096 bytes");
      return false;
    }
    return true;
  }

  std::string BaseUrl(const httplib::Request& req) const {
    if (!options.publicUrl.empty()) {
      std::string base = options.publicUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      return base;
    }
    std::string host = req.get_header_value("Host");
    if (!IsHostHeader(host)) host = "localhost";
    return "http://" + host;
  }

  void Routes() {
    http.Post("/board/subscore.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::string account;
      if (!Admit(req, res, account)) return;
      auto post = ParseScorePost(req.body);
      if (!post.value) return Answer(res, 400, post.reason);
      try {
        store.AddScore(*post.value, account, req.remote_addr);
      } catch (const StoreError& e) {
        std::fprintf(stderr, "zem-board: a score was not stored: %s\n", e.what());
        return Answer(res, 503, "the score could not be stored; try again later");
      }
      Answer(res, 200, "success");
    });
    http.Post("/board/ctc.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::string account;
      if (!Admit(req, res, account)) return;
      auto code = ParseCodeRequest(req.body);
      if (!code.value) return Answer(res, 400, code.reason);
      Answer(res, 200, BaseUrl(req) + "/board/" + *code.value);
    });
    http.Get(R"(/board/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string board = req.matches[1];
      if (!IsBoardCode(board)) return Answer(res, 404, "no such board");
      try {
        res.set_content(RenderBoardPage(board, store.BestScores(board, options.pageRows)),
                        "text/html; charset=utf-8");
      } catch (const StoreError& e) {
        std::fprintf(stderr, "zem-board: a board page failed: %s\n", e.what());
        Answer(res, 503, "the board cannot be read just now");
      }
    });
  }
};

BoardServer::BoardServer(Store& store, BoardOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {
  int threads = impl_->options.threads > 0 ? impl_->options.threads : 1;
  impl_->http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  impl_->http.set_payload_max_length(MaxReadBody);
  impl_->http.set_read_timeout(5, 0);
  impl_->http.set_write_timeout(5, 0);
  impl_->Routes();
}

BoardServer::~BoardServer() = default;

int BoardServer::Bind(const std::string& host, int port) {
  int bound = port == 0 ? impl_->http.bind_to_any_port(host) : (impl_->http.bind_to_port(host, port) ? port : -1);
  if (bound > 0) impl_->http.LengthenBacklog();
  return bound;
}

bool BoardServer::Run() { return impl_->http.listen_after_bind(); }

void BoardServer::Stop() { impl_->http.stop(); }

} // namespace zemboard
