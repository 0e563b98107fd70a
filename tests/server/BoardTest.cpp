// The board server end to end on 127.0.0.1: posts, refusals, logins, the page, the code text.
#include "Accounts.h"
#include "BoardServer.h"
#include "Store.h"

#include <gtest/gtest.h>
#include "TestHttp.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace zemboard {
namespace {

// Start stores this account and client_ logs in with it. The letter case matters: the login test
// expects "qmtkrs" to be refused.
const char* const User = "QMTKrs";

// Every byte but letters and digits as %XX, as the game's client sends field values.
std::string Encode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, as isalnum and the shift used as an index
  // both need. Byte 0xC3 gives hex[12] and hex[3], so "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c)) out += static_cast<char>(c);
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}
// The login test tries a shorter and a longer form of this text, so a check that compared only a
// common beginning would fail there.
const char* const Password = "correct horse battery";

// Fixture that runs a real BoardServer on its own thread over a fresh SQLite file, with one
// account and one logged-in client. A test calls Start first, sends requests through Post, Submit,
// Page or a client of its own, and then reads store_ directly to see what was really kept, not
// just what the answer claimed. TearDown undoes it all in reverse order.
class Board : public ::testing::Test {
protected:
  // A limit of 0 means no limit, so a test with dozens of requests gets the answer it is about and
  // not a 429. Tests of the limits start from a plain BoardOptions or set one limit on top of
  // this.
  static BoardOptions Unlimited() {
    BoardOptions options;
    options.postsPerMinute = 0;  // every test client shares 127.0.0.1
    options.logins.failuresPerAddress = 0;
    options.logins.failuresPerMinute = 0;
    return options;
  }
  // Tests call this themselves because their options differ. It must return void, since ASSERT_GT
  // leaves the function with a plain return.
  void Start(BoardOptions options = Unlimited()) {
    // The process id and the test name keep tests that run at the same time, or one after another,
    // from opening the same database file.
    folder_ = std::filesystem::temp_directory_path() /
              ("zem-board-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    store_ = OpenStore((folder_ / "board.sqlite").string());
    // The store is given the hash, never the password itself. The account has to be there before
    // the first request, or every login would be refused.
    store_->SetAccount(User, HashPassword(Password));
    server_ = std::make_unique<BoardServer>(*store_, options);
    // Port 0 lets the system pick a free port, and Bind returns the one it got. Binding comes
    // before the thread starts, so port_ is known when the client and the tests use it.
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    // Run keeps its thread busy until TearDown calls Stop, so it cannot run on the test's own
    // thread.
    serving_ = std::thread([this] { server_->Run(); });
    client_ = std::make_unique<test::Client>("127.0.0.1", port_);
    // The time limits turn a server that does not answer into a failed test instead of one that
    // hangs.
    client_->set_connection_timeout(5, 0);
    client_->set_read_timeout(10, 0);
    client_->set_basic_auth(User, Password);
  }
  // Empty on purpose: the server cannot start here, as the options are known only inside each
  // test.
  void SetUp() override {}
  // The order matters. Stop lets Run return so that the join can finish, the server goes before
  // the store it holds a reference to, and the folder goes last, once the database in it is
  // closed. The two checks cover a Start that ended early, before the thread existed.
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();
    store_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Sends the body byte for byte with client_'s login. The result is empty when no answer came,
  // which is why tests assert it before they read the status.
  std::optional<test::Answer> Post(const std::string& resource, const std::string& body) {
    return client_->Post(resource.c_str(), body, "application/x-www-form-urlencoded");
  }
  // Values go into the body as they are, so callers pass them already form-encoded: "Ann+Lee"
  // arrives as "Ann Lee", and the default date as "12/18/2026 1:02:03 PM". The body ends with one
  // line break, which the server accepts; two are refused.
  std::optional<test::Answer> Submit(const std::string& board, const std::string& gamer, const std::string& score,
                         const std::string& date = "12%2F18%2F2026+1%3A02%3A03+PM", const std::string& prodkey = "x") {
    return Post("/board/subscore.php", "boardtitle=" + board + "&gamer=" + gamer + "&score=" + score +
                                           "&date=" + date + "&prodkey=" + prodkey + "\r\n");
  }
  // Gives "" for a missing answer or any status but 200. A search for text that should be absent
  // would pass on that, so pair it with a search for text that must be there.
  std::string Page(const std::string& board) {
    auto res = client_->Get("/board/" + board);
    return res && res->status == 200 ? res->body : "";
  }

  std::filesystem::path folder_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<BoardServer> server_;
  // Must be joined before it is destroyed, or the program ends through std::terminate.
  std::thread serving_;
  std::unique_ptr<test::Client> client_;
  // Stays 0 until Bind succeeds, which is what Start checks.
  int port_ = 0;
};

TEST_F(Board, StoresAPostAndAnswersExactlySuccess) {
  Start();
  auto res = Submit("QMTCastle", "Ann+Lee", "123456789");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "success");
  auto best = store_->BestScores("QMTCastle", 10);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].gamer, "Ann Lee");
  // The score comes back as a number, although it was sent as text.
  EXPECT_EQ(best[0].score, 123456789);
  EXPECT_EQ(best[0].date, "12/18/2026 1:02:03 PM");

  // The game's own bytes: plain values, no escapes; the board code may start with "$".
  res = Post("/board/subscore.php", "boardtitle=$QMT&gamer=Bob&score=2000000000&date=d&prodkey=\r\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "success");
  // 2000000000 is the highest score accepted; the refusals below include 2000000001. The call to
  // at(0) throws if nothing was stored, so the test fails cleanly instead of reading past the end.
  EXPECT_EQ(store_->BestScores("$QMT", 10).at(0).score, 2000000000);
}

