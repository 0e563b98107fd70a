// Game over and the personal best.
#pragma once

namespace zem {

struct Program;

// Yields. One sweep over all keys (polling each time): true when some key is down and not held. F6
// speaks the final score at any moment of the sweep.
bool AnyKeyPressed(Program& p);
// Yields. Ends the game: stops the ball, plays the game-over sound, speaks the final score, records
// a new personal best, saves the ambience volume and waits for a fresh key. Returns with GameOver
// true.
void GameOverSequence(Program& p);
// Yields. Stores the player's score as the table's personal best when it beats the stored one
// (never for a tilted game), with the new-high-score phrase.
void RecordPersonalBest(Program& p);

}  // namespace zem
