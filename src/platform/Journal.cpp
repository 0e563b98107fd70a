#include "platform/Journal.h"

#include "platform/Paths.h"
#include "platform/Wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>
#include <sstream>
#include <utility>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMagicStart = "zem-pinball journal ";
constexpr const char* kFormat = "3";
const std::string kMagic = std::string(kMagicStart) + kFormat;

// The events, one code byte each and then their fields (numbers as unsigned LEB128 varints,
// texts as their length and bytes). Codes 0x14 and 0x16 are the audio output's; the rest are
// the game thread's, in the order it made its calls.
//
// In the file the game thread's events come in passes, each up to and including a Yield: a pass
// the same as the one before it is written as RepeatPass and the number of its repeats, and one
// met before as PassAgain and its number in the journal's book of passes (PassBook: every pass
// written out in full, in the order they came; a game's loop goes through a few hundred kinds of
// pass, told apart by the clock's steps). The audio output's events are written in groups, a
// quarter of a second's at a time after the game thread's, each group followed by a mark; of a
// journal cut short, a replay plays up to its last mark. A pull of as many frames as the pull
// before is written as PullAgain. A replay writes all of these out again as it goes (Expander), so
// the events it reads are those the session made.
enum Event : uint8_t {
  TicksSame = 0x01,      // the tick count read as last time
  TicksNext = 0x02,      // one more than last time
  TicksDelta = 0x03,     // <delta>: last time's plus delta (modulo 2^32)
  YieldEvent = 0x04,
  QuitEvent = 0x05,      // QuitRequested became true
  NoKeyboard = 0x06,     // CreateKeyboard gave none
  NewKeyboard = 0x07,    // CreateKeyboard gave a device
  CoopResult = 0x08,     // <result> of SetCooperativeLevel
  AcquireResult = 0x09,  // <result> of Acquire
  KeysSame = 0x0A,       // GetDeviceState succeeded; the keys as the last success gave them
  KeysChanged = 0x0B,    // succeeded: <count> then <code><state byte> for each key that changed
  KeysFailed = 0x0C,     // failed with <result>
  AudioStarted = 0x0D,   // StartAudio succeeded: <rate> <period frames>
  AudioFailed = 0x0E,    // StartAudio failed: <reason>
  BoxResult = 0x0F,      // ShowMessageBox answered <0|1>
  PlatformBox = 0x10,    // the platform showed a box itself: <topic> <text> <spoken>
  PlatformLineEvent = 0x11,  // the platform traced a line itself: <verb> <fields>
  ClipboardText = 0x12,  // ClipboardGetText answered <text>
  CheckEvent = 0x13,     // <8 bytes: the game's check value> <8 bytes: digest of the events before>
  PullEvent = 0x14,      // the mixer mixed: <takings since the last pull> <frames> <advance 0|1>
  EndEvent = 0x15,       // the run's end: nothing follows
  AudioSession = 0x16,   // the audio output is being started: pulls after this are its own
  OutsideAnswer = 0x17,  // an answer from outside the platform (Platform::Outside): <text>
  RepeatPass = 0x18,     // in the file alone: the game thread's last pass <count> times again
  MarkEvent = 0x19,      // every pull before it and every game event before it are written
  FileReadEvent = 0x1A,  // the game read a file: <name> <8 bytes: DigestOfBytes, 0 unread>
  PassAgain = 0x1B,      // in the file alone: the pass <number> of the book of passes
  PullAgain = 0x1C,      // in the file alone: a pull <takings since the last pull> of the last pull's frames
  LastEvent = PullAgain,
};

// How often (ms of the clock, at the end of a pass) the pulls so far are written, with a mark.
constexpr uint32_t kMarkEveryMs = 250;

