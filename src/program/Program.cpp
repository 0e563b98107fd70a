/*
 * Ends and paces the program: Yield runs one turn of platform, music and observer, and a quit
 * request found there goes through Shutdown to EndProgram, whose exception unwinds the caller's
 * stack.
 */
#include "program/Program.h"

#include "platform/NoYield.h"
#include "platform/Platform.h"
#include "program/GameObserver.h"

namespace zem {

void EndProgram(Program& p, int exitCode, const std::string& message) {
  if (!message.empty()) p.Platform.MessageBox(message);
  throw ProgramEnd{exitCode};
}

void EndProgram(Program& p, int exitCode, const platform::Message& message) {
  p.Platform.MessageBox(message);
  throw ProgramEnd{exitCode};
}

void Shutdown(Program& p) {
  if (p.MusicShutdown != nullptr) p.MusicShutdown(p);
  EndProgram(p, ExitAfterShutdown);
}

void Yield(Program& p) {
  platform::AssertMayYield();  // every yield of the program passes here
  p.Platform.Yield();
  if (p.MusicYield != nullptr) p.MusicYield(p);
  if (p.Observer != nullptr) {
    platform::NoYieldScope watching("the game observer's Yielded");
    p.Observer->Yielded(p);
  }
  // Tested last, so the music and the observer still get their turn on the final pass.
  if (p.Platform.QuitRequested()) Shutdown(p);
}

}  // namespace zem
