/*
 * Posts forms to the score board and judges the answers. SubmitScore and FetchClipboardCode build
 * a body from the table's board code and hand it to KrsTransfer::Post, which runs one exchange
 * over a KrsWire: Begin, then Step and Yield in turn, then Reply, and End however it is left. The
 * wire is either libcurl itself or a wrapper that passes each answer through the platform's
 * journal. Failures of the transfer travel as KrsError, while a score the board did not accept is
 * just a 0.
 */
#include "scoreboard/Krs.h"

#include <curl/curl.h>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/Platform.h"
#include "program/Program.h"
#include "settings/Registry.h"
#include "tables/Table.h"

namespace zem {

namespace {

// libcurl's process-wide set-up, done once before the first handle.
void GlobalInit() {
  // The initialiser of a function's static runs once, on the first call; later wires find it done.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Percent-encodes one form value. An empty value passes length 0, which makes libcurl measure the
// text itself; the null-terminated data of the string then gives an empty result.
std::string Escape(const std::string& value) {
  char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  if (!escaped) throw KrsError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace

namespace {

// Keeps one easy and one multi handle for its whole life, so that a later request can reuse an
// open connection. Between Begin and End the easy handle is attached to the multi handle and
// points into body_ and headers_.
class CurlWire final : public KrsWire {
 public:
  CurlWire() {
    GlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
  }
  ~CurlWire() override {
    // The easy handle must leave the multi handle before either is cleaned up.
    End();
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }

  void Begin(const KrsRequest& r) override {
    // Detaches whatever exchange came before, so that the handle is free to be reset and added
    // again.
    End();
    if (!multi_ || !easy_) throw KrsError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* e = easy_;
    // Clears the options of the last request but keeps the handle's live connections.
    curl_easy_reset(e);
    answer_.clear();
    overflow_ = false;
    connected_ = false;
    // libcurl copies the strings it is given but the body and the header lines, which it reads
    // from here until the exchange ends.
    body_ = r.body;
    headers_ = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // A header name with nothing after it removes that header: libcurl then sends no "Expect:
    // 100-continue" and does not hold the body back waiting for the server's consent.
    headers_ = curl_slist_append(headers_, "Expect:");

    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.c_str());
    // Basic alone: the login goes with the request itself, with no anonymous round trip first. It
    // goes only to the board's own address: never to another host, and redirects are not followed.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!r.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
    // With the size given, the body is sent by length and not measured up to a null byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.totalTimeoutMs);
    // This refuses an answer whose announced length is too great; Write counts the bytes that
    // really arrive, for answers that announce none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(KrsTransfer::MaxAnswerBytes));
    // Redirects are not followed (the transfer refuses a redirect answer).
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, r.failOnErrorStatus ? 1L : 0L);
    // Keeps libcurl from using signals for its timeouts, as those would act on the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlWire::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlWire::Prerequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);

    const CURLMcode mc = curl_multi_add_handle(multi_, e);
    if (mc != CURLM_OK) throw KrsError(static_cast<int>(mc), curl_multi_strerror(mc));
    // Set only once the handle was really added, so End removes it exactly when there is something
    // to remove.
    added_ = true;
  }

  bool Step(int waitMs) override {
    int running = 1;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) throw KrsError(static_cast<int>(mc), curl_multi_strerror(mc));
    // The multi handle holds a single transfer, so none running means this exchange is over, well
    // or badly.
    if (running == 0) return true;
    // Only waits for network activity; what arrived is taken in by the perform of the next Step.
    mc = curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    if (mc != CURLM_OK) throw KrsError(static_cast<int>(mc), curl_multi_strerror(mc));
    return false;
  }

  bool Connected() const override { return connected_; }

  KrsReply Reply() override {
    KrsReply reply;
    // Stays CURLE_OK when no end message is queued, as when Post gives up at a deadline; Post then
    // puts its own timeout result in place.
    CURLcode result = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) result = msg->data.result;
    }
    // Write stopping the transfer shows up as a write error. The flag turns it into the same error
    // 63 that an answer with too great an announced length gets.
    if (result == CURLE_WRITE_ERROR && overflow_) result = CURLE_FILESIZE_EXCEEDED;
    reply.result = static_cast<int>(result);
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.answer = answer_;
    return reply;
  }

