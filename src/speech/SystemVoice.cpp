#include "speech/SystemVoice.h"

#include <libspeechd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zem {

namespace {

// What the callback thread tells the game thread about one connection. libspeechd's callbacks
// carry no pointer of ours, only the client id, so each open connection takes one entry of a
// table the callbacks look it up in. Only atomics: the callback stores, the game thread loads.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uint64_t> client{0};     // the daemon's id of this connection; 0 until it is known
  std::atomic<uint64_t> ended{0};      // the highest message id that ended or was cancelled
  std::atomic<uint64_t> cancelled{0};  // the highest message id that was cancelled
  std::atomic<uint64_t> speaking{0};   // the message id being spoken, 0 for none
};

constexpr int SlotCount = 32;
std::array<Slot, SlotCount> Slots;

int TakeSlot() {
  for (int i = 0; i < SlotCount; ++i) {
    bool expected = false;
    if (Slots[i].taken.compare_exchange_strong(expected, true)) {
      Slots[i].client = 0;
      Slots[i].ended = 0;
      Slots[i].cancelled = 0;
      Slots[i].speaking = 0;
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot < 0) return;
  Slots[slot].client = 0;
  Slots[slot].taken = false;
}

void RaiseTo(std::atomic<uint64_t>& value, uint64_t id) {
  uint64_t seen = value.load();
  while (seen < id && !value.compare_exchange_weak(seen, id)) {
  }
}

Slot* SlotOf(size_t clientId) {
  for (Slot& s : Slots) {
    if (s.taken.load() && s.client.load() == clientId) return &s;
  }
  return nullptr;
}

// libspeechd's thread: the three notifications, each a few atomic stores.
void OnBegin(size_t msgId, size_t clientId, SPDNotificationType) {
  if (Slot* s = SlotOf(clientId)) s->speaking = msgId;
}

void OnEnd(size_t msgId, size_t clientId, SPDNotificationType) {
  Slot* s = SlotOf(clientId);
  if (s == nullptr) return;
  RaiseTo(s->ended, msgId);
  uint64_t current = msgId;
  s->speaking.compare_exchange_strong(current, 0);
}

void OnCancel(size_t msgId, size_t clientId, SPDNotificationType) {
  Slot* s = SlotOf(clientId);
  if (s == nullptr) return;
  RaiseTo(s->cancelled, msgId);
  RaiseTo(s->ended, msgId);
  uint64_t current = msgId;
  s->speaking.compare_exchange_strong(current, 0);
}

SPDConnection* Connection(void* c) { return static_cast<SPDConnection*>(c); }

}  // namespace

// The opening, shared by the constructor and the thread that opens: a daemon that does not answer
// (or a start of one that hangs) leaves the thread behind, and it closes what it got, if anything.
struct SystemVoice::Opening {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  SPDConnection* connection = nullptr;
  int slot = -1;
  std::string error;
};

namespace {

// On the opening thread: connects, learns the client id and asks for the three notifications.
void Open(SystemVoice::Options options, SPDConnection*& connection, int& slot, std::string& error) {
  SPDConnectionAddress address{};
  address.method = SPD_METHOD_UNIX_SOCKET;
  address.unix_socket_name = options.socketPath.data();
  char* failure = nullptr;
  connection = spd_open2("zem-pinball", "main", nullptr, SPD_MODE_THREADED,
                         options.socketPath.empty() ? nullptr : &address, options.autospawn ? 1 : 0,
                         &failure);
  if (failure != nullptr) {
    error = failure;
    std::free(failure);
  }
  if (connection == nullptr) {
    if (error.empty()) error = "speech-dispatcher did not answer";
    return;
  }
  const int client = spd_get_client_id(connection);
  slot = client > 0 ? TakeSlot() : -1;
  if (slot < 0) {
    error = client > 0 ? "too many connections" : "speech-dispatcher gave no client id";
    spd_close(connection);
    connection = nullptr;
    return;
  }
  Slots[slot].client = static_cast<uint64_t>(client);
  connection->callback_begin = OnBegin;
  connection->callback_end = OnEnd;
  connection->callback_cancel = OnCancel;
  if (spd_set_notification_on(connection, SPD_BEGIN) != 0 ||
      spd_set_notification_on(connection, SPD_END) != 0 ||
      spd_set_notification_on(connection, SPD_CANCEL) != 0) {
    error = "speech-dispatcher refused its notifications";
    spd_close(connection);
    connection = nullptr;
    FreeSlot(slot);
    slot = -1;
  }
}

}  // namespace

SystemVoice::SystemVoice(const Options& options) {
  auto opening = std::make_shared<Opening>();
  std::thread([opening, options] {
    SPDConnection* connection = nullptr;
    int slot = -1;
    std::string error;
    Open(options, connection, slot, error);
    std::unique_lock lock(opening->m);
    if (opening->abandoned) {
      lock.unlock();
      if (connection != nullptr) spd_close(connection);
      FreeSlot(slot);
      return;
    }
    opening->connection = connection;
    opening->slot = slot;
    opening->error = error;
    opening->done = true;
    opening->cv.notify_all();
  }).detach();

  std::unique_lock lock(opening->m);
  if (!opening->cv.wait_for(lock, options.openWait, [&] { return opening->done; })) {
    opening->abandoned = true;
    openError_ = "speech-dispatcher did not answer in time";
    return;
  }
  connection_ = opening->connection;
  slot_ = opening->slot;
  openError_ = opening->error;
}

SystemVoice::~SystemVoice() {
  // What the game leaves unsaid is not said after it.
  Cancel();
  if (connection_ != nullptr) spd_close(Connection(connection_));
  FreeSlot(slot_);
}

bool SystemVoice::Available() { return connection_ != nullptr && !broken_; }

uint64_t SystemVoice::Speak(const std::string& text) {
  if (!Available()) return 0;
  const int id = spd_say(Connection(connection_), SPD_TEXT, text.c_str());
  if (id <= 0) {
    broken_ = true;
    return 0;
  }
  return static_cast<uint64_t>(id);
}

void SystemVoice::Cancel() {
  if (!Available()) return;
  if (spd_cancel(Connection(connection_)) != 0) broken_ = true;
}

bool SystemVoice::Finished(uint64_t id) {
  // Nothing more comes from a connection that is gone.
  if (id == 0 || !Available()) return true;
  return Slots[slot_].ended.load() >= id;
}

bool SystemVoice::Speaking() { return slot_ >= 0 && Slots[slot_].speaking.load() != 0; }

uint64_t SystemVoice::LastCancelled() { return slot_ < 0 ? 0 : Slots[slot_].cancelled.load(); }

bool SystemVoice::RoundTrip() {
  if (!Available()) return false;
  char* module = spd_get_output_module(Connection(connection_));
  if (module == nullptr) {
    broken_ = true;
    return false;
  }
  std::free(module);
  return true;
}

}  // namespace zem
