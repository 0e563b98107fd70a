// A key held while the window loses and regains the keyboard focus acts once, on the real SDL
// platform: run in a virtual X display (focus_under_xvfb.sh), with xdotool holding the key and
// moving the focus to the root window and back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/GameInput.h"
#include "platform/Sdl.h"
#include "program/Program.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

constexpr uint8_t F11 = 87;  // a key the game gives no meaning

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The key lines of a trace, without their times.
std::vector<std::string> KeyLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto verb = line.find(' ') + 1;
    if (line.compare(verb, 4, "key ") == 0) lines.push_back(line.substr(verb));
  }
  return lines;
}

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !Shell("command -v xdotool >/dev/null")) {
      GTEST_SKIP() << "needs an X display and xdotool (focus_under_xvfb.sh)";
    }
    // On a loaded machine SDL's X11 driver now and then found the display unreachable just after
    // the case before closed its window ("x11 not available": 6 of 72 runs started 24 at once,
    // always in the second case): the window is opened again a little later, and the tries said.
    std::string error;
    int tries = 0;
    for (; platform_ == nullptr && tries < 20; ++tries) {
      if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      platform_ = platform::CreateSdlPlatform(test::ProgramDir(), error);
    }
    if (tries > 1) std::fprintf(stderr, "focus_tests: the window opened at try %d (%s)\n", tries, error.c_str());
    ASSERT_NE(platform_, nullptr) << error;
    platform_->TraceLog().KeepInMemory(true);
    p_ = std::make_unique<Program>(*platform_);
    InitKeyboard(*p_);
    // Looked for while the platform takes its window's events: a window still being mapped
    // shows only once they are taken.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window_.empty() && std::chrono::steady_clock::now() < giveUp) {
      platform_->Yield();
      window_ = Output("xdotool search --onlyvisible --name '^Zem Pinball Vantor$' | head -n 1");
    }
    root_ = Output("xwininfo -root | sed -n 's/.*Window id: \\([^ ]*\\).*/\\1/p'");
    ASSERT_FALSE(window_.empty()) << "the game's window never showed; the display's windows:\n"
                                  << Output("xwininfo -root -tree | head -n 40");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    Shell("xdotool keyup F11");
    p_.reset();
    platform_.reset();
  }

  // Runs the game's polling loop for ms of real time, as every loop of the game does.
  void Poll(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      platform_->Yield();
      PollKeyboard(*p_);
    }
  }
  void Focus(const std::string& window) {
    ASSERT_TRUE(Shell("xdotool windowfocus " + window));
    Poll(400);  // SDL takes a gained focus 200 ms late
  }

  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<Program> p_;
  std::string window_, root_;
};

TEST_F(FocusTest, AKeyHeldAcrossALossAndReturnOfTheFocusActsOnce) {
  Focus(window_);
  ASSERT_TRUE(Shell("xdotool keydown F11"));
  Poll(200);
  EXPECT_TRUE(KeyPressedOnce(*p_, F11));

  Focus(root_);  // the window loses the keyboard; F11 stays down
  EXPECT_TRUE(KeyDown(*p_, F11));
  EXPECT_TRUE(p_->Keys.KeyHeld[F11]);
  Focus(window_);
  EXPECT_TRUE(KeyDown(*p_, F11));
  EXPECT_FALSE(KeyPressedOnce(*p_, F11)) << "the press acted twice";

  // Released and pressed again with the window focused, it acts again.
  ASSERT_TRUE(Shell("xdotool keyup F11"));
  Poll(200);
  EXPECT_FALSE(KeyDown(*p_, F11));
  ASSERT_TRUE(Shell("xdotool keydown F11"));
  Poll(200);
  EXPECT_TRUE(KeyPressedOnce(*p_, F11));
  ASSERT_TRUE(Shell("xdotool keyup F11"));
  Poll(200);

  const std::vector<std::string> expected = {"key down 87", "key lose-keyboard", "key up 87",
                                             "key down 87", "key up 87"};
  EXPECT_EQ(KeyLines(platform_->TraceLog().Text()), expected) << platform_->TraceLog().Text();
}

TEST_F(FocusTest, AKeyReleasedWhileTheFocusIsAwayIsUpWhenItReturns) {
  Focus(window_);
  ASSERT_TRUE(Shell("xdotool keydown F11"));
  Poll(200);
  EXPECT_TRUE(KeyPressedOnce(*p_, F11));
  Focus(root_);
  ASSERT_TRUE(Shell("xdotool keyup F11"));
  Poll(100);
  Focus(window_);
  EXPECT_FALSE(KeyDown(*p_, F11));
  EXPECT_FALSE(p_->Keys.KeyHeld[F11]);
  const std::vector<std::string> expected = {"key down 87", "key lose-keyboard", "key up 87"};
  EXPECT_EQ(KeyLines(platform_->TraceLog().Text()), expected) << platform_->TraceLog().Text();
}

}  // namespace
}  // namespace zem
