// The game's program-wide state: the player's record, the flow flags of a game, the ball, the
// flipper zones and the long-lived game sound slots. Every subsystem reads and writes it directly
// through p.Game. Booleans that tables or arithmetic see as numbers stay 16-bit (-1 true, 0 false).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "program/Common.h"
#include "sound/SoundBuffer.h"
#include "tables/Table.h"

namespace zem {

// A plain record, copied as a whole (`Player`, `NewGameRecord`).
struct PlayerRecord {
  int32_t Score = 0;          // points of the current game
  int16_t OverLimit = 0;      // Boolean; stored with a personal best, never set by play
  uint8_t BallsLeft = 0;      // balls in reserve, not counting the ball in play
  int16_t TrappedBalls = 0;   // balls held by BallLock elements
  int16_t Tilted = 0;         // Boolean; a tilted game never becomes a personal best
};

// The ball-hold element's memory (cleared at every serve).
struct HoldRecordType {
  uint8_t Heading = 0;     // direction code; below 8 sets the heading on release
  int16_t Variable = 0;    // flags index that releases the ball
  int16_t Value = 0;       // value it must have
  float ReleaseX = 0.0f;   // grid position of the release
  float ReleaseY = 0.0f;
};

// A delayed element action (32 bytes, the layout tables and the element logic share).
struct PendingAction {
  int32_t Elapsed = 0;       // 0: milliseconds, last computed
  int32_t StartTick = 0;     // 4: tick count at the start
  int32_t Delay = 0;         // 8: milliseconds
  uint8_t FlagMode = 0;      // 12: low byte of hitFlagMode
  uint8_t FlagVar = 0;       // 13
  int16_t FlagValue = 0;     // 14
  int16_t FlagLow = 0;       // 16
  int16_t FlagHigh = 0;      // 18
  uint8_t CountMode = 0;     // 20
  uint8_t CountVar = 0;      // 21
  int16_t CountLow = 0;      // 22
  int16_t CountHigh = 0;     // 24
  uint8_t CountWrap = 0;     // 26
  uint8_t Padding27 = 0;     // 27
  int16_t Active = 0;        // 28: Boolean
  uint8_t CellX = 0;         // 30
  uint8_t CellY = 0;         // 31
};
static_assert(sizeof(PendingAction) == 32, "a pending action is 32 bytes");
static_assert(offsetof(PendingAction, FlagMode) == 12 && offsetof(PendingAction, FlagValue) == 14 &&
                  offsetof(PendingAction, CountMode) == 20 && offsetof(PendingAction, CountWrap) == 26 &&
                  offsetof(PendingAction, Active) == 28 && offsetof(PendingAction, CellY) == 31,
              "a pending action keeps the offsets tables and the element logic share");

// The last announcement the game spoke, which F10 says again.
struct AnnouncementRecord {
  enum class Kind : uint8_t { None, Score, FinalScore, BallsLeft, Phrase };
  Kind What = Kind::None;
  int32_t Number = 0;   // Score, FinalScore: the points spoken; BallsLeft: the balls spoken
  std::string Phrase;   // Phrase: the file spoken (an extra ball, a new high score, ...)
};

struct GameState {
  // Settings, kept for the whole run (chosen in the options menu).
  uint8_t GameMode = 0;    // 0 accessible, 1 classic
  uint8_t GameSpeed = 0;   // 0 normal, 1 insane

  // The player: Player is reset by NewGame from NewGameRecord, which the table loader fills.
  PlayerRecord Player;
  PlayerRecord NewGameRecord;

  // What the game spoke last; NewGame forgets it.
  AnnouncementRecord LastAnnouncement;

  // Flow of a game. NewGame resets GameOver, BallDrained, ShotLoopDone, PersonalBest,
  // NewBestAnnounced and AmbienceVolume; the serve sets DelayShort and DelayLong; the game loop
  // and the elements set the rest.
  int16_t BallInPlay = 0;        // Boolean
  int16_t GameOver = 0;          // Boolean
  int16_t BallDrained = 0;       // Boolean
  int16_t ShotLoopDone = 0;      // Boolean
  int32_t PersonalBest = 0;      // points
  int16_t NewBestAnnounced = 0;  // Boolean
  int16_t AmbienceVolume = 0;    // hundredths of a decibel, 0 full .. -9500
  uint8_t ScoreMultiplier = 0;   // factor while MultiplierOn
  int16_t MultiplierOn = 0;      // Boolean
  int16_t DelayShort = 0;        // milliseconds; 100 normal, 50 insane
  int16_t DelayLong = 0;         // milliseconds; 200 normal, 100 insane
  // The last "score" trace line, kept for the whole run (TraceScore).
  bool ScoreTraced = false;      // a score line has been written
  int32_t TracedScore = 0;       // points in it
  int16_t TracedBallsLeft = 0;   // balls in it

  // The ball, reset at every serve by ResetBallState.
  float BallX = 0.0f, BallY = 0.0f;   // grid units, 1.0 .. 35.0 while in play
  float BallAngle = 0.0f;             // 128ths of a turn: 16 up, 48 right, 80 down, 112 left
  float StartX = 0.0f, StartY = 0.0f; // serve position, set by the table loader
  uint8_t StartAngle = 0;             // serve heading, set by the table loader
  float StepDelay = 0.0f;             // milliseconds between two ball steps
  int32_t SinceStep = 0;              // milliseconds since the last step
  uint32_t LastStepTick = 0;          // tick count of the last step
  int32_t SinceCurve = 0;             // milliseconds since the last curve
  uint32_t LastCurveTick = 0;         // tick count of the last curve
  int16_t BallStopped = 0;            // Boolean
  int16_t BallSilenced = 0;           // Boolean
  float PrevX = 0.0f, PrevY = 0.0f;   // position remembered by the ball step (-1 = none)
  int16_t MovingRight = 0, MovingLeft = 0;  // Booleans: set by every motion step against
  int16_t MovingUp = 0, MovingDown = 0;     // PrevX, PrevY
  uint8_t LastCellX = 0, LastCellY = 0;
  uint8_t LastLetterX = 0, LastLetterY = 0;  // 0 = none
  int16_t NoCurve = 0;                // Boolean
  int16_t BallServed = 0;             // Boolean
  HoldRecordType HoldRecord;

  // Flipper zones: KeyPairs is filled per table by the loader.
  int16_t InFlipperZone = 0;          // Boolean
  uint8_t ZoneX = 0, ZoneY = 0;
  int16_t FlipperMissed = 0;          // Boolean
  uint8_t MissedKeyPair = 0;
  std::array<KeyPair, 17> KeyPairs{};

  // Delayed element actions; sized to one zeroed entry at start-up.
  std::vector<PendingAction> PendingActions;

  // Long-lived game sound slots: the preloaded ones live for the whole run; the rolling ball and
  // the plunger are replaced per table and serve.
  SoundHandle BallMoveSound;
  SoundHandle LaunchSound;
  SoundHandle PausedLoopSound;
  SoundHandle ScanBeepSound;
  SoundHandle FlipperSound;
  SoundHandle ScanWaitSound;
  SoundHandle ProxBeepSound;
};

}  // namespace zem
