// The element reactions, the ball-lock release and the wall hit.
#include "elements/CollisionProcesses.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "elements/ElementSounds.h"
#include "elements/ElementState.h"
#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameOver.h"
#include "game/GameState.h"
#include "game/Scoring.h"
#include "game/Serve.h"
#include "game/SpokenNumbers.h"
#include "input/Phrases.h"
#include "physics/BallMotion.h"
#include "physics/Collision.h"
#include "platform/Platform.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

namespace {

constexpr int16_t KindOf(CellKind k) { return static_cast<int16_t>(k); }

// P(k): the processing's copy of the cell's parameters.
int32_t P(const Program& p, int k) { return p.Table.params[static_cast<size_t>(k)]; }

// The nearest whole number, halves to even; a value beyond +-2^62 (or not a number) has none and
// gives the nearest end (0).
int64_t RoundEven(double v) {
  // The limit lies well inside the 64-bit range, so the cast below is defined for any clamped
  // value. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  constexpr double Limit = 4611686018427387904.0;  // 2^62
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -Limit, Limit)));
}

// A 64-bit result kept in a 32-bit variable the way 32-bit arithmetic leaves it.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A pan or a frequency for the sound engine: one beyond 32 bits stays out of every valid range.
int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The cell being processed and its coordinates.
int CellX(const Program& p) { return CellOf(p.Physics.Snapshot.CurrentX); }
int CellY(const Program& p) { return CellOf(p.Physics.Snapshot.CurrentY); }
// The position comes from the snapshot, not from the ball, and the result is the live cell of the
// table. Writing to it lasts beyond this processing, whereas P reads a copy.
Cell& ProcessedCell(Program& p) {
  return CellAt(p, CellX(p), CellY(p), CellField(CellX(p), CellY(p), "cell"));
}

// The cell sound with pan `pan` (0: the column's pan), when the cell has a sound of its own.
void CellSound(Program& p, const Cell& c, int32_t pan) {
  // The cell's sound name is not tested here; callers do that before they call.
  const auto& s = p.Physics.Snapshot;
  TriggerSource(p, s.CurrentX, s.CurrentY, false, c.soundVolume,
                Saturate32(22050LL + c.soundFrequencyOffset), pan);
}

// Waits, yielding, while h plays once (a looping buffer is not waited for: it would never end).
void WaitWhilePlayingOnce(Program& p, const SoundHandle& h) {
  while (h.GetStatus() == StatusPlaying) Yield(p);
}

// The pan of a column: x * 167 - 3000.
int32_t PanOfColumn(int64_t x) { return Saturate32(x * 167 - 3000); }

// Result of one of the calculator's operators (0 add, 1 subtract, 2 multiply, 3 divide); a division
// by zero gives 0.
int64_t Calculate(int64_t v, int op, int64_t operand) {
  // Operands are 32-bit values held in 64 bits, so even the product fits. Division rounds halves
  // to even: 7 / 2 gives 4 and 5 / 2 gives 2. Any operator besides 0, 1 and 2 divides, so callers
  // must limit the range.
  switch (op) {
    case 0: return v + operand;
    case 1: return v - operand;
    case 2: return v * operand;
    default:
      if (operand == 0) return 0;
      return RoundEven(static_cast<double>(v) / static_cast<double>(operand));
  }
}

}  // namespace

// ---- sound helpers shared with the element logic ----

SoundHandle FirstSourceCopy(Program& p, int x, int y) {
  // The range is tested before the narrowing, so a large coordinate cannot wrap round to some
  // other cell's source. An empty handle is the answer both here and when no source is found.
  if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) return {};
  const int16_t i = FindSource(p, static_cast<int16_t>(x), static_cast<int16_t>(y));
  if (i < 0) return {};
  // Callers get a copy, so they can change its pitch and pan or play it without disturbing the
  // source's own buffer.
  return CopySoundMono(p, p.Sources.SoundSources[static_cast<size_t>(i)].Buffer);
}

