// Module MP3Control: the background music player. It holds at most one song, streamed from its MP3
// file: the game thread decodes the song bit by bit (PumpMusic, from every Yield) into a looping
// ring of 16-bit stereo PCM that plays as one voice of the sound engine's mixer, so the memory it
// takes does not grow with the song's length. Every operation answers true on success and false
// on any error, without a message.
//
// Trace lines, one per successful operation (the song's voice also traces its own buffer
// operations): "music open <path>" (the path relative to the program folder, "/" separators),
// "music play", "music stop" (left Ctrl ended the song early), "music rewind", "music close",
// "music end" (a wait saw the song at its end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/SoundBuffer.h"

struct mpg123_handle_struct;

namespace zem {

struct Program;

// Closes an MP3 decoder (the deleter of MusicState::Decoder): the decoder library's own close,
// given by OpenMusic, so that a program that never opens a song needs no decoder library.
struct MusicDecoderClose {
  void (*close)(mpg123_handle_struct* decoder) = nullptr;
  void operator()(mpg123_handle_struct* decoder) const { close(decoder); }
};

struct MusicState {
  // Kept for the whole run: the open song, or none. OpenMusic fills it, CloseMusic empties it.
  SoundHandle Song;  // the ring the song streams through, looping; empty when closed
  std::unique_ptr<mpg123_handle_struct, MusicDecoderClose> Decoder;  // the open file; null when closed
  int32_t Rate = 0;           // frames per second of the song (its playback rate 1.0)
  int64_t LengthFrames = 0;   // the song's length in frames
  double Duration = 0;        // seconds: LengthFrames / Rate
  bool Running = false;       // PlayMusic started the voice and nothing has stopped it since
  // Reset by OpenMusic and RewindMusic. Frames of the song played so far; LengthFrames once the
  // song has run to its end or left Ctrl sent it there, so that it stays ended until it is rewound
  // or another one is opened.
  int64_t PlayedFrames = 0;
  int64_t WrittenFrames = 0;  // frames put into the ring so far: the song's, then silence
  int32_t CursorFrame = 0;    // the ring's play cursor in frames when PumpMusic last looked
  uint32_t CursorTicks = 0;   // the tick count when PumpMusic last looked
  int32_t RingShift = 0;      // the song's frame f lies at ring frame (f + RingShift) % ring
  bool DecoderDone = false;   // the decoder has given all the sound it has
};

// Stops the song, if any, and lets it go; with no song open, does nothing and answers true.
bool CloseMusic(Program& p);
// Opens the song at path (relative to the program folder); closes any previous song first. A
// missing or undecodable file answers false. Volume 0, balance 0, rate 1.0, position 0.
bool OpenMusic(Program& p, const std::string& path);
// Yields. Starts the song; unless noWait, returns when it has ended or left Ctrl stopped it. A song
// that is already at its end stays there (the wait ends at once). False with no song open.
bool PlayMusic(Program& p, bool noWait);
// Stops the song and sets its position to 0. False with no song open.
bool RewindMusic(Program& p);
// Yields. Waits until the song's position reaches its duration, polling the keyboard; left Ctrl
// (down, not held) rewinds the song and sends it to its end, which ends the wait.
void WaitForMusic(Program& p);
// The song's position in seconds: the duration once it has ended, 0 with no song open.
double MusicPosition(Program& p);
// Keeps a playing song going: counts the frames played since the last call, refills the part of
// the ring they leave behind, and stops the song at its end. Does nothing unless a song runs.
// The song's position counts only what the decoder delivered: when the game went longer than the
// ring without a call, the ring played its old frames again meanwhile, and the song goes on from
// where its new frames ended (a stall costs at most its own length, never whole rings).
void PumpMusic(Program& p);

}  // namespace zem
