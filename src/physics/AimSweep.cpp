#include "physics/AimSweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "elements/CodeProcesses.h"
#include "elements/SoundSources.h"
#include "game/GameLoop.h"
#include "game/GameState.h"
#include "game/GameTable.h"
#include "game/InGameCommands.h"
#include "input/GameInput.h"
#include "physics/BallMotion.h"
#include "platform/Platform.h"
#include "program/GameObserver.h"
#include "program/Program.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"

namespace zem {

namespace {

// What tells the two senses of the sweep apart.
struct Sense {
  bool rightToLeft;
  float upperTrim;  // taken off a preset range's upper end
  float rowLimit;   // the ray is looked at only above this row
};
constexpr Sense RightToLeft{true, 1.6f, 32.0f};
constexpr Sense LeftToRight{false, 5.6f, 34.0f};

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The key code in a zone parameter: an index into the key state, so it must be 0..255.
uint8_t ZoneKey(Program& p, int index) {
  const int32_t code = p.Table.params[static_cast<size_t>(index)];
  if (code < 0 || code > 255) {
    BrokenTable(p, ParamField(p.Game.ZoneX, p.Game.ZoneY, index), code, "0..255");
  }
  return static_cast<uint8_t>(code);
}

// The cell under a ray point, or nullptr once the point has left the grid.
Cell* CellUnder(Program& p, float x, float y) {
  const int cx = CellOf(x);
  const int cy = CellOf(y);
  if (cx < 0 || cx >= GridSize || cy < 0 || cy >= GridSize) return nullptr;
  return &p.Table.At(cx, cy);
}

class Sweep {
 public:
  Sweep(Program& p, const Sense& sense) : p_(p), sense_(sense) {}

  void Run() {
    GameState& g = p_.Game;
    const auto& params = p_.Table.params;
    namespace zone = param::FlipperZone;
    keyPair_ = params[zone::KeyPair];
    keyA_ = ZoneKey(p_, zone::KeyA);
    keyB_ = ZoneKey(p_, zone::KeyB);
    rayLength_ = params[zone::RayLength] == 0 ? 50 : params[zone::RayLength];
    g.BallMoveSound.Stop();
    g.ShotLoopDone = False16;
    Range(params[zone::RangeMode], params[zone::Facing], params[zone::RangeLow],
          params[zone::RangeHigh]);
    if (p_.Observer != nullptr) {
      p_.Observer->SweepStarted(p_, keyA_, keyB_, static_cast<int32_t>((hi_ - lo_) / 1.4f) + 1);
    }

    while (!g.ShotLoopDone) {
      for (auto& column : announced_) column.fill(false);
      k_ = 0;
      if (p_.Observer != nullptr) p_.Observer->SweepPassBegan(p_);
      if (sense_.rightToLeft) {
        for (float f = hi_; f >= lo_; f -= 1.4f) {
          if (Direction(f)) return;
        }
      } else {
        for (float f = lo_; f <= hi_; f += 1.4f) {
          if (Direction(f)) return;
        }
      }
      if (p_.Observer != nullptr) p_.Observer->SweepPassEnded(p_);
    }
  }

 private:
  // The range of directions in degrees, from the range mode. A range that holds no direction (a
  // preset facing outside 0..7, a custom range given upper end first) is the single direction 0,
  // as for an unknown mode: every sweep must reach the key window.
  void Range(int32_t mode, int32_t facing, int32_t low, int32_t high) {
    lo_ = hi_ = 0.0f;
    if (mode == 0 && facing >= 0 && facing <= 7) {
      const float start = static_cast<float>(-50 + 45 * facing);
      const float end = static_cast<float>(130 + 45 * facing);
      lo_ = std::nearbyint(start + 5.6f);
      hi_ = std::nearbyint(end - sense_.upperTrim);
    } else if (mode == 1) {
      lo_ = static_cast<float>(low);
      hi_ = static_cast<float>(high);
    }
    if (lo_ > hi_) lo_ = hi_ = 0.0f;
  }

