/*
 * Creates sound buffers over shared sample bytes and mixes their voices into the output. The
 * creation calls pass through MakeBuffer, which pairs a BufferState held by the game's handles
 * with a Voice visited by the mixer. Both threads meet under the core's mutex: the mixer takes
 * EngineLock alone, the game thread GameLock, which also frees what the mixer has retired. A
 * buffer released while audible leaves its voice behind to fade, and that voice travels from the
 * voice list to the graveyard and is deleted on the game thread. Functions ending in Locked need
 * the lock held.
 */
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "sound/EngineCore.h"
#include "platform/Wav.h"

namespace zem {

// ---- The lock and the voice list ----

EngineLock::EngineLock(SoundEngine::Core& core) : core_(core) {
  core.mutex.lock();
#ifndef NDEBUG
  core.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
}

EngineLock::~EngineLock() {
#ifndef NDEBUG
  // Cleared before the unlock: afterwards another thread may already hold the mutex, and this
  // store would wipe out its id.
  core_.owner.store(std::thread::id{}, std::memory_order_relaxed);
#endif
  core_.mutex.unlock();
}

// Takes the whole graveyard while the lock is still held, then unlocks before deleting, so the
// mixer never waits for memory to be freed. Once detached, the chain is reachable from here alone
// and needs no lock.
GameLock::~GameLock() {
  Voice* dead = core_.graveyard;
  core_.graveyard = nullptr;
  lock_.reset();
  while (dead != nullptr) {
    Voice* next = dead->next;
    delete dead;  // drops the last hold on its bytes, here on the game thread
    dead = next;
  }
}

void AssertLocked(const SoundEngine::Core& core) {
#ifndef NDEBUG
  if (core.owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    std::fputs("sound engine: called without the engine lock\n", stderr);
    std::abort();
  }
#else
  (void)core;
#endif
}

// Pushes the voice at the head of the list. A voice already linked is left alone, which matters
// when Play restarts one that is still fading out: linking it twice would corrupt the chain.
void LinkLocked(SoundEngine::Core& core, Voice& voice) {
  AssertLocked(core);
  if (voice.linked) return;
  voice.prev = nullptr;
  voice.next = core.voices;
  if (core.voices != nullptr) core.voices->prev = &voice;
  core.voices = &voice;
  voice.linked = true;
}

// A voice without a predecessor is the head, so the list itself must move on to the next one. Both
// links are cleared, so a caller walking the list has to fetch the next voice beforehand.
void UnlinkLocked(SoundEngine::Core& core, Voice& voice) {
  AssertLocked(core);
  if (!voice.linked) return;
  if (voice.prev != nullptr) voice.prev->next = voice.next;
  else core.voices = voice.next;
  if (voice.next != nullptr) voice.next->prev = voice.prev;
  voice.prev = voice.next = nullptr;
  voice.linked = false;
}

namespace {

// Sets the gains a voice moves to: ramped while it plays, at once while it is still.
void SetTargetsLocked(SoundEngine::Core& core, Voice& voice, float left, float right) {
  voice.targetLeft = left;
  voice.targetRight = right;
  if (voice.playing) {
    voice.rampFrames = core.rampFrames;
  } else {
    voice.gainLeft = left;
    voice.gainRight = right;
    voice.rampFrames = 0;
  }
}

}  // namespace

// Works from the stored base gains, not the current targets, so repeated calls don't compound: a
// base of 0.5 under a kind gain of 0.5 gives 0.25 however often this runs.
void RetargetLocked(SoundEngine::Core& core, Voice& voice) {
  AssertLocked(core);
  // At a kind's gain of 1 the targets are the buffer's own gains exactly.
  const float kind = core.kindGains[static_cast<size_t>(voice.soundKind)];
  SetTargetsLocked(core, voice, voice.baseLeft * kind, voice.baseRight * kind);
}

void SetBaseGainsLocked(SoundEngine::Core& core, Voice& voice, float left, float right) {
  AssertLocked(core);
  voice.baseLeft = left;
  voice.baseRight = right;
  RetargetLocked(core, voice);
}

// Snapshots where and how loudly the voice sounds now, so that place can fade while the voice
// itself stops or jumps. Call it before clearing playing or moving position; on a still voice it
// does nothing, which lets a tail already under way run on. A voice has one tail, so a new one
// replaces the old.
void StartTailLocked(SoundEngine::Core& core, Voice& voice) {
  AssertLocked(core);
  if (!voice.playing) return;
  voice.tailPosition = voice.position;
  voice.tailLeft = voice.gainLeft;
  voice.tailRight = voice.gainRight;
  voice.tailLooping = voice.looping;
  voice.tailFrames = core.rampFrames;
}

std::string TraceNameOf(const BufferState& buffer) {
  return "b" + std::to_string(buffer.id) + " " + buffer.source;
}

void TraceBuffer(SoundEngine::Core& core, std::string_view verb, const BufferState& buffer,
                 std::string_view extra) {
  if (core.platform == nullptr || !core.platform->TraceLog().Enabled()) return;
  std::string fields = TraceNameOf(buffer);
  if (!extra.empty()) {
    fields += ' ';
    fields += extra;
  }
  core.platform->Log(verb, fields);
}

// Each BufferState holds a shared reference to the core, so this runs only after the last of them.
// A voice is unlinked before it enters the graveyard, so none is in both lists and none is deleted
// twice.
SoundEngine::Core::~Core() {
  // Every buffer is gone, so what is left in either list is retired.
  for (Voice* list : {voices, graveyard}) {
    while (list != nullptr) {
      Voice* next = list->next;
      delete list;
      list = next;
    }
  }
}

BufferState::~BufferState() {
  if (voice == nullptr) return;
  TraceBuffer(*core, "release", *this);
  bool fading = false;
  {
    // The outcome is kept in a local because a retired voice belongs to the mixer once this lock
    // is released and must not be touched again here.
    GameLock lock(*core);
    StartTailLocked(*core, *voice);
    voice->playing = false;
    fading = voice->linked && voice->tailFrames > 0;
    if (fading) voice->retired = true;  // the mixer hands it back once silent
    else UnlinkLocked(*core, *voice);
  }
  if (!fading) delete voice;
}

// ---- Creation ----

namespace {

// A new buffer over store (null owner: silent until written), declared with format and flags;
// traces its creation.
DsResult MakeBuffer(const std::shared_ptr<SoundEngine::Core>& engine, const WaveFormat& format, uint32_t flags,
                    uint32_t sizeBytes, SampleBytes store, bool writable, std::string source,
                    std::shared_ptr<BufferState>& made, SoundKind kind = SoundKind::Effects) {
  SoundEngine::Core& core = *engine;
  if (!platform::PlayableFormat(format)) {
    core.lastError = "unsupported wave format";
    return DsErrBadFormat;
  }
  // At least one whole frame is required. A trailing part frame is allowed but not played: 10
  // bytes at a blockAlign of 4 make 2 frames.
  if (sizeBytes < format.blockAlign || sizeBytes >= platform::WavMaxFileBytes) {
    core.lastError = "buffer size " + std::to_string(sizeBytes) + " out of range";
    return DsErrInvalidParam;
  }
  try {
    auto voice = std::make_unique<Voice>();
    voice->data = store.owner ? store.owner->data() + store.offset : nullptr;
    voice->store = std::move(store);
    voice->frames = sizeBytes / format.blockAlign;
    voice->kind = KindOf(format);
    voice->channels = static_cast<uint8_t>(format.channels);
    voice->blockAlign = format.blockAlign;
    voice->frequency = format.samplesPerSec;
    voice->soundKind = kind;

    auto state = std::make_shared<BufferState>();
    state->core = engine;
    state->source = std::move(source);
    state->format = format;
    state->flags = flags;
    state->sizeBytes = sizeBytes;
    state->writableStore = writable;
    state->id = ++core.created;
    // The unique_ptr gives up the voice only now, after the allocations, so a bad_alloc on the way
    // here frees it. From here on the BufferState's destructor decides its fate.
    state->voice = voice.release();
    made = std::move(state);
  } catch (const std::bad_alloc&) {
    core.lastError = "out of memory";
    return DsErrOutOfMemory;
  }
  core.lastError.clear();
  TraceBuffer(core, "create", *made);
  return DsOk;
}

}  // namespace

SoundEngine::SoundEngine(platform::Platform& platform)
    : platform_(platform), core_(std::make_shared<Core>()) {
  core_->platform = &platform;
  core_->order = platform.LockOrder();
}

// Audio stops first, so no callback can enter a dying engine. Handles may outlive it and keep the
// core alive; with platform null, their later traces are dropped.
SoundEngine::~SoundEngine() {
  if (started_) platform_.StopAudio();
  core_->platform = nullptr;
}

bool SoundEngine::Start(std::string& error) {
  platform::AudioFormat format;
  format.sampleRate = static_cast<int>(DefaultOutputRate);
  format.periodFrames = 256;
  if (started_) platform_.StopAudio();
  started_ = platform_.StartAudio(*this, format, error);
  if (!started_) return false;
  // StartAudio may have changed the format's rate, and a rate of zero or less falls back to the
  // default. Callbacks may already be running, hence the lock for the two fields, which must
  // agree: the ramp length is counted in frames at this rate.
  uint32_t rate = format.sampleRate > 0 ? static_cast<uint32_t>(format.sampleRate) : DefaultOutputRate;
  GameLock lock(*core_);
  core_->outputRate = rate;
  core_->rampFrames = RampFramesAt(rate);
  return true;
}

int SoundEngine::OutputRate() const { return static_cast<int>(core_->outputRate); }

const std::string& SoundEngine::LastError() const { return core_->lastError; }
uint64_t SoundEngine::OneShotPlays() const { return core_->oneShotPlays; }

DsResult SoundEngine::CreateFromFile(const std::filesystem::path& file, const std::string& traceSource,
                                     const BufferDescription& desc, SoundHandle& out) {
  platform::WavFile wav;
  try {
    wav = platform::ReadWavFile(file);
  } catch (const std::bad_alloc&) {
    core_->lastError = file.string() + ": out of memory";
    return DsErrOutOfMemory;
  }
  platform_.FileRead(file, wav.bytes.get());
  if (!wav.Ok()) {
    core_->lastError = wav.error;
    return wav.fileMissing ? DsErrFileNotFound : DsErrBadFormat;
  }
  // The buffer keeps the file's bytes as read and starts at the data chunk's offset, so no samples
  // are copied.
  SampleBytes store{wav.bytes, wav.info.dataOffset, wav.info.dataLength};
  std::shared_ptr<BufferState> made;
  DsResult r = MakeBuffer(core_, wav.info.format, desc.flags, static_cast<uint32_t>(wav.info.dataLength),
                          std::move(store), true, traceSource, made);
  if (r == DsOk) out.buffer_ = std::move(made);
  return r;
}

DsResult SoundEngine::CreateEmpty(const BufferDescription& desc, SoundHandle& out) {
  std::shared_ptr<BufferState> made;
  DsResult r = MakeBuffer(core_, desc.format, desc.flags, desc.bufferBytes, {}, true, "empty", made);
  if (r == DsOk) out.buffer_ = std::move(made);
  return r;
}

DsResult SoundEngine::CreateShared(const BufferDescription& desc, SampleBytes bytes,
                                   const std::string& traceSource, SoundHandle& out) {
  if (!bytes.owner || bytes.offset > bytes.owner->size() ||
      bytes.length > bytes.owner->size() - bytes.offset) {
    core_->lastError = "shared bytes out of range";
    return DsErrInvalidParam;
  }
  // Clamped before narrowing, since a huge length could wrap to a small, plausible size. A clamped
  // value equals WavMaxFileBytes, which MakeBuffer refuses.
  uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes.length, platform::WavMaxFileBytes));
  std::shared_ptr<BufferState> made;
  // Not writable: the first WriteBuffer makes a private copy even if this buffer is the sole owner
  // of the bytes.
  DsResult r = MakeBuffer(core_, desc.format, desc.flags, size, std::move(bytes), false, traceSource, made);
  if (r == DsOk) out.buffer_ = std::move(made);
  return r;
}

