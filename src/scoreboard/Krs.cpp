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
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::string Escape(const std::string& value) {
  char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  if (!escaped) throw KrsError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace

struct KrsTransfer::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string answer;
  bool overflow = false;  // the answer went past MaxAnswerBytes

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* h = static_cast<Handles*>(self);
    const size_t n = size * count;
    if (h->answer.size() + n > MaxAnswerBytes) {
      h->overflow = true;
      return 0;  // libcurl ends the transfer
    }
    h->answer.append(data, n);
    return n;
  }
};

void KrsTransfer::Release(Handles* h) {
  if (h->easy) curl_easy_cleanup(h->easy);
  if (h->multi) curl_multi_cleanup(h->multi);
  delete h;
}

std::string KrsTransfer::Post(Program& p, const std::string& address, const std::string& resource,
                              const std::string& user, const std::string& password,
                              const std::string& body, bool failOnErrorStatus) {
  lastStatus_ = 0;
  if (!h_) {
    h_ = std::unique_ptr<Handles, void (*)(Handles*)>(new Handles, &Release);
    GlobalInit();
    h_->multi = curl_multi_init();
    h_->easy = curl_easy_init();
  }
  if (!h_->multi || !h_->easy) throw KrsError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* e = h_->easy;
  curl_easy_reset(e);
  h_->answer.clear();
  h_->overflow = false;

  std::string base = address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = base + resource;

  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, "Expect:");
  struct Cleanup {
    CURLM* multi;
    CURL* easy;
    curl_slist* headers;
    bool added = false;
    ~Cleanup() {
      if (added) curl_multi_remove_handle(multi, easy);
      // The credentials do not outlive the request in the handle.
      curl_easy_setopt(easy, CURLOPT_USERNAME, "");
      curl_easy_setopt(easy, CURLOPT_PASSWORD, "");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
      curl_slist_free_all(headers);
    }
  } cleanup{h_->multi, e, headers};

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
  // More than one method: libcurl sends the credentials only once the server asks for them.
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, TotalTimeoutMs);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxAnswerBytes));
  // Redirects are not followed (see below: a redirect answer is refused).
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, failOnErrorStatus ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Handles::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, h_.get());

  CURLMcode mc = curl_multi_add_handle(h_->multi, e);
  if (mc != CURLM_OK) throw KrsError(static_cast<int>(mc), curl_multi_strerror(mc));
  cleanup.added = true;

  int running = 1;
  for (;;) {
    mc = curl_multi_perform(h_->multi, &running);
    if (mc != CURLM_OK) throw KrsError(static_cast<int>(mc), curl_multi_strerror(mc));
    if (running == 0) break;
    curl_multi_poll(h_->multi, nullptr, 0, 1, nullptr);  // at most 1 ms
    Yield(p);
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(h_->multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  }
  if (result == CURLE_WRITE_ERROR && h_->overflow) result = CURLE_FILESIZE_EXCEEDED;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &lastStatus_);
  // A redirect answer is refused with libcurl's own error for it, never followed.
  if (result == CURLE_OK && lastStatus_ >= 300 && lastStatus_ < 400) result = CURLE_TOO_MANY_REDIRECTS;

  if (result != CURLE_OK) {
    p.Platform.Log("http", resource + " error " + std::to_string(static_cast<int>(result)));
    throw KrsError(static_cast<int>(result), curl_easy_strerror(result));
  }
  p.Platform.Log("http", resource + " " + std::to_string(lastStatus_));
  return h_->answer;
}

std::string BoardCode(const std::string& tableCode) {
  if (tableCode.empty() || tableCode[0] != '$') return "";
  const std::string rest = tableCode.substr(1);
  if (tableCode.compare(0, 4, "$QMT") != 0 || tableCode == "$QMTSSR") return "QMT" + rest;
  return rest;
}

std::string BoardCode(Program& p) { return BoardCode(p.Table.Info.tableCode); }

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
  if (answer.ends_with("\r\n")) {
    answer.remove_suffix(2);
  } else if (answer.ends_with('\n')) {
    answer.remove_suffix(1);
  }
  if (answer.size() > MaxClipboardCodeBytes) return std::nullopt;
  if (!answer.starts_with("http://") && !answer.starts_with("https://")) return std::nullopt;
  for (const char c : answer) {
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
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  size_t n = 0;
  if (loc) {
    n = strftime_l(text, sizeof text, "%x %X", &local, loc);
    freelocale(loc);
  } else {
    n = std::strftime(text, sizeof text, "%x %X", &local);
  }
  return std::string(text, n);
}

std::string KrsAddress(Program& p) { return ReadSetting(p, KrsSection, KrsAddressKey, ""); }

std::string KrsPlayerName(Program& p) {
  std::string name = ReadSetting(p, KrsSection, KrsPlayerNameKey, "");
  if (!name.empty()) return name;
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
