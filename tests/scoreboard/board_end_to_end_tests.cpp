// The game's score board client against the real zem-board, started on 127.0.0.1 with a board of
// its own: a posted score is stored and shown on the board's page, and the board's code is its
// page's address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "scoreboard/Krs.h"
#include "settings/Registry.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "tables/Table.h"

namespace zem {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// zem-board serving a fresh SQLite board on a free port of 127.0.0.1; stopped when it goes.
class LocalBoard {
 public:
  LocalBoard(const std::filesystem::path& folder, const std::string& user, const std::string& password,
             const std::string& serveOptions = "", const std::string& scheme = "http")
      : folder_(folder), scheme_(scheme) {
    const std::string board = (test::ProgramDir() / "zem-board").string();
    const std::string database = " --database " + (folder / "board.sqlite").string();
    const std::string addAccount = "printf '%s\\n' '" + password + "' | " + board + database +
                                   " add-account " + user + " >/dev/null";
    if (std::system(addAccount.c_str()) != 0) return;
    const std::string serve = board + database + " serve --listen 127.0.0.1:0 " + serveOptions + " >" +
                              (folder / "serve.log").string() + " 2>&1 & echo $! >" +
                              (folder / "pid").string();
    if (std::system(serve.c_str()) != 0) return;
    const std::string prefix = "zem-board: listening on 127.0.0.1:";
    for (int i = 0; i < 200 && port_.empty(); ++i) {
      const std::string log = ReadAll(folder / "serve.log");
      if (const size_t at = log.find(prefix); at != std::string::npos) {
        const size_t end = log.find('\n', at);
        if (end != std::string::npos) port_ = log.substr(at + prefix.size(), end - at - prefix.size());
      }
      if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~LocalBoard() {
    const std::string pid = ReadAll(folder_ / "pid");
    if (!pid.empty()) std::system(("kill " + pid + " 2>/dev/null").c_str());
  }
  bool Started() const { return !port_.empty(); }
  std::string Address() const { return scheme_ + "://127.0.0.1:" + port_; }
  std::string Pid() const { return ReadAll(folder_ / "pid"); }
  std::string Log() const { return ReadAll(folder_ / "serve.log"); }

 private:
  std::filesystem::path folder_;
  std::string scheme_;
  std::string port_;
};

TEST(BoardEndToEnd, APostedScoreIsOnTheBoardsPageAndTheCodeIsItsAddress) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  test::TempFolder folder;
  const std::string user = "alice", password = "Tr0ub4dor&3xyzzy";
  LocalBoard board(folder.Path(), user, password);
  ASSERT_TRUE(board.Started()) << board.Log();

  test::TestProgram t;
  t.p.Table.Info.tableCode = "$Castle";
  std::filesystem::create_directories(t.p.Settings.StorePath.parent_path());
  std::ofstream(t.p.Settings.StorePath) << "[ScoreBoard]\nAddress = \"" << board.Address()
                                        << "\"\nUserName = \"" << user << "\"\nPassword = \""
                                        << password << "\"\n";

  EXPECT_EQ(SubmitScore(t.p, t.p.Krs.Transfer, "Ann Lee", KrsProdKey(), 12345), 1) << board.Log();
  EXPECT_EQ(SubmitScore(t.p, t.p.Krs.Transfer, "Bob", KrsProdKey(), 900), 1);
  const std::string code = FetchClipboardCode(t.p, t.p.Krs.Transfer);
  EXPECT_EQ(code, board.Address() + "/board/QMTCastle");

  // The page, as any browser fetches it: best first, the name as the player gave it.
  const auto page = folder.Path() / "page.html";
  ASSERT_EQ(std::system(("curl -sS --max-time 10 -o " + page.string() + " '" + code + "'").c_str()), 0);
  const std::string html = ReadAll(page);
  const size_t ann = html.find("Ann Lee"), bob = html.find("Bob");
  ASSERT_NE(ann, std::string::npos) << html;
  ASSERT_NE(bob, std::string::npos) << html;
  EXPECT_LT(ann, bob) << html;
  EXPECT_NE(html.find("12345"), std::string::npos) << html;

  // The credentials went over the wire, never into the trace.
  EXPECT_EQ(t.Trace().find(password), std::string::npos) << t.Trace();
  EXPECT_NE(t.Trace().find(" http /board/subscore.php 200\n"), std::string::npos) << t.Trace();
}

// A certificate authority made for one test, and a certificate it signs for 127.0.0.1:
// NAME-ca.pem, NAME.pem and NAME.key in the folder.
bool MakeCertificate(const std::filesystem::path& folder, const std::string& name) {
  const std::string dir = folder.string();
  std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string commands =
      "(cd '" + dir + "' && openssl req -x509" + ec + " -keyout " + name + "-ca.key -out " + name +
      "-ca.pem -days 2 -subj /CN=" + name + "-ca && openssl req" + ec + " -keyout " + name +
      ".new.key -out " + name + ".csr -subj /CN=127.0.0.1 && openssl x509 -req -in " + name +
      ".csr -CA " + name + "-ca.pem -CAkey " + name + "-ca.key -CAcreateserial -days 2 -extfile san.ext -out " +
      name + ".new.pem && mv " + name + ".new.key " + name + ".key && mv " + name + ".new.pem " + name +
      ".pem)";
  return std::system((commands + " >/dev/null 2>&1").c_str()) == 0;
}

// The board's own HTTPS: the game's client trusts the board's authority through its settings,
// and a certificate renewed on disk is taken on SIGHUP with no restart.
TEST(BoardEndToEnd, TheGameTalksHttpsToTheBoardAndARenewedCertificateNeedsNoRestart) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  test::TempFolder folder;
  ASSERT_TRUE(MakeCertificate(folder.Path(), "first"));
  ASSERT_TRUE(MakeCertificate(folder.Path(), "renewed"));
  const auto cert = folder.Path() / "board.pem", key = folder.Path() / "board.key";
  std::filesystem::copy_file(folder.Path() / "first.pem", cert);
  std::filesystem::copy_file(folder.Path() / "first.key", key);
  const std::string user = "alice", password = "Tr0ub4dor&3xyzzy";
  LocalBoard board(folder.Path(), user, password,
                   "--tls-cert '" + cert.string() + "' --tls-key '" + key.string() + "'", "https");
  ASSERT_TRUE(board.Started()) << board.Log();