SoundHandle KindSoundOf(Program& p, int kind) {
  // A kind outside the table falls back to entry 0. A kind whose sound was not loaded yields an
  // empty handle, which callers must test for before playing.
  if (kind < 0 || kind >= KindCount) kind = 0;
  const std::string key = SoundKey(p.Table.Info.KindSound[static_cast<size_t>(kind)]);
  auto it = p.Table.TableSounds.find(key);
  return it == p.Table.TableSounds.end() ? SoundHandle{} : it->second;
}

void PlayOnceKept(Program& p, SoundHandle h) {
  if (h.Empty()) return;
  auto& kept = p.Elements.PlayingCopies;
  // Handles of finished sounds are dropped whenever a new one is played, so the list does not keep
  // growing. The new handle is added only after Play, since before that its status would look
  // finished too.
  std::erase_if(kept, [](const SoundHandle& k) { return k.GetStatus() == 0; });
  h.Play(0);
  kept.push_back(std::move(h));
}

// ---- the dispatch ----

bool RunCellReaction(Program& p, uint8_t x, uint8_t y) {
  // The choice rests on the kind in the snapshot. The result is true for the ball lock alone,
  // whose on-hit actions are applied right here after its reaction; the other kinds return false.
  switch (static_cast<CellKind>(p.Physics.Snapshot.KindC)) {
    case CellKind::Bumper: BumperReaction(p); break;
    case CellKind::Calculator: CalculatorReaction(p); break;
    case CellKind::Letter: LetterReaction(p); break;
    case CellKind::BallLock:
      BallLockReaction(p);
      ApplyCellActions(p, static_cast<uint8_t>(CellX(p)), static_cast<uint8_t>(CellY(p)));
      return true;
    case CellKind::SoundControl: SoundControlReaction(p); break;
    case CellKind::Award: AwardReaction(p); break;
    case CellKind::FlipperZone:
      if (p.Game.FlipperMissed == 0) {
        // The zone is recorded before the reaction because FlipperZoneReaction moves the ball to
        // it.
        p.Game.ZoneX = static_cast<uint8_t>(CellX(p));
        p.Game.ZoneY = static_cast<uint8_t>(CellY(p));
        FlipperZoneReaction(p);
      }
      break;
    case CellKind::Teleport: TeleportReaction(p); break;
    case CellKind::Drain: DrainReaction(p, 0, x, y); break;
    case CellKind::Multiplier: MultiplierReaction(p); break;
    case CellKind::Delay: DelayReaction(p); break;
    case CellKind::ParamWriter: ParamWriterReaction(p); break;
    case CellKind::BallHold: BallHoldReaction(p); break;
    default: break;
  }
  return false;
}

// ---- the reactions ----

void BumperReaction(Program& p) {
  GameState& g = p.Game;
  // The pace of the ball sets the reward: a StepDelay of 3 gives level 2, one of 50 is capped at
  // 5, and one that rounds to 1 or less gives no points.
  const int64_t level = std::min<int64_t>(RoundEven(g.StepDelay) - 1, 5);

  // The cell is the one under the ball itself, which need not be the one in the snapshot.
  const int bx = CellOf(g.BallX), by = CellOf(g.BallY);
  const Cell& under = CellAt(p, bx, by, CellField(bx, by, "cell"));
  // A cell that names a sound but has no source of its own sounds like any bumper.
  SoundHandle sound = under.soundName.empty() ? SoundHandle{} : FirstSourceCopy(p, bx, by);
  if (sound.Empty()) sound = KindSoundOf(p, KindOf(CellKind::Bumper));

  int64_t frequency = 22050LL + under.soundFrequencyOffset;
  if (level > 0) {
    // Each level raises the pitch by 5000: level 2 with no offset plays at 32050. The cap keeps a
    // large offset from going past 100000.
    frequency = std::min<int64_t>(frequency + 5000 * level, 100000);
    for (int64_t i = 0; i < level; ++i) {
      AddScore(p, p.Table.Info.KindPoints[static_cast<size_t>(CellKind::Bumper)], 0, 0);
    }
  }
  if (sound.Empty()) return;
  sound.SetFrequency(Saturate32(frequency));
  // Column 18 is the centre and gives 0; column 20 gives 800 and column 16 gives -800.
  sound.SetPan(Saturate32(RoundEven((static_cast<double>(g.BallX) - 18.0) * 400.0)));
  sound.Stop();
  PlayOnceKept(p, sound);
}