  void End() noexcept override {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    added_ = false;
    if (easy_) {
      // The credentials do not outlive the request in the handle.
      curl_easy_setopt(easy_, CURLOPT_USERNAME, "");
      curl_easy_setopt(easy_, CURLOPT_PASSWORD, "");
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    }
    // Freed only after the handle was detached and its header option cleared, since libcurl does
    // not copy the list. A null list is accepted, so End can run twice.
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    body_.clear();
  }

 private:
  // Takes a piece whole or not at all: with 65000 bytes held, a piece of 536 reaches the limit of
  // 65536 and is kept, while one of 537 ends the transfer. Returning fewer bytes than were offered
  // is how libcurl is told to stop.
  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* w = static_cast<CurlWire*>(self);
    const size_t n = size * count;
    if (w->answer_.size() + n > KrsTransfer::MaxAnswerBytes) {
      w->overflow_ = true;
      return 0;  // libcurl ends the transfer
    }
    w->answer_.append(data, n);
    return n;
  }

  // Called once the connection is made (or reused), right before the request is sent.
  static int Prerequest(void* self, char*, char*, int, int) {
    // From here on Post applies only its total deadline, no longer the one for connecting.
    static_cast<CurlWire*>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
  }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  std::string body_;
  std::string answer_;
  bool overflow_ = false;   // the answer went past MaxAnswerBytes
  bool connected_ = false;
};

}  // namespace

std::unique_ptr<KrsWire> MakeCurlWire() { return std::make_unique<CurlWire>(); }

namespace {

// Passes every answer of its wire (or, replayed, of the journal) through Platform::Outside.
class JournalledWire final : public KrsWire {
 public:
  JournalledWire(platform::Platform& platform, std::function<std::unique_ptr<KrsWire>()> makeWire)
      : platform_(platform), makeWire_(std::move(makeWire)) {}

  void Begin(const KrsRequest& request) override {
    // Empty means the exchange began. A failure is journalled as one text, number first: "2 Failed
    // initialization" is split at its first space into error 2 and the description, so that a
    // replay throws the same error.
    std::string failure;
    if (!Replayed()) {
      if (!wire_) wire_ = makeWire_();
      try {
        wire_->Begin(request);
      } catch (const KrsError& e) {
        failure = std::to_string(e.Number) + " " + e.what();
      }
    }
    platform_.Outside(failure);
    if (!failure.empty()) {
      const size_t space = failure.find(' ');
      throw KrsError(std::atoi(failure.c_str()), space == std::string::npos ? "" : failure.substr(space + 1));
    }
  }
  bool Step(int waitMs) override {
    // Replayed is asked first, because in a replay wire_ is null.
    std::string over = !Replayed() && wire_->Step(waitMs) ? "1" : "0";
    platform_.Outside(over);
    return over == "1";
  }
  bool Connected() const override {
    std::string connected = !Replayed() && wire_->Connected() ? "1" : "0";
    platform_.Outside(connected);
    return connected == "1";
  }
  KrsReply Reply() override {
    KrsReply reply;
    if (!Replayed()) reply = wire_->Reply();
    std::string result = std::to_string(reply.result), status = std::to_string(reply.status);
    // A replay reads these back in the order they were written, so result, status and answer must
    // keep their places.
    platform_.Outside(result);
    platform_.Outside(status);
    platform_.Outside(reply.answer);
    reply.result = std::atoi(result.c_str());
    reply.status = std::atol(status.c_str());
    return reply;
  }
  void End() noexcept override {
    // There is no wire in a replay, nor before the first Begin.
    if (wire_) wire_->End();
  }

 private:
  // A replay asks nothing outside: every answer comes from its journal.
  bool Replayed() const { return platform_.Replaying(); }