DsResult SoundEngine::Duplicate(const SoundHandle& source, const BufferDescription& desc, SoundHandle& out) {
  if (!source.buffer_) {
    core_->lastError = "duplicate of an empty handle";
    return DsErrInvalidCall;
  }
  const BufferState& original = *source.buffer_;
  std::shared_ptr<BufferState> made;
  // The size in bytes carries over but the frames are counted anew from desc's format: 1000 bytes
  // are 500 frames at a blockAlign of 2 and 250 at 4. The kind is inherited; volume and pan are
  // not.
  DsResult r = MakeBuffer(core_, desc.format, desc.flags, original.sizeBytes, original.voice->store,
                          original.writableStore, original.source, made, original.voice->soundKind);
  if (r == DsOk) out.buffer_ = std::move(made);
  return r;
}

// ---- Gains by kind and the output stage ----

void SoundEngine::SetKindGains(const std::array<float, SoundKindCount>& gains) {
  Core& core = *core_;
  // Unchanged gains return early, so ramps under way are not restarted.
  if (gains == core.kindGains) return;
  GameLock lock(core);
  core.kindGains = gains;
  // Voices not heard now take theirs when they next play.
  for (Voice* v = core.voices; v != nullptr; v = v->next) {
    if (v->playing) RetargetLocked(core, *v);
  }
}