// The most repeats one RepeatPass holds: a damaged count never makes a replay of gigabytes.
constexpr uint64_t kMaxRepeats = 1u << 16;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t Fnv(uint64_t h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

void PutVar(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void PutText(std::string& out, std::string_view text) {
  PutVar(out, text.size());
  out += text;
}

void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

// Reads of the inflated events; each false when the events end first.
bool GetVar(const std::string& in, size_t& at, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= in.size()) return false;
    const auto byte = static_cast<uint8_t>(in[at++]);
    v |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool GetText(const std::string& in, size_t& at, std::string& text) {
  uint64_t size = 0;
  if (!GetVar(in, at, size) || size > in.size() - at) return false;
  text.assign(in, at, size);
  at += size;
  return true;
}

bool Get64(const std::string& in, size_t& at, uint64_t& v) {
  if (in.size() - at < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  at += 8;
  return true;
}

// The passes a journal wrote out in full, numbered in the order they came, each once: the writer
// and the reader keep the same book, so that a pass met again is written as its number. A long
// pass, or one past the book's size, is written in full every time.
class PassBook {
 public:
  std::optional<uint64_t> Find(const std::string& pass) const {
    auto it = numbers_.find(pass);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
  }
  const std::string* At(uint64_t number) const { return number < passes_.size() ? &passes_[number] : nullptr; }
  // A pass written out in full.
  void Learn(const std::string& pass) {
    if (passes_.size() >= kMostPasses || pass.size() > kLongestPass || numbers_.count(pass) != 0) return;
    numbers_.emplace(pass, passes_.size());
    passes_.push_back(pass);
  }

 private:
  static constexpr size_t kMostPasses = 4096;
  static constexpr size_t kLongestPass = 1024;
  std::unordered_map<std::string, uint64_t> numbers_;
  std::vector<std::string> passes_;
};

// Moves at past the fields of one event whose code was read; false when the events end first
// or the code is none.
bool SkipFields(const std::string& in, uint8_t code, size_t& at) {
  uint64_t v = 0;
  std::string text;
  switch (code) {
    case TicksSame: case TicksNext: case YieldEvent: case QuitEvent: case NoKeyboard:
    case NewKeyboard: case KeysSame: case AudioSession: case MarkEvent:
      return true;
    case EndEvent:
      return Get64(in, at, v);
    case TicksDelta: case CoopResult: case AcquireResult: case KeysFailed: case BoxResult:
      return GetVar(in, at, v);
    case KeysChanged: {
      uint64_t count = 0;
      if (!GetVar(in, at, count) || count > 256 || in.size() - at < 2 * count) return false;
      at += 2 * count;
      return true;
    }
    case AudioStarted:
      return GetVar(in, at, v) && GetVar(in, at, v);
    case AudioFailed: case ClipboardText: case OutsideAnswer:
      return GetText(in, at, text);
    case FileReadEvent:
      return GetText(in, at, text) && Get64(in, at, v);
    case PlatformBox:
      return GetVar(in, at, v) && GetText(in, at, text) && GetText(in, at, text);
    case PlatformLineEvent:
      return GetText(in, at, text) && GetText(in, at, text);
    case CheckEvent:
      return Get64(in, at, v) && Get64(in, at, v);
    case PullEvent:
      return GetVar(in, at, v) && GetVar(in, at, v) && GetVar(in, at, v);
    default:
      return false;
  }
}

// The events a game thread's read passes over: the audio output's, and the marks.
bool IsAudioEvent(uint8_t code) { return code == PullEvent || code == AudioSession || code == MarkEvent; }

// The fields of an event as the file holds it: those of the events only the file has as well.
bool SkipFileFields(const std::string& in, uint8_t code, size_t& at) {
  uint64_t v = 0;
  if (code == RepeatPass || code == PassAgain || code == PullAgain) return GetVar(in, at, v);
  return SkipFields(in, code, at);
}

// Writes the events of a file out again as the session made them (its passes counted as repeats
// or met again, its pulls again), a piece at a time: a replay holds only the events about its
// place, however long the session. Past an event that does not read (damaged, or cut short
// inside it) the rest is given as it is, for the replay to stop at.
class Expander {
 public:
  // Reads in (the file's events) up to its byte end.
  Expander(const std::string& in, size_t end) : in_(in), end_(end) {}

  // Appends whole events to out, want bytes or more, or all there are left; false when none are.
  // Counting, passes repeated are passed over: only where the events end matters.
  bool More(std::string& out, size_t want, bool counting = false) {
    const size_t start = out.size();
    while (out.size() - start < want) {
      if (repeatsLeft_ > 0) {
        if (counting) {
          repeatsLeft_ = 0;
          continue;
        }
        out += lastPass_;
        --repeatsLeft_;
        continue;
      }
      if (at_ >= end_) break;
      const auto code = static_cast<uint8_t>(in_[at_]);
      size_t end = at_ + 1;
      if (code == RepeatPass || code == PassAgain) {
        uint64_t value = 0;
        const bool read = GetVar(in_, end, value);
        const std::string* again = code == PassAgain ? book_.At(value) : &lastPass_;
        if (!read || again == nullptr || again->empty() || !pass_.empty() ||
            (code == RepeatPass && value > kMaxRepeats)) {
          Unreadable(out, end < end_);
          break;
        }
        if (code == PassAgain) {
          out += *again;
          lastPass_ = *again;
        } else {
          repeatsLeft_ = value;
        }
        at_ = end;
        continue;
      }
      if (code == PullAgain) {
        uint64_t takings = 0;
        if (!GetVar(in_, end, takings) || lastPullFields_.empty()) {
          Unreadable(out, end < end_);
          break;
        }
        out += static_cast<char>(PullEvent);
        PutVar(out, takings);
        out += lastPullFields_;
        at_ = end;
        continue;
      }
      if (!SkipFields(in_, code, end)) {
        Unreadable(out, code == 0 || code > LastEvent);  // no event's code; else the fields ran out
        break;
      }
      out.append(in_, at_, end - at_);
      if (code == MarkEvent) markedEnd_ = end;
      if (code == PullEvent) {
        size_t fields = at_ + 1;
        uint64_t takings = 0;
        GetVar(in_, fields, takings);
        lastPullFields_.assign(in_, fields, end - fields);
      }
      if (!IsAudioEvent(code)) {
        pass_.append(in_, at_, end - at_);
        if (code == YieldEvent) {
          book_.Learn(pass_);
          lastPass_.swap(pass_);
          pass_.clear();
        }
      }
      at_ = end;
    }
    return out.size() > start;
  }

  bool Damaged() const { return damaged_; }
  // Where the file's events after the last mark read so far begin.
  size_t MarkedEnd() const { return markedEnd_; }

 private:
  void Unreadable(std::string& out, bool damaged) {
    damaged_ = damaged;
    out.append(in_, at_, end_ - at_);
    at_ = end_;
  }

  const std::string& in_;
  size_t end_;
  size_t at_ = 0;
  size_t markedEnd_ = 0;
  uint64_t repeatsLeft_ = 0;
  bool damaged_ = false;
  std::string pass_, lastPass_, lastPullFields_;
  PassBook book_;
};

// How far a replay reads a file's events: of a journal cut short, up to its last mark (the pulls
// of the game events after it are not in it), unless an event past it is none at all: a damaged
// journal is read whole, for the replay to go out of sync in.
size_t ReplayedEnd(const JournalContents& contents) {
  if (contents.complete) return contents.events.size();
  Expander counting(contents.events, contents.events.size());
  std::string scratch;
  while (counting.More(scratch, 1 << 16, true)) scratch.clear();
  return counting.Damaged() ? contents.events.size() : counting.MarkedEnd();
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The whole of a file; false when it cannot be read.
bool ReadBytes(const fs::path& file, std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The journal's header as the file begins with it.
std::string HeaderText(const JournalHeader& header) {
  std::string head = std::string(kMagic) + "\nversion " + Escaped(header.version) + "\nargs " +
                     std::to_string(header.args.size()) + "\n";
  for (const std::string& arg : header.args) head += Escaped(arg) + "\n";
  head += "settings " + std::to_string(header.settings.size()) + "\n" + header.settings + "events\n";
  return head;
}

// A file's digest is begun with its size and ended never 0, whether its bytes come whole or a block
// at a time.
uint64_t DigestBegun(uint64_t size) { return Fnv(kFnvOffset, &size, sizeof size); }
uint64_t DigestEnded(uint64_t h) { return h | 1; }

// Whether a read of the file named, with this digest, is news for the journal: its first read, or
// one that found other bytes than the read before. The recorder and the replay keep one each.
bool NewRead(std::map<std::string, uint64_t>& reads, const std::string& name, uint64_t digest) {
  auto [known, first] = reads.try_emplace(name, digest);
  if (!first && known->second == digest) return false;
  known->second = digest;
  return true;
}

}  // namespace

bool WriteJournal(const std::string& path, const JournalContents& contents, std::string& error) {
  std::string file = HeaderText(contents.header);
  uLongf size = compressBound(static_cast<uLong>(contents.events.size()));
  std::string deflated(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                reinterpret_cast<const Bytef*>(contents.events.data()),
                static_cast<uLong>(contents.events.size()), 6) != Z_OK) {
    error = "cannot deflate the journal's events";
    return false;
  }
  deflated.resize(size);
  if (!contents.complete) deflated.resize(deflated.size() > 4 ? deflated.size() - 4 : 0);
  file += deflated;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file;
  if (!out.flush()) {
    error = "cannot write the journal \"" + path + "\"";
    return false;
  }
  return true;
}

uint64_t DigestOfBytes(const std::vector<uint8_t>* bytes) {
  if (bytes == nullptr) return 0;
  return DigestEnded(Fnv(DigestBegun(bytes->size()), bytes->data(), bytes->size()));
}

uint64_t DigestOfFile(const fs::path& file) {
  // Read a block at a time: a damaged journal may name any file, however large.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return 0;
  const uint64_t size = fs::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) return 0;
  uint64_t h = DigestBegun(size), read = 0;
  char block[1 << 16];
  while (in) {
    in.read(block, sizeof block);
    h = Fnv(h, block, static_cast<size_t>(in.gcount()));
    read += static_cast<uint64_t>(in.gcount());
  }
  return read == size && !in.bad() ? DigestEnded(h) : 0;
}

std::vector<FileDigest> FilesRead(const std::string& events) {
  std::vector<FileDigest> files;
  std::vector<std::string> seen;
  size_t at = 0;
  while (at < events.size()) {
    const auto code = static_cast<uint8_t>(events[at]);
    size_t fields = at + 1;
    if (!SkipFileFields(events, code, fields)) break;
    // A file's first read is always written out in full: a pass met again was met in full first.
    if (code == FileReadEvent) {
      size_t f = at + 1;
      FileDigest read;
      GetText(events, f, read.name);
      Get64(events, f, read.digest);
      // The first read of each file: one that changed while the session ran is the replay's to meet.
      if (std::find(seen.begin(), seen.end(), read.name) == seen.end()) {
        seen.push_back(read.name);
        files.push_back(std::move(read));
      }
    }
    at = fields;
  }
  return files;
}

std::string WithoutPasswords(const std::string& settingsText) {
  std::istringstream in(settingsText);
  std::string out, line;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t\"'");
    if (first != std::string::npos && line.compare(first, 8, "Password") == 0) continue;
    out += line;
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Recording.

struct RecordingPlatform::Writer {
  std::mutex mutex;         // the events of the game thread and of the audio output meet here
  std::string pending;      // events not yet deflated (under mutex)
  std::string deflating;    // the game thread's: the events being deflated
  z_stream zs{};
  bool zOpen = false;
  std::FILE* file = nullptr;
  std::string path;
  std::string error;
  uint64_t written = 0;
  uint64_t limit = DefaultLimitBytes;
  bool stopped = false;     // at its limit: written no further, the game goes on
  bool closed = false;
  std::chrono::steady_clock::time_point lastFlush{};
  uint32_t yieldsSinceClock = 0;

  // The game thread's.
  std::string gameOut;      // its events as the file holds them, not yet deflated
  std::string pass;         // its events since the last Yield
  size_t passWritten = 0;   // the part of pass already in gameOut (a flush came inside it)
  std::string lastPass;     // the pass before, in full
  uint64_t repeats = 0;     // passes since lastPass the same as it, not yet in gameOut
  PassBook book;
  uint32_t markTicks = 0;   // the clock at the last mark
  uint32_t lastTicks = 0;
  uint32_t lastCheckMs = 0;
  uint64_t eventsDigest = kFnvOffset;
  uint8_t keys[256] = {};
  std::string event;
  std::map<std::string, uint64_t> filesRead;  // the digest each file read had when last journalled

  // Under the sound engine's lock.
  uint64_t takings = 0;
  uint64_t takingsAtLastPull = 0;
  std::string pullEvent;
  std::string pullFields;                 // the last pull's frames and advance, as written
  std::string pullWritten;
  uint64_t pullsDigest = kFnvOffset;      // of every pull so far
  uint64_t pullsDigestSeen = kFnvOffset;  // as the game thread's last taking of the lock found it

  // The digest a check (or the end) holds: of the events before it and of the pulls the game
  // thread had met by its last taking of the engine lock.
  uint64_t RunDigest() const { return Fnv(eventsDigest, &pullsDigestSeen, sizeof pullsDigestSeen); }

  bool Writing() const { return file != nullptr && !stopped && !closed && error.empty(); }

  // One event of the game thread (in event).
  void Game() {
    if (!Writing()) return;
    eventsDigest = Fnv(eventsDigest, event.data(), event.size());
    pass += event;
    if (event.size() == 1 && static_cast<uint8_t>(event[0]) == YieldEvent) EndPass();
  }
  void PutRepeats() {
    if (repeats == 0) return;
    gameOut += static_cast<char>(RepeatPass);
    PutVar(gameOut, repeats);
    repeats = 0;
  }
  void EndPass() {
    if (passWritten == 0 && pass == lastPass) {
      if (++repeats == kMaxRepeats) PutRepeats();
    } else {
      PutRepeats();
      const std::optional<uint64_t> again = passWritten == 0 ? book.Find(pass) : std::nullopt;
      if (again) {
        gameOut += static_cast<char>(PassAgain);
        PutVar(gameOut, *again);
      } else {
        gameOut.append(pass, passWritten, pass.size() - passWritten);
        book.Learn(pass);
      }
      lastPass.swap(pass);
    }
    pass.clear();
    passWritten = 0;
    if (lastTicks - markTicks >= kMarkEveryMs) Mark();
  }
  // Writes the pulls so far after the game's events.
  void PutPulls() {
    PutPending();
    std::lock_guard<std::mutex> hold(mutex);
    gameOut += pending;
    pending.clear();
  }
  // The pulls so far, then a mark.
  void Mark() {
    markTicks = lastTicks;
    PutPulls();
    gameOut += static_cast<char>(MarkEvent);
  }
  // Moves all of the game thread's events so far into gameOut, a pass begun and all.
  void PutPending() {
    PutRepeats();
    gameOut.append(pass, passWritten, pass.size() - passWritten);
    passWritten = pass.size();
  }
  void Audio(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!closed) pending += bytes;
  }

  void Fail(int errorNumber) {
    if (error.empty()) error = "cannot write the journal \"" + path + "\": " + std::strerror(errorNumber);
  }

  // Closes the file (the audio thread writes no more); false when the journal failed anywhere.
  bool CloseFile() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      closed = true;
    }
    const bool ok = std::fclose(file) == 0;
    const int errorNumber = errno;
    file = nullptr;
    if (!ok) Fail(errorNumber);
    return error.empty();
  }

  // Deflates what is pending and writes it (flush: Z_NO_FLUSH, Z_PARTIAL_FLUSH or Z_FINISH). A
  // partial flush ends the deflate block with an empty one of 10 bits, where a sync flush would
  // write 4 bytes: a journal flushed eleven times a second is a tenth smaller for it.
  void Deflate(int flush) {
    if (file == nullptr || stopped || !error.empty()) return;
    PutPending();
    deflating.swap(gameOut);
    zs.next_in = reinterpret_cast<Bytef*>(deflating.data());
    zs.avail_in = static_cast<uInt>(deflating.size());
    unsigned char out[1 << 14];
    int r = Z_OK;
    do {
      zs.next_out = out;
      zs.avail_out = sizeof out;
      r = deflate(&zs, flush);
      const size_t have = sizeof out - zs.avail_out;
      if (have > 0 && std::fwrite(out, 1, have, file) != have) {
        Fail(errno);
        return;
      }
      written += have;
    } while (zs.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
    deflating.clear();
    if (flush != Z_NO_FLUSH && std::fflush(file) != 0) Fail(errno);
    if (written >= limit && flush != Z_FINISH) stopped = true;  // cut short here, a whole flush
  }

  void FlushIfDue() {
    if (++yieldsSinceClock < 8) return;
    yieldsSinceClock = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush < Trace::FlushInterval) return;
    lastFlush = now;
    Deflate(Z_PARTIAL_FLUSH);
  }
};

