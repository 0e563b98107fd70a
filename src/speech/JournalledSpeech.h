// The system voice as a journalled run sees it: every answer the game has of speech-dispatcher
// (whether a voice is there at all, whether its connection answers, a text's message id, whether
// a text has ended) passes through Platform::Outside at the game thread's read of it, so a journal
// holds what the session learnt from the daemon in the order it learnt it. A replay connects to
// nothing and says nothing: the same answers come from the journal.
#pragma once

#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "speech/SpeechOutput.h"

namespace zem {

// The opener of the run's system voice on platform, given the session's own (none when the
// session has no system voice, as a headless run): open itself on a platform without a journal;
// on a recording one, open behind the journal (none when open is none); on a replay, a voice of
// the journal's answers alone (open is never called), or none when the session had none. Called
// once, as the run starts: the journal keeps whether there was one.
using VoiceOpener = std::function<std::unique_ptr<SpeechOutput>()>;
VoiceOpener SessionVoiceOpener(platform::Platform& platform, VoiceOpener open);

}  // namespace zem
