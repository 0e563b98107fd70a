// Module MP3Control: the background music player. It holds at most one song, decoded from MP3 and
// played as a voice of the sound engine's mixer. Every operation answers true on success and false
// on any error, without a message.
#pragma once

#include <string>

#include "sound/SoundBuffer.h"

namespace zem {

struct Program;

struct MusicState {
  // Kept for the whole run: the open song, or none.
};

// Stops the song, if any, and lets it go.
bool CloseMusic(Program& p);
// Opens the song at path (relative to the program folder); closes any previous song first.
bool OpenMusic(Program& p, const std::string& path);
// Starts the song; unless noWait, returns when it has ended or left Ctrl stopped it.
bool PlayMusic(Program& p, bool noWait);
// Stops the song and sets its position to 0.
bool RewindMusic(Program& p);
// Waits until the song's position reaches its duration; left Ctrl ends the song early.
void WaitForMusic(Program& p);

}  // namespace zem
