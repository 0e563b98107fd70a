// Module Krs: the score board client and the score board menu. One request at a time goes to the
// board's web server over HTTP or HTTPS (libcurl's multi interface); the caller's loop yields to the
// window system on every pass while it runs, so the window and the waiting beep stay alive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {
class Platform;
}

namespace zem {

struct Program;

// Settings of the client, section "ScoreBoard" of the store.
inline constexpr const char* KrsSection = "ScoreBoard";
inline constexpr const char* KrsAddressKey = "Address";          // e.g. "https://board.example.org"
inline constexpr const char* KrsUserNameKey = "UserName";        // default "QMTKrs"
inline constexpr const char* KrsPasswordKey = "Password";        // default empty
inline constexpr const char* KrsSupportAddressKey = "SupportAddress";
inline constexpr const char* KrsPlayerNameKey = "PlayerName";    // default: the login name
// A PEM file of the certificate authorities an https board is checked against, instead of the
// system's (a board with a certificate of its own making); default empty: the system's.
inline constexpr const char* KrsCaFileKey = "CaFile";
inline constexpr const char* KrsDefaultUserName = "QMTKrs";

// The two resources of the board.
inline constexpr const char* SubmitResource = "/board/subscore.php";
inline constexpr const char* ClipboardCodeResource = "/board/ctc.php";

// A failed transfer (no connection, bad address, timeout, refused redirect, an answer too long):
// libcurl's error number and its description; a board code that is not one is libcurl's 8 (a weird
// server reply) with BoardAddressRefused for its description. Never holds a credential.
struct KrsError : std::runtime_error {
  KrsError(int number, const std::string& description)
      : std::runtime_error(description), Number(number) {}
  int Number;
};

// One request as the transfer hands it to its wire: where it goes, what it carries, and libcurl's
// own bounds (milliseconds of real time), which stand behind the transfer's deadlines.
struct KrsRequest {
  std::string url;
  std::string user;
  std::string password;
  std::string body;
  bool failOnErrorStatus = false;
  long connectTimeoutMs = 0;
  long totalTimeoutMs = 0;
  std::string caFile;  // empty: the system's certificate authorities
};

// How an exchange ended: libcurl's result (0 for success, else its error number), the HTTP status
// of the answer (0 when none came) and the answer's body.
struct KrsReply {
  int result = 0;
  long status = 0;
  std::string answer;
};

// The wire under the transfer: one exchange at a time, started by Begin and moved on by Step until
// it is over. MakeCurlWire gives the one that speaks HTTP and HTTPS; a test may put its own in its
// place.
class KrsWire {
 public:
  virtual ~KrsWire() = default;
  // Starts the exchange; throws KrsError when it cannot be started.
  virtual void Begin(const KrsRequest& request) = 0;
  // Moves the exchange on, waiting at most waitMs for the network; true once it is over. Throws
  // KrsError when the wire itself fails.
  virtual bool Step(int waitMs) = 0;
  // True once a connection to the board is made (or an open one reused) and the request can go.
  virtual bool Connected() const = 0;
  // How the exchange ended (once Step said it is over); its status and answer so far before that.
  virtual KrsReply Reply() = 0;
  // Ends the exchange, over or not, and forgets its credentials. Safe when nothing was begun.
  virtual void End() noexcept = 0;
};

// The libcurl wire: one easy handle driven through a multi handle, reused for every request. At
// most KrsTransfer::MaxAnswerBytes of answer are read (more is error 63); redirects are never
// followed; only http and https are spoken; the Basic login goes with each request, to the board only.
std::unique_ptr<KrsWire> MakeCurlWire();

// The wire of a journalled run (platform/Journal.h): every answer of the wire made by makeWire
// goes into the journal; in a replay the answers come from the journal and no wire is made, so a
// replay never reaches a board. The request's login never enters the journal.
std::unique_ptr<KrsWire> MakeJournalledWire(platform::Platform& platform,
                                            std::function<std::unique_ptr<KrsWire>()> makeWire);

// The web transfer: every request of the score board goes through it, one at a time. Safe by
// construction: a connection must be made within ConnectTimeoutMs and the whole request end within
// TotalTimeoutMs, both counted in the platform's tick count from the start of the request (so
// headless in virtual time), with libcurl's own timeouts of the same lengths behind them; a missed
// deadline is KrsError 28. At most MaxAnswerBytes of answer are read (more is KrsError 63); a
// redirect is refused (KrsError 47) and never followed; only http and https are spoken.
class KrsTransfer {
 public:
  // Over the libcurl wire, made by the first request: a program that never reaches the board
  // makes none (and a program without the score board client links no libcurl).
  KrsTransfer() = default;
  explicit KrsTransfer(std::unique_ptr<KrsWire> wire) : wire_(std::move(wire)) {}
  // Puts a wire in place of the one it has (or would make).
  void SetWire(std::unique_ptr<KrsWire> wire) { wire_ = std::move(wire); }
  KrsTransfer(const KrsTransfer&) = delete;
  KrsTransfer& operator=(const KrsTransfer&) = delete;