namespace {

// A keyboard device whose every answer goes into the journal.
class RecordedKeyboard final : public KeyboardDevice {
 public:
  RecordedKeyboard(std::unique_ptr<KeyboardDevice> inner, RecordingPlatform::Writer& w)
      : inner_(std::move(inner)), w_(w) {}

  uint32_t SetCooperativeLevel(int level) override { return Result(CoopResult, inner_->SetCooperativeLevel(level)); }
  uint32_t Acquire() override { return Result(AcquireResult, inner_->Acquire()); }
  uint32_t GetDeviceState(uint8_t (&state)[256]) override {
    const uint32_t r = inner_->GetDeviceState(state);
    if (r != KeyboardOk) return Result(KeysFailed, r);
    std::string& e = w_.event;
    e.clear();
    int changed = 0;
    for (int code = 0; code < 256; ++code) changed += state[code] != w_.keys[code];
    if (changed == 0) {
      e += static_cast<char>(KeysSame);
    } else {
      e += static_cast<char>(KeysChanged);
      PutVar(e, static_cast<uint64_t>(changed));
      for (int code = 0; code < 256; ++code) {
        if (state[code] == w_.keys[code]) continue;
        e += static_cast<char>(code);
        e += static_cast<char>(state[code]);
        w_.keys[code] = state[code];
      }
    }
    w_.Game();
    return r;
  }

