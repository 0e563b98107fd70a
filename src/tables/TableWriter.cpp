#include "tables/TableWriter.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "tables/CellFields.h"

namespace zem {

namespace {

class Out {
 public:
  explicit Out(std::vector<uint8_t>& bytes) : b_(bytes) {}
  void U8(uint8_t v) { b_.push_back(v); }
  void I16(int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    b_.push_back(static_cast<uint8_t>(u));
    b_.push_back(static_cast<uint8_t>(u >> 8));
  }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) b_.push_back(static_cast<uint8_t>(u >> shift));
  }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    I32(static_cast<int32_t>(bits));
  }
  // Strings longer than the count can hold are cut at 32,767 characters.
  void Str(const std::string& s) {
    const size_t count = std::min<size_t>(s.size(), 32767);
    I16(static_cast<int16_t>(count));
    for (size_t i = 0; i < count; ++i) I16(static_cast<int16_t>(static_cast<uint8_t>(s[i])));
  }
  void Raw(const uint8_t* data, size_t n) { b_.insert(b_.end(), data, data + n); }

 private:
  std::vector<uint8_t>& b_;
};

void WriteCell(Out& o, const Cell& c) {
  VisitCellFields(c, [&o](std::string_view, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, uint8_t>) {
      o.U8(field);
    } else if constexpr (std::is_same_v<T, int16_t>) {
      o.I16(field);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      o.I32(field);
    } else if constexpr (std::is_same_v<T, std::string>) {
      o.Str(field);
    } else {
      static_assert(std::is_same_v<T, decltype(Cell::params)>);
      for (int32_t param : field) o.I32(param);
    }
  });
}

}  // namespace

std::vector<uint8_t> WriteTable(const TableInfo& info, const Grid& cells) {
  std::vector<TableSound> sounds = info.Sounds;
  if (sounds.size() == 1) sounds.emplace_back();
  const bool hasSounds = !sounds.empty();
  const uint8_t* sampleData =
      info.SampleData.owner ? info.SampleData.owner->data() + info.SampleData.offset : nullptr;
  const size_t sampleBytes = sampleData ? info.SampleData.length : 0;

  std::vector<uint8_t> bytes;
  bytes.reserve(CellCount * 316 + 8192 + (hasSounds ? sampleBytes + 1 : 0));
  Out o(bytes);
  const TableReserved& r = info.Reserved;
  o.I32(r.header);
  // The block has U + 1 bytes, so a table with sounds always has at least one.
  o.I32(hasSounds ? static_cast<int32_t>(sampleBytes == 0 ? 0 : sampleBytes - 1) : info.SampleUpper);
  o.I16(hasSounds ? static_cast<int16_t>(sounds.size() - 1) : 0);
  for (const TableSound& s : sounds) {
    o.Str(s.name);
    o.I32(s.offset);
    o.I32(s.length);
    o.U8(s.reserved1);
    o.U8(s.reserved2);
  }
  o.I32(r.afterSounds);
  for (const TableReserved::Group& g : r.block) {
    for (int32_t v : g.values) o.I32(v);
    for (int16_t v : g.shorts) o.I16(v);
  }
  for (int k = 0; k < KindSoundCount; ++k) {
    o.Str(info.KindSound[k]);
    o.Str(info.KindSound2[k]);
  }
  for (int k = 1; k < KindCount; ++k) o.I32(info.KindPoints[k]);
  o.Str(info.tableCode);
  o.U8(info.BallsPerGame);
  o.I32(info.FlipperFrequency);
  o.U8(r.afterFlipperFrequency);
  o.Str(r.afterFlipperText);
  o.Str(info.IntroSoundName);
  o.Str(info.GameOverSoundName);
  o.Str(info.ReadySoundName);
  o.Str(info.ServeLoopSoundName);
  o.Str(info.LaunchSoundName);
  o.Str(info.BallSoundName);
  o.Str(info.title);
  for (const std::string& s : r.afterTitle) o.Str(s);
  o.I32(r.beforeWords);
  o.U8(r.beforeWordsA);
  o.U8(r.beforeWordsB);
  o.Str(r.beforeWordsText);
  for (const Word& w : info.Words) {
    o.Str(w.text);
    o.U8(w.anyOrder);
    o.U8(w.directOnly);
    o.U8(w.completeVar);
    o.U8(w.completeValue);
    o.U8(w.resetOnComplete);
  }
  o.F32(info.KickPower);
  o.F32(info.FlipperStepDelay);
  o.F32(info.CurveStrength);
  o.F32(info.Slope);
  o.U8(info.CurveBand);
  o.F32(info.StepDelayBias);
  o.F32(info.Friction);
  o.U8(info.MaxStepDelay);
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) WriteCell(o, cells[static_cast<size_t>(x + GridSize * y)]);
  }
  if (hasSounds) {
    if (sampleBytes == 0) {
      o.U8(0);
    } else {
      o.Raw(sampleData, sampleBytes);
    }
  }
  return bytes;
}

namespace {

// Writes all of bytes to fd; false on the first error.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // A path that is not a plain file (a device, a pipe: /dev/stdout, /dev/full) is written in place:
  // renaming over it would replace the device itself.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes);
    return ::close(fd) == 0 && written;
  }
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool WriteTableFile(const std::filesystem::path& file, const TableInfo& info, const Grid& cells) {
  return WriteFileAtomically(file, WriteTable(info, cells));
}

void AddTableSound(TableInfo& info, const std::string& name, std::span<const uint8_t> samples) {
  auto block = std::make_shared<std::vector<uint8_t>>();
  if (info.SampleData.owner) {
    const uint8_t* old = info.SampleData.owner->data() + info.SampleData.offset;
    block->assign(old, old + info.SampleData.length);
  }
  TableSound entry;
  entry.name = name;
  entry.offset = static_cast<int32_t>(block->size());
  entry.length = static_cast<int32_t>(samples.size());
  block->insert(block->end(), samples.begin(), samples.end());
  info.SampleData = SampleBytes{block, 0, block->size()};
  info.SampleUpper = static_cast<int32_t>(block->empty() ? 0 : block->size() - 1);
  info.Sounds.push_back(std::move(entry));
}

}  // namespace zem
