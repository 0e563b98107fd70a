// zem-board-load: many games posting scores at once to a board started here on 127.0.0.1, then
// a count in the database of what was stored: nothing lost, nothing doubled.
#include "Accounts.h"
#include "BoardServer.h"
#include "Store.h"

#include <CLI/CLI.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Each client thread fills its own element of `tallies`, and main reads them after the join, so
// the fields need neither locks nor atomics.
struct ClientTally {
  std::vector<double> latencyMs;  // of the posts answered "success"
  int64_t refused = 0;            // answered, but not "success"
  int64_t errors = 0;             // no answer (connection or timeout)
};

// libcurl hands over the answer in pieces and takes a return value other than the size it gave as
// a write error, so the full size * count is returned.
size_t Keep(char* data, size_t size, size_t count, void* to) {
  static_cast<std::string*>(to)->append(data, size * count);
  return size * count;
}

std::string RandomText(size_t n) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string out;
  // The array ends in a zero byte, which `sizeof letters - 1` keeps out of the draw. That leaves
  // 62 characters, none of which needs escaping in a URL or a form body.
  for (size_t i = 0; i < n; ++i) out += letters[rd() % (sizeof letters - 1)];
  return out;
}

// One request on a connection of its own from the loopback address `from`; the answer's status,
// or -1 without one.
int PostFrom(const std::string& from, int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // The port stays 0, so the kernel picks a free one. Binding the address before connect makes the
  // server see this request as coming from `from`.
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return -1;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return -1;
  // send may take only part of the request, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
  // write to a closed connection into an error return, where SIGPIPE would end the whole process,
  // server included.
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  // The answer ends when the server closes the connection, so the request has to ask for
  // `Connection: close`; on a connection left open this would wait for the receive timeout.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  // In "HTTP/1.1 401" the status begins at index 9 and ends with the twelfth character, so a
  // shorter answer cannot hold one.
  if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) return -1;
  return std::atoi(answer.c_str() + 9);
}

// As many open files as the machine lets this process have: each connection is one.
void RaiseFileLimit() {
  rlimit limit{};
  // Raises the soft limit to the hard one, which needs no privilege. Server and clients live in
  // this process, so a connection between them takes a descriptor at each end.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

} // namespace