 private:
  uint32_t Result(Event code, uint32_t r) {
    w_.event.assign(1, static_cast<char>(code));
    PutVar(w_.event, r);
    w_.Game();
    return r;
  }

  std::unique_ptr<KeyboardDevice> inner_;
  RecordingPlatform::Writer& w_;
};

}  // namespace

RecordingPlatform::RecordingPlatform(Platform& inner)
    : Platform(inner.ProgramFolder()), inner_(inner), writer_(std::make_unique<Writer>()) {
  SetHost(inner_, this);
  SetLockOrder(this);
  TraceLog().EnableForJournal();
}

RecordingPlatform::~RecordingPlatform() {
  SetHost(inner_, nullptr);
  Writer& w = *writer_;
  if (w.zOpen) deflateEnd(&w.zs);
  if (w.file != nullptr) std::fclose(w.file);
}

bool RecordingPlatform::Open(const std::string& path, const JournalHeader& header, std::string& error,
                             uint64_t limitBytes) {
  Writer& w = *writer_;
  w.path = path;
  w.limit = limitBytes;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write the journal \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);  // an existing file keeps its mode through O_CREAT
  w.file = ::fdopen(fd, "wb");
  if (w.file == nullptr) {
    ::close(fd);
    error = "cannot write the journal \"" + path + "\"";
    return false;
  }
  const std::string head = HeaderText(header);
  if (std::fwrite(head.data(), 1, head.size(), w.file) != head.size() || deflateInit(&w.zs, 6) != Z_OK) {
    error = "cannot write the journal \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  w.written = head.size();
  w.zOpen = true;
  w.lastFlush = std::chrono::steady_clock::now();
  return true;
}

bool RecordingPlatform::Close() {
  Writer& w = *writer_;
  if (w.file == nullptr || w.closed) return w.error.empty();
  // The last pulls before the end, unmarked: a journal cut inside its end plays up to the mark
  // before.
  if (w.Writing()) w.PutPulls();
  w.event.assign(1, static_cast<char>(EndEvent));
  Put64(w.event, w.RunDigest());
  w.Game();
  w.Deflate(Z_FINISH);
  return w.CloseFile();
}

bool RecordingPlatform::CloseCutShort() {
  Writer& w = *writer_;
  if (w.file == nullptr || w.closed) return w.error.empty();
  w.Deflate(Z_PARTIAL_FLUSH);
  return w.CloseFile();
}

bool RecordingPlatform::Failed() const { return !writer_->error.empty(); }
const std::string& RecordingPlatform::Error() const { return writer_->error; }
uint64_t RecordingPlatform::BytesWritten() const { return writer_->written; }

uint32_t RecordingPlatform::Ticks() {
  const uint32_t now = inner_.Ticks();
  Writer& w = *writer_;
  w.event.clear();
  const uint32_t delta = now - w.lastTicks;
  if (delta == 0) {
    w.event += static_cast<char>(TicksSame);
  } else if (delta == 1) {
    w.event += static_cast<char>(TicksNext);
  } else {
    w.event += static_cast<char>(TicksDelta);
    PutVar(w.event, delta);
  }
  w.lastTicks = now;
  w.Game();
  return now;
}

void RecordingPlatform::Yield() {
  Writer& w = *writer_;
  w.event.assign(1, static_cast<char>(YieldEvent));
  w.Game();
  if (w.lastTicks - w.lastCheckMs >= 1000 && w.Writing()) {
    w.lastCheckMs = w.lastTicks;
    const uint64_t before = w.RunDigest();
    w.event.assign(1, static_cast<char>(CheckEvent));
    Put64(w.event, CheckValue());
    Put64(w.event, before);
    w.Game();
  }
  inner_.Yield();
  w.FlushIfDue();
}

bool RecordingPlatform::QuitRequested() const {
  const bool quit = inner_.QuitRequested() || (endOnFailure_ && Failed());
  if (quit && !quitSeen_) {
    quitSeen_ = true;
    writer_->event.assign(1, static_cast<char>(QuitEvent));
    writer_->Game();
  }
  return quit;
}

