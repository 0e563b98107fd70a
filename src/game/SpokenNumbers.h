// Spoken numbers and status announcements: the only way numbers reach the player.
#pragma once

namespace zem {

struct Program;

// Speaks the player's score; final speaks it as the game's final score.
void SpeakScore(Program& p, bool final);

}  // namespace zem
