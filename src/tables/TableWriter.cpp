/*
 * Turns a table model into the bytes of a table file and puts them on disk. WriteTable walks the
 * header and cell visitors that the parser also uses, so both sides share one field order, and the
 * type of each field picks the WriteField overload that appends it through Out. The header comes
 * first, then the cells column by column, then the sample block if there are sounds. AddTableSound
 * prepares a model for this by extending the block, its upper bound and the sound list together.
 */
#include "tables/TableWriter.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "tables/CellFields.h"
#include "tables/HeaderFields.h"

namespace zem {

namespace {

// Appends to a vector it does not own, which must outlive it. Numbers go out low byte first, as
// TableReader expects them.
class Out {
 public:
  explicit Out(std::vector<uint8_t>& bytes) : b_(bytes) {}
  void U8(uint8_t v) { b_.push_back(v); }
  void I16(int16_t v) {
    // Made unsigned so that the shift works on the plain bit pattern: -2 goes out as FE FF.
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
    // The step through uint8_t keeps characters above 127 positive. The byte E9 must be written as
    // 233; where char is signed it would otherwise become -23, a code that ReadTableString
    // refuses.
    for (size_t i = 0; i < count; ++i) I16(static_cast<int16_t>(static_cast<uint8_t>(s[i])));
  }
  void Raw(const uint8_t* data, size_t n) { b_.insert(b_.end(), data, data + n); }

 private:
  std::vector<uint8_t>& b_;
};

// One field of the file, by its type.
void WriteField(Out& o, uint8_t v) { o.U8(v); }
void WriteField(Out& o, int16_t v) { o.I16(v); }
void WriteField(Out& o, int32_t v) { o.I32(v); }
void WriteField(Out& o, float v) { o.F32(v); }
void WriteField(Out& o, const std::string& v) { o.Str(v); }
void WriteField(Out& o, const TableReserved::Group& g);
template <class T, size_t N>
void WriteField(Out& o, const std::array<T, N>& list) {
  for (const T& v : list) WriteField(o, v);
}
void WriteField(Out& o, std::span<const int32_t> list) {
  for (int32_t v : list) WriteField(o, v);
}
void WriteField(Out& o, const TableReserved::Group& g) {
  WriteField(o, g.values);
  WriteField(o, g.shorts);
}
void WriteField(Out& o, KindSoundColumns<const std::array<std::string, KindSoundCount>> kinds) {
  for (int k = 0; k < KindSoundCount; ++k) {
    WriteField(o, kinds.sound[k]);
    WriteField(o, kinds.sound2[k]);
  }
}
void WriteField(Out& o, const std::array<Word, WordCount>& words) {
  for (const Word& w : words) {
    VisitWordFields(w, [&o](const HeaderField&, const auto& field) { WriteField(o, field); });
  }
}
// The upper index S, then entries 0..S when there are any.
void WriteField(Out& o, const std::vector<TableSound>& sounds) {
  // No sounds and one sound both give 0 here, so WriteTable must pad a single sound before this is
  // called. S is a signed 16-bit number, which limits the list to 32,768 entries.
  o.I16(sounds.empty() ? 0 : static_cast<int16_t>(sounds.size() - 1));
  for (const TableSound& s : sounds) {
    VisitSoundFields(s, [&o](const HeaderField&, const auto& field) { WriteField(o, field); });
  }
}

void WriteCell(Out& o, const Cell& c) {
  VisitCellFields(c, [&o](std::string_view, const auto& field) { WriteField(o, field); });
}

}  // namespace

std::vector<uint8_t> WriteTable(const TableInfo& info, const Grid& cells) {
  // A copy, because the padding entry must not appear in the caller's model.
  std::vector<TableSound> sounds = info.Sounds;
  if (sounds.size() == 1) sounds.emplace_back();
  const bool hasSounds = !sounds.empty();
  const uint8_t* sampleData =
      info.SampleData.owner ? info.SampleData.owner->data() + info.SampleData.offset : nullptr;
  const size_t sampleBytes = sampleData ? info.SampleData.length : 0;

  std::vector<uint8_t> bytes;
  // Only an estimate to save reallocations; a wrong one costs time but does not change the output.
  bytes.reserve(CellCount * 316 + 8192 + (hasSounds ? sampleBytes + 1 : 0));
  Out o(bytes);
  VisitHeaderFields(info, [&](const HeaderField& f, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::vector<TableSound>>) {
      WriteField(o, sounds);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      // The block has U + 1 bytes, so a table with sounds always has at least one.
      if (f.name == "sampleUpper" && hasSounds) {
        WriteField(o, static_cast<int32_t>(sampleBytes == 0 ? 0 : sampleBytes - 1));
      } else {
        WriteField(o, field);
      }
    } else {
      WriteField(o, field);
    }
  });
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) WriteCell(o, cells[static_cast<size_t>(x + GridSize * y)]);
  }
  if (hasSounds) {
    // U was written as 0 in this case, which promises one byte.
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
    // A signal can interrupt a write before any byte is taken, and that is simply tried again. A
    // result of 0 counts as a failure, since looping on it might never end.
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
    // The close comes first in the test so that it happens even after a failed write.
    return ::close(fd) == 0 && written;
  }
  // It lies in the same folder because a rename cannot cross file systems, and the process number
  // keeps two programs writing the same table apart.
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  // Synced before the rename, so that the final name does not come to stand for data still waiting
  // to reach the disk. The calls stand left of && so that a failed write still leads to the close.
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
  // A new block instead of growing the old one, which other models or the loaded file may share.
  auto block = std::make_shared<std::vector<uint8_t>>();
  if (info.SampleData.owner) {
    const uint8_t* old = info.SampleData.owner->data() + info.SampleData.offset;
    block->assign(old, old + info.SampleData.length);
  }
  TableSound entry;
  entry.name = name;
  // Taken before the new samples go in. With 100 bytes already there and 20 added, the entry gets
  // offset 100 and length 20, and U becomes 119. The old bytes stay in front, so earlier offsets
  // remain valid.
  entry.offset = static_cast<int32_t>(block->size());
  entry.length = static_cast<int32_t>(samples.size());
  block->insert(block->end(), samples.begin(), samples.end());
  info.SampleData = SampleBytes{block, 0, block->size()};
  info.SampleUpper = static_cast<int32_t>(block->empty() ? 0 : block->size() - 1);
  info.Sounds.push_back(std::move(entry));
}

}  // namespace zem