  int32_t Pan() const {
    const int64_t k35 = 35 * static_cast<int64_t>(k_);
    return ClampToInt32(sense_.rightToLeft ? 2100 - k35 : k35 - 2100);
  }

  // One direction of the sweep; true when the routine is over (a shot, a lost ball, game over).
  bool Direction(float f) {
    GameState& g = p_.Game;
    RunElementLogic(p_);
    if (g.BallDrained || g.GameOver) return true;
    ++k_;
    if (p_.Observer != nullptr) p_.Observer->SweepDirection(p_);
    const float a = f >= 0.0f ? f : std::fabs(f + 360.0f);

    float px = 0.0f, py = 0.0f;
    if (WalkRay(a, px, py)) {
      announced_[static_cast<size_t>(CellOf(px))][static_cast<size_t>(CellOf(py))] = true;
    } else {
      SoundHandle& beep = g.ScanBeepSound;
      beep.Stop();
      beep.SetCurrentPosition(0);
      beep.SetPan(Pan());
      beep.Play(0);
    }

    // The key window. A window of 0 ms still gets one pass, so the sweep never runs on without
    // yielding and looking at the keys.
    const uint32_t t0 = p_.Platform.Ticks();
    do {
      Yield(p_);
      PollKeyboard(p_);
      if ((KeyDown(p_, keyA_) && !p_.Keys.KeyHeld[keyA_]) ||
          (KeyDown(p_, keyB_) && !p_.Keys.KeyHeld[keyB_])) {
        Shoot(a);
        return true;
      }
      int16_t tiltOff = True16;
      int16_t escapeOff = True16;
      InGameCommands(p_, true, tiltOff, escapeOff);
    } while (static_cast<int64_t>(p_.Platform.Ticks() - t0) < pause_);
    return false;
  }

  // Walks the ray of direction a (degrees) from the ball; true when it ended on an announcement,
  // with (px, py) the point where it stopped.
  bool WalkRay(float a, float& px, float& py) {
    const GameState& g = p_.Game;
    // Worked out in double precision, each component rounded once to the 32-bit point type.
    const double r = static_cast<double>(a) * 3.141592 / 180.0;
    const float vx = static_cast<float>((std::sin(r) - std::cos(r)) / 2.0);
    const float vy = static_cast<float>(-(std::sin(r) + std::cos(r)) / 2.0);
    px = g.BallX;
    py = g.BallY;
    bool announced = false;
    int16_t lastKind = 0;
    const int16_t oneWay = static_cast<int16_t>(CellKind::OneWay);
    for (int32_t j = 1; j <= rayLength_; ++j) {
      px += vx;
      py += vy;
      if (0.0f < px && px < 36.0f && 0.0f < py && py < sense_.rowLimit) {
        const int cx = CellOf(px);
        const int cy = CellOf(py);
        Cell& c = p_.Table.At(cx, cy);
        announced = false;
        lastKind = c.kind;
        if (c.Is(CellKind::Wall)) return false;
        pause_ = p_.Game.DelayShort;
        if (c.kind != 0) announced = Announce(c, cx, cy);
      }
      // A point off the grid (a border without walls) ends the ray: it has left the table.
      Cell* d = CellUnder(p_, px, py);
      if (d == nullptr) return false;
      if (lastKind == oneWay) {
        const auto& dp = d->params;
        if (((dp[3] == 0 && px < g.BallX) || (dp[4] == 0 && px > g.BallX)) &&
            ((dp[1] == 0 && py < g.BallY) || (dp[2] == 0 && py > g.BallY))) {
          return announced;
        }
      }
      if (announced) return true;
      if (d->wall == 1 && lastKind != oneWay) return false;
    }
    return announced;
  }