std::unique_ptr<KeyboardDevice> RecordingPlatform::CreateKeyboard() {
  std::unique_ptr<KeyboardDevice> inner = inner_.CreateKeyboard();
  writer_->event.assign(1, static_cast<char>(inner ? NewKeyboard : NoKeyboard));
  writer_->Game();
  if (!inner) return nullptr;
  return std::make_unique<RecordedKeyboard>(std::move(inner), *writer_);
}

bool RecordingPlatform::StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) {
  Writer& w = *writer_;
  if (w.Writing()) w.Audio(std::string(1, static_cast<char>(AudioSession)));
  const bool ok = inner_.StartAudio(source, opened, error);
  if (ok) {
    w.event.assign(1, static_cast<char>(AudioStarted));
    PutVar(w.event, static_cast<uint64_t>(opened.sampleRate));
    PutVar(w.event, static_cast<uint64_t>(opened.periodFrames));
  } else {
    w.event.assign(1, static_cast<char>(AudioFailed));
    PutText(w.event, error);
  }
  w.Game();
  return ok;
}

void RecordingPlatform::StopAudio() { inner_.StopAudio(); }

void RecordingPlatform::ClipboardClear() { inner_.ClipboardClear(); }
void RecordingPlatform::ClipboardSetText(const std::string& text) { inner_.ClipboardSetText(text); }
std::string RecordingPlatform::ClipboardGetText() {
  std::string text = inner_.ClipboardGetText();
  writer_->event.assign(1, static_cast<char>(ClipboardText));
  PutText(writer_->event, text);
  writer_->Game();
  return text;
}

void RecordingPlatform::Outside(std::string& answer) {
  writer_->event.assign(1, static_cast<char>(OutsideAnswer));
  PutText(writer_->event, answer);
  writer_->Game();
}

void RecordingPlatform::FileRead(const fs::path& file, const std::vector<uint8_t>* bytes) {
  Writer& w = *writer_;
  const std::string name = RelativeTraceName(ProgramFolder(), file);
  const uint64_t digest = DigestOfBytes(bytes);
  if (!NewRead(w.filesRead, name, digest)) return;  // read again as it was: nothing new to keep
  w.event.assign(1, static_cast<char>(FileReadEvent));
  PutText(w.event, name);
  Put64(w.event, digest);
  w.Game();
}

bool RecordingPlatform::ShowMessageBox(const Message& message, bool spoken) {
  const bool closed = ShowMessageBoxOf(inner_, message, spoken);
  writer_->event.assign(1, static_cast<char>(BoxResult));
  PutVar(writer_->event, closed ? 1 : 0);
  writer_->Game();
  return closed;
}

void RecordingPlatform::PlatformLine(std::string_view verb, std::string_view fields) {
  writer_->event.assign(1, static_cast<char>(PlatformLineEvent));
  PutText(writer_->event, verb);
  PutText(writer_->event, fields);
  writer_->Game();
  Platform::PlatformLine(verb, fields);
}

void RecordingPlatform::PlatformMessageBox(const Message& message) {
  writer_->event.assign(1, static_cast<char>(PlatformBox));
  PutVar(writer_->event, static_cast<uint64_t>(message.topic));
  PutText(writer_->event, message.text);
  PutText(writer_->event, message.spoken);
  writer_->Game();
  MessageBox(message);
}

void RecordingPlatform::GameLocked() {
  ++writer_->takings;
  writer_->pullsDigestSeen = writer_->pullsDigest;
}

void RecordingPlatform::Mixing(int frameCount, bool advance) {
  Writer& w = *writer_;
  if (!w.Writing()) return;
  const uint64_t takings = w.takings - w.takingsAtLastPull;
  w.takingsAtLastPull = w.takings;
  w.pullEvent.assign(1, static_cast<char>(PullEvent));
  PutVar(w.pullEvent, takings);
  const size_t fields = w.pullEvent.size();
  PutVar(w.pullEvent, static_cast<uint64_t>(frameCount));
  PutVar(w.pullEvent, advance ? 1 : 0);
  w.pullsDigest = Fnv(w.pullsDigest, w.pullEvent.data(), w.pullEvent.size());
  // The device asks for the same number of frames pull after pull.
  if (w.pullEvent.compare(fields, std::string::npos, w.pullFields) == 0) {
    w.pullWritten.assign(1, static_cast<char>(PullAgain));
    PutVar(w.pullWritten, takings);
    w.Audio(w.pullWritten);
  } else {
    w.pullFields.assign(w.pullEvent, fields);
    w.Audio(w.pullEvent);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading.

bool ReadJournal(const std::string& path, JournalContents& contents, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the journal \"" + path + "\"";
    return false;
  }
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string file = whole.str();
  size_t at = 0;
  auto line = [&](std::string& text) {
    const size_t end = file.find('\n', at);
    if (end == std::string::npos) return false;
    text.assign(file, at, end - at);
    at = end + 1;
    return true;
  };
  auto bad = [&] {
    error = "\"" + path + "\" is not a journal of zem-pinball";
    return false;
  };
  std::string text;
  JournalHeader& h = contents.header;
  if (!line(text) || !text.starts_with(kMagicStart)) return bad();
  if (text != kMagic) {
    error = "the journal \"" + path + "\" is of journal format " + text.substr(std::strlen(kMagicStart)) +
            ", and this zem-pinball reads format " + kFormat + " alone";
    return false;
  }
  if (!line(text) || !text.starts_with("version ")) return bad();
  h.version = Unescaped(text.substr(8));
  if (!line(text) || !text.starts_with("args ")) return bad();
  const unsigned long count = std::strtoul(text.c_str() + 5, nullptr, 10);
  for (unsigned long i = 0; i < count; ++i) {
    if (!line(text)) return bad();
    h.args.push_back(Unescaped(text));
  }
  if (!line(text) || !text.starts_with("settings ")) return bad();
  const unsigned long size = std::strtoul(text.c_str() + 9, nullptr, 10);
  if (size > file.size() - at) return bad();
  h.settings.assign(file, at, size);
  at += size;
  if (!line(text) || text != "events") return bad();

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return bad();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
  zs.avail_in = static_cast<uInt>(file.size() - at);
  unsigned char out[1 << 16];
  int r = Z_OK;
  std::string inflated;
  try {
    do {
      zs.next_out = out;
      zs.avail_out = sizeof out;
      r = inflate(&zs, Z_NO_FLUSH);
      inflated.append(reinterpret_cast<char*>(out), sizeof out - zs.avail_out);
    } while (r == Z_OK);
  } catch (const std::bad_alloc&) {
    inflateEnd(&zs);
    error = "the journal \"" + path + "\" holds more events than this machine has memory for";
    return false;
  }
  inflateEnd(&zs);
  if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR) {
    error = "the journal \"" + path + "\" is damaged: " + (zs.msg != nullptr ? zs.msg : "bad data");
    return false;
  }
  contents.complete = r == Z_STREAM_END;
  contents.events = std::move(inflated);
  return true;
}

