// Module Initialization: the program's entry, start-up and shutdown.
#pragma once

namespace zem {

struct Program;

// The program's entry: Initialize, then the main menu, until the program ends. Returns the exit
// code (0 after Shutdown, 1 after a failure whose message was shown).
int Main(Program& p);
// The start-up sequence; skipLogo leaves out the logo phrase.
void Initialize(Program& p, bool skipLogo);
// Stops the background music and ends the program with exit code 0. Never returns.
[[noreturn]] void Shutdown(Program& p);
// Yields to the window system once and tops up the streaming music; when the player closed the
// window (or a headless run reached its end) the program shuts down from here.
void Yield(Program& p);

}  // namespace zem