  long ConnectTimeoutMs = 5000;
  long TotalTimeoutMs = 20000;
  static constexpr size_t MaxAnswerBytes = 64 * 1024;

  // Yields. POSTs body to address + resource with the form header line and the Basic login
  // (sent with the request, to that address only; the certificate authorities of the setting
  // CaFile when it is set), yielding on every pass until the answer is in. Traces
  // "http <resource> <status>" or "http <resource> error <number>". failOnErrorStatus turns an answer
  // with a status of 400 or more into KrsError 22 instead of returning its body. Returns the body;
  // throws KrsError when the transfer failed.
  std::string Post(Program& p, const std::string& address, const std::string& resource,
                   const std::string& user, const std::string& password, const std::string& body,
                   bool failOnErrorStatus);

  // The HTTP status of the last answer (0 when none came).
  long LastStatus() const { return lastStatus_; }

 private:
  std::unique_ptr<KrsWire> wire_;
  long lastStatus_ = 0;
};

// Kept for the whole run: the transfer every request of the score board goes through.
struct KrsState {
  KrsTransfer Transfer;
};

// The board's name for the loaded table, from its tableCode: "" unless it starts with "$"; the code
// without its "$", with "QMT" put before it unless it already starts "$QMT" (and is not "$QMTSSR").
std::string BoardCode(const std::string& tableCode);
std::string BoardCode(Program& p);

// The form bodies, field values percent-encoded (letters, digits and "-._~" stay as they are).
std::string SubmitBody(const std::string& boardCode, const std::string& gamer,
                       const std::string& score, const std::string& date,
                       const std::string& prodkey);
std::string ClipboardCodeBody(const std::string& boardCode);

// The longest board code the client takes, in bytes (its line ending not counted).
inline constexpr size_t MaxClipboardCodeBytes = 2048;
inline constexpr const char* BoardAddressRefused = "The board's answer is not a board address";

// The board's code in an answer of ClipboardCodeResource: the answer less one trailing CR LF or LF,
// when what is left is at most MaxClipboardCodeBytes bytes, each of 0x21..0x7E, starting with
// "http://" or "https://" (lower case); nullopt for anything else, so that no control character,
// space or second line can reach the player's clipboard.
std::optional<std::string> ClipboardCodeOf(std::string_view answer);

// The current local date and time, short date, a space, long time, in the user's locale.
std::string KrsDateNow();

// The client's settings as stored (defaults when missing).
std::string KrsAddress(Program& p);
std::string KrsPlayerName(Program& p);     // PlayerName, else the login name
std::string KrsSupportAddress(Program& p);
// The posting text sent as prodkey: the program and its version.
std::string KrsProdKey();

// Yields. Posts score for the loaded table; 1 when the server answered exactly "success" (with a
// status of 200 to 299), else 0. Throws KrsError when the transfer failed.
uint8_t SubmitScore(Program& p, KrsTransfer& transfer, const std::string& gamer,
                    const std::string& prodkey, int32_t score);
// Yields. The board's code for the loaded table: ClipboardCodeOf the board's answer. Throws
// KrsError when the transfer failed, the board answered with an error status, or its answer is no
// board code.
std::string FetchClipboardCode(Program& p, KrsTransfer& transfer);

// Yields. The score board menu of the loaded table: hear, post, copy the board's code, reset the
// personal high score. Returns when the player leaves or after an error (shown in a message box).
void ScoreMenu(Program& p);
// Yields. Announces item (0..4): the click, then the item's phrase, with the menu loop lowered.
void SpeakScoreMenu(Program& p, uint8_t item);
// The message shown when procedure ("ScoreMenu") failed with error number and description; it
// asks the player to e-mail the support address only when one is set.
std::string KrsErrorMessage(Program& p, const std::string& procedure, int number,
                            const std::string& description);
// What is said of that message: the description, without the procedure and the number.
std::string KrsSpokenErrorMessage(Program& p, const std::string& description);

}  // namespace zem