void CalculatorReaction(Program& p) {
  namespace calc = param::Calculator;
  const int x = CellX(p), y = CellY(p);
  if (!IsCellActive(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y))) return;
  int64_t a = 0, b = 0;
  // A term that is switched off, or has an operator outside 0 to 3, stays 0 and adds nothing.
  if (P(p, calc::UseFlagTerm) == 1 && P(p, calc::FlagOp) >= 0 && P(p, calc::FlagOp) <= 3) {
    const int32_t term = Flag(p, P(p, calc::FlagTermVar), ParamField(x, y, calc::FlagTermVar));
    a = Calculate(term, P(p, calc::FlagOp), P(p, calc::FlagOperand));
  }
  if (P(p, calc::UseCounterTerm) == 1 && P(p, calc::CounterOp) >= 0 && P(p, calc::CounterOp) <= 3) {
    const int32_t term = Counter(p, P(p, calc::CounterTermVar), ParamField(x, y, calc::CounterTermVar));
    b = Calculate(term, P(p, calc::CounterOp), P(p, calc::CounterOperand));
  }
  // The result is written on each processing of an active cell, so with neither term in use the
  // flag becomes 0. The sum is formed in 64 bits and then wrapped.
  Flag(p, P(p, calc::ResultFlag), ParamField(x, y, calc::ResultFlag)) = Wrap32(a + b);
}

void LetterReaction(Program& p) {
  GameState& g = p.Game;
  const int x = CellX(p), y = CellY(p);
  const int32_t w = P(p, param::Letter::Word), letter = P(p, param::Letter::Letter);
  Word& word = WordAt(p, w, ParamField(x, y, param::Letter::Word));
  // A word marked directOnly accepts letters only during a straight shot, that is, while NoCurve
  // is still set.
  if (word.directOnly == 1 && g.NoCurve == 0) return;

  // This finds the first letter of the word that is not lit. In "CAB" with C lit, next is 0, the
  // index of A, and in fixed order a hit on B (1) is turned away below.
  int32_t next = 0;
  for (char ch : word.text) {
    const int32_t c = static_cast<unsigned char>(ch) - 'A';
    if (LetterLitAt(p, w, c, CellField(x, y, "Words.text")) == 0) {
      next = c;
      break;
    }
  }
  if (word.anyOrder == 0 && letter != next) return;

  int16_t& lit = LetterLitAt(p, w, letter, ParamField(x, y, param::Letter::Letter));
  if (lit != 0) return;  // lit already: the letter counts once
  lit = True16;
  // The count is a reference to the word's stored counter, so both the increment and the reset
  // further down change the stored value.
  uint8_t& count = LetterLitCountAt(p, w, ParamField(x, y, param::Letter::Word));
  ++count;

  const Cell& c = ProcessedCell(p);
  if (!c.soundName.empty()) {
    CellSound(p, c, 0);
  } else if (letter < 26) {
    // The character after "Z" has no spoken clip; it lights silently.
    int16_t volume = 0;
    PlaySound(p, std::string("sounds\\letter_") + static_cast<char>('A' + letter) + ".wav", 0, false,
              volume);
  }
  g.LastLetterX = static_cast<uint8_t>(x);
  g.LastLetterY = static_cast<uint8_t>(y);

  // Completion is judged by the number of lit letters against the length of the text. A resetting
  // word clears its lights and its count together, as one without the other would make the next
  // round end at the wrong time.
  if (count == word.text.size()) {
    Flag(p, word.completeVar, CellField(-1, -1, "Words.completeVar", w)) = word.completeValue;
    if (word.resetOnComplete == 1) {
      p.Table.LetterLit[static_cast<size_t>(w)] = {};
      count = 0;
    }
  }
}

