// Module MP3Control: the background music player. It holds at most one song, decoded from MP3 into
// 16-bit stereo PCM when it is opened and played as one voice of the sound engine's mixer. Every
// operation answers true on success and false on any error, without a message.
//
// Trace lines, one per successful operation (the song's voice also traces its own buffer
// operations): "music open <path>" (the path relative to the program folder, "/" separators),
// "music play", "music stop" (left Ctrl ended the song early), "music rewind", "music close",
// "music end" (a wait saw the song at its end).
#pragma once

#include <cstdint>
#include <string>

#include "sound/SoundBuffer.h"

namespace zem {

struct Program;

struct MusicState {
  // Kept for the whole run: the open song, or none. OpenMusic fills it, CloseMusic empties it.
  SoundHandle Song;            // the decoded song as one buffer of the mixer; empty when closed
  int32_t Rate = 0;            // frames per second of the decoded song (its playback rate 1.0)
  double Duration = 0;         // seconds
  bool Running = false;        // PlayMusic started the voice and nothing has stopped it since
  // Seconds, or below 0 for none: the position the player reports instead of the voice's cursor.
  // It holds the duration once the song has run to its end (the voice's cursor is back at 0 then)
  // or once left Ctrl sent the song to its end (a cursor cannot stand past the last byte), so that
  // the song stays ended until it is rewound or another one is opened.
  double PositionOverride = -1;
};

// Stops the song, if any, and lets it go; with no song open, does nothing and answers true.
bool CloseMusic(Program& p);
// Opens the song at path (relative to the program folder); closes any previous song first. A
// missing or undecodable file answers false. Volume 0, balance 0, rate 1.0, position 0.
bool OpenMusic(Program& p, const std::string& path);
// Starts the song; unless noWait, returns when it has ended or left Ctrl stopped it. A song that
// is already at its end stays there (the wait ends at once). False with no song open.
bool PlayMusic(Program& p, bool noWait);
// Stops the song and sets its position to 0. False with no song open.
bool RewindMusic(Program& p);
// Waits until the song's position reaches its duration, yielding and polling the keyboard; left
// Ctrl (down, not held) rewinds the song and sends it to its end, which ends the wait.
void WaitForMusic(Program& p);
// The song's position in seconds: the duration once it has ended, 0 with no song open.
double MusicPosition(Program& p);

}  // namespace zem
