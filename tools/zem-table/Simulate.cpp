#include "Simulate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include "authoring/TableSource.h"
#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameSettings.h"
#include "game/GameState.h"
#include "game/GameTable.h"
#include "game/StateCheck.h"
#include "input/GameInput.h"
#include "platform/Headless.h"
#include "platform/Journal.h"
#include "platform/Platform.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "shell/Initialization.h"
#include "sound/Audio.h"
#include "speech/JournalledSpeech.h"
#include "speech/SystemVoiceState.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

namespace {

// The smaller of two figures where -1 means none yet.
int64_t Least(int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

constexpr uint8_t SpaceKey = 0x39;
constexpr uint8_t EnterKey = 0x1C;

// Thrown from the automatic player's yield to end a game that is trapped or too long.
struct GameCut {};

// Kinds the ball never has to meet for a table to be whole: logic elements that act on their own,
// ambience emitters, and plain walls (the back of a wall is never hit).
bool MustReach(int16_t kind) {
  switch (static_cast<CellKind>(kind)) {
    case CellKind::Empty:
    case CellKind::Wall:
    case CellKind::AmbientSound:
    case CellKind::Rule:
    case CellKind::Copier:
    case CellKind::AndGate:
    case CellKind::Sensor:
    case CellKind::KeySwitch:
      return false;
    default:
      return kind > 0 && kind < KindCount;
  }
}

// The automatic player: Space at every serve, a key in every key window and aim sweep; it never
// pauses, tilts or gives up. The random player presses at a random moment; the ear player as
// SimulateOptions says. It also keeps the counts of the report.
class AutoPlayer final : public GameObserver {
 public:
  AutoPlayer(platform::HeadlessPlatform& platform, const SimulateOptions& options)
      : platform_(&platform), rng_(options.seed), ear_(options.player == SimulatedPlayer::Ear),
        reactionMs_(options.reactionMs), targets_(options.aimTargets) {}

  // The platform whose keys the player presses from now on (a game of its own, journalled).
  void PlayOn(platform::HeadlessPlatform& platform) { platform_ = &platform; }

  void BeginGame(Program&, int game) {
    game_ = game;
    gameStart_ = platform_->Ticks();
    progress_ = gameStart_;
    score_ = 0;
    ballActive_ = false;
    current_ = SimulatedGame{};
    sweeping_ = false;
    windowKey_ = 0;
    EndSweep();
  }

  // Ends the game's record (after StartGame returned, or after a cut).
  SimulatedGame EndGame(Program& p, bool ended) {
    EndBall(p);
    ReleaseAll();
    sweeping_ = false;
    windowKey_ = 0;
    EndSweep();
    current_.score = p.Game.Player.Score;
    current_.durationMs = platform_->Ticks() - gameStart_;
    current_.ended = ended;
    return current_;
  }

  void Yielded(Program& p) override {
    const GameState& g = p.Game;
    const uint32_t now = platform_->Ticks();
    ListenForSounds(p);
    JudgeDrain(p);
    // A launched ball is in play once the serve has ended (the serve loop's fade may yield
    // first); it ends when it is no longer.
    if (ballActive_ && g.BallInPlay) ballInPlay_ = true;
    if (ballActive_ && ((ballInPlay_ && !g.BallInPlay) || g.GameOver)) EndBall(p);
    if (g.Player.Score != score_) {
      score_ = g.Player.Score;
      progress_ = now;
    }
    if (windowKey_ != 0 && static_cast<int32_t>(now - windowAt_) >= 0) {
      Hold(p, windowKey_);
    }
    if (sweeping_) {
      const bool pressNow = ear_ ? (pressAt_ && static_cast<int32_t>(now - *pressAt_) >= 0) ||
                                       (blind_ && directionsSeen_ >= sweepTarget_)
                                 : directionsSeen_ >= sweepTarget_;
      if (pressNow) Hold(p, sweepKey_);
    }

    if (ballActive_ && g.BallInPlay && now - progress_ >= TrapMs) {
      Trap trap;
      trap.game = game_;
      trap.atMs = now - gameStart_;
      trap.x = CellOf(g.BallX);
      trap.y = CellOf(g.BallY);
      if (trap.x >= 0 && trap.x < GridSize && trap.y >= 0 && trap.y < GridSize) {
        trap.kind = p.Table.At(trap.x, trap.y).kind;
      }
      traps.push_back(trap);
      throw GameCut{};
    }
    if (now - gameStart_ >= GameLimitMs) throw GameCut{};
  }

  void Serving(Program& p) override {
    EndBall(p);
    progress_ = platform_->Ticks();
    ReleaseAll();
    sweeping_ = false;
    windowKey_ = 0;
    EndSweep();
  }
  void ServeWaiting(Program&) override { Press(SpaceKey); }
  void GameOverWaiting(Program& p) override {
    EndBall(p);
    ReleaseAll();
    Press(EnterKey);
  }
  void Launched(Program&) override {
    Release(SpaceKey);
    ++current_.balls;
    ballActive_ = true;
    ballInPlay_ = false;
    ballAtZone_ = false;
    drainMetAt_.reset();
    ballStart_ = platform_->Ticks();
    progress_ = ballStart_;
  }

  void KeyWindowOpened(Program& p, int32_t keyA, int32_t keyB, uint32_t windowMs) override {
    ReleaseAll();
    ReachZone(p);
    const int32_t key = keyA >= 1 && keyA <= 255 ? keyA : keyB;
    if (key < 1 || key > 255) return;  // a zone no key opens: the ball rolls on
    windowKey_ = static_cast<uint8_t>(key);
    // The ear player answers the cue, which starts as the window opens.
    windowAt_ = platform_->Ticks() + (ear_ ? Reaction() : Draw(windowMs * 3 / 4));
  }

  void SweepStarted(Program& p, uint8_t keyA, uint8_t keyB, int32_t directions) override {
    ReleaseAll();
    ReachZone(p);
    windowKey_ = 0;
    sweepKey_ = keyA != 0 ? keyA : keyB;
    sweeping_ = sweepKey_ != 0;
    directionsSeen_ = 0;
    directions_ = std::max(directions, 1);
    if (!ear_) sweepTarget_ = static_cast<int32_t>(Draw(static_cast<uint32_t>(directions_) - 1));
  }
  void SweepDirection(Program&) override { ++directionsSeen_; }

  void SweepPassBegan(Program&) override {
    if (zone_ != nullptr) ++zone_->sweeps;
    pass_.clear();
  }

  void SweepPassEnded(Program&) override {
    if (zone_ != nullptr) {
      ZoneFigures& z = *zone_;
      const auto heard = static_cast<int64_t>(pass_.size());
      ++z.fullSweeps;
      z.fullSweepAnnouncements += pass_.size();
      z.fewestPerFullSweep = Least(z.fewestPerFullSweep, heard);
      z.mostPerFullSweep = std::max(z.mostPerFullSweep, heard);
    }
    if (!ear_ || pressAt_) return;
    // The pass is heard whole: the next one is aimed at the element most wanted of those it
    // announced; one that announced nothing leaves a guess.
    target_.reset();
    for (const Heard& h : pass_) {
      if (!target_ || Rank(h.sound) < Rank(*target_)) target_ = h.sound;
    }
    blind_ = !target_;
    if (blind_) {
      sweepTarget_ = directionsSeen_ + 1 + static_cast<int32_t>(Draw(static_cast<uint32_t>(directions_) - 1));
    }
  }

  void AnnouncementStarted(Program&, uint8_t x, uint8_t y, const std::string& sound,
                           uint32_t lengthMs) override {
    const uint32_t now = platform_->Ticks();
    if (zone_ != nullptr) {
      ZoneFigures& z = *zone_;
      ++z.announcements;
      if (!routine_.empty()) {
        const Heard& last = routine_.back();
        const auto gap = static_cast<int64_t>(now - last.atMs);
        z.shortestGapMs = Least(z.shortestGapMs, gap);
        if (now - last.atMs < last.lengthMs) ++z.cut;
      }
    }
    const Heard heard{sound, x, y, now, lengthMs};
    routine_.push_back(heard);
    pass_.push_back(heard);
    if (ear_ && !pressAt_ && ((!targets_.empty() && Rank(sound) == 0) || (target_ && SameSound(*target_, sound)))) {
      pressAt_ = now + Reaction();
      aim_ = heard;
    }
  }

  void Shot(Program&) override {
    ++current_.shots;
    sweeping_ = false;
    ReleaseAll();
    progress_ = platform_->Ticks();
    if (zone_ != nullptr) {
      ++zone_->shots;
      std::optional<Heard> at = ear_ ? aim_ : std::nullopt;
      if (!ear_ && !routine_.empty()) at = routine_.back();
      flight_ = Flight{zone_, at, at.has_value(), 0, false};
      if (at) ++zone_->aimedShots;
    }
    EndSweep();
  }

  void CellProcessed(Program&, uint8_t x, uint8_t y) override {
    if (x < GridSize && y < GridSize) ++counts[x][y];
  }

  void BallMet(Program& p, uint8_t x, uint8_t y) override {
    if (x < GridSize && y < GridSize && p.Table.At(x, y).Is(CellKind::Drain)) {
      drainMetAt_ = platform_->Ticks();
      drainJudged_ = false;
    }
    if (!flight_) return;
    ++flight_->steps;
    Meet(x, y);
  }

  void WallBounced(Program&, int16_t x, int16_t y) override {
    if (!flight_) return;
    if (flight_->steps <= 3 && !flight_->wall) {
      flight_->wall = true;
      ++flight_->zone->wallShots;
      if (flight_->aimed) ++flight_->zone->aimedWallShots;
    }
    Meet(x, y);
  }

  void BallLost(Program& p) override {
    ListenForSounds(p);
    const uint32_t now = platform_->Ticks();
    ++ballsLost;
    if (!SoundStartedSince(drainMetAt_.value_or(now) - SilentDrainMs)) ++silentDrains;
    flight_.reset();
    drainMetAt_.reset();
  }

  // A drain met either loses the ball (its reaction has set BallDrained by the first yield after
  // the meet) or gives it back; a ball given back is heard when a sound starts from SilentDrainMs
  // before the meet to SilentDrainMs after it.
  void JudgeDrain(Program& p) {
    if (drainMetAt_ && !drainJudged_) {
      drainJudged_ = true;
      if (p.Game.BallDrained == 0) givenBackAt_ = drainMetAt_;
    }
    if (!givenBackAt_ || static_cast<int32_t>(platform_->Ticks() - (*givenBackAt_ + SilentDrainMs)) < 0) return;
    ++ballsGivenBack;
    if (!SoundStartedSince(*givenBackAt_ - SilentDrainMs)) ++silentGivenBack;
    givenBackAt_.reset();
  }

  std::array<std::array<uint64_t, GridSize>, GridSize> counts{};
  std::vector<Trap> traps;
  uint64_t ballMs = 0;
  uint64_t ballsTimed = 0;
  std::vector<ZoneFigures> zones;  // in the order the ball first reached them
  uint64_t ballsNeverAtZone = 0;
  uint64_t ballsLost = 0;
  uint64_t silentDrains = 0;
  uint64_t ballsGivenBack = 0;
  uint64_t silentGivenBack = 0;

 private:
  // An announcement as the player heard it (and where it was, for the report alone).
  struct Heard {
    std::string sound;
    uint8_t x = 0, y = 0;
    uint32_t atMs = 0;      // when it began
    uint32_t lengthMs = 0;  // how long it lasts when nothing stops it
  };
  // A shot's ball until it next reaches a zone or is lost.
  struct Flight {
    ZoneFigures* zone = nullptr;
    std::optional<Heard> aim;  // the element aimed at, until the ball meets it
    bool aimed = false;        // the shot was aimed at one
    int steps = 0;             // cells met since the shot
    bool wall = false;         // a wall was hit within the first three
  };

  // A whole number from 0 to high inclusive.
  uint32_t Draw(uint32_t high) { return std::uniform_int_distribution<uint32_t>(0, high)(rng_); }
  // The ear player's reaction time, drawn about reactionMs_.
  uint32_t Reaction() {
    const int64_t jitter = static_cast<int64_t>(Draw(2 * ReactionJitterMs)) - ReactionJitterMs;
    return static_cast<uint32_t>(std::max<int64_t>(0, reactionMs_ + jitter));
  }

  static bool SameSound(const std::string& a, const std::string& b) { return TableSoundKey(a) == TableSoundKey(b); }
  // The place of sound in the table's aiming targets; past their end when it is none of them.
  size_t Rank(const std::string& sound) const {
    for (size_t i = 0; i < targets_.size(); ++i) {
      if (SameSound(targets_[i], sound)) return i;
    }
    return targets_.size();
  }

  // A one-shot sound that started since the last look is taken as started now (a look comes at
  // every millisecond).
  void ListenForSounds(Program& p) {
    if (!p.Sound.Engine) return;
    const uint64_t plays = p.Sound.Engine->OneShotPlays();
    if (plays != oneShotPlays_) {
      oneShotPlays_ = plays;
      lastOneShotAt_ = platform_->Ticks();
    }
  }

  // Whether a one-shot sound started at tick count from or later.
  bool SoundStartedSince(uint32_t from) const {
    return lastOneShotAt_ && static_cast<int32_t>(*lastOneShotAt_ - from) >= 0;
  }

  void ReachZone(Program& p) {
    ballAtZone_ = true;
    flight_.reset();
    EndSweep();
    const int32_t pair = p.Table.params[param::FlipperZone::KeyPair];
    auto it = std::find_if(zones.begin(), zones.end(), [&](const ZoneFigures& z) { return z.keyPair == pair; });
    if (it == zones.end()) {
      ZoneFigures z;
      z.keyPair = pair;
      z.keyA = p.Table.params[param::FlipperZone::KeyA];
      z.keyB = p.Table.params[param::FlipperZone::KeyB];
      zones.push_back(z);
      it = zones.end() - 1;
    }
    // zones grows only here, after the flight that pointed into it was dropped.
    zone_ = &*it;
  }

  // Forgets what the sweep at the zone announced.
  void EndSweep() {
    routine_.clear();
    pass_.clear();
    target_.reset();
    pressAt_.reset();
    aim_.reset();
    blind_ = false;
  }

  void Meet(int16_t x, int16_t y) {
    if (flight_->aim && flight_->aim->x == x && flight_->aim->y == y) {
      ++flight_->zone->hits;
      flight_->aim.reset();
    }
  }

  void EndBall(Program&) {
    if (!ballActive_) return;
    ballActive_ = false;
    ballMs += platform_->Ticks() - ballStart_;
    ++ballsTimed;
    if (!ballAtZone_) ++ballsNeverAtZone;
    flight_.reset();
  }

  // Keeps a key down until the game has seen it free and pressed: a key the game marks held is
  // let go first, so that its next press counts.
  void Hold(Program& p, uint8_t key) {
    if (p.Keys.KeyHeld[key]) {
      Release(key);
    } else {
      Press(key);
    }
  }
  void Press(uint8_t key) {
    if (down_[key]) return;
    down_[key] = true;
    platform_->SetKey(key, true);
  }
  void Release(uint8_t key) {
    if (!down_[key]) return;
    down_[key] = false;
    platform_->SetKey(key, false);
  }
  void ReleaseAll() {
    for (int k = 0; k < 256; ++k) Release(static_cast<uint8_t>(k));
  }

  platform::HeadlessPlatform* platform_;
  std::mt19937_64 rng_;
  const bool ear_;
  const uint32_t reactionMs_;
  const std::vector<std::string> targets_;
  std::array<bool, 256> down_{};

  int game_ = 0;
  uint32_t gameStart_ = 0;
  uint32_t progress_ = 0;    // the last drain, shot, serve or change of the score
  int32_t score_ = 0;
  bool ballActive_ = false;
  bool ballInPlay_ = false;  // the active ball has been seen in play
  bool ballAtZone_ = false;  // the ball in play has reached a flipper zone
  uint32_t ballStart_ = 0;
  SimulatedGame current_;

  uint8_t windowKey_ = 0;    // the key to press in the open key window, 0 = none
  uint32_t windowAt_ = 0;
  bool sweeping_ = false;
  uint8_t sweepKey_ = 0;
  int32_t directions_ = 1;   // of one pass
  int32_t directionsSeen_ = 0;
  int32_t sweepTarget_ = 0;  // the direction (counted over passes of the range) to shoot at

  ZoneFigures* zone_ = nullptr;  // the zone the ball was last held at
  std::vector<Heard> routine_;   // the announcements of the sweep at the zone, over its passes
  std::vector<Heard> pass_;      // those of its current pass
  std::optional<std::string> target_;  // the ear player's: the sound it waits for
  std::optional<uint32_t> pressAt_;    // when it presses, once it heard its target
  std::optional<Heard> aim_;           // the announcement it pressed for
  bool blind_ = false;                 // the last pass announced nothing: a guess at sweepTarget_
  std::optional<Flight> flight_;
  std::optional<uint32_t> drainMetAt_;  // when the ball in play last met a Drain cell
  bool drainJudged_ = false;             // whether that meet lost the ball is known
  std::optional<uint32_t> givenBackAt_;  // a meet that gave the ball back, its sound still awaited
  uint64_t oneShotPlays_ = 0;
  std::optional<uint32_t> lastOneShotAt_;
};

// A folder of its own for the settings store, so that the games' personal bests never reach the
// player's; removed at the end.
struct TemporaryFolder {
  std::filesystem::path path;
  TemporaryFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "zem-simulate-XXXXXX").string();
    if (ec) pattern = "/tmp/zem-simulate-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

std::string Clock(uint64_t ms) {
  char text[48];
  const uint64_t s = ms / 1000;
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, s / 3600,
                s / 60 % 60, s % 60, ms % 1000);
  return text;
}

std::string KindText(int16_t kind) {
  const std::string_view name = KindName(kind);
  return name.empty() ? "kind " + std::to_string(kind) : std::string(name);
}

// Adds what zone z counted into sum (keyPair and the keys stay sum's).
void AddFigures(ZoneFigures& sum, const ZoneFigures& z) {
  sum.sweeps += z.sweeps;
  sum.fullSweeps += z.fullSweeps;
  sum.announcements += z.announcements;
  sum.fullSweepAnnouncements += z.fullSweepAnnouncements;
  sum.fewestPerFullSweep = Least(sum.fewestPerFullSweep, z.fewestPerFullSweep);
  sum.mostPerFullSweep = std::max(sum.mostPerFullSweep, z.mostPerFullSweep);
  sum.shortestGapMs = Least(sum.shortestGapMs, z.shortestGapMs);
  sum.cut += z.cut;
  sum.shots += z.shots;
  sum.aimedShots += z.aimedShots;
  sum.hits += z.hits;
  sum.wallShots += z.wallShots;
  sum.aimedWallShots += z.aimedWallShots;
}

std::string KeyText(int32_t code) {
  const std::string name = KeyNameOf(code);
  return name.empty() ? std::to_string(code) : name;
}

std::string ZoneName(const ZoneFigures& z) {
  return "key pair " + std::to_string(z.keyPair) + " (" + KeyText(z.keyA) + ", " + KeyText(z.keyB) + ")";
}

// "n" or "none" for the figures that may be missing (-1).
std::string OrNone(int64_t v, const char* unit = "") {
  return v < 0 ? std::string("none") : std::to_string(v) + unit;
}

const char* PlayerName(SimulatedPlayer player) { return player == SimulatedPlayer::Ear ? "ear" : "random"; }

const char* ModeName(uint8_t mode) { return mode == 1 ? "classic" : "accessible"; }
const char* SpeedName(uint8_t speed) { return speed == 1 ? "insane" : "normal"; }

}  // namespace

