/*
 * Each of these three functions returns at once, leaving the program and the caller's variables as
 * they were.
 */
#include "input/InGameCommands.h"

#include "shell/Program.h"

namespace zem {

void InGameCommands(Program& p, bool flipperKeysOff, int16_t& tiltOff, int16_t& escapeOff) {
  (void)p; (void)flipperKeysOff; (void)tiltOff; (void)escapeOff;
}
void FlipperKeys(Program& p) { (void)p; }
void PauseGame(Program& p) { (void)p; }

}  // namespace zem
