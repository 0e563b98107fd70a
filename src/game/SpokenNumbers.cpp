// Spoken numbers: a number's decimal text chosen digit by digit into recorded clips.
#include "game/SpokenNumbers.h"

#include <string>

#include "elements/SoundSources.h"
#include "game/GameState.h"
#include "input/GameInput.h"
#include "input/Phrases.h"
#include "program/Program.h"

namespace zem {

namespace {

// A centred phrase at full volume that blocks until it ends.
void Say(Program& p, const std::string& path) {
  int16_t volume = 0;
  PlaySound(p, path, 0, true, volume);
}

const std::string NumberFolder = "sounds/numbers/";

}  // namespace

// A comma goes before a digit when the count of digits left is a multiple of 3, except at the
// first digit. For "-12345" that is before the 3, giving "-12,345"; the sign shifts first to 1, so
// "-123456" gets no comma right after the minus.
std::string GroupedNumber(int32_t value) {
  const std::string digits = std::to_string(value);
  const size_t first = digits[0] == '-' ? 1 : 0;
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    const size_t left = digits.size() - i;  // digits from here to the end
    if (i > first && left % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Without the system voice the decimal text is walked from the left in groups of three. 12,345
// becomes the clips 12, thousand, 3, hundred, 40, 5.
void SpeakNumber(Program& p, int32_t value) {
  // The system voice says the whole number at once.
  if (SystemVoiceOn(p) &&
      SpeakThroughSystemVoice(p, GroupedNumber(value), [](Program& q) {
        // KeyPressedOnce marks F12 as held, so one press counts once even if the key stays down.
        return KeyPressedOnce(q, Key::F12);
      }) != VoiceOutcome::NotSpoken) {
    // Only NotSpoken falls through to the clips; any other outcome counts as said, so the number
    // is not heard twice.
    return;
  }
  const std::string s = std::to_string(value);
  const int L = static_cast<int>(s.size());
  // Digit k counted from the right (1 = units); "-" counts as 0.
  auto ch = [&](int k) { return s[static_cast<size_t>(L - k)]; };
  // ch indexes the text directly, so k must not exceed L; this is why each use below tests L
  // first.
  auto d = [&](int k) { return ch(k) == '-' ? 0 : ch(k) - '0'; };
  auto digit = [&](int k) { Say(p, NumberFolder + ch(k) + ".wav"); };
  auto tens = [&](int k) { Say(p, NumberFolder + ch(k) + "0.wav"); };
  auto teens = [&](int k) { Say(p, NumberFolder + "1" + ch(k) + ".wav"); };
  auto word = [&](const char* w) { Say(p, NumberFolder + w + ".wav"); };

  // Billions.
  if (L >= 10) {
    if (d(10) > 0) digit(10);
    word("billion");
  }

  // Millions.
  if (L >= 9 && d(9) > 0) {
    digit(9);
    word("hundred");
  }
  if (L >= 8 && d(8) > 1) tens(8);
  // A tens digit of 1 takes the units digit into one clip: for 12,000,000 this says 12, and the
  // next line then skips the 2.
  if (L >= 8 && d(8) == 1) teens(7);
  if (L >= 7 && d(7) > 0 && (L < 8 || d(8) != 1)) digit(7);
  // The three characters of the millions group decide the word: 1,000,000,000 has "000" there and
  // stays silent. With 7 or 8 digits the text starts inside the group, so its leading digit keeps
  // the comparison unequal.
  if (L >= 7 && s.substr(L >= 9 ? static_cast<size_t>(L - 9) : 0, 3) != "000") word("million");

  // Thousands.
  if (L >= 6 && d(6) > 0) {
    digit(6);
    word("hundred");
  }
  if (L >= 5 && d(5) > 1) {
    tens(5);
    if (ch(4) != '0') digit(4);
  }
  if (L >= 5 && d(5) == 1) teens(4);
  if (L >= 4 && d(4) > 0 && (L < 5 || d(5) == 0)) digit(4);
  // One nonzero digit in the group is enough for the word; 5,000,012 has none and goes from
  // million straight to 12.
  if ((L >= 6 && d(6) != 0) || (L >= 5 && d(5) != 0) || (L >= 4 && d(4) != 0)) word("thousand");

  // Units.
  if (L >= 3 && d(3) > 0) {
    digit(3);
    word("hundred");
  }
  if (L >= 2 && d(2) > 1) tens(2);
  if (L >= 2 && d(2) == 1) teens(1);
  // Zero is spoken only when it is the whole number; zeros inside longer numbers are skipped.
  if (L == 1 && value == 0) word("zero");
  if (L >= 2 && d(2) != 1 && d(1) > 0) digit(1);
  if (L == 1 && d(1) > 0) digit(1);
}

// Sources without a buffer keep a 0 in the answer as a placeholder, so its indexes still match the
// source list.
std::vector<int32_t> DuckSources(Program& p, int32_t level) {
  std::vector<SoundSource>& sources = p.Sources.SoundSources;
  std::vector<int32_t> noted(sources.size(), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].Buffer.Empty()) continue;
    noted[i] = sources[i].Buffer.GetVolume();
    sources[i].Buffer.SetVolume(level);
  }
  return noted;
}

void RestoreSources(Program& p, const std::vector<int32_t>& noted) {
  std::vector<SoundSource>& sources = p.Sources.SoundSources;
  // Both sizes bound the loop, so a list that grew or shrank since the ducking is not read past
  // either end.
  for (size_t i = 0; i < sources.size() && i < noted.size(); ++i) {
    if (!sources[i].Buffer.Empty()) sources[i].Buffer.SetVolume(noted[i]);
  }
}

namespace {

// Kept apart from SpeakScore so that RepeatAnnouncement can say a recorded score without writing a
// new record.
void SayScore(Program& p, int32_t score, bool final) {
  const std::vector<int32_t> noted = DuckSources(p, -2500);
  Say(p, final ? "sounds\\v_yfsw.wav" : "sounds\\v_UHave.wav");
  SpeakNumber(p, score);
  Say(p, "sounds\\v_Points.wav");
  RestoreSources(p, noted);
}

// balls counts the one in play.
void SayBalls(Program& p, int32_t balls) {
  // -2500 is 25 dB down: the table stays faintly audible under the speech, unlike the VolumeMin
  // used for phrases.
  const std::vector<int32_t> noted = DuckSources(p, -2500);
  Say(p, "sounds\\v_UHave.wav");
  SpeakNumber(p, balls);
  Say(p, balls > 1 ? "sounds\\v_BsLeft.wav" : "sounds\\v_BLeft.wav");
  RestoreSources(p, noted);
}

}  // namespace

void SpeakScore(Program& p, bool final) {
  using Kind = AnnouncementRecord::Kind;
  // The number itself is stored, not a reference to the score, so points won later do not alter
  // what F10 repeats.
  p.Game.LastAnnouncement = {final ? Kind::FinalScore : Kind::Score, p.Game.Player.Score, {}};
  SayScore(p, p.Game.Player.Score, final);
}

void SpeakBallsLeft(Program& p) {
  // The reserve excludes the ball in play: a reserve of 0 is spoken as 1, with the singular clip.
  const int32_t balls = p.Game.Player.BallsLeft + 1;
  p.Game.LastAnnouncement = {AnnouncementRecord::Kind::BallsLeft, balls, {}};
  SayBalls(p, balls);
}

void NoteAnnouncement(Program& p, const std::string& phrase) {
  p.Game.LastAnnouncement = {AnnouncementRecord::Kind::Phrase, 0, phrase};
}

void RepeatAnnouncement(Program& p) {
  // A copy, because speaking yields and a new announcement noted meanwhile would otherwise change
  // the phrase in use.
  const AnnouncementRecord said = p.Game.LastAnnouncement;
  switch (said.What) {
    case AnnouncementRecord::Kind::None: return;
    case AnnouncementRecord::Kind::Score: SayScore(p, said.Number, false); return;
    case AnnouncementRecord::Kind::FinalScore: SayScore(p, said.Number, true); return;
    case AnnouncementRecord::Kind::BallsLeft: SayBalls(p, said.Number); return;
    case AnnouncementRecord::Kind::Phrase: {
      // Same ducking level as AddScore uses for the extra-ball phrase.
      const std::vector<int32_t> noted = DuckSources(p, VolumeMin);
      Say(p, said.Phrase);
      RestoreSources(p, noted);
      return;
    }
  }
}

}  // namespace zem