double ZoneFigures::AnnouncementsPerFullSweep() const {
  return fullSweeps == 0 ? 0.0 : static_cast<double>(fullSweepAnnouncements) / static_cast<double>(fullSweeps);
}

double ZoneFigures::HitRate() const {
  return aimedShots == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(aimedShots);
}

double SimulationReport::MedianScore() const {
  if (games.empty()) return 0.0;
  std::vector<int32_t> scores;
  for (const SimulatedGame& g : games) scores.push_back(g.score);
  std::sort(scores.begin(), scores.end());
  const size_t mid = scores.size() / 2;
  if (scores.size() % 2 == 1) return scores[mid];
  return (static_cast<double>(scores[mid - 1]) + static_cast<double>(scores[mid])) / 2.0;
}

std::vector<SimulatedCell> SimulationReport::NeverReached() const {
  std::vector<SimulatedCell> never;
  for (const SimulatedCell& c : cells) {
    if (c.mustReach && c.processed == 0) never.push_back(c);
  }
  return never;
}

namespace {

// A game played in a program of its own, as `zem-pinball --table FILE` plays one, and journalled:
// its journal replays in the real game (a game cut at a trap: up to the trap, cut short there).
struct JournalledGame {
  platform::HeadlessPlatform platform;
  platform::RecordingPlatform recorder{platform};
  std::optional<Program> program;  // made once the journal is open: it journals from its start

