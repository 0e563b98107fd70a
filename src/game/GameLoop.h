// Module GameLoop: one game of the loaded table, the loop of one ball, the classic key window of a
// flipper zone, the choice of shot routine and the table change a rule asks for.
#pragma once

#include <string>
#include <string_view>

namespace zem {

struct Program;
class SoundHandle;

// Yields. Plays one whole game of the loaded table (NewGame, the optional intro, serve and ball
// until GameOver) and returns when it is over.
void StartGame(Program& p);
// Yields. The loop of one ball: one pass of keys, sounds, zone decision, ball step, element logic
// and commands at a time; returns when BallInPlay turns false.
void RunBall(Program& p);
// Yields. The classic key window of the flipper zone the ball is held at (params holds the zone's
// parameters): a key of its pair within the window shoots, else the ball rolls on.
void ZoneWait(Program& p);
// Yields. Runs the shot routine the zone's params(8) asks for (and params(9) against ZoneX), or
// none.
void ShotDispatch(Program& p);
// The ball leaves a flipper zone unshot (a key window that passed, a sweep's shot): the rolling sound
// plays again at its column, and the zone of keyPair does not stop it again while it stays on zone
// or letter cells (FlipperMissed).
void RollOnThroughZone(Program& p, uint8_t keyPair);
// Yields. Loads the named table during play and serves a ball on it; the serve's result is not
// used.
void TableChange(Program& p, const std::string& name);

// The table sound a header field names (IntroSoundName, ReadySoundName, ...): looked up by the
// name, then by its key (SoundKey). A name the table lacks stops the program with the table error.
SoundHandle& HeaderSound(Program& p, const std::string& name, std::string_view field);

// Whether a table's key code (0 = none) is down and not held; codes outside 1..255 never are.
bool KeyCodePressed(Program& p, int32_t code);
// Marks a table's key code held (nothing for codes outside 1..255).
void HoldKeyCode(Program& p, int32_t code);

// Writes the trace line "ball <what>" (serve, launch, held, released, lost, tilt).
void TraceBall(Program& p, std::string_view what);
// Writes the trace line "game <what>" (start, over, given-up).
void TraceGame(Program& p, std::string_view what);

}  // namespace zem