std::string RefusalOf(const JournalContents& contents, const std::string& version,
                      const std::function<fs::path(const std::string&)>& where) {
  const JournalHeader& header = contents.header;
  if (header.version != version) {
    return "the journal was recorded by zem-pinball " + header.version + ", and this is " + version;
  }
  for (const FileDigest& read : FilesRead(contents.events)) {
    if (DigestOfFile(where(read.name)) == read.digest) continue;
    return "the journal was recorded with other tables or sounds than these: \"" + read.name + "\" " +
           (read.digest == 0 ? "could not be read then" : "is not the same");
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Replaying.

struct ReplayPlatform::State {
  explicit State(JournalContents contents)
      : c(std::move(contents)), expander(c.events, ReplayedEnd(c)) {}

  JournalContents c;
  Expander expander;
  std::string window;       // the session's events about the replay's place, from the expander
  ReplayOptions options;
  const std::string& ev() const { return window; }
  // True when the event at (of the window) is there, whole: read on as far as it.
  bool Has(size_t at) {
    while (at >= window.size() && expander.More(window, 1 << 16)) {}
    return at < window.size();
  }
  size_t at = 0;            // the game thread's next event (in the window)
  size_t pullAt = 0;        // the audio output's next event
  bool pullsLost = false;   // the audio output's events went unreadable
  uint32_t ticks = 0;
  uint64_t eventsDigest = kFnvOffset;
  uint8_t keys[256] = {};
  std::map<std::string, uint64_t> filesRead;  // as the recording's
  bool quit = false;
  bool outOfSync = false;
  bool ranOut = false;
  bool ended = false;       // the journal's end was reached
  bool untilReached = false;  // the clock came to ReplayOptions::untilMs
  std::string stopReason;
  uint64_t takings = 0;
  uint64_t pullTakings = 0; // takings of the last pull mixed
  uint64_t pullsDigest = kFnvOffset;
  uint64_t pullsDigestSeen = kFnvOffset;
  uint64_t RunDigest() const { return Fnv(eventsDigest, &pullsDigestSeen, sizeof pullsDigestSeen); }
  AudioSource* source = nullptr;
  std::vector<float> scratch;

  std::FILE* render = nullptr;
  uint64_t renderBytes = 0;
  std::string renderError;
  std::vector<uint8_t> renderScratch;

  bool Stopped() const { return outOfSync || ranOut || ended || untilReached; }
};

namespace {

// 16-bit little-endian samples of floats, as the headless render writes them.
void Samples16(const float* samples, size_t count, std::vector<uint8_t>& out) {
  out.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    const float v = std::clamp(samples[i], -1.0f, 1.0f);
    const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f)));
    out[2 * i] = static_cast<uint8_t>(sample);
    out[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
}

}  // namespace

ReplayPlatform::ReplayPlatform(fs::path programFolder, JournalContents contents, ReplayOptions options)
    : Platform(std::move(programFolder)), s_(std::make_unique<State>(std::move(contents))) {
  s_->options = std::move(options);
  SetLockOrder(this);
  TraceLog().EnableForJournal();
}

ReplayPlatform::~ReplayPlatform() {
  if (s_->render != nullptr) std::fclose(s_->render);
}

// The replay's steps, kept out of the header.
class ReplayPlatformSteps {
 public:
  using State = ReplayPlatform::State;

  // Stops the replay: says why, ends the trace and the run there.
  static void Stop(ReplayPlatform& r, bool outOfSync) {
    State& s = *r.s_;
    if (s.Stopped()) return;
    if (outOfSync) {
      s.outOfSync = true;
      s.stopReason = "the replay is out of sync at " + std::to_string(s.ticks) + " ms";
    } else {
      s.ranOut = true;
      s.stopReason = "the journal ends at " + std::to_string(s.ticks) +
                     " ms, cut short: the replay stops there";
    }
    std::cerr << "zem-pinball: " << s.stopReason << '\n';
    r.TraceLog().Close();
    s.quit = true;
  }

  // The next game event's code, past the audio output's events; -1 when the events end (or stop).
  static int Peek(ReplayPlatform& r) {
    State& s = *r.s_;
    if (s.Stopped()) return -1;
    const std::string& in = s.ev();
    bool whole = true;
    while (s.Has(s.at) && IsAudioEvent(static_cast<uint8_t>(in[s.at]))) {
      size_t at = s.at + 1;
      whole = SkipFields(in, static_cast<uint8_t>(in[s.at]), at);
      if (!whole) break;  // the events end inside it
      s.at = at;
    }
    if (!s.Has(s.at) || !whole) {
      Stop(r, s.c.complete);  // a finished journal holds every call up to its end
      return -1;
    }
    const auto code = static_cast<uint8_t>(in[s.at]);
    if (code == EndEvent) {
      // The run was over here: what comes after has no part in it. The end holds the digest of
      // the whole run, which the replay's must be.
      size_t at = s.at + 1;
      uint64_t digest = 0;
      const bool whole = Get64(in, at, digest);
      if (!whole || digest != s.RunDigest()) {
        Stop(r, whole || s.c.complete);
        return -1;
      }
      s.ended = true;
      s.quit = true;
      return -1;
    }
    return code;
  }