void BallLockReaction(Program& p) {
  GameState& g = p.Game;
  StopSound(g.BallMoveSound);
  g.BallSilenced = True16;
  TraceBall(p, "held");

  const Cell& c = ProcessedCell(p);
  if (!c.soundName.empty()) {
    CellSound(p, c, Saturate32(RoundEven(static_cast<double>(g.BallX) * 167.0 - 3000.0)));
    const auto& s = p.Physics.Snapshot;
    const auto& sources = p.Sources.SoundSources;
    // A negative answer becomes a huge size_t and fails the size test below, so no separate check
    // is needed.
    const size_t i = static_cast<size_t>(FindSourceAt(p, s.CurrentX, s.CurrentY));
    // Only the cell's own source is waited for: FindSourceAt answers 0 for a cell without one,
    // and another cell's loop would never end.
    if (i < sources.size() && sources[i].X == CellX(p) && sources[i].Y == CellY(p)) {
      WaitWhilePlayingOnce(p, sources[i].Buffer);
    }
  } else {
    int16_t volume = 0;
    PlaySound(p, "sounds\\balltrap.wav", 0, true, volume);
  }

  auto rollOn = [&] {
    g.BallMoveSound.Play(PlayLooping);
    g.BallSilenced = False16;
    TraceBall(p, "released");
  };
  // The lock's sound has been played or started by now, so a ball that is only paused still gets
  // it.
  if (P(p, param::BallLock::PauseOnly) != 0) {  // the lock only paused the ball
    rollOn();
    return;
  }
  // Locking the last ball would leave none to serve, so the game ends. This is tested before the
  // capacity, so it also applies at a full lock.
  if (g.Player.BallsLeft < 2) {
    GameOverSequence(p);
    return;
  }
  // A full lock cannot take the ball: it rolls on, as from a lock that only pauses (held, nothing
  // would ever free it, and the game would stand still).
  if (g.Player.TrappedBalls >= P(p, param::BallLock::Capacity)) {
    rollOn();
    return;
  }

  // One ball moves from the remaining to the trapped, leaving their sum unchanged. BallsLeft is at
  // least 2 here and so stays at 1 or more for the serve below.
  g.Player.TrappedBalls = static_cast<int16_t>(g.Player.TrappedBalls + 1);
  g.Player.BallsLeft = static_cast<uint8_t>(g.Player.BallsLeft - 1);
  // The counter mirrors TrappedBalls so that the table's rules can react to it; ReleaseLockedBall
  // keeps the same mirror when it gives a ball back.
  Counter(p, P(p, param::BallLock::LockCounter),
          ParamField(CellX(p), CellY(p), param::BallLock::LockCounter)) = g.Player.TrappedBalls;
  TraceScore(p);
  ServeBall(p);
}

void ReleaseLockedBall(Program& p) {
  PlayerRecord& player = p.Game.Player;
  // To be called only while a ball is trapped, as the count is lowered without a test for zero.
  player.TrappedBalls = static_cast<int16_t>(player.TrappedBalls - 1);
  AddBalls(player, 1);
  Counter(p, p.Table.LockCounterVar, CellField(-1, -1, "LockCounterVar")) = player.TrappedBalls;
  TraceScore(p);
  int16_t volume = 0;
  NoteAnnouncement(p, "sounds/ballrecovered.wav");
  PlaySound(p, "sounds/ballrecovered.wav", 0, false, volume);
}