  explicit JournalledGame(const SimulateOptions& options) : platform(options.programFolder, Headless()) {}

  static platform::HeadlessOptions Headless() {
    platform::HeadlessOptions headless;
    headless.silent = true;
    headless.messagesToStderr = false;
    return headless;
  }
};

// The program's start, the table and the stored settings, then this run's mode and speed: as the
// real game starts `zem-pinball --table FILE --mode M --speed S` (PlayDirectGame).
void StartTableProgram(Program& p, const std::filesystem::path& file, const SimulateOptions& options) {
  Initialize(p, true);
  p.Table.TablesFolder = file.parent_path();
  LoadGameTable(p, file.filename().string());
  LoadSettings(p);
  p.Game.GameMode = options.mode;
  p.Game.GameSpeed = options.speed;
}

}  // namespace

std::variant<SimulationReport, SimulationFailure> Simulate(const SimulateOptions& options) {
  namespace fs = std::filesystem;
  TemporaryFolder store;
  if (store.path.empty()) return SimulationFailure{"cannot make a temporary folder for the settings"};

  platform::HeadlessOptions headless;
  headless.silent = true;
  headless.messagesToStderr = false;
  platform::HeadlessPlatform platform(options.programFolder, std::move(headless));
  std::optional<Program> shared;  // every game in one program, unless they are journalled
  if (options.journalDir.empty()) shared.emplace(platform);
  std::unique_ptr<JournalledGame> own;
  AutoPlayer player(platform, options);

  SimulationReport report;
  report.table = options.table.filename().string();
  report.options = options;
  std::error_code ec;
  const fs::path file = fs::absolute(options.table, ec);
  auto failure = [&](const platform::HeadlessPlatform& on) {
    std::string message;
    for (const std::string& m : on.Messages()) message += (message.empty() ? "" : "\n") + m;
    if (message.empty()) message = "the game ended before its games were played";
    return SimulationFailure{message};
  };
  if (shared) {
    Program& p = *shared;
    p.Settings.StorePath = store.path / "settings.toml";
    p.Observer = &player;
    try {
      StartTableProgram(p, file, options);
      for (int game = 1; game <= options.games; ++game) {
        const uint32_t start = platform.Ticks();
        player.BeginGame(p, game);
        bool ended = true;
        try {
          StartGame(p);
        } catch (const GameCut&) {
          ended = false;
          StopAllSources(p, false);
          StopSound(p.Game.BallMoveSound);
          p.Game.ScanWaitSound.Stop();
        }
        report.games.push_back(player.EndGame(p, ended));
        report.virtualMs += platform.Ticks() - start;
      }
    } catch (const ProgramEnd&) {
      return failure(platform);
    }
  } else {
    fs::create_directories(options.journalDir, ec);
    for (int game = 1; game <= options.games; ++game) {
      own.reset();
      own = std::make_unique<JournalledGame>(options);
      fs::remove(store.path / "settings.toml", ec);  // each game starts as a replay does: no store
      player.PlayOn(own->platform);
      platform::JournalHeader header;
      header.version = ZEM_VERSION;
      header.args = {"--headless", "--table", file.string(), "--mode", options.mode == 1 ? "classic" : "accessible",
                     "--speed", options.speed == 1 ? "insane" : "normal"};
      const fs::path journal = options.journalDir / ("game-" + std::to_string(game) + ".journal");
      std::string error;
      if (!own->recorder.Open(journal.string(), header, error)) return SimulationFailure{error};
      Program& p = own->program.emplace(own->recorder);
      p.Settings.StorePath = store.path / "settings.toml";
      p.Observer = &player;
      own->recorder.SetCheckValue([&p] { return StateCheck(p); });
      p.SystemSpeech.Open = SessionVoiceOpener(own->recorder, {});  // none, as in a headless run
      const uint32_t start = own->platform.Ticks();
      bool ended = true;
      int code = ExitAfterShutdown;
      player.BeginGame(p, game);
      try {
        StartTableProgram(p, file, options);
        StartGame(p);
      } catch (const GameCut&) {
        ended = false;
      } catch (const ProgramEnd& end) {
        code = end.exitCode;
      }
      report.games.push_back(player.EndGame(p, ended));
      report.virtualMs += own->platform.Ticks() - start;
      if (ended) {
        // The end of the game is the end of the run, as the real game ends one played by --table.
        try {
          Shutdown(p);
        } catch (const ProgramEnd& end) {
          code = end.exitCode;
        }
        p.Platform.Log("end", std::to_string(code));
        if (!own->recorder.Close()) return SimulationFailure{own->recorder.Error()};
      } else if (!own->recorder.CloseCutShort()) {
        return SimulationFailure{own->recorder.Error()};
      }
      if (code != ExitAfterShutdown) return failure(own->platform);
    }
  }
  Program& p = shared ? *shared : *own->program;

  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const int16_t kind = p.Table.At(x, y).kind;
      if (kind == 0) continue;
      report.cells.push_back(SimulatedCell{x, y, kind, player.counts[x][y], MustReach(kind)});
    }
  }
  report.traps = player.traps;
  report.zones = player.zones;
  for (const ZoneFigures& z : report.zones) AddFigures(report.allZones, z);
  report.ballsNeverAtZone = player.ballsNeverAtZone;
  report.ballsLost = player.ballsLost;
  report.silentDrains = player.silentDrains;
  report.ballsGivenBack = player.ballsGivenBack;
  report.silentGivenBack = player.silentGivenBack;
  report.meanBallMs = player.ballsTimed == 0 ? 0.0
                                             : static_cast<double>(player.ballMs) /
                                                   static_cast<double>(player.ballsTimed);
  return report;
}