  // Takes the next game event when its code is one of codes: true with fields at its fields.
  // Otherwise the replay is out of sync (or the journal ran out).
  static bool Take(ReplayPlatform& r, std::initializer_list<uint8_t> codes, uint8_t& code, size_t& fields) {
    int next = Peek(r);
    // The lines and boxes the platform made on its own come where they came, before this call.
    while (next == PlatformLineEvent || next == PlatformBox) {
      if (std::find(codes.begin(), codes.end(), static_cast<uint8_t>(next)) != codes.end()) break;
      OwnEvent(r);
      next = Peek(r);
    }
    if (next < 0) return false;
    State& s = *r.s_;
    if (std::find(codes.begin(), codes.end(), static_cast<uint8_t>(next)) == codes.end()) {
      Stop(r, true);
      return false;
    }
    size_t end = s.at + 1;
    if (!SkipFields(s.ev(), static_cast<uint8_t>(next), end)) {
      Stop(r, !s.c.complete ? false : true);
      return false;
    }
    s.eventsDigest = Fnv(s.eventsDigest, s.ev().data() + s.at, end - s.at);
    code = static_cast<uint8_t>(next);
    fields = s.at + 1;
    s.at = end;
    // The session's end is checked as soon as the replay comes to it, before anything the
    // program does on its way out (its takings of the engine lock) changes the digest.
    size_t after = end;
    while (s.Has(after) && IsAudioEvent(static_cast<uint8_t>(s.ev()[after]))) {
      const auto audio = static_cast<uint8_t>(s.ev()[after++]);
      if (!SkipFields(s.ev(), audio, after)) break;
    }
    if (s.Has(after) && static_cast<uint8_t>(s.ev()[after]) == EndEvent) Peek(r);
    return true;
  }

  static State& StateOf(ReplayPlatform& r) { return *r.s_; }

  // Plays the platform's own line or box that comes next.
  static void OwnEvent(ReplayPlatform& r) {
    State& s = *r.s_;
    uint8_t code = 0;
    size_t at = 0;
    if (!Take(r, {PlatformLineEvent, PlatformBox}, code, at)) return;
    if (code == PlatformLineEvent) {
      std::string verb, fields;
      GetText(s.ev(), at, verb);
      GetText(s.ev(), at, fields);
      r.PlatformLine(verb, fields);
      return;
    }
    Message message;
    message.topic = static_cast<MessageTopic>(Var(s, at));
    GetText(s.ev(), at, message.text);
    GetText(s.ev(), at, message.spoken);
    r.MessageBox(message);
  }

  static uint64_t Var(const State& s, size_t& at) {
    uint64_t v = 0;
    GetVar(s.ev(), at, v);
    return v;
  }

  // Mixes every pull the journal placed before the game thread's next taking of the lock.
  static void MixDue(ReplayPlatform& r) {
    State& s = *r.s_;
    const std::string& in = s.ev();
    while (s.source != nullptr && !s.Stopped() && !s.pullsLost && s.Has(s.pullAt)) {
      const auto code = static_cast<uint8_t>(in[s.pullAt]);
      size_t at = s.pullAt + 1;
      if (code != PullEvent) {
        if (code == AudioSession || !SkipFields(in, code, at)) return;  // the next output's
        s.pullAt = at;
        continue;
      }
      uint64_t since = 0, frames = 0, advance = 0;
      if (!GetVar(in, at, since) || !GetVar(in, at, frames) || !GetVar(in, at, advance)) return;
      if (s.pullTakings + since > s.takings) return;
      s.pullsDigest = Fnv(s.pullsDigest, in.data() + s.pullAt, at - s.pullAt);
      s.pullAt = at;
      s.pullTakings += since;
      Pull(s, static_cast<int>(frames), advance != 0);
    }
  }

  static void Pull(State& s, int frames, bool advance) {
    if (frames <= 0) return;
    if (s.render == nullptr) {
      if (advance) {
        s.source->Advance(frames);
      } else {
        s.scratch.assign(2 * static_cast<size_t>(frames), 0.0f);
        s.source->Mix(s.scratch.data(), frames);
      }
      return;
    }
    s.scratch.assign(2 * static_cast<size_t>(frames), 0.0f);
    s.source->Mix(s.scratch.data(), frames);
    if (!s.renderError.empty()) return;
    Samples16(s.scratch.data(), s.scratch.size(), s.renderScratch);
    if (s.renderBytes + s.renderScratch.size() > WavDataMaxBytes / 4 * 4 ||
        std::fwrite(s.renderScratch.data(), 1, s.renderScratch.size(), s.render) != s.renderScratch.size()) {
      s.renderError = "cannot write the render file";
      return;
    }
    s.renderBytes += s.renderScratch.size();
  }

  // Passes the audio output's events up to the next output's start (its own pulls).
  static void NextSession(State& s) { PassPulls(s, SIZE_MAX, true); }

  // Forgets the events both the game thread and the audio output have passed. With no output
  // running, the pulls up to the game thread's place (none, or a stopped output's last ones) are
  // passed first.
  static void Forget(State& s) {
    if (s.source == nullptr) PassPulls(s, s.at, false);
    const size_t passed = std::min(s.at, s.pullAt);
    if (passed < (1u << 20)) return;
    s.window.erase(0, passed);
    s.at -= passed;
    s.pullAt -= passed;
  }

  // Passes the events before upTo as the audio output's cursor, counting the pulls' takings; up to
  // the next output's start, and past it when intoSession.
  static void PassPulls(State& s, size_t upTo, bool intoSession) {
    const std::string& in = s.ev();
    while (!s.pullsLost && s.pullAt < upTo && s.Has(s.pullAt)) {
      const auto code = static_cast<uint8_t>(in[s.pullAt]);
      if (code == AudioSession && !intoSession) return;
      size_t at = s.pullAt + 1;
      if (!SkipFields(in, code, at)) {
        s.pullsLost = true;
        return;
      }
      if (code == PullEvent) {
        size_t f = s.pullAt + 1;
        uint64_t since = 0;
        GetVar(in, f, since);
        s.pullTakings += since;
      }
      s.pullAt = at;
      if (code == AudioSession) return;
    }
  }
};

using Steps = ReplayPlatformSteps;

namespace {

class ReplayKeyboard final : public KeyboardDevice {
 public:
  explicit ReplayKeyboard(ReplayPlatform& r) : r_(r) {}
  uint32_t SetCooperativeLevel(int) override { return Result(CoopResult); }
  uint32_t Acquire() override { return Result(AcquireResult); }
  uint32_t GetDeviceState(uint8_t (&state)[256]) override;

 private:
  uint32_t Result(uint8_t want);
  ReplayPlatform& r_;
};

}  // namespace

bool ReplayPlatform::OpenRender(std::string& error) {
  State& s = *s_;
  if (!s.options.renderFile) return true;
  s.render = std::fopen(s.options.renderFile->c_str(), "wb");
  const auto header = WavHeader(PcmFormat(2, 44100, 16), 0);
  if (s.render == nullptr || std::fwrite(header.data(), 1, header.size(), s.render) != header.size()) {
    error = "cannot write the render file \"" + *s.options.renderFile + "\"";
    return false;
  }
  return true;
}

