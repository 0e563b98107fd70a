#include "game/GameLoop.h"

#include "shell/Program.h"

namespace zem {

void StartGame(Program& p) { (void)p; }
void RunBall(Program& p) { (void)p; }
void ZoneWait(Program& p) { (void)p; }
void ShotDispatch(Program& p) { (void)p; }
void TableChange(Program& p, const std::string& name) { (void)p; (void)name; }

void TraceBall(Program& p, std::string_view what) { p.Platform.Log("ball", what); }
void TraceGame(Program& p, std::string_view what) { p.Platform.Log("game", what); }

}  // namespace zem