  platform::Platform& platform_;
  std::function<std::unique_ptr<KrsWire>()> makeWire_;
  std::unique_ptr<KrsWire> wire_;
};

}  // namespace

std::unique_ptr<KrsWire> MakeJournalledWire(platform::Platform& platform,
                                            std::function<std::unique_ptr<KrsWire>()> makeWire) {
  return std::make_unique<JournalledWire>(platform, std::move(makeWire));
}

std::string KrsTransfer::Post(Program& p, const std::string& address, const std::string& resource,
                              const std::string& user, const std::string& password,
                              const std::string& body, bool failOnErrorStatus) {
  // Cleared first, so that a request that fails before any answer does not leave the status of the
  // one before.
  lastStatus_ = 0;
  if (!wire_) wire_ = MakeCurlWire();
  // The resource brings its own leading slash, so all slashes at the end of the address are cut.
  std::string base = address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The values follow the order of KrsRequest's fields; a field added or moved there must be
  // matched here.
  const KrsRequest request{base + resource, user, password, body, failOnErrorStatus,
                           ConnectTimeoutMs, TotalTimeoutMs, ReadSetting(p, KrsSection, KrsCaFileKey, "")};

  // The exchange ends however Post is left, a Yield that ends the program included.
  struct EndExchange {
    // Refers to the wire without owning it, so the wire must not be replaced while Post runs, not
    // even from inside a Yield.
    KrsWire& wire;
    ~EndExchange() { wire.End(); }
  } endExchange{*wire_};
  // Taken before Begin, so the time spent starting the exchange counts towards both deadlines.
  const uint32_t start = p.Platform.Ticks();
  wire_->Begin(request);

  KrsReply reply;
  for (;;) {
    if (wire_->Step(1)) {
      reply = wire_->Reply();
      break;
    }
    const long waited = static_cast<long>(p.Platform.Ticks() - start);
    // With the default limits, a request still unconnected after 5000 ms ends there, while a
    // connected one may go on until 20000 ms.
    if (waited >= TotalTimeoutMs || (!wire_->Connected() && waited >= ConnectTimeoutMs)) {
      reply = wire_->Reply();
      reply.result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    Yield(p);
  }

  int result = reply.result;
  // Stored before the checks that throw, so LastStatus also tells the status of an answer that is
  // refused.
  lastStatus_ = reply.status;
  // A redirect answer is refused with libcurl's own error for it, never followed.
  if (result == CURLE_OK && lastStatus_ >= 300 && lastStatus_ < 400) result = CURLE_TOO_MANY_REDIRECTS;

  if (result != CURLE_OK) {
    p.Platform.Log("http", resource + " error " + std::to_string(result));
    throw KrsError(result, curl_easy_strerror(static_cast<CURLcode>(result)));
  }
  p.Platform.Log("http", resource + " " + std::to_string(lastStatus_));
  // A member of a local is not moved by a plain return, so the move saves copying the answer.
  return std::move(reply.answer);
}

// "$ABC" gives "QMTABC" and "$QMTABC" gives "QMTABC" as well, while "$QMTSSR" gives "QMTQMTSSR". A
// code shorter than four characters simply compares unequal and gets the prefix.
std::string BoardCode(const std::string& tableCode) {
  if (tableCode.empty() || tableCode[0] != '$') return "";
  const std::string rest = tableCode.substr(1);
  if (tableCode.compare(0, 4, "$QMT") != 0 || tableCode == "$QMTSSR") return "QMT" + rest;
  return rest;
}

std::string BoardCode(Program& p) { return BoardCode(p.Table.Info.tableCode); }

// Each value is encoded on its own, so an "&" or "=" in a player's name cannot start another
// field; the separators and the closing CR LF are sent as they are.
std::string SubmitBody(const std::string& boardCode, const std::string& gamer,
                       const std::string& score, const std::string& date,
                       const std::string& prodkey) {
  return "boardtitle=" + Escape(boardCode) + "&gamer=" + Escape(gamer) + "&score=" + Escape(score) +
         "&date=" + Escape(date) + "&prodkey=" + Escape(prodkey) + "\r\n";
}

std::string ClipboardCodeBody(const std::string& boardCode) {
  return "id=" + Escape(boardCode) + "\r\n";
}

std::optional<std::string> ClipboardCodeOf(std::string_view answer) {
  // CR LF is tried before LF; the other way round the CR would stay and the byte check would
  // refuse the answer.
  if (answer.ends_with("\r\n")) {
    answer.remove_suffix(2);
  } else if (answer.ends_with('\n')) {
    answer.remove_suffix(1);
  }
  // Measured after the line ending is gone: 2048 bytes and a CR LF still pass.
  if (answer.size() > MaxClipboardCodeBytes) return std::nullopt;
  if (!answer.starts_with("http://") && !answer.starts_with("https://")) return std::nullopt;
  for (const char c : answer) {
    // As unsigned, bytes from 0x80 up fall above 0x7E whether or not char is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return std::nullopt;
  }
  return std::string(answer);
}

std::string KrsDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128] = {};
  // A locale object of its own gives the user's formats without changing the locale of the whole
  // process. It is null when the environment names a locale that is not installed, and the "C"
  // formats then serve.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  size_t n = 0;
  if (loc) {
    n = strftime_l(text, sizeof text, "%x %X", &local, loc);
    freelocale(loc);
  } else {
    n = std::strftime(text, sizeof text, "%x %X", &local);
  }
  // strftime returns 0 when the text does not fit and leaves the buffer undefined; taking n
  // characters then gives an empty string.
  return std::string(text, n);
}