TEST_F(Board, RefusesBadInputWith400AndStoresNothing) {
  Start();
  // A body with all five fields in order. The cases below mostly differ from it in one point, so a
  // refusal can be pinned on that point.
  const std::string ok = "boardtitle=QMTCastle&gamer=Ann&score=100&date=d&prodkey=p";
  // The 57 bytes of ok, 5 for "&pad=" and 4096 more make 4158, which is over the limit of 4096 for
  // the whole body.
  const std::string longBody = ok + "&pad=" + std::string(4096, 'x');
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"empty body", ""},
      {"only the line break", "\r\n"},
      {"no boardtitle", "gamer=Ann&score=100&date=d&prodkey=p"},
      {"no gamer", "boardtitle=QMTCastle&score=100&date=d&prodkey=p"},
      {"no score", "boardtitle=QMTCastle&gamer=Ann&date=d&prodkey=p"},
      {"no date", "boardtitle=QMTCastle&gamer=Ann&score=100&prodkey=p"},
      {"no prodkey", "boardtitle=QMTCastle&gamer=Ann&score=100&date=d"},
      {"empty board code", "boardtitle=&gamer=Ann&score=100&date=d&prodkey=p"},
      {"board code of 65", "boardtitle=" + std::string(65, 'a') + "&gamer=Ann&score=100&date=d&prodkey=p"},
      {"board code with a dot", "boardtitle=QMT.Castle&gamer=Ann&score=100&date=d&prodkey=p"},
      {"board code with a space", "boardtitle=QMT+Castle&gamer=Ann&score=100&date=d&prodkey=p"},
      {"board code with SQL", "boardtitle=x%27+OR+%271%27%3D%271&gamer=Ann&score=100&date=d&prodkey=p"},
      {"board code with a slash", "boardtitle=..%2F..%2Fetc&gamer=Ann&score=100&date=d&prodkey=p"},
      {"empty gamer", "boardtitle=QMTCastle&gamer=&score=100&date=d&prodkey=p"},
      {"gamer of 33", "boardtitle=QMTCastle&gamer=" + std::string(33, 'g') + "&score=100&date=d&prodkey=p"},
      {"gamer of 33 letters in UTF-8", "boardtitle=QMTCastle&gamer=" + [] {
         std::string s;
         // Each "%C3%A9" decodes to one letter of two bytes, so the name has 33 characters and 66
         // bytes, too long for a limit of 32 counted either way.
         for (int i = 0; i < 33; ++i) s += "%C3%A9";
         return s;
       }() + "&score=100&date=d&prodkey=p"},
      {"gamer with a control character", "boardtitle=QMTCastle&gamer=A%01n&score=100&date=d&prodkey=p"},
      {"gamer with a line break", "boardtitle=QMTCastle&gamer=Ann%0A&score=100&date=d&prodkey=p"},
      {"gamer with a NUL", "boardtitle=QMTCastle&gamer=Ann%00&score=100&date=d&prodkey=p"},
      {"gamer of broken UTF-8", "boardtitle=QMTCastle&gamer=Ann%FF&score=100&date=d&prodkey=p"},
      {"gamer of a cut UTF-8 character", "boardtitle=QMTCastle&gamer=Ann%C3&score=100&date=d&prodkey=p"},
      {"score 0", "boardtitle=QMTCastle&gamer=Ann&score=0&date=d&prodkey=p"},
      {"score -1", "boardtitle=QMTCastle&gamer=Ann&score=-1&date=d&prodkey=p"},
      {"score 2000000001", "boardtitle=QMTCastle&gamer=Ann&score=2000000001&date=d&prodkey=p"},
      {"score past 64 bits", "boardtitle=QMTCastle&gamer=Ann&score=99999999999999999999&date=d&prodkey=p"},
      {"score with a plus", "boardtitle=QMTCastle&gamer=Ann&score=%2B100&date=d&prodkey=p"},
      {"score with a space", "boardtitle=QMTCastle&gamer=Ann&score=+100&date=d&prodkey=p"},
      {"score with a fraction", "boardtitle=QMTCastle&gamer=Ann&score=1.5&date=d&prodkey=p"},
      {"score in hex", "boardtitle=QMTCastle&gamer=Ann&score=0x10&date=d&prodkey=p"},
      {"score with SQL", "boardtitle=QMTCastle&gamer=Ann&score=1%3B+DROP+TABLE+scores&date=d&prodkey=p"},
      {"empty score", "boardtitle=QMTCastle&gamer=Ann&score=&date=d&prodkey=p"},
      {"date of 129", "boardtitle=QMTCastle&gamer=Ann&score=100&date=" + std::string(129, 'd') + "&prodkey=p"},
      {"prodkey of 129", "boardtitle=QMTCastle&gamer=Ann&score=100&date=d&prodkey=" + std::string(129, 'p')},
      {"date with a tab", "boardtitle=QMTCastle&gamer=Ann&score=100&date=d%09&prodkey=p"},
      {"body over 4096 bytes", longBody},
      {"a bad escape", "boardtitle=QMTCastle&gamer=A%G1&score=100&date=d&prodkey=p"},
      {"a cut escape", "boardtitle=QMTCastle&gamer=Ann&score=100&date=d&prodkey=p%4"},
      {"a field without =", "boardtitle=QMTCastle&gamer=Ann&score=100&date=d&prodkey"},
      {"a field without a name", "boardtitle=QMTCastle&gamer=Ann&score=100&date=d&prodkey=p&=x"},
      {"an empty pair", "boardtitle=QMTCastle&&gamer=Ann&score=100&date=d&prodkey=p"},
      {"a field twice", "boardtitle=QMTCastle&gamer=Ann&gamer=Bob&score=100&date=d&prodkey=p"},
      {"two line breaks", ok + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.what);
    auto res = Post("/board/subscore.php", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The word "success" is the sign that a score was stored, so a refusal must say something
    // else, and must not be empty either.
    EXPECT_NE(res->body, "success");
    EXPECT_FALSE(res->body.empty());
  }
  // One count after the loop covers all cases, because a row stored by any of them would still be
  // there.
  EXPECT_EQ(store_->CountScores().rows, 0);

  // Just inside every limit is stored.
  auto res = Submit(std::string(64, 'Z'), std::string(32, 'g'), "1", std::string(128, 'd'), std::string(128, 'p'));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "success");
}

