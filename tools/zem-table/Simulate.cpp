#include "Simulate.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include "game/GameLoop.h"
#include "platform/Headless.h"
#include "settings/Registry.h"
#include "shell/GameObserver.h"
#include "shell/Initialization.h"
#include "shell/Program.h"
#include "sound/Audio.h"
#include "sound/SoundSources.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

namespace {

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

// The automatic player: Space at every serve, a key at a random moment of every key window and
// aim sweep; it never pauses, tilts or gives up. It also keeps the counts of the report.
class AutoPlayer final : public GameObserver {
 public:
  AutoPlayer(platform::HeadlessPlatform& platform, uint64_t seed) : platform_(platform), rng_(seed) {}

  void BeginGame(Program& p, int game) {
    game_ = game;
    gameStart_ = p.Platform.Ticks();
    progress_ = gameStart_;
    score_ = 0;
    ballActive_ = false;
    current_ = SimulatedGame{};
    sweeping_ = false;
    windowKey_ = 0;
  }

  // Ends the game's record (after StartGame returned, or after a cut).
  SimulatedGame EndGame(Program& p, bool ended) {
    EndBall(p);
    ReleaseAll();
    sweeping_ = false;
    windowKey_ = 0;
    current_.score = p.Game.Player.Score;
    current_.durationMs = p.Platform.Ticks() - gameStart_;
    current_.ended = ended;
    return current_;
  }

  void Yielded(Program& p) override {
    const GameState& g = p.Game;
    const uint32_t now = p.Platform.Ticks();
    if (ballActive_ && (!g.BallInPlay || g.GameOver)) EndBall(p);
    if (g.Player.Score != score_) {
      score_ = g.Player.Score;
      progress_ = now;
    }
    if (windowKey_ != 0 && static_cast<int32_t>(now - windowAt_) >= 0) {
      Hold(p, windowKey_);
    }
    if (sweeping_ && directionsSeen_ >= sweepTarget_) Hold(p, sweepKey_);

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
    progress_ = p.Platform.Ticks();
    ReleaseAll();
    sweeping_ = false;
    windowKey_ = 0;
  }
  void ServeWaiting(Program&) override { Press(SpaceKey); }
  void GameOverWaiting(Program& p) override {
    EndBall(p);
    ReleaseAll();
    Press(EnterKey);
  }
  void Launched(Program& p) override {
    Release(SpaceKey);
    ++current_.balls;
    ballActive_ = true;
    ballStart_ = p.Platform.Ticks();
    progress_ = ballStart_;
  }

  void KeyWindowOpened(Program& p, int32_t keyA, int32_t keyB, uint32_t windowMs) override {
    ReleaseAll();
    const int32_t key = keyA >= 1 && keyA <= 255 ? keyA : keyB;
    if (key < 1 || key > 255) return;  // a zone no key opens: the ball rolls on
    windowKey_ = static_cast<uint8_t>(key);
    windowAt_ = p.Platform.Ticks() + Draw(windowMs * 3 / 4);
  }

  void SweepStarted(Program&, uint8_t keyA, uint8_t keyB, int32_t directions) override {
    ReleaseAll();
    windowKey_ = 0;
    sweepKey_ = keyA != 0 ? keyA : keyB;
    sweeping_ = sweepKey_ != 0;
    directionsSeen_ = 0;
    sweepTarget_ = static_cast<int32_t>(Draw(static_cast<uint32_t>(std::max(directions, 1)) - 1));
  }
  void SweepDirection(Program&) override { ++directionsSeen_; }
  void Shot(Program& p) override {
    ++current_.shots;
    sweeping_ = false;
    ReleaseAll();
    progress_ = p.Platform.Ticks();
  }

  void CellProcessed(Program&, uint8_t x, uint8_t y) override {
    if (x < GridSize && y < GridSize) ++counts[x][y];
  }

  std::array<std::array<uint64_t, GridSize>, GridSize> counts{};
  std::vector<Trap> traps;
  uint64_t ballMs = 0;
  uint64_t ballsTimed = 0;

 private:
  // A whole number from 0 to high inclusive.
  uint32_t Draw(uint32_t high) { return std::uniform_int_distribution<uint32_t>(0, high)(rng_); }

  void EndBall(Program& p) {
    if (!ballActive_) return;
    ballActive_ = false;
    ballMs += p.Platform.Ticks() - ballStart_;
    ++ballsTimed;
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
    platform_.SetKey(key, true);
  }
  void Release(uint8_t key) {
    if (!down_[key]) return;
    down_[key] = false;
    platform_.SetKey(key, false);
  }
  void ReleaseAll() {
    for (int k = 0; k < 256; ++k) Release(static_cast<uint8_t>(k));
  }

  platform::HeadlessPlatform& platform_;
  std::mt19937_64 rng_;
  std::array<bool, 256> down_{};

  int game_ = 0;
  uint32_t gameStart_ = 0;
  uint32_t progress_ = 0;    // the last drain, shot, serve or change of the score
  int32_t score_ = 0;
  bool ballActive_ = false;
  uint32_t ballStart_ = 0;
  SimulatedGame current_;

  uint8_t windowKey_ = 0;    // the key to press in the open key window, 0 = none
  uint32_t windowAt_ = 0;
  bool sweeping_ = false;
  uint8_t sweepKey_ = 0;
  int32_t directionsSeen_ = 0;
  int32_t sweepTarget_ = 0;  // the direction (counted over passes of the range) to shoot at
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

const char* ModeName(uint8_t mode) { return mode == 1 ? "classic" : "accessible"; }
const char* SpeedName(uint8_t speed) { return speed == 1 ? "insane" : "normal"; }

}  // namespace

std::vector<SimulatedCell> SimulationReport::NeverReached() const {
  std::vector<SimulatedCell> never;
  for (const SimulatedCell& c : cells) {
    if (c.mustReach && c.processed == 0) never.push_back(c);
  }
  return never;
}

std::variant<SimulationReport, SimulationFailure> Simulate(const SimulateOptions& options) {
  namespace fs = std::filesystem;
  TemporaryFolder store;
  if (store.path.empty()) return SimulationFailure{"cannot make a temporary folder for the settings"};

  platform::HeadlessOptions headless;
  headless.silent = true;
  headless.messagesToStderr = false;
  platform::HeadlessPlatform platform(options.programFolder, std::move(headless));
  Program p(platform);
  p.Settings.StorePath = store.path / "settings.toml";
  AutoPlayer player(platform, options.seed);
  p.Observer = &player;

  SimulationReport report;
  report.table = options.table.filename().string();
  report.options = options;
  try {
    Initialize(p, true);
    std::error_code ec;
    const fs::path file = fs::absolute(options.table, ec);
    p.Table.TablesFolder = file.parent_path();
    LoadTable(p, file.filename().string());
    LoadSettings(p);
    p.Game.GameMode = options.mode;
    p.Game.GameSpeed = options.speed;
    for (int game = 1; game <= options.games; ++game) {
      const uint32_t start = p.Platform.Ticks();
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
      report.virtualMs += p.Platform.Ticks() - start;
    }
  } catch (const ProgramEnd&) {
    std::string message;
    for (const std::string& m : platform.Messages()) message += (message.empty() ? "" : "\n") + m;
    if (message.empty()) message = "the game ended before its games were played";
    return SimulationFailure{message};
  }

  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const int16_t kind = p.Table.At(x, y).kind;
      if (kind == 0) continue;
      report.cells.push_back(SimulatedCell{x, y, kind, player.counts[x][y], MustReach(kind)});
    }
  }
  report.traps = player.traps;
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
  return out.dump(2) + "\n";
}

}  // namespace zem
