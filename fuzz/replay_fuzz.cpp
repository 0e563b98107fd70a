// Plays journals drawn from the input: the bytes are a journal's events as its file holds them
// (the first byte tells whether the journal ends as a finished run's does, or was cut short),
// replayed headless from the main menu with no settings, for at most 30 s of the session's clock.
// The seeds are a session in the menus and one that starts a game on the first table from them,
// launches and flips. An input may play on, go out of sync or run out; anything else (a crash, a
// leak, an out-of-bounds read, a loop that never yields and so never reaches its end) is a finding.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "ScratchFolder.h"
#include "game/StateCheck.h"
#include "platform/Journal.h"
#include "program/Program.h"
#include "scoreboard/Krs.h"
#include "settings/Registry.h"
#include "shell/Initialization.h"
#include "speech/JournalledSpeech.h"
#include "speech/SystemVoiceState.h"

namespace {

constexpr uint32_t RunMs = 30000;  // the session's milliseconds a replay plays at most

const std::filesystem::path& Folder() { return ScratchFolder("replay-fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cerr.rdbuf(nullptr);  // what each replay says of where it stopped, and its messages
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform::JournalContents contents;
  contents.complete = (data[0] & 1) != 0;
  contents.events.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)platform::FilesRead(contents.events);
  std::error_code ec;
  std::filesystem::remove(Folder() / "settings.toml", ec);

  platform::ReplayOptions options;
  options.untilMs = RunMs;
  platform::ReplayPlatform replay(ZEM_PROGRAM_DIR, std::move(contents), options);
  {
    zem::Program p(replay);
    p.Settings.StorePath = Folder() / "settings.toml";
    replay.SetCheckValue([&p] { return zem::StateCheck(p); });
    p.Krs.Transfer.SetWire(zem::MakeJournalledWire(replay, zem::MakeCurlWire));
    p.SystemSpeech.Open = zem::SessionVoiceOpener(replay, {});
    zem::Main(p, nullptr);
    replay.SetCheckValue({});
  }
  replay.ReachEnd();
  return 0;
}
