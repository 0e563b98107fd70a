// The trace file as a record a player can send: what was written reaches the file without waiting
// for the end of the run, and a file that takes no more lines ends the run with the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "input/Phrases.h"
#include "platform/Headless.h"

namespace platform {
namespace {

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TraceFile {
  TraceFile()
      : path(std::filesystem::path(::testing::TempDir()) /
             ("trace-" + std::to_string(::getpid()) + ".txt")) {}
  ~TraceFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

HeadlessOptions Quiet() {
  HeadlessOptions options;
  options.messagesToStderr = false;
  return options;
}

TEST(TraceFile, LinesReachTheFileAtMessagesAtTheEndAndAfterTheFlushInterval) {
  TraceFile file;
  HeadlessPlatform platform("/nonexistent", Quiet());
  ASSERT_TRUE(platform.TraceLog().OpenFile(file.path.string()));

  platform.Log("create", "b1 sounds/a.wav");
  platform.Yield();  // too soon for the interval
  EXPECT_EQ(FileText(file.path), "");
  platform.MessageBox("PlaySound: a.wav");
  EXPECT_EQ(FileText(file.path), "0 create b1 sounds/a.wav\n1 message PlaySound: a.wav\n");

  platform.Log("play", "b1 sounds/a.wav");
  std::this_thread::sleep_for(Trace::FlushInterval + std::chrono::milliseconds(10));
  // The Yields right after the interval send the line on: a game loop makes ten in 10 ms.
  for (int i = 0; i < 10; ++i) platform.Yield();
  EXPECT_NE(FileText(file.path).find("1 play b1 sounds/a.wav\n"), std::string::npos);

  platform.Log("stop", "b1 sounds/a.wav");
  platform.Log("end", "0");
  EXPECT_TRUE(FileText(file.path).ends_with("11 stop b1 sounds/a.wav\n11 end 0\n"));
  EXPECT_TRUE(platform.TraceLog().Close());
  EXPECT_FALSE(platform.QuitRequested());
}

TEST(TraceFile, AFileThatTakesNoMoreLinesEndsTheRunWithTheReason) {
  HeadlessPlatform platform("/nonexistent", Quiet());
  Trace& trace = platform.TraceLog();
  ASSERT_TRUE(trace.OpenFile("/dev/full"));
  platform.Log("create", "b1 sounds/a.wav");
  EXPECT_FALSE(trace.Failed());  // still in memory
  EXPECT_FALSE(platform.QuitRequested());
  platform.MessageBox("hello");
  EXPECT_TRUE(trace.Failed());
  EXPECT_EQ(trace.Error(), "cannot write the trace file \"/dev/full\": No space left on device");
  EXPECT_TRUE(platform.QuitRequested());
  EXPECT_FALSE(trace.Enabled());  // later lines go nowhere
  EXPECT_FALSE(trace.Close());
}

TEST(TraceFile, AFailureFoundOnlyWhenTheFileClosesIsReported) {
  Trace trace;
  ASSERT_TRUE(trace.OpenFile("/dev/full"));
  trace.Write(0, "create", "b1 sounds/a.wav");
  EXPECT_FALSE(trace.Close());
  EXPECT_NE(trace.Error().find("/dev/full"), std::string::npos);
}

}  // namespace
}  // namespace platform