  test::TestProgram t;
  t.p.Table.Info.tableCode = "$Castle";
  std::filesystem::create_directories(t.p.Settings.StorePath.parent_path());
  auto trust = [&](const std::string& authority) {
    std::ofstream(t.p.Settings.StorePath) << "[ScoreBoard]\nAddress = \"" << board.Address()
                                          << "\"\nUserName = \"" << user << "\"\nPassword = \""
                                          << password << "\"\nCaFile = \""
                                          << (folder.Path() / (authority + "-ca.pem")).string() << "\"\n";
    t.p.Settings.Loaded = false;  // read again
  };
  trust("first");
  EXPECT_EQ(SubmitScore(t.p, t.p.Krs.Transfer, "Ann Lee", KrsProdKey(), 12345), 1) << board.Log() << t.Trace();
  EXPECT_EQ(FetchClipboardCode(t.p, t.p.Krs.Transfer), board.Address() + "/board/QMTCastle");
  trust("renewed");  // the board is not yet signed by it
  EXPECT_THROW(SubmitScore(t.p, t.p.Krs.Transfer, "Ann Lee", KrsProdKey(), 1), KrsError);

  // The renewed pair replaces the old one on disk, then the board is told.
  std::filesystem::copy_file(folder.Path() / "renewed.pem", cert, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(folder.Path() / "renewed.key", key, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(std::system(("kill -HUP " + board.Pid()).c_str()), 0);
  for (int i = 0; i < 200 && board.Log().find("TLS certificate read again") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(SubmitScore(t.p, t.p.Krs.Transfer, "Bob", KrsProdKey(), 900), 1) << board.Log() << t.Trace();
  // A new connection sees only the renewed certificate; TLS before 1.2 is refused.
  const std::string fetch = "curl -s -o /dev/null --max-time 10 --cacert '" + folder.Path().string();
  EXPECT_NE(std::system((fetch + "/first-ca.pem' " + board.Address() + "/board/QMTCastle").c_str()), 0);
  EXPECT_EQ(std::system((fetch + "/renewed-ca.pem' " + board.Address() + "/board/QMTCastle").c_str()), 0);
  EXPECT_NE(std::system((fetch + "/renewed-ca.pem' --tls-max 1.1 " + board.Address() + "/board/QMTCastle").c_str()), 0);
  EXPECT_EQ(t.Trace().find(password), std::string::npos);
}

}  // namespace
}  // namespace zem