void SoundControlReaction(Program& p) {
  namespace control = param::SoundControl;
  const int x = CellX(p), y = CellY(p);
  const int32_t targetX = P(p, control::TargetX), targetY = P(p, control::TargetY);
  // The lookup also checks the coordinates, which must happen before they are narrowed for
  // FindSource.
  Cell& target = CellAt(p, targetX, targetY, ParamField(x, y, control::TargetX));
  const int16_t s = FindSource(p, static_cast<int16_t>(targetX), static_cast<int16_t>(targetY));
  if (s < 0) return;
  SoundHandle& buffer = p.Sources.SoundSources[static_cast<size_t>(s)].Buffer;
  if (buffer.Empty()) return;

  int32_t& v = target.soundVolume;
  int32_t& f = target.soundFrequencyOffset;
  // The limits are tested against the settings as they were on entry, and a new value is stored
  // only if it passes; a step too far is dropped whole, not cut to the limit.
  const int64_t v0 = v, f0 = f;
  bool assigned = false;
  auto setVolume = [&](int64_t value) { v = Wrap32(value); assigned = true; };
  auto setOffset = [&](int64_t value) { f = Wrap32(value); assigned = true; };
  auto volumeInRange = [](int64_t value) { return value >= -10000 && value <= 0; };
  auto frequencyInRange = [](int64_t value) { return value >= 100 && value <= 100000; };

  const int64_t amount = P(p, control::Volume);
  switch (P(p, control::VolumeMode)) {
    case 0: if (volumeInRange(amount)) setVolume(amount); break;
    // Raising must end below 0: from -500 a step of 300 gives -200, while a step of 600 is refused
    // and the volume stays at -500.
    case 1: if (v0 + amount < 0) setVolume(v0 + amount); break;
    case 2: if (v0 - amount >= -10000) setVolume(v0 - amount); break;
    case 3: {
      const int64_t value =
          Flag(p, P(p, control::VolumeFlag), ParamField(x, y, control::VolumeFlag));
      if (volumeInRange(value)) setVolume(value);
      break;
    }
    case 4: {
      const int64_t value =
          Counter(p, P(p, control::VolumeCounter), ParamField(x, y, control::VolumeCounter));
      if (volumeInRange(value)) setVolume(value);
      break;
    }
    default: break;
  }
  const int64_t hz = P(p, control::Frequency);
  switch (P(p, control::FrequencyMode)) {
    // Frequencies are stored as an offset from 22050, so a requested 44100 is kept as 22050. Modes
    // 1 and 2 change the offset itself and test the resulting frequency.
    case 0: if (frequencyInRange(hz)) setOffset(hz - 22050); break;
    case 1: if (22050 + f0 + hz <= 100000) setOffset(f0 + hz); break;
    case 2: if (22050 + f0 - hz >= 100) setOffset(f0 - hz); break;
    case 3: {
      const int64_t value =
          Flag(p, P(p, control::FrequencyFlag), ParamField(x, y, control::FrequencyFlag));
      if (frequencyInRange(value)) setOffset(value - 22050);
      break;
    }
    case 4: {
      const int64_t value =
          Counter(p, P(p, control::FrequencyCounter), ParamField(x, y, control::FrequencyCounter));
      if (frequencyInRange(value)) setOffset(value - 22050);
      break;
    }
    default: break;
  }

  // Stopping comes after the settings have been stored, so they are in place when the source is
  // next triggered.
  if (P(p, control::StopSource) == 1) {
    buffer.Stop();
    return;
  }
  // A running loop takes the new pitch at once; the volume reaches it at its next trigger.
  if (assigned && buffer.GetStatus() >= StatusLooping) {
    // The buffer is restarted as a loop because only looping sounds reach this point; a sound that
    // plays once finishes with its old pitch.
    buffer.Stop();
    buffer.SetFrequency(Saturate32(22050LL + f));
    buffer.Play(PlayLooping);
  }
}

void AwardReaction(Program& p) {
  Cell& c = ProcessedCell(p);
  // Hits must refer to the live cell: the count has to survive until the next hit, and the copy
  // read through P would lose it.
  int32_t& hits = c.params[param::Award::Hits];
  switch (c.option) {
    case 0: AddScore(p, P(p, param::Award::Award), 0, 0); break;
    case 1:
      if (hits == 0) {
        hits = 1;
        AddScore(p, P(p, param::Award::Award), 0, 0);
      }
      break;
    case 2:
      // With Every at 3, two hits are only counted and the third pays and resets the count. With
      // Every at 1 or less each hit pays.
      if (static_cast<int64_t>(hits) < static_cast<int64_t>(P(p, param::Award::Every)) - 1) {
        ++hits;
      } else {
        AddScore(p, P(p, param::Award::Award), 0, 0);
        hits = 0;
      }
      break;
    default: break;
  }
}