const std::array<float, SoundKindCount>& SoundEngine::KindGains() const { return core_->kindGains; }

void SoundEngine::SetOutputStage(const OutputStage& stage) {
  GameLock lock(*core_);
  core_->output = stage;
}

// Only the game thread sets the stage, so it reads it without the lock.
const OutputStage& SoundEngine::Output() const { return core_->output; }

// ---- The mixer ----

void SoundEngine::Mix(float* stereoFrames, int frameCount) {
  if (frameCount <= 0) return;
  std::fill(stereoFrames, stereoFrames + 2 * static_cast<size_t>(frameCount), 0.0f);
  // The stage comes back as a copy made under the lock, so the balance and the clipping run after
  // the lock is released.
  const OutputStage stage = MixVoices(stereoFrames, frameCount);
  if (!stage.Neutral()) ApplyOutputStage(stage, stereoFrames, frameCount);
  SoftClipSamples(stereoFrames, 2 * static_cast<size_t>(frameCount));
}

void SoundEngine::Advance(int frameCount) {
  if (frameCount > 0) MixVoices(nullptr, frameCount);
}

OutputStage SoundEngine::MixVoices(float* stereoFrames, int frameCount) {
  Core& core = *core_;
  EngineLock lock(core);
  if (core.order != nullptr) core.order->Mixing(frameCount, stereoFrames == nullptr);
  for (Voice* v = core.voices; v != nullptr;) {
    // Fetched first, because unlinking clears the voice's next and the graveyard then reuses it.
    Voice* next = v->next;
    if (!MixVoice(*v, stereoFrames, frameCount, core.outputRate)) {
      // A voice that is not retired still belongs to its buffer, and Play links it again.
      UnlinkLocked(core, *v);
      if (v->retired) {  // freed by the game thread, never here
        v->next = core.graveyard;
        core.graveyard = v;
      }
    }
    v = next;
  }
  return core.output;
}

}  // namespace zem
