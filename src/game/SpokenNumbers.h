// Spoken numbers and status announcements: the only way numbers reach the player. Every clip is a
// centred phrase that blocks until it ends (F12 skips it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem {

struct Program;

// Yields. Speaks value as a chain of number clips from "sounds/numbers/"; returns after the last
// clip. With the system voice the whole number is one text ("12,345").
void SpeakNumber(Program& p, int32_t value);
// The number as the system voice reads it: digits grouped by thousands ("-12,345").
std::string GroupedNumber(int32_t value);
// Yields. Speaks the player's score ("you have ... points", or as the final score when final), with
// the table's sources ducked meanwhile.
void SpeakScore(Program& p, bool final);
// Yields. Speaks how many balls the player has, the one in play included, with the sources ducked.
void SpeakBallsLeft(Program& p);

// Notes phrase (a file under sounds/, as PlaySound takes it) as the last announcement, which F10
// says again.
void NoteAnnouncement(Program& p, const std::string& phrase);
// Yields. Says the last announcement again as it was spoken (the score or balls of that moment),
// with the sources ducked; nothing when the game has spoken none.
void RepeatAnnouncement(Program& p);

// Notes the volume of every source that has a buffer and sets it to level (hundredths of a dB);
// the answer, indexed like SoundSources, gives them back through RestoreSources.
std::vector<int32_t> DuckSources(Program& p, int32_t level);
// Gives every source that has a buffer the volume DuckSources noted for it.
void RestoreSources(Program& p, const std::vector<int32_t>& noted);

}  // namespace zem