// Sets up a store, an account and a server, runs worker threads until a deadline, then compares
// the answers they got with the growth of the scores table. A run that posts exits with 0 only
// when the checks near the end hold; bad options return early through CLI11.
int main(int argc, char** argv) {
  CLI::App app{"zem-board-load: posts scores from many clients at once to a board on 127.0.0.1 and\n"
               "counts in the database that every score answered \"success\" was stored exactly once."};
  std::string database;
  int clients = 200;
  double seconds = 30;
  int threads = 64;
  bool keepAlive = false;
  app.add_option("--database", database, "SQLite file or postgresql://… (default: a new file in a temporary folder)");
  app.add_option("--clients", clients, "clients posting at once")->capture_default_str()->check(CLI::Range(1, 1000));
  app.add_option("--seconds", seconds, "how long they post")->capture_default_str()->check(CLI::Range(0.1, 120.0));
  app.add_option("--threads", threads, "the server's request threads")->capture_default_str()->check(CLI::Range(1, 1024));
  int flood = 0;
  app.add_option("--wrong-password-flood", flood,
                 "besides the clients, this many addresses (127.0.x.y) sending wrong passwords as fast as\n"
                 "they are answered, one connection per request")
      ->capture_default_str()->check(CLI::Range(0, 60000));
  int pageLoops = 0;
  app.add_option("--page-loops", pageLoops, "besides the clients, this many loops reading the board's page")
      ->capture_default_str()->check(CLI::Range(0, 1000));
  zemboard::LoginGateOptions logins;
  app.add_option("--password-checks", logins.checksAtOnce, "the server's password checks at once")
      ->capture_default_str()->check(CLI::Range(1, 1024));
  app.add_option("--failed-logins-per-address", logins.failuresPerAddress, "a minute; 0: no limit")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  app.add_option("--failed-logins-per-minute", logins.failuresPerMinute, "the server's budget; 0: no limit")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  app.add_flag("--keep-alive", keepAlive, "each client keeps its connection (default: a new one for every post)");
  CLI11_PARSE(app, argc, argv);
  // Done while there is a single thread; otherwise the first curl_easy_init calls would do it,
  // from several threads at once.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RaiseFileLimit();

  std::filesystem::path scratch;
  if (database.empty()) {
    scratch = std::filesystem::temp_directory_path() / ("zem-board-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    database = (scratch / "board.sqlite").string();
  }
  // Stays 1 if anything below throws, so a run that did not reach its checks exits as failed.
  int status = 1;
  try {
    auto store = zemboard::OpenStore(database, threads);
    const std::string password = RandomText(24);
    store->SetAccount("load", zemboard::HashPassword(password));
    // A database named with --database may already hold scores, so the checks use the difference
    // from this count.
    const zemboard::ScoreCount before = store->CountScores();

    zemboard::BoardOptions options;
    options.postsPerMinute = 0;  // every client shares 127.0.0.1
    options.threads = threads;
    options.connectionsPerAddress = 0;
    options.logins = logins;
    options.pagesPerMinute = 0;  // the page loops share 127.0.0.1 too
    zemboard::BoardServer server(*store, options);
    const int port = server.Bind("127.0.0.1", 0);
    if (port < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    std::thread serving([&] { server.Run(); });

    // A new name for each run, so BestScores later lists this run's players and not those of an
    // earlier run in the same database.
    const std::string board = "Load" + RandomText(8);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<ClientTally> tallies(static_cast<size_t>(clients));
    std::vector<std::thread> workers;
    std::atomic<int64_t> floodUnauthorized{0}, floodTooMany{0}, floodOther{0}, floodErrors{0};
    for (int f = 0; f < flood; ++f) {
      workers.emplace_back([&, f] {
        // Each third number covers 250 addresses: f = 0 ends in 1.1, f = 249 in 1.250, f = 250 in
        // 2.1, and the highest allowed, 59999, in 240.250. The third number is at least 1, so the
        // flood does not share the address the clients post from.
        const std::string from = "127.0." + std::to_string(1 + f / 250) + "." + std::to_string(1 + f % 250);
        const std::string body = "boardtitle=" + board + "&gamer=flood&score=1&date=d&prodkey=flood";
        // "load:wrong" in Base64.
        const std::string request = "POST /board/subscore.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Authorization: Basic bG9hZDp3cm9uZw==\r\nConnection: close\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        // The deadline is looked at between requests. One under way is allowed to finish, so
        // workers can end some seconds after it.
        while (Clock::now() < deadline) {
          int status = PostFrom(from, port, request);
          if (status == 401) ++floodUnauthorized;
          else if (status == 429) ++floodTooMany;
          else if (status < 0) ++floodErrors;
          else ++floodOther;
        }
      });
    }
    std::atomic<int64_t> pagesRead{0}, pagesFailed{0};
    for (int p = 0; p < pageLoops; ++p) {
      workers.emplace_back([&] {
        CURL* http = curl_easy_init();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/board/" + board;
        while (Clock::now() < deadline) {
          std::string page;
          curl_easy_setopt(http, CURLOPT_URL, url.c_str());
          curl_easy_setopt(http, CURLOPT_NOSIGNAL, 1L);
          curl_easy_setopt(http, CURLOPT_TIMEOUT, 20L);
          curl_easy_setopt(http, CURLOPT_WRITEFUNCTION, &Keep);
          curl_easy_setopt(http, CURLOPT_WRITEDATA, &page);
          long status = 0;
          if (curl_easy_perform(http) == CURLE_OK) curl_easy_getinfo(http, CURLINFO_RESPONSE_CODE, &status);
          if (status == 200) ++pagesRead;
          else ++pagesFailed;
        }
        curl_easy_cleanup(http);
      });
    }
    for (int c = 0; c < clients; ++c) {
      workers.emplace_back([&, c] {
        CURL* http = curl_easy_init();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/board/subscore.php";
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        // A header name with nothing after the colon makes libcurl leave that header out, so no
        // post waits for a "100 Continue" before sending its body.
        headers = curl_slist_append(headers, "Expect:");
        ClientTally& t = tallies[static_cast<size_t>(c)];
        // The score is the number of the post, so client 3 sends gamer=client3 with score=1, then
        // score=2, and so on. In the date, %2F stands for a slash, + for a space and %3A for a
        // colon; the closing \r\n is the one line end ParseForm accepts.
        for (int64_t n = 1; Clock::now() < deadline; ++n) {
          // Each post is unique (its gamer and score), so a doubled row shows in the count.
          std::string body = "boardtitle=" + board + "&gamer=client" + std::to_string(c) +
                             "&score=" + std::to_string(n) + "&date=12%2F18%2F2026+13%3A00%3A00&prodkey=load\r\n";
          std::string answer;
          curl_easy_setopt(http, CURLOPT_URL, url.c_str());
          curl_easy_setopt(http, CURLOPT_HTTPHEADER, headers);
          curl_easy_setopt(http, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
          curl_easy_setopt(http, CURLOPT_USERNAME, "load");
          curl_easy_setopt(http, CURLOPT_PASSWORD, password.c_str());
          // libcurl keeps this pointer and does not copy the text, so `body` has to live until
          // curl_easy_perform returns.
          curl_easy_setopt(http, CURLOPT_POSTFIELDS, body.c_str());
          curl_easy_setopt(http, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
          curl_easy_setopt(http, CURLOPT_NOSIGNAL, 1L);
          curl_easy_setopt(http, CURLOPT_CONNECTTIMEOUT, 5L);
          curl_easy_setopt(http, CURLOPT_TIMEOUT, 25L);
          curl_easy_setopt(http, CURLOPT_FORBID_REUSE, keepAlive ? 0L : 1L);
          curl_easy_setopt(http, CURLOPT_WRITEFUNCTION, &Keep);
          curl_easy_setopt(http, CURLOPT_WRITEDATA, &answer);
          auto sent = Clock::now();
          const CURLcode rc = curl_easy_perform(http);
          double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
          long status = 0;
          curl_easy_getinfo(http, CURLINFO_RESPONSE_CODE, &status);
          // An HTTP error status still gives CURLE_OK, so a refusal is told by the status and the
          // text, while `errors` counts transfers that failed.
          if (rc != CURLE_OK) ++t.errors;
          else if (status == 200 && answer == "success") t.latencyMs.push_back(ms);
          else ++t.refused;
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(http);
      });
    }
    // The workers end first, so Stop cuts off no post of theirs, and after the joins the tallies
    // can be read without a lock.
    for (auto& w : workers) w.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    server.Stop();
    serving.join();

    std::vector<double> all;
    int64_t refused = 0, errors = 0;
    for (auto& t : tallies) {
      all.insert(all.end(), t.latencyMs.begin(), t.latencyMs.end());
      refused += t.refused;
      errors += t.errors;
    }
    std::sort(all.begin(), all.end());
    auto percentile = [&](double q) {
      // Takes index q × size of the sorted list: with 150 latencies p50 is all[75] and p99 is
      // all[148], from 148.5 cut down. The min would keep q = 1 inside the list.
      return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())))];
    };
    const auto ok = static_cast<int64_t>(all.size());
    const zemboard::ScoreCount after = store->CountScores();
    // The board's page reads one best row for each client that posted.
    int64_t posters = 0;
    for (auto& t : tallies) posters += t.latencyMs.empty() ? 0 : 1;
    // The limit is one more than the number of clients, so an extra row shows as a mismatch
    // instead of being cut off.
    const auto best = store->BestScores(board, clients + 1);
    const bool pageOk = static_cast<int64_t>(best.size()) == posters;
    const int64_t stored = after.rows - before.rows, distinct = after.distinct - before.distinct;
    // With 100 successes, 101 new rows and 100 distinct ones, lost is 0 and doubled is 1; with 98
    // new rows, all distinct, lost is 2. The max is for posts that were stored but got no answer,
    // which can push distinct above ok.
    const int64_t lost = std::max<int64_t>(0, ok - distinct), doubled = stored - distinct;
    const bool pg = database.starts_with("postgres");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (pageLoops > 0)
      std::printf("page loops: %d pages=%lld failed=%lld\n", pageLoops, static_cast<long long>(pagesRead.load()),
                  static_cast<long long>(pagesFailed.load()));
    if (flood > 0)
      std::printf("wrong-password flood: addresses=%d 401=%lld 429=%lld other=%lld errors=%lld "
                  "peak RSS (server and clients)=%.0f MB\n",
                  flood, static_cast<long long>(floodUnauthorized.load()), static_cast<long long>(floodTooMany.load()),
                  static_cast<long long>(floodOther.load()), static_cast<long long>(floodErrors.load()),
                  static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("database=%s connections=%s clients=%d seconds=%.1f success=%lld posts/s=%.0f p50=%.1fms p99=%.1fms max=%.1fms "
                "refused=%lld errors=%lld stored=%lld distinct=%lld lost=%lld doubled=%lld\n",
                pg ? "postgresql" : "sqlite", keepAlive ? "kept" : "one-per-post", clients, elapsed, static_cast<long long>(ok),
                static_cast<double>(ok) / elapsed, percentile(0.50), percentile(0.99), all.empty() ? 0.0 : all.back(),
                static_cast<long long>(refused), static_cast<long long>(errors), static_cast<long long>(stored),
                static_cast<long long>(distinct), static_cast<long long>(lost), static_cast<long long>(doubled));
    // Posts without an answer may or may not have been stored, so only a clean run can be counted.
    status = (ok > 0 && pageOk && refused == 0 && errors == 0 && stored == ok && distinct == ok) ? 0 : 1;
    if (!pageOk) std::fprintf(stderr, "zem-board-load: the board lists %zu players, not %lld\n", best.size(),
                              static_cast<long long>(posters));
    if (status != 0) std::fprintf(stderr, "zem-board-load: FAILED\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zem-board-load: %s\n", e.what());
  }
  // The server and the store were destroyed at the end of the try block, so the database is closed
  // before its folder is removed.
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return status;
}
