// The score board's form reader on any bytes: nothing it accepts breaks a limit, an accepted post
// written again with every byte escaped reads back the same, and escaped text holds no markup.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Form.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& body) {
  std::fprintf(stderr, "%s\n--- body ---\n%s\n", what, body.c_str());
  std::abort();
}

// Writes each byte as a percent sign and two hex digits, so '&' (0x26) becomes %26 and can't split
// a field. The loop variable is unsigned because a negative char would index outside hex.
std::string Escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) out += {'%', hex[c >> 4], hex[c & 15]};
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  // The result is dropped: this call only has to survive any input.
  zemboard::ParseCodeRequest(body);
  auto post = zemboard::ParseScorePost(body);
  if (!post.value) {
    if (post.reason.empty()) Fail("a refusal without a reason", body);
    return 0;
  }
  const auto& p = *post.value;
  if (!zemboard::IsBoardCode(p.board)) Fail("an accepted board code breaks its rule", body);
  if (p.score < 1 || p.score > zemboard::MaxScore) Fail("an accepted score out of range", body);
  // size() counts bytes, so each limit is taken four times, the most bytes one UTF-8 character
  // needs.
  if (p.gamer.empty() || p.gamer.size() > 4 * zemboard::MaxGamer || p.date.size() > 4 * zemboard::MaxDateOrProdkey ||
      p.prodkey.size() > 4 * zemboard::MaxDateOrProdkey)
    Fail("an accepted field past its limit", body);

  const std::string again = "boardtitle=" + Escape(p.board) + "&gamer=" + Escape(p.gamer) +
                            "&score=" + std::to_string(p.score) + "&date=" + Escape(p.date) +
                            "&prodkey=" + Escape(p.prodkey) + "\r\n";
  // Escaping triples a field's length, so an accepted post can outgrow the body limit when
  // rewritten; the comparison is then skipped.
  if (again.size() <= zemboard::MaxBodyBytes) {
    auto back = zemboard::ParseScorePost(again);
    if (!back.value || back.value->board != p.board || back.value->gamer != p.gamer || back.value->score != p.score ||
        back.value->date != p.date || back.value->prodkey != p.prodkey)
      Fail("an accepted post, written again, reads back otherwise", body);
  }
  const std::string html = zemboard::HtmlEscape(p.gamer + p.date);
  // The ampersand isn't searched for, since character references themselves begin with one.
  if (html.find_first_of("<>\"'") != std::string::npos) Fail("escaped text still holds markup", body);
  return 0;
}