void FlipperZoneReaction(Program& p) {
  GameState& g = p.Game;
  // The first contact stops the ball and marks it as inside; while that mark stands, further
  // contacts place the ball exactly on the zone's cell.
  if (g.InFlipperZone == 0) {
    g.BallStopped = True16;
    g.InFlipperZone = True16;
  } else {
    g.BallX = g.ZoneX;
    g.BallY = g.ZoneY;
  }
}

void TeleportReaction(Program& p) {
  GameState& g = p.Game;
  const Cell& c = ProcessedCell(p);
  // The heading maps to an angle as in ReleaseHeldBall, 3 giving 64, but here no value is exempt.
  // It is read from the live cell, the destination from the processing's copy.
  g.BallAngle =
      static_cast<float>(16 * static_cast<int64_t>(c.params[param::Teleport::Heading]) + 16);
  g.BallX = static_cast<float>(P(p, param::Teleport::ToX));
  g.BallY = static_cast<float>(P(p, param::Teleport::ToY));
}

// Mode 0 is a ball meeting a drain, with sound and fade. Mode -1 comes from a rule and loses the
// ball regardless of the option. In both cases LoseBall comes last, once sounds are settled.
void DrainReaction(Program& p, int16_t mode, uint8_t x, uint8_t y) {
  GameState& g = p.Game;
  ElementState& e = p.Elements;
  StopAllSources(p, true);

  bool lost = false;
  switch (ProcessedCell(p).option) {
    case 0: lost = true; break;
    case 1:
      // With Forgive at 2 the ball survives two visits and is lost on the third. The count sits in
      // ElementState, so all drains with this option share it.
      if (e.DrainCount < P(p, param::Drain::Forgive)) {
        ++e.DrainCount;
      } else {
        lost = true;
        e.DrainCount = 0;
      }
      break;
    case 2: {
      const int32_t chance = P(p, param::Drain::Chance);
      // One value near the middle of the range loses the ball: with Chance 4 it is a draw of 2.
      lost = RandomInRange(p, 1, chance) == RoundEven(chance / 2.0);
      break;
    }
    default: break;
  }
  // This records the option's verdict, so after a rule's drain it can be false although the ball
  // is lost all the same.
  g.BallDrained = lost ? True16 : False16;
  if (!lost && mode != -1) return;

  StopSound(g.BallMoveSound);
  g.BallSilenced = True16;

  if (mode == 0) {
    const Cell& drain = CellAt(p, x, y, CellField(x, y, "cell"));
    SoundHandle sound = drain.soundName.empty() ? SoundHandle{} : FirstSourceCopy(p, x, y);
    if (sound.Empty()) sound = KindSoundOf(p, KindOf(CellKind::Drain));
    auto& sources = p.Sources.SoundSources;
    auto optionOf = [&](const SoundSource& s) { return p.Table.At(s.X, s.Y).option; };

    std::vector<std::pair<size_t, int32_t>> kept;  // ambience volumes to give back
    if (!sound.Empty()) {
      sound.SetPan(PanOfColumn(x));
      sound.Play(0);
      for (size_t i = 1; i < sources.size(); ++i) {
        // Only sources on cells with option 1 have their volume noted and restored, although the
        // fade also lowers those with option 2.
        if (!sources[i].Buffer.Empty() && optionOf(sources[i]) == 1) {
          kept.emplace_back(i, sources[i].Buffer.GetVolume());
        }
      }
      // The ambience fades while the drain sounds.
      uint32_t lastFade = p.Platform.Ticks();
      while (sound.GetStatus() & StatusPlaying) {
        // At most one step is taken per 200 ticks, each lowering the volume by 350: 0, -350, -700.
        // A step that would reach -10000 or less is skipped and the last volume stays.
        if (static_cast<uint32_t>(p.Platform.Ticks() - lastFade) > 200) {
          lastFade = p.Platform.Ticks();
          for (SoundSource& s : sources) {
            if (s.Buffer.Empty()) continue;
            const uint8_t option = optionOf(s);
            if (option != 1 && option != 2) continue;
            const int32_t volume = s.Buffer.GetVolume() - 350;
            if (volume > -10000) s.Buffer.SetVolume(volume);
          }
        }
        Yield(p);
      }
    }
    // The sources are stopped before their volumes are restored, so the ambience does not swell up
    // again for a moment.
    StopAllSources(p, false);
    for (auto [i, volume] : kept) {
      // The index is checked again because the wait above yields, and the list may have changed in
      // the meantime.
      if (i < sources.size()) sources[i].Buffer.SetVolume(volume);
    }
  }
  LoseBall(p);
}