TEST_F(Board, KeepsSqlLookingValuesAsText) {
  Start();
  const std::string gamer = "Robert'); DROP TABLE scores;--";
  const std::string prodkey = "1' OR '1'='1";
  // The date is written here already encoded: %22 is a double quote, %3B a semicolon and + a
  // space. The name and the prodkey go through Encode.
  auto res = Submit("QMTCastle", Encode(gamer), "42", "%22%3B+DELETE+FROM+accounts%3B+--",
                    Encode(prodkey));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->body, "success");
  auto best = store_->BestScores("QMTCastle", 10);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].gamer, gamer);
  EXPECT_EQ(best[0].date, "\"; DELETE FROM accounts; --");
  // The date's text named the accounts table, so the account must still be found.
  EXPECT_TRUE(store_->AccountHash(User).has_value());
  EXPECT_EQ(Submit("QMTCastle", "Ann", "7")->body, "success");  // the table is still there
  // The first post and the one just above, so neither the DROP nor the DELETE text was run as SQL.
  EXPECT_EQ(store_->CountScores().rows, 2);
}

TEST_F(Board, AsksForALoginAndStoresNothingWithoutOne) {
  Start();
  struct Case {
    const char* what;
    // Puts the case's login on a client; a function is used so that "no login" fits the same
    // table.
    std::function<void(test::Client&)> login;
  } cases[] = {
      {"no login", [](test::Client& c) { c.set_basic_auth("", ""); }},
      {"wrong password", [](test::Client& c) { c.set_basic_auth(User, "correct horse"); }},
      {"password with more", [](test::Client& c) { c.set_basic_auth(User, "correct horse battery staple"); }},
      {"unknown account", [](test::Client& c) { c.set_basic_auth("Nobody", Password); }},
      {"account name in another case", [](test::Client& c) { c.set_basic_auth("qmtkrs", Password); }},
      {"account with SQL", [](test::Client& c) { c.set_basic_auth("x' OR '1'='1", "x' OR '1'='1"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client for each case, so no login carries over from the case before.
    test::Client other("127.0.0.1", port_);
    c.login(other);
    // Both POST addresses need the login, not just the one that stores scores.
    for (const char* resource : {"/board/subscore.php", "/board/ctc.php"}) {
      auto res = other.Post(resource, "boardtitle=QMTCastle&gamer=Ann&score=100&date=d&prodkey=p\r\n",
                            "application/x-www-form-urlencoded");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401);
      // A 401 has to name the login scheme it wants, and a client that first tries without a login
      // learns from this header to send one.
      EXPECT_NE(res->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
    }
  }
  test::Client raw("127.0.0.1", port_);
  // In turn: a scheme with nothing after it, characters outside the Base64 alphabet, text that
  // decodes to "QQMTKrs" with no colon and so no password, and another scheme.
  for (const char* header : {"Basic", "Basic !!!!", "Basic UVFNVEtycw==", "Bearer abc"}) {
    SCOPED_TRACE(header);
    auto res = raw.Post("/board/subscore.php", {{"Authorization", header}}, "boardtitle=Q&gamer=A&score=1&date=&prodkey=",
                        "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
  }
  EXPECT_EQ(store_->CountScores().rows, 0);

  // A new password replaces the old one at once, remembered logins included.
  EXPECT_EQ(Submit("QMTCastle", "Ann", "1")->body, "success");
  // The post just before was accepted with the old password, so a login the server remembered from
  // it would be wrongly honoured below if it outlived this change.
  store_->SetAccount(User, HashPassword("a new one"));
  EXPECT_EQ(Submit("QMTCastle", "Ann", "2")->status, 401);
  client_->set_basic_auth(User, "a new one");
  EXPECT_EQ(Submit("QMTCastle", "Ann", "3")->body, "success");
}

TEST_F(Board, PageListsEachPlayersBestFirstAndKeepsEveryScore) {
  Start();
  // Ann's best, 300, is neither her first nor her last post, so a page that kept the first or the
  // latest score would fail.
  for (auto [gamer, score] : std::vector<std::pair<const char*, const char*>>{
           {"Ann", "100"}, {"Bob", "200"}, {"Ann", "300"}, {"Ann", "50"}})
    ASSERT_EQ(Submit("QMTCastle", gamer, score)->body, "success");
  // The name decodes to "<b>Cy&" and the date to "<b>1</b>". The score 250 places this player
  // between Ann with 300 and Bob with 200.
  ASSERT_EQ(Submit("QMTCastle", "%3Cb%3ECy%26", "250", "%3Cb%3E1%3C%2Fb%3E")->body, "success");
  ASSERT_EQ(Submit("QMTOther", "Dee", "999")->body, "success");
  // Four posts from the loop and two more: lower scores stay in the store even though the page
  // shows only a player's best.
  EXPECT_EQ(store_->CountScores().rows, 6);

  // Whole rows, places from 1: every field the page shows from a post is text, never markup.
  const std::string page = Page("QMTCastle");
  auto at = [&](const std::string& s) { return page.find(s); };
  ASSERT_NE(at("<tr><td>1</td><th scope=\"row\">Ann</th><td>300</td><td>12/18/2026 1:02:03 PM</td></tr>\n"),
            std::string::npos) << page;
  ASSERT_NE(at("<tr><td>2</td><th scope=\"row\">&lt;b&gt;Cy&amp;</th><td>250</td>"
               "<td>&lt;b&gt;1&lt;/b&gt;</td></tr>\n"),
            std::string::npos) << page;
  ASSERT_NE(at("<tr><td>3</td><th scope=\"row\">Bob</th><td>200</td><td>12/18/2026 1:02:03 PM</td></tr>\n"),
            std::string::npos) << page;
  EXPECT_EQ(at("<b>"), std::string::npos) << page;
  // Positions in the text stand for the order of the rows: Ann, then Cy, then Bob.
  EXPECT_LT(at(">Ann<"), at(">&lt;b&gt;Cy&amp;<"));
  EXPECT_LT(at(">&lt;b&gt;Cy&amp;<"), at(">Bob<"));
  EXPECT_EQ(page.find("<td>100</td>"), std::string::npos);  // one row per player
  // Dee posted to another board, and her 999 would have led this one.
  EXPECT_EQ(page.find("Dee"), std::string::npos);
  EXPECT_NE(at("<h1>Score board QMTCastle</h1>"), std::string::npos);
  EXPECT_NE(at("<html lang=\"en\">"), std::string::npos);

  // A valid code without posts is still a page with status 200, as Page returns "" for anything
  // else.
  EXPECT_NE(Page("QMTEmpty").find("No scores yet."), std::string::npos);
  // These break the same rules as for posts: a dot, a space once %20 is decoded, and 65 characters
  // where 64 are allowed.
  for (const std::string& bad : {std::string("QMT.Castle"), std::string("a%20b"), std::string(65, 'a')}) {
    auto res = client_->Get("/board/" + bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << bad;
  }
}

TEST(BoardPage, TheBoardsNameIsTextToo) {
  // Posts keep markup out of a board's code; the page escapes it all the same.
  const std::string page = RenderBoardPage("<i>&", {BestScore{"Ann", 1, "d"}});
  // The name is put in two places, the title and the heading, and each needs its own escaping.
  EXPECT_NE(page.find("<title>Score board &lt;i&gt;&amp;</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<h1>Score board &lt;i&gt;&amp;</h1>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<i>"), std::string::npos) << page;
}

TEST_F(Board, CodeTextIsTheBoardsPageAddress) {
  Start();
  auto res = Post("/board/ctc.php", "id=QMTCastle\r\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "http://127.0.0.1:" + std::to_string(port_) + "/board/QMTCastle");
  // An empty id, no id at all, an id with a space, and an id given twice.
  for (const char* bad : {"id=\r\n", "\r\n", "id=QMT%20Castle\r\n", "id=a&id=b\r\n"}) {
    auto refused = Post("/board/ctc.php", bad);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << bad;
  }
  // A forged Host cannot put markup or another path into the code text.
  auto forged = client_->Post("/board/ctc.php", {{"Host", "evil.example/<x>"}}, "id=QMTCastle\r\n",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(forged);
  // The unusable Host is replaced by plain localhost without a port; the request itself is still
  // answered.
  EXPECT_EQ(forged->body, "http://localhost/board/QMTCastle");
}

TEST_F(Board, CodeTextUsesThePublicAddressWhenGiven) {
  BoardOptions options = Unlimited();
  // The slash at the end must not be doubled when "/board/" is joined on, as the expected address
  // shows.
  options.publicUrl = "https://board.example.org/";
  Start(options);
  // "$", "_" and "-" are allowed in a code and go into the address unescaped.
  EXPECT_EQ(Post("/board/ctc.php", "id=$QMT_x-1\r\n")->body, "https://board.example.org/board/$QMT_x-1");
}

TEST_F(Board, LimitsPostsPerAddress) {
  BoardOptions options;
  options.postsPerMinute = 3;
  Start(options);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Submit("QMTCastle", "Ann", std::to_string(i))->body, "success");
  auto res = Submit("QMTCastle", "Ann", "4");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  // The code text draws on the same quota as the scores, so it is refused as well once three posts
  // are spent.
  EXPECT_EQ(Post("/board/ctc.php", "id=QMTCastle\r\n")->status, 429);
  EXPECT_EQ(store_->CountScores().rows, 3);
  EXPECT_EQ(client_->Get("/board/QMTCastle")->status, 200);  // reading is not limited
}

TEST_F(Board, OnlyPostsThatPassedTheLoginSpendTheQuota) {
  BoardOptions options;
  options.postsPerMinute = 3;
  // Five failures allowed, while the test first makes only four, so the right password still works
  // from the same address.
  options.logins.failuresPerAddress = 5;
  Start(options);
  test::Client anonymous("127.0.0.1", port_), wrong("127.0.0.1", port_);
  wrong.set_basic_auth(User, "not the password");
  const std::string body = "boardtitle=QMTCastle&gamer=Ann&score=1&date=d&prodkey=p\r\n";
  // The game's first try without a login, and four wrong passwords on the same address.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(anonymous.Post("/board/subscore.php", body, "application/x-www-form-urlencoded")->status, 401);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(wrong.Post("/board/subscore.php", body, "application/x-www-form-urlencoded")->status, 401);
  // The player's three posts still go through; the fourth is refused and told when to come back.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Submit("QMTCastle", "Ann", std::to_string(i))->body, "success");
  auto res = Submit("QMTCastle", "Ann", "4");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  // A missing header is read as 0, so the check below fails instead of stoi throwing on empty
  // text.
  const int wait = std::stoi(res->get_header_value("Retry-After").empty() ? "0" : res->get_header_value("Retry-After"));
  EXPECT_GE(wait, 1);
  // Three posts per minute is one every 60 / 3 = 20 seconds, so the next one is never further away
  // than that.
  EXPECT_LE(wait, 20);
  // The fifth wrong password spends the address's failed logins: then 429 before any check,
  // even for the right password, while the failures' limit lasts.
  EXPECT_EQ(wrong.Post("/board/subscore.php", body, "application/x-www-form-urlencoded")->status, 401);
  res = wrong.Post("/board/subscore.php", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  EXPECT_FALSE(res->get_header_value("Retry-After").empty());
  EXPECT_EQ(store_->CountScores().rows, 3);
}

TEST_F(Board, CountsClientsBehindATrustedProxyByTheirForwardedAddress) {
  BoardOptions options;
  options.postsPerMinute = 2;
  options.trustedProxies = {"127.0.0.0/8"};
  Start(options);
  auto post = [&](const std::string& forwarded, int score) {
    test::Headers headers;
    // An empty argument sends no header at all, which is the case of the proxy naming no one.
    if (!forwarded.empty()) headers.emplace_back("X-Forwarded-For", forwarded);
    return client_->Post("/board/subscore.php", headers,
                         "boardtitle=QMTCastle&gamer=Ann&score=" + std::to_string(score) + "&date=d&prodkey=p",
                         "application/x-www-form-urlencoded")->status;
  };
  // Each client behind the proxy has its own two posts; the rightmost untrusted entry counts,
  // whatever a client writes to the left of it.
  EXPECT_EQ(post("203.0.113.1", 1), 200);
  EXPECT_EQ(post("9.9.9.9, 203.0.113.1", 2), 200);
  EXPECT_EQ(post("8.8.8.8, 203.0.113.1, 127.0.0.5", 3), 429);
  EXPECT_EQ(post("203.0.113.2", 4), 200);
  // One IPv6 /64 is one client.
  EXPECT_EQ(post("2001:db8:1:2::1", 5), 200);
  EXPECT_EQ(post("2001:db8:1:2::2", 6), 200);
  // The first four groups, 2001:db8:1:2, are the 64 bits that count, so this is the third post of
  // the same client. The next address differs in the fourth group and starts afresh.
  EXPECT_EQ(post("2001:db8:1:2:ffff::3", 7), 429);
  EXPECT_EQ(post("2001:db8:1:3::1", 8), 200);
  // The proxy itself, naming no one, has its own bucket.
  EXPECT_EQ(post("", 9), 200);
  EXPECT_EQ(post("", 10), 200);
  EXPECT_EQ(post("", 11), 429);
  // Eleven posts less the three answered with 429.
  EXPECT_EQ(store_->CountScores().rows, 8);
}

TEST_F(Board, IgnoresForwardedAddressesFromAnUntrustedPeer) {
  BoardOptions options;
  options.postsPerMinute = 2;
  options.trustedProxies = {"192.0.2.1"};
  Start(options);
  test::Headers headers;
  for (int i = 1; i <= 3; ++i) {
    // A different address each time: if the header were believed, each post would be a new
    // client's first and the third would get through.
    headers = {{"X-Forwarded-For", "203.0.113." + std::to_string(i)}};
    auto res = client_->Post("/board/subscore.php", headers,
                             "boardtitle=QMTCastle&gamer=Ann&score=" + std::to_string(i) + "&date=d&prodkey=p",
                             "application/x-www-form-urlencoded");
    EXPECT_EQ(res->status, i <= 2 ? 200 : 429) << i;
  }
}

TEST_F(Board, PageViewsHaveTheirOwnLimitAndAPostShowsAtOnce) {
  BoardOptions options = Unlimited();
  // Four views are made through Page below, so the fifth, made directly, is the one refused.
  options.pagesPerMinute = 4;
  Start(options);
  ASSERT_EQ(Submit("QMTCastle", "Ann", "100")->body, "success");
  EXPECT_NE(Page("QMTCastle").find("<td>100</td>"), std::string::npos);
  // The page is kept for a second, but a post drops it: the new best shows on the next view.
  ASSERT_EQ(Submit("QMTCastle", "Ann", "200")->body, "success");
  EXPECT_NE(Page("QMTCastle").find("<td>200</td>"), std::string::npos);
  // Repeated views spend the quota too, even where the kept page could answer them.
  EXPECT_NE(Page("QMTCastle").find("<td>200</td>"), std::string::npos);
  EXPECT_NE(Page("QMTCastle").find("<td>200</td>"), std::string::npos);
  auto res = client_->Get("/board/QMTCastle");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  EXPECT_FALSE(res->get_header_value("Retry-After").empty());
  // Posts are not page views.
  EXPECT_EQ(Submit("QMTCastle", "Ann", "300")->body, "success");
}

TEST_F(Board, RefusesNamesThatHideTheirCharactersWithAReason) {
  Start();
  // %E2%80%AE is U+202E, which turns the direction of the text after it, so the "nnA" that follows
  // would be displayed as "Ann".
  auto res = Submit("QMTCastle", "Ann%E2%80%AEnnA", "100");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "gamer has a bidirectional control character (U+202E), which could make a name look like another");
  // %E2%80%8B is U+200B, a space of no width: the name would look just like "Ann" and yet be
  // another player.
  res = Submit("QMTCastle", "A%E2%80%8Bnn", "100");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("invisible format character (U+200B)"), std::string::npos);
  EXPECT_EQ(store_->CountScores().rows, 0);
  // A password with a control character is no login at all.
  test::Client tab("127.0.0.1", port_);
  tab.set_basic_auth(User, "correct\thorse battery");
  EXPECT_EQ(tab.Post("/board/subscore.php", "boardtitle=Q&gamer=A&score=1&date=&prodkey=",
                     "application/x-www-form-urlencoded")->status, 401);
}

TEST(Passwords, AreSaltedYescryptHashes) {
  const std::string a = HashPassword("pinball"), b = HashPassword("pinball");
  // "$y$" is the mark that crypt puts in front of yescrypt hashes.
  EXPECT_TRUE(a.starts_with("$y$")) << a;
  // Each call draws a new salt, so equal passwords cannot be spotted by equal hashes.
  // CheckPassword must therefore take the salt from the stored hash.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("pinball"), std::string::npos);
  EXPECT_TRUE(CheckPassword("pinball", a));
  EXPECT_FALSE(CheckPassword("Pinball", a));
  EXPECT_FALSE(CheckPassword("", a));
  // No hash, as for an unknown account, and text that is no hash both count as a wrong password,
  // not as an error.
  EXPECT_FALSE(CheckPassword("pinball", std::nullopt));
  EXPECT_FALSE(CheckPassword("pinball", std::string("*")));
}

} // namespace
} // namespace zemboard

namespace zemboard {
namespace {

// Basic login's Base64: padded or not, and nothing for a character outside the alphabet or a NUL.
TEST(Base64, DecodesWhatALoginSendsAndRefusesTheRest) {
  struct Case {
    const char* text;
    // nullopt means refused, which differs from an empty string, a valid result of no bytes.
    std::optional<std::string> bytes;
  };
  // Each character carries 6 bits and only whole bytes count. "QQ" is 010000 010000: the first 8
  // bits are "A" and the last 4 are dropped, so "QR==" gives "A" too, and a lone "Q" gives
  // nothing. "AA==" is a single NUL and "QQBB" is "A", NUL, "A", so both are refused. "QQ=A" has a
  // character after the padding.
  const Case cases[] = {
      {"UVFNVEtycw==", "QQMTKrs"}, {"UVFNVEtycw", "QQMTKrs"}, {"QW2iQrWvD9FyfG==", "Ann:secret"},
      {"QWJj", "Abc"},            {"QQ", "A"},                {"QUI=", "AB"},
      {"", ""},                   {"Q", ""},                  {"QR==", "A"},
      {"!!!!", std::nullopt},     {"QW Jj", std::nullopt},    {"QQ=A", std::nullopt},
      {"AA==", std::nullopt},     {"QQBB", std::nullopt},     {"QW5u\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace zemboard
