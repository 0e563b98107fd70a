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
  LocalBoard(const std::filesystem::path& folder, const std::string& user, const std::string& password)
      : folder_(folder) {
    const std::string board = (test::ProgramDir() / "zem-board").string();
    const std::string database = " --database " + (folder / "board.sqlite").string();
    const std::string addAccount = "printf '%s\\n' '" + password + "' | " + board + database +
                                   " add-account " + user + " >/dev/null";
    if (std::system(addAccount.c_str()) != 0) return;
    const std::string serve = board + database + " serve --listen 127.0.0.1:0 >" +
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
  std::string Address() const { return "http://127.0.0.1:" + port_; }
  std::string Log() const { return ReadAll(folder_ / "serve.log"); }

 private:
  std::filesystem::path folder_;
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

}  // namespace
}  // namespace zem