std::string SimulationReportText(const SimulationReport& r) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%s: %zu games, seed %" PRIu64 ", %s mode, %s speed\n", r.table.c_str(),
                r.games.size(), r.options.seed, ModeName(r.options.mode), SpeedName(r.options.speed));
  out += line;
  out += "\ngame        score  balls  shots  virtual time\n";
  for (size_t i = 0; i < r.games.size(); ++i) {
    const SimulatedGame& g = r.games[i];
    std::snprintf(line, sizeof line, "%4zu  %11" PRId32 "  %5d  %5d  %s%s\n", i + 1, g.score, g.balls,
                  g.shots, Clock(g.durationMs).c_str(), g.ended ? "" : "  (cut: did not end)");
    out += line;
  }
  std::snprintf(line, sizeof line, "\nvirtual time of all games: %s; a ball stays in play %.1f s on average\n",
                Clock(r.virtualMs).c_str(), r.meanBallMs / 1000.0);
  out += line;

  out += "\ncells processed (x y kind times):\n";
  for (const SimulatedCell& c : r.cells) {
    std::snprintf(line, sizeof line, "  %2d %2d %-12s %" PRIu64 "\n", c.x, c.y, KindText(c.kind).c_str(),
                  c.processed);
    out += line;
  }
  const auto never = r.NeverReached();
  out += never.empty() ? "\nnever reached: none\n" : "\nnever reached:\n";
  for (const SimulatedCell& c : never) {
    std::snprintf(line, sizeof line, "  %2d %2d %s\n", c.x, c.y, KindText(c.kind).c_str());
    out += line;
  }
  out += r.traps.empty() ? "\ntraps: none\n" : "\ntraps:\n";
  for (const Trap& t : r.traps) {
    std::snprintf(line, sizeof line, "  game %d at %s: the ball at %d %d (%s), 5 minutes without a drain, a shot or a score\n",
                  t.game, Clock(t.atMs).c_str(), t.x, t.y, KindText(t.kind).c_str());
    out += line;
  }

  const bool ear = r.options.player == SimulatedPlayer::Ear;
  if (ear) {
    std::snprintf(line, sizeof line, "\nplayer: ear, reaction %" PRIu32 " ms (±%" PRIu32 "), aiming at %s\n",
                  r.options.reactionMs, ReactionJitterMs,
                  r.options.aimTargets.empty() ? "the first element announced" : "the table's aiming targets");
  } else {
    std::snprintf(line, sizeof line, "\nplayer: random\n");
  }
  out += line;
  std::snprintf(line, sizeof line, "median score %.1f\n", r.MedianScore());
  out += line;
  auto figures = [&](const std::string& name, const ZoneFigures& z) {
    out += name + ":\n";
    std::snprintf(line, sizeof line,
                  "  sweeps %" PRIu64 ", full %" PRIu64 ", announcements %" PRIu64 "; per full sweep %.2f "
                  "(fewest %s, most %s)\n",
                  z.sweeps, z.fullSweeps, z.announcements, z.AnnouncementsPerFullSweep(),
                  OrNone(z.fewestPerFullSweep).c_str(), OrNone(z.mostPerFullSweep).c_str());
    out += line;
    std::snprintf(line, sizeof line, "  shortest gap between announcements %s, cut by the next %" PRIu64 "\n",
                  OrNone(z.shortestGapMs, " ms").c_str(), z.cut);
    out += line;
    std::snprintf(line, sizeof line,
                  ear ? "  shots %" PRIu64 ", aimed %" PRIu64 ", hits %" PRIu64 " (%.1f %%); a wall in the first "
                        "three steps %" PRIu64 ", aimed %" PRIu64 "\n"
                      : "  shots %" PRIu64 ", after an announcement %" PRIu64 ", met the element announced last %" PRIu64
                        " (%.1f %%); a wall in the first three steps %" PRIu64 ", after an announcement %" PRIu64 "\n",
                  z.shots, z.aimedShots, z.hits, 100.0 * z.HitRate(), z.wallShots, z.aimedWallShots);
    out += line;
  };
  if (r.zones.empty()) out += "no ball reached a flipper zone\n";
  for (const ZoneFigures& z : r.zones) figures("zone " + ZoneName(z), z);
  if (!r.zones.empty()) figures("all zones", r.allZones);
  std::snprintf(line, sizeof line,
                "balls that never reached a flipper zone %" PRIu64 "; balls lost %" PRIu64 ", silently %" PRIu64
                "; given back by a drain %" PRIu64 ", silently %" PRIu64 "\n",
                r.ballsNeverAtZone, r.ballsLost, r.silentDrains, r.ballsGivenBack, r.silentGivenBack);
  out += line;
  return out;
}