bool ReplayPlatform::FinishRender(std::string& error) {
  State& s = *s_;
  if (s.render == nullptr) return true;
  std::FILE* file = std::exchange(s.render, nullptr);
  const auto header = WavHeader(PcmFormat(2, 44100, 16), static_cast<uint32_t>(s.renderBytes));
  bool ok = std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
            std::fwrite(header.data(), 1, header.size(), file) == header.size();
  ok = std::fclose(file) == 0 && ok && s.renderError.empty();
  if (!ok) error = "cannot write the render file \"" + *s.options.renderFile + "\"";
  return ok;
}

uint32_t ReplayPlatform::Ticks() {
  State& s = *s_;
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(*this, {TicksSame, TicksNext, TicksDelta}, code, at)) return s.ticks;
  if (code == TicksNext) s.ticks += 1;
  if (code == TicksDelta) s.ticks += static_cast<uint32_t>(Steps::Var(s, at));
  return s.ticks;
}

void ReplayPlatform::Yield() {
  State& s = *s_;
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(*this, {YieldEvent}, code, at)) return;
  for (;;) {
    const int next = Steps::Peek(*this);
    if (next == CheckEvent) {
      const uint64_t before = s.RunDigest();
      if (!Steps::Take(*this, {CheckEvent}, code, at)) return;
      uint64_t value = 0, digest = 0;
      Get64(s.ev(), at, value);
      Get64(s.ev(), at, digest);
      if (digest != before || value != CheckValue()) {
        Steps::Stop(*this, true);
        return;
      }
    } else if (next == PlatformLineEvent || next == PlatformBox) {
      Steps::OwnEvent(*this);
    } else {
      break;
    }
  }
  Steps::Forget(s);
  if (s.options.untilMs && s.ticks >= *s.options.untilMs && !s.Stopped()) {
    // As a headless run's --until: the run ends here as closing the window would end it.
    s.untilReached = true;
    s.quit = true;
  }
  TraceLog().FlushIfDue();
}

bool ReplayPlatform::QuitRequested() const {
  auto& self = const_cast<ReplayPlatform&>(*this);
  State& s = *s_;
  if (s.quit) return true;
  if (Steps::Peek(self) == QuitEvent) {
    uint8_t code = 0;
    size_t at = 0;
    Steps::Take(self, {QuitEvent}, code, at);
    s.quit = true;
  }
  return s.quit || TraceLog().Failed();
}

std::unique_ptr<KeyboardDevice> ReplayPlatform::CreateKeyboard() {
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(*this, {NewKeyboard, NoKeyboard}, code, at)) {
    return std::make_unique<ReplayKeyboard>(*this);
  }
  if (code == NoKeyboard) return nullptr;
  return std::make_unique<ReplayKeyboard>(*this);
}

uint32_t ReplayKeyboard::Result(uint8_t want) {
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(r_, {want}, code, at)) return KeyboardOk;
  return static_cast<uint32_t>(Steps::Var(Steps::StateOf(r_), at));
}

uint32_t ReplayKeyboard::GetDeviceState(uint8_t (&state)[256]) {
  ReplayPlatform::State& s = Steps::StateOf(r_);
  uint8_t code = 0;
  size_t at = 0;
  if (Steps::Take(r_, {KeysSame, KeysChanged, KeysFailed}, code, at)) {
    if (code == KeysFailed) return static_cast<uint32_t>(Steps::Var(s, at));
    if (code == KeysChanged) {
      const uint64_t count = Steps::Var(s, at);
      for (uint64_t i = 0; i < count; ++i, at += 2) {
        s.keys[static_cast<uint8_t>(s.ev()[at])] = static_cast<uint8_t>(s.ev()[at + 1]);
      }
    }
  }
  std::copy(std::begin(s.keys), std::end(s.keys), state);
  return KeyboardOk;
}

bool ReplayPlatform::StartAudio(AudioSource& source, AudioFormat& opened, std::string& error) {
  State& s = *s_;
  Steps::NextSession(s);
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(*this, {AudioStarted, AudioFailed}, code, at)) {
    error = s.stopReason;
    return false;
  }
  if (code == AudioFailed) {
    GetText(s.ev(), at, error);
    return false;
  }
  opened.sampleRate = static_cast<int>(Steps::Var(s, at));
  opened.periodFrames = static_cast<int>(Steps::Var(s, at));
  s.source = &source;
  return true;
}

void ReplayPlatform::StopAudio() {
  // The pulls before the output stopped were all made before the game thread's next taking.
  Steps::MixDue(*this);
  s_->source = nullptr;
}

std::string ReplayPlatform::ClipboardGetText() {
  uint8_t code = 0;
  size_t at = 0;
  std::string text;
  if (Steps::Take(*this, {ClipboardText}, code, at)) GetText(s_->ev(), at, text);
  return text;
}

void ReplayPlatform::Outside(std::string& answer) {
  uint8_t code = 0;
  size_t at = 0;
  answer.clear();
  if (Steps::Take(*this, {OutsideAnswer}, code, at)) GetText(s_->ev(), at, answer);
}

void ReplayPlatform::FileRead(const fs::path& file, const std::vector<uint8_t>* bytes) {
  State& s = *s_;
  const uint64_t digest = DigestOfBytes(bytes);
  if (!NewRead(s.filesRead, RelativeTraceName(ProgramFolder(), file), digest)) return;
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(*this, {FileReadEvent}, code, at)) return;
  std::string name;
  uint64_t recorded = 0;
  GetText(s.ev(), at, name);
  Get64(s.ev(), at, recorded);
  if (recorded != digest) Steps::Stop(*this, true);  // the file changed under the replay
}

bool ReplayPlatform::ShowMessageBox(const Message& message, bool) {
  std::cerr << message.text << '\n';
  uint8_t code = 0;
  size_t at = 0;
  if (!Steps::Take(*this, {BoxResult}, code, at)) return false;
  return Steps::Var(*s_, at) != 0;
}

void ReplayPlatform::BeforeGameLock() {
  Steps::MixDue(*this);
  ++s_->takings;
  s_->pullsDigestSeen = s_->pullsDigest;
}

void ReplayPlatform::ReachEnd() {
  // A game that ended before the session's did went another way.
  if (!s_->Stopped() && Steps::Peek(*this) >= 0) Steps::Stop(*this, true);
}

bool ReplayPlatform::OutOfSync() const { return s_->outOfSync; }
bool ReplayPlatform::RanOut() const { return s_->ranOut; }
const std::string& ReplayPlatform::StopReason() const { return s_->stopReason; }

void Platform::FileRead(const std::filesystem::path& file) {
  if (!Journalled()) return;
  std::vector<uint8_t> bytes;
  FileRead(file, ReadBytes(file, bytes) ? &bytes : nullptr);
}

}  // namespace platform