void MultiplierReaction(Program& p) {
  GameState& g = p.Game;
  ElementState& e = p.Elements;
  // Meeting a multiplier again overwrites mode, factor and start time, so the newest one counts
  // and its time begins afresh. CheckMultiplierEnd reads these fields to end it.
  g.MultiplierOn = True16;
  e.MultiplierEndVar = static_cast<uint8_t>(P(p, param::Multiplier::EndFlag));
  e.MultiplierMode = ProcessedCell(p).option;
  e.MultiplierStart = p.Platform.Ticks();
  e.MultiplierElapsed = 0;
  e.MultiplierDuration = P(p, param::Multiplier::Duration);
  g.ScoreMultiplier = static_cast<uint8_t>(P(p, param::Multiplier::Factor));
}

void DelayReaction(Program& p) {
  GameState& g = p.Game;
  const int x = CellX(p), y = CellY(p);
  auto& actions = g.PendingActions;
  for (const PendingAction& a : actions) {
    // A cell has at most one delay running; hitting it again neither restarts nor doubles the
    // wait.
    if (a.Active != 0 && a.CellX == x && a.CellY == y) return;
  }
  auto free = std::find_if(actions.begin(), actions.end(),
                           [](const PendingAction& a) { return a.Active == 0; });
  // Spent records are reused and the list grows only when all are active. The reference is taken
  // after the insertion, which could otherwise leave it dangling.
  if (free == actions.end()) free = actions.insert(actions.end(), PendingAction{});
  PendingAction& a = *free;

  bool chosen = true;
  int32_t delay = 0;
  // A fixed delay takes precedence. Otherwise both ends must be positive and in ascending order
  // for a random one.
  if (P(p, param::Delay::Delay) > 0) {
    delay = P(p, param::Delay::Delay);
  } else if (const int32_t low = P(p, param::Delay::DelayLow), high = P(p, param::Delay::DelayHigh);
             low > 0 && high > 0 && low < high) {
    delay = RandomInRange(p, low, high);
  } else {
    chosen = false;  // the record stays inactive: nothing will follow
  }
  if (chosen) {
    // At game speed 1 the wait is halved, 500 becoming 250, with an odd value rounded down.
    if (g.GameSpeed == 1) delay /= 2;
    a.Delay = delay;
    a.Active = True16;
  }

  const Cell& c = ProcessedCell(p);
  // The on-hit settings are copied now, so the delayed action uses them as they stood at the hit
  // even if the cell is changed while it waits.
  a.FlagMode = static_cast<uint8_t>(c.hitFlagMode & 0xFF);
  a.FlagVar = c.hitFlagVar;
  a.FlagValue = c.hitFlagValue;
  a.FlagLow = c.hitFlagLow;
  a.FlagHigh = c.hitFlagHigh;
  a.CountMode = c.hitCountMode;
  a.CountVar = c.hitCountVar;
  a.CountLow = c.hitCountLow;
  a.CountHigh = c.hitCountHigh;
  a.CountWrap = c.hitCountWrap;
  a.Elapsed = 0;
  // The tick is stored as signed and turned back to unsigned by RunPendingActions, which loses no
  // bits.
  a.StartTick = static_cast<int32_t>(p.Platform.Ticks());
  a.CellX = static_cast<uint8_t>(x);
  a.CellY = static_cast<uint8_t>(y);
}