std::string SimulationReportJson(const SimulationReport& r) {
  using json = nlohmann::ordered_json;  // the fields in the order a reader meets them
  json games = json::array();
  for (size_t i = 0; i < r.games.size(); ++i) {
    const SimulatedGame& g = r.games[i];
    games.push_back({{"game", i + 1}, {"score", g.score}, {"balls", g.balls}, {"shots", g.shots},
                     {"durationMs", g.durationMs}, {"ended", g.ended}});
  }
  auto cell = [](const SimulatedCell& c) {
    return json{{"x", c.x}, {"y", c.y}, {"kind", KindText(c.kind)}, {"processed", c.processed}};
  };
  json cells = json::array();
  for (const SimulatedCell& c : r.cells) cells.push_back(cell(c));
  json never = json::array();
  for (const SimulatedCell& c : r.NeverReached()) never.push_back(cell(c));
  json traps = json::array();
  for (const Trap& t : r.traps) {
    traps.push_back({{"game", t.game}, {"atMs", t.atMs}, {"x", t.x}, {"y", t.y}, {"kind", KindText(t.kind)}});
  }
  json out;
  out["table"] = r.table;
  out["seed"] = r.options.seed;
  out["mode"] = ModeName(r.options.mode);
  out["speed"] = SpeedName(r.options.speed);
  out["games"] = games;
  out["virtualMs"] = r.virtualMs;
  out["meanBallMs"] = r.meanBallMs;
  out["cells"] = cells;
  out["neverReached"] = never;
  out["traps"] = traps;
  auto figures = [](const ZoneFigures& z) {
    auto orNull = [](int64_t v) { return v < 0 ? json(nullptr) : json(v); };
    return json{{"sweeps", z.sweeps},
                {"fullSweeps", z.fullSweeps},
                {"announcements", z.announcements},
                {"announcementsPerFullSweep", z.AnnouncementsPerFullSweep()},
                {"fewestPerFullSweep", orNull(z.fewestPerFullSweep)},
                {"mostPerFullSweep", orNull(z.mostPerFullSweep)},
                {"shortestGapMs", orNull(z.shortestGapMs)},
                {"cut", z.cut},
                {"shots", z.shots},
                {"aimedShots", z.aimedShots},
                {"hits", z.hits},
                {"hitRate", z.HitRate()},
                {"wallShots", z.wallShots},
                {"aimedWallShots", z.aimedWallShots}};
  };
  json zones = json::array();
  for (const ZoneFigures& z : r.zones) {
    json zone{{"keyPair", z.keyPair}, {"keyA", KeyText(z.keyA)}, {"keyB", KeyText(z.keyB)}};
    zone.update(figures(z));
    zones.push_back(zone);
  }
  out["player"] = PlayerName(r.options.player);
  if (r.options.player == SimulatedPlayer::Ear) {
    out["reactionMs"] = r.options.reactionMs;
    out["aimTargets"] = r.options.aimTargets;
  }
  out["medianScore"] = r.MedianScore();
  out["zones"] = zones;
  out["allZones"] = figures(r.allZones);
  out["ballsNeverAtZone"] = r.ballsNeverAtZone;
  out["ballsLost"] = r.ballsLost;
  out["silentDrains"] = r.silentDrains;
  out["ballsGivenBack"] = r.ballsGivenBack;
  out["silentGivenBack"] = r.silentGivenBack;
  return out.dump(2) + "\n";
}

}  // namespace zem
