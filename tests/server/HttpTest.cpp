// The board's HTTP layer against clients that misbehave: header floods, trickling and idle
// connections, pipelining, ambiguous lengths, a failing store.
#include "Accounts.h"
#include "BoardServer.h"
#include "Store.h"
#include "TestHttp.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zemboard {
namespace {

using Clock = std::chrono::steady_clock;
const char* const User = "QMTKrs";
const char* const Password = "correct horse battery";

// Standard Base64 with padding, made by packing three bytes into 24 bits and cutting them into
// four 6-bit indexes. The casts to unsigned char matter: a negative char would be sign-extended
// and push the index outside the alphabet.
std::string Base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size, because size() - 2 would wrap round for strings shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  // One byte left over gives two characters and "==", two give three characters and a single "=".
  // Nothing left over adds no padding.
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// A whole header line with its own line end, so requests built by hand can splice it in between
// other lines.
const std::string Login = "Authorization: Basic " + Base64(std::string(User) + ":" + Password) + "\r\n";

// Builds a complete post as raw bytes. Each line in extraHeaders must bring its own CRLF, as they
// go in unchanged before Content-Length. The length counts the CRLF that ends the body, so
// requests can be joined end to end without stray bytes between them.
std::string PostRequest(int score, const std::string& extraHeaders = "") {
  const std::string body = "boardtitle=QMTCastle&gamer=Ann&score=" + std::to_string(score) + "&date=d&prodkey=p\r\n";
  return "POST /board/subscore.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Login +
         "Content-Type: application/x-www-form-urlencoded\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads the resident size from Linux's /proc. std::stol skips the blanks after "VmRSS:" and stops
// at the unit. Without the file or the line the result is 0.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Lifts the soft limit on open files to the hard one, which needs no privilege. Client and server
// share this process, so 2,200 connections can take some 4,400 descriptors, more than a common
// soft limit of 1024. If the limit cannot be read or set, the tests go on with the old one.
void RaiseFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

// A store that fails the way a database does, with a message the client must never see.
class FailingStore : public Store {
public:
  // Names the one call that throws. Login and LoginBug both fail in AccountHash, but with
  // different exception types, which is what separates a 503 from a 500.
  enum class Fail { Login, Insert, Page, LoginBug };
  explicit FailingStore(Fail f) : fail_(f), hash_(HashPassword(Password)) {}
  void AddScore(const ScorePost&, const std::string&, const std::string&) override {
    if (fail_ == Fail::Insert) throw StoreError("PostgreSQL: FATAL: terminating connection secret-detail");
  }
  std::vector<BestScore> BestScores(const std::string&, int) override {
    if (fail_ == Fail::Page) throw StoreError("SQLite: disk I/O error secret-detail");
    return {};
  }
  // Every name gets the hash of Password, so in the Insert case the login passes and the request
  // gets as far as AddScore.
  std::optional<std::string> AccountHash(const std::string&) override {
    if (fail_ == Fail::Login) throw StoreError("PostgreSQL: FATAL: terminating connection secret-detail");
    if (fail_ == Fail::LoginBug) throw std::logic_error("secret-detail of a bug");
    return hash_;
  }
  void SetAccount(const std::string&, const std::string&) override {}
  ScoreCount CountScores() override { return {}; }

private:
  Fail fail_;
  std::string hash_;
};

class Http : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RaiseFileLimit(); }
  // Starts a server on the given store, or on a new SQLite file holding the one test account. A
  // store passed in stays the caller's and must outlive the server. The post limit is set to 0
  // whatever the options say, as some tests post dozens of times from one address.
  void Start(BoardOptions options = {}, Store* store = nullptr) {
    options.postsPerMinute = 0;
    if (!store) {
      // The process id and the test's name keep tests that run in parallel from sharing a
      // database.
      folder_ = std::filesystem::temp_directory_path() /
                ("zem-board-http-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(folder_);
      own_ = OpenStore((folder_ / "board.sqlite").string());
      own_->SetAccount(User, HashPassword(Password));
      store = own_.get();
    }
    store_ = store;
    server_ = std::make_unique<BoardServer>(*store, options);
    // Port 0 lets the system pick a free port. Binding before the thread starts means port_ is
    // known by the time Start returns.
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    serving_ = std::thread([this] { server_->Run(); });
  }
  // The order matters: Stop lets Run return, the thread is joined, and only then do the server,
  // its store and the files go. Each step tolerates being done already, because one test calls
  // this itself before the framework does and another stops and joins the server on its own.
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();
    own_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::unique_ptr<test::Client> NewClient() {
    auto c = std::make_unique<test::Client>("127.0.0.1", port_);
    c->set_basic_auth(User, Password);
    return c;
  }
  std::filesystem::path folder_;
  std::unique_ptr<Store> own_;
  Store* store_ = nullptr;
  std::unique_ptr<BoardServer> server_;
  std::thread serving_;
  int port_ = 0;
};

TEST_F(Http, HeadersPastTheirLimitsAre431AndTheConnectionCloses) {
  Start();
  auto lines = [](int n, size_t length) {
    std::string h;
    for (int i = 0; i < n; ++i) h += "X-Pad-" + std::to_string(i) + ": " + std::string(length, 'a') + "\r\n";
    return h;
  };
  // The cases reach the limits by different ways. Eighty short lines come to only about 1.6 KB, so
  // their number is what is refused. Twelve lines of 1,536 bytes are few and each is modest, but
  // together they pass 18 KB.
  struct Case {
    const char* what;
    std::string headers;
    int status;
  } cases[] = {
      {"the request's own lines and 58 more", lines(58, 8), 200},
      {"80 short lines", lines(80, 8), 431},
      {"one line of 17 KB", lines(1, 17 * 1024), 431},
      {"twelve lines of 1.5 KB", lines(12, 1536), 431},
      {"one line of 200 KB", lines(1, 200 * 1024), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Raw raw(port_);
    ASSERT_TRUE(raw.Connected());
    // The result is not checked: a server that has already refused may close before it has taken
    // all 200 KB.
    raw.Send(PostRequest(1, c.headers));
    bool closed = false;
    const std::string answer = raw.ReadAll(5000, &closed);
    // rfind with position 0 matches only at the very start, so this asks what the answer begins
    // with.
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer.substr(0, 200);
    if (c.status == 431) EXPECT_TRUE(closed);
  }
}

TEST_F(Http, ARequestMustBeWholeWithinItsDeadlineHoweverItTrickles) {
  BoardOptions options;
  options.requestSeconds = 2;
  Start(options);
  test::Raw raw(port_);
  ASSERT_TRUE(raw.Connected());
  const std::string request = PostRequest(1);
  bool closed = false;
  // One byte every 300 ms keeps the connection busy, never idle; the server ends it all the same.
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    // A failed send also shows that the server has closed, so it counts the same as a close seen
    // while reading.
    if (!raw.Send(request.substr(i, 1))) {
      closed = true;
      break;
    }
    // This read is both the pause between bytes and the way a close is noticed.
    raw.ReadAll(300, &closed);
    ASSERT_LT(i, 40u) << "still open after 12 s";
  }
  EXPECT_TRUE(closed);
  // Cutting off the slow client must leave the server answering others.
  EXPECT_EQ(NewClient()->Get("/board/QMTCastle")->status, 200);
}

TEST_F(Http, StoreFailuresAre503AndOtherFailures500WithFixedTexts) {
  struct Case {
    FailingStore::Fail fail;
    const char* path;
    long status;
  } cases[] = {
      {FailingStore::Fail::Login, "/board/subscore.php", 503},
      {FailingStore::Fail::Login, "/board/ctc.php", 503},
      {FailingStore::Fail::Insert, "/board/subscore.php", 503},
      {FailingStore::Fail::Page, "/board/QMTCastle", 503},
      {FailingStore::Fail::LoginBug, "/board/subscore.php", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FailingStore store(c.fail);
    Start({}, &store);
    auto client = NewClient();
    const std::string path = c.path;
    // Only the board page is fetched with GET; the two scripts take posts, each with its own form
    // fields.
    auto res = path.starts_with("/board/Q")
                   ? client->Get(path)
                   : client->Post(path,
                                  path.ends_with("ctc.php") ? "id=QMTCastle\r\n"
                                                            : "boardtitle=QMTCastle&gamer=Ann&score=1&date=d&prodkey=p\r\n",
                                  "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_FALSE(res->body.empty());
    // Every message FailingStore throws contains "secret", so this catches a leak from any of the
    // cases.
    EXPECT_EQ(res->body.find("secret"), std::string::npos) << res->body;
    EXPECT_EQ(res->body.find("PostgreSQL"), std::string::npos) << res->body;
    // The server must be gone before this round's store leaves scope. The next Start also assigns
    // to serving_, and assigning to a thread that is still joinable ends the program.
    TearDown();
  }
}

TEST_F(Http, PipelinedRequestsAreAllAnsweredInOrder) {
  Start();
  test::Raw raw(port_);
  std::string seven;
  for (int i = 1; i <= 7; ++i) seven += PostRequest(i);
  seven += "GET /board/QMTCastle HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(raw.Send(seven));
  const std::string answers = raw.ReadUntil("HTTP/1.1 ", 8, 10000);
  // The position only moves forward, so each status and its "success" must come after those of the
  // request before. That is what proves the order.
  size_t at = 0;
  for (int i = 1; i <= 7; ++i) {
    at = answers.find("HTTP/1.1 200", at);
    ASSERT_NE(at, std::string::npos) << i << "\n" << answers;
    at = answers.find("\r\n\r\nsuccess", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  // 7 is Ann's best only once the seventh post is stored, so a page made any earlier would not
  // show it.
  EXPECT_NE(answers.find("<td>7</td>", at), std::string::npos) << answers;  // the page came last
  EXPECT_EQ(own_->CountScores().rows, 7);
}

TEST_F(Http, LengthsGivenTwoWaysAre400AndCloseTheConnection) {
  Start();
  const std::string body = "boardtitle=QMTCastle&gamer=Ann&score=5&date=d&prodkey=p";
  const std::string head = "POST /board/subscore.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Login;
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // The chunk size is hexadecimal: 37 is 3 * 16 + 7 = 55, the length of body, and the chunk of
  // size 0 ends it. A change to body must change this 37 and the lengths of 55 below.
  const std::string chunks = "37\r\n" + body + "\r\n0\r\n\r\n";
  // In each case the two readings end the body at different places. With Content-Length: 4, for
  // example, the body would be just "37" and its line end, and the rest would be taken for the
  // next request on the connection.
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"two lengths", head + "Content-Length: 55\r\nContent-Length: 5\r\n\r\n" + body},
      {"chunks and a length", head + chunked + "Content-Length: 55\r\n\r\n" + chunks},
      {"a length and chunks", head + "Content-Length: 4\r\n" + chunked + "\r\n" + chunks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Raw raw(port_);
    raw.Send(c.request);
    bool closed = false;
    const std::string answer = raw.ReadAll(5000, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    EXPECT_TRUE(closed);
  }
  // A refused request must not have stored its score under either reading.
  EXPECT_EQ(own_->CountScores().rows, 0);
  // Chunks alone are a body like any other.
  test::Raw raw(port_);
  raw.Send(head + chunked + "\r\n" + chunks);
  EXPECT_NE(raw.ReadUntil("success", 1, 5000).find("\r\n\r\nsuccess"), std::string::npos);
}

TEST_F(Http, EveryAnswerForbidsFramesScriptsAndSniffing) {
  Start();
  auto client = NewClient();
  // The status is not looked at, since the headers must be there whatever the answer is.
  for (auto res : {client->Get("/board/QMTCastle"), client->Get("/board/a.b"),
                   client->Post("/board/ctc.php", "id=QMT\r\n", "application/x-www-form-urlencoded")}) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy").rfind("default-src 'none'", 0), 0u);
    // Checked apart from default-src because frame-ancestors does not fall back to it.
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
  }
}

TEST_F(Http, OneAddressHasOnlyItsShareOfConnections) {
  BoardOptions options;
  options.connectionsPerAddress = 8;
  Start(options);
  std::vector<std::unique_ptr<test::Raw>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<test::Raw>(port_, "127.0.0.40"));
  // A connect can succeed before the server has accepted it; the pause gives the server time to
  // count all eight.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  test::Raw ninth(port_, "127.0.0.40");
  ninth.Send("GET /board/QMTCastle HTTP/1.1\r\nHost: x\r\n\r\n");
  bool closed = false;
  // Closing without a word and answering with a refusal both pass; only being served does not.
  EXPECT_EQ(ninth.ReadAll(3000, &closed).find("HTTP/1.1 200"), std::string::npos);
  EXPECT_TRUE(closed);
  test::Client other("127.0.0.1", port_);
  other.set_source("127.0.0.41");
  EXPECT_EQ(other.Get("/board/QMTCastle")->status, 200);
}

// Connections flooding header lines are cut at 16 KB each; the server's memory stays put.
TEST_F(Http, MemoryStaysBoundedUnderAHeaderFlood) {
  Start();
  // The flooding threads live in this process too, so the figure includes their memory as well as
  // the server's.
  const long before = ResidentKb();
  std::atomic<bool> flooding{true};
  std::atomic<long> peak{before};
  std::vector<std::thread> flooders;
  for (int f = 0; f < 8; ++f) {
    flooders.emplace_back([&, f] {
      // Each flooder has its own address, so the share of connections per address does not stop
      // the flood.
      const std::string source = "127.0.0." + std::to_string(60 + f);
      const std::string line = "X-Flood: " + std::string(100, 'f') + "\r\n";
      std::string burst;
      // A line is 111 bytes, so a burst is 11,100 bytes and the second one passes 16 KB. The blank
      // line that would end the headers is never sent.
      for (int i = 0; i < 100; ++i) burst += line;
      while (flooding) {
        test::Raw raw(port_, source.c_str());
        raw.Send("GET /board/QMTCastle HTTP/1.1\r\nHost: x\r\n");
        // Sends until the server cuts the connection; the outer loop then opens a new one.
        while (flooding && raw.Send(burst)) {
        }
      }
    });
  }
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    peak = std::max(peak.load(), ResidentKb());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  flooding = false;
  for (auto& t : flooders) t.join();
  std::printf("resident memory: %ld KB before, %ld KB at most under the flood\n", before, peak.load());
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine (256 MB) by design: no bound to see there.
#else
  EXPECT_LT(peak - before, 64 * 1024);
#endif
  EXPECT_EQ(NewClient()->Get("/board/QMTCastle")->status, 200);
}

// 200 connections trickling header bytes and 2,000 idle ones hold no worker: a normal client's
// post and page are answered beside them.
TEST_F(Http, ANormalClientIsServedBesideSlowAndIdleOnes) {
  Start();
  std::vector<std::unique_ptr<test::Raw>> idle, slow;
  for (int i = 0; i < 2000; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i / 30);
    idle.push_back(std::make_unique<test::Raw>(port_, source.c_str()));
  }
  for (int i = 0; i < 200; ++i) {
    const std::string source = "127.0.2." + std::to_string(1 + i / 30);
    slow.push_back(std::make_unique<test::Raw>(port_, source.c_str()));
    slow.back()->Send("POST /board/subscore.php HTTP/1.1\r\n");
  }
  std::atomic<bool> trickling{true};
  std::thread trickler([&] {
    while (trickling) {
      // Each X lengthens a header name that never gets its colon or line end, so the request stays
      // unfinished. Sends may fail once the server gives up on a connection, and that is ignored.
      for (auto& s : slow) s->Send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  auto client = NewClient();
  std::vector<double> ms;
  for (int i = 0; i < 50; ++i) {
    auto sent = Clock::now();
    auto post = client->Post("/board/subscore.php", "boardtitle=QMTCastle&gamer=Ann&score=" + std::to_string(i + 1) +
                                                        "&date=d&prodkey=p\r\n",
                             "application/x-www-form-urlencoded");
    auto page = client->Get("/board/QMTCastle");
    // One sample is the mean of a post and a page, not the time of either alone.
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count() / 2);
    ASSERT_TRUE(post);
    ASSERT_TRUE(page);
    EXPECT_EQ(post->body, "success");
    EXPECT_EQ(page->status, 200);
  }
  trickling = false;
  trickler.join();
  std::sort(ms.begin(), ms.end());
  // With 50 samples the indexes are 25 and 49, so the p99 shown is the slowest sample. The times
  // are printed and not checked, as they depend on the machine.
  std::printf("beside 2000 idle and 200 trickling connections: p50 %.2f ms, p99 %.2f ms, %ld KB resident\n",
              ms[ms.size() / 2], ms[ms.size() * 99 / 100], ResidentKb());
  // Stopping with every one of them open is quick.
  auto stopping = Clock::now();
  // Stopped here and not left to TearDown so that it can be timed while idle and slow still hold
  // their sockets.
  server_->Stop();
  serving_.join();
  std::printf("stopped in %.0f ms with %zu connections open\n",
              std::chrono::duration<double, std::milli>(Clock::now() - stopping).count(), idle.size() + slow.size());
}

// A kept-alive connection's second request is answered as soon as the first.
TEST_F(Http, AKeptConnectionAnswersItsSecondRequestAtOnce) {
  Start();
  test::Raw raw(port_);
  ASSERT_TRUE(raw.Send(PostRequest(1)));
  // "success" is the end of the answer, so nothing of it is left over to be mistaken for the next
  // one.
  ASSERT_NE(raw.ReadUntil("success", 1, 5000).find("success"), std::string::npos);
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    auto sent = Clock::now();
    ASSERT_TRUE(raw.Send(PostRequest(i + 2)));
    ASSERT_NE(raw.ReadUntil("success", 1, 5000).find("success"), std::string::npos);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("next post on a kept connection: p50 %.2f ms, max %.2f ms\n", ms[ms.size() / 2], ms.back());
}

TEST(PublicUrl, OnlyAPlainHttpOrHttpsStartIsTaken) {
  // A port, a path and an IPv6 address in brackets are all accepted.
  for (const char* good : {"https://board.example.org", "http://board.example.org:8080/", "https://[::1]:8443/zem",
                           "https://10.0.0.1"})
    EXPECT_TRUE(IsPublicUrl(good)) << good;
  // Refused are a missing or different scheme, an empty host, a space or angle bracket, a user
  // name, a query and a fragment.
  for (const char* bad : {"", "board.example.org", "ftp://board.example.org", "https://", "https://:80",
                          "https://a b", "https://board.example.org/?x=1", "https://u@board.example.org",
                          "javascript:alert(1)", "https://board.example.org/#top", "https://<x>/"})
    EXPECT_FALSE(IsPublicUrl(bad)) << bad;
}

}  // namespace
}  // namespace zemboard