  // Sounds cell c at (x, y) when it is active and not yet heard in this sweep; true when it did.
  bool Announce(const Cell& c, int x, int y) {
    if (c.kind < 0 || c.kind >= KindCount) return false;  // unknown kinds are as Empty
    if (!IsCellActive(p_, static_cast<uint8_t>(x), static_cast<uint8_t>(y))) return false;
    if (announced_[static_cast<size_t>(x)][static_cast<size_t>(y)]) return false;
    const TableInfo& info = p_.Table.Info;
    const size_t kind = static_cast<size_t>(c.kind);
    SoundHandle* sound = nullptr;
    std::string name;
    if (c.altSoundMode == 0) {
      if (!c.altSoundName.empty()) {
        sound = Find(name = c.altSoundName);
      } else if (!info.KindSound2[kind].empty()) {
        sound = Find(name = SoundKey(info.KindSound2[kind]));
      }
    } else if (c.altSoundMode == 1) {
      if (!c.soundName.empty()) {
        sound = Find(name = c.soundName);
      } else if (!info.KindSound[kind].empty()) {
        sound = Find(name = SoundKey(info.KindSound[kind]));
      }
      if (sound != nullptr) {
        sound->SetFrequency(info.FlipperFrequency > 100 ? info.FlipperFrequency : 44100);
      }
    }
    // A name the table's sounds lack announces nothing, like no name at all.
    if (sound == nullptr) return false;

    if (!announcement_.Empty()) {
      announcement_.Stop();
      announcement_.Reset();
    }
    announcement_ = *sound;
    announcement_.SetPan(Pan());
    announcement_.SetCurrentPosition(0);
    announcement_.Play(0);
    pause_ = p_.Game.DelayLong;
    if (p_.Observer != nullptr) {
      const uint64_t frames = announcement_.SizeBytes() / std::max<uint32_t>(announcement_.Format().blockAlign, 1);
      const uint64_t rate = static_cast<uint64_t>(std::max(announcement_.GetFrequency(), 1));
      p_.Observer->AnnouncementStarted(p_, static_cast<uint8_t>(x), static_cast<uint8_t>(y), name,
                                       static_cast<uint32_t>(frames * 1000 / rate));
    }
    return true;
  }

  SoundHandle* Find(const std::string& name) {
    auto it = p_.Table.TableSounds.find(name);
    return it == p_.Table.TableSounds.end() ? nullptr : &it->second;
  }

  // Launches the ball along direction a (degrees).
  void Shoot(float a) {
    GameState& g = p_.Game;
    p_.Keys.KeyHeld[keyA_] = true;
    p_.Keys.KeyHeld[keyB_] = true;

    const KeyPair& pair =
        KeyPairAt(p_, keyPair_, ParamField(g.ZoneX, g.ZoneY, param::FlipperZone::KeyPair));
    g.FlipperSound.Stop();
    g.FlipperSound.SetCurrentPosition(0);
    g.FlipperSound.SetPan(ClampToInt32((static_cast<int64_t>(pair.Column) - 18) * 120));
    g.FlipperSound.Play(0);
    if (!announcement_.Empty()) announcement_.Stop();

    g.BallAngle = static_cast<float>(static_cast<double>(a) * 0.36);
    g.ShotLoopDone = True16;
    g.NoCurve = True16;
    if (g.GameSpeed == 0) {
      g.StepDelay = p_.Table.Info.FlipperStepDelay;
    } else if (g.GameSpeed == 1) {
      g.StepDelay = p_.Table.Info.FlipperStepDelay * 3.0f;
    }
    RollOnThroughZone(p_, static_cast<uint8_t>(keyPair_));
    if (p_.Observer != nullptr) p_.Observer->Shot(p_);
  }

  Program& p_;
  const Sense& sense_;
  int32_t keyPair_ = 0;
  uint8_t keyA_ = 0, keyB_ = 0;
  int32_t rayLength_ = 50;
  float lo_ = 0.0f, hi_ = 0.0f;
  int32_t k_ = 0;           // directions of the current sweep
  int32_t pause_ = 0;       // milliseconds of the current direction's key window
  SoundHandle announcement_;
  std::array<std::array<bool, GridSize>, GridSize> announced_{};  // [x][y] heard this sweep
};

}  // namespace

void AimSweepRightToLeft(Program& p) { Sweep(p, RightToLeft).Run(); }
void AimSweepLeftToRight(Program& p) { Sweep(p, LeftToRight).Run(); }

}  // namespace zem