std::string KrsAddress(Program& p) { return ReadSetting(p, KrsSection, KrsAddressKey, ""); }

std::string KrsPlayerName(Program& p) {
  std::string name = ReadSetting(p, KrsSection, KrsPlayerNameKey, "");
  if (!name.empty()) return name;
  // The record lies in storage that later lookups may overwrite, so the name is copied at once.
  // USER is asked only when this gives nothing, and the result may still be empty.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) name = pw->pw_name;
  if (name.empty()) {
    if (const char* user = std::getenv("USER")) name = user;
  }
  return name;
}

std::string KrsSupportAddress(Program& p) {
  return ReadSetting(p, KrsSection, KrsSupportAddressKey, "");
}

std::string KrsProdKey() { return std::string("Zem Pinball Vantor ") + ZEM_VERSION; }

// Posts with failOnErrorStatus off, so an answer with an error status comes back as 0 here and not
// as a KrsError. The comparison is exact: "success" followed by a line end also gives 0.
uint8_t SubmitScore(Program& p, KrsTransfer& transfer, const std::string& gamer,
                    const std::string& prodkey, int32_t score) {
  const std::string body =
      SubmitBody(BoardCode(p), gamer, std::to_string(score), KrsDateNow(), prodkey);
  const std::string answer = transfer.Post(
      p, KrsAddress(p), SubmitResource, ReadSetting(p, KrsSection, KrsUserNameKey, KrsDefaultUserName),
      ReadSetting(p, KrsSection, KrsPasswordKey, ""), body, false);
  // An error page that happens to read "success" is no success either.
  const long status = transfer.LastStatus();
  return status >= 200 && status < 300 && answer == "success" ? 1 : 0;
}

// Unlike SubmitScore it has failOnErrorStatus on, so the text of an error page is never examined
// as a code.
std::string FetchClipboardCode(Program& p, KrsTransfer& transfer) {
  const std::string answer =
      transfer.Post(p, KrsAddress(p), ClipboardCodeResource,
                    ReadSetting(p, KrsSection, KrsUserNameKey, KrsDefaultUserName),
                    ReadSetting(p, KrsSection, KrsPasswordKey, ""), ClipboardCodeBody(BoardCode(p)),
                    true);
  if (std::optional<std::string> code = ClipboardCodeOf(answer)) return *std::move(code);
  throw KrsError(CURLE_WEIRD_SERVER_REPLY, BoardAddressRefused);
}

}  // namespace zem
