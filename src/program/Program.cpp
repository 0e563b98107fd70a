#include "program/Program.h"

namespace zem {

void EndProgram(Program& p, int exitCode, const std::string& message) {
  if (!message.empty()) p.Platform.MessageBox(message);
  throw ProgramEnd{exitCode};
}

}  // namespace zem