void ParamWriterReaction(Program& p) {
  namespace writer = param::ParamWriter;
  const int x = CellX(p), y = CellY(p);
  // With all three below 1 no cell is meant and the write is skipped. Parameter 0 of cell (0, 0)
  // therefore cannot be written, while parameter 1 of that cell can.
  if (!(P(p, writer::TargetX) < 1 && P(p, writer::TargetY) < 1 && P(p, writer::Param) < 1)) {
    Cell& target =
        CellAt(p, P(p, writer::TargetX), P(p, writer::TargetY), ParamField(x, y, writer::TargetX));
    // The write goes to the live cell. Even if the target is this cell, the values read through P
    // below remain those from the start of the processing.
    CellParam(p, target, P(p, writer::Param), ParamField(x, y, writer::Param)) = P(p, writer::Value);
  }
  if (P(p, writer::Flag) > 0) {
    Flag(p, P(p, writer::Flag), ParamField(x, y, writer::Flag)) = P(p, writer::FlagValue);
  }
  if (P(p, writer::Counter) > 0) {
    Counter(p, P(p, writer::Counter), ParamField(x, y, writer::Counter)) = P(p, writer::CounterValue);
  }
}

void BallHoldReaction(Program& p) {
  GameState& g = p.Game;
  // The record is all that ReleaseHeldBall later works from; the cell is not consulted again, so
  // changing its parameters does not affect a ball already held.
  g.HoldRecord.Heading = static_cast<uint8_t>(P(p, param::BallHold::Heading));
  g.HoldRecord.Variable = static_cast<int16_t>(P(p, param::BallHold::Flag));
  g.HoldRecord.Value = static_cast<int16_t>(P(p, param::BallHold::Value));
  g.HoldRecord.ReleaseX = static_cast<float>(P(p, param::BallHold::ReleaseX));
  g.HoldRecord.ReleaseY = static_cast<float>(P(p, param::BallHold::ReleaseY));
  StopSound(g.BallMoveSound);
  g.BallSilenced = True16;
  TraceBall(p, "held");
}

void WallHit(Program& p, uint8_t kind, int16_t strength, int16_t x, int16_t y) {
  ElementState& e = p.Elements;
  GameState& g = p.Game;
  const uint32_t now = p.Platform.Ticks();
  // Repeated hits on one cell within 100 ticks count as one, which keeps sound and points from
  // piling up. A hit on another cell passes at once and takes over the memory.
  if (static_cast<uint32_t>(now - e.LastWallHitTick) < 100 && x == e.LastWallHitX &&
      y == e.LastWallHitY) {
    return;
  }
  e.LastWallHitX = x;
  e.LastWallHitY = y;
  e.LastWallHitTick = now;
  if (p.Observer != nullptr && x >= 0 && x < GridSize && y >= 0 && y < GridSize) {
    p.Observer->CellProcessed(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  }
  if (p.Observer != nullptr) p.Observer->WallBounced(p, x, y);

  float power = 0.0f;
  if (kind == KindOf(CellKind::Kicker)) {
    // A strength of 0 means that the table's general KickPower applies; kinds other than the
    // kicker keep a power of 0.
    power = strength != 0 ? 5.0f * static_cast<float>(strength) : 5.0f * p.Table.Info.KickPower;
  }

  const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
  if (!c.soundName.empty()) {
    // A cell with its own sound uses its source; otherwise the kind's sound plays, except for a
    // one-way cell, which stays silent.
    TriggerSource(p, x, y, false, 0, 0, 0);
  } else if (kind != KindOf(CellKind::OneWay)) {
    SoundHandle sound = KindSoundOf(p, kind);
    if (!sound.Empty()) {
      sound.SetPan(PanOfColumn(x));
      sound.SetFrequency(22050);
      sound.Play(0);
    }
  }

  if (g.GameSpeed == 1) power *= 3.0f;
  // A wall without a kick leaves 50. A kicker of strength 1 has power 5 and gives -80, or -280 at
  // game speed 1, where the power is tripled to 15.
  g.StepDelay = power > 0.0f ? 20.0f - 20.0f * power : 50.0f + 20.0f * power;

  ApplyCellActions(p, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  // The kind is unsigned, so testing the upper end is enough to protect the lookup; an unknown
  // kind scores 0.
  const int points = kind < KindCount ? p.Table.Info.KindPoints[kind] : 0;
  AddScore(p, points, x, y);
}

}  // namespace zem
