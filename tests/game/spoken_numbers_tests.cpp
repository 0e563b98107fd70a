// Spoken numbers: the clips a number becomes, and the two status announcements with the table's
// sources ducked while they speak.
#include <gtest/gtest.h>

#include "elements/SoundSources.h"
#include "game/GameFixture.h"
#include "game/GameState.h"
#include "game/Scoring.h"
#include "game/SpokenNumbers.h"

namespace zem {
namespace {

using test::TableFixture;

// Clips turns the files played since a mark into short names, and Spoken takes its own mark first,
// so a case compares only the clips of its own number and cases can follow one another on the same
// trace.
class SpokenNumbersTest : public test::GameFixture {
 protected:
  // The number clips played since mark, as their names ("1", "hundred").
  std::vector<std::string> Clips(size_t mark) const {
    std::vector<std::string> clips;
    for (const std::string& file : Played(mark)) {
      const std::string folder = "sounds/numbers/";
      if (file.compare(0, folder.size(), folder) == 0) {
        // The 4 is the length of ".wav": "sounds/numbers/20.wav" has 21 characters, the folder 15,
        // which leaves "20".
        clips.push_back(file.substr(folder.size(), file.size() - folder.size() - 4));
      } else {
        // Files outside the folder keep their whole path, so a status phrase and the numbers
        // around it can be compared in one list.
        clips.push_back(file);
      }
    }
    return clips;
  }
  std::vector<std::string> Spoken(int32_t value) {
    const size_t mark = Mark();
    SpeakNumber(p(), value);
    return Clips(mark);
  }
};

TEST_F(SpokenNumbersTest, NumbersBecomeTheirClips) {
  using Clips = std::vector<std::string>;
  struct Case {
    int32_t value;
    Clips clips;
  };
  // The number is spoken in groups of three digits, each followed by its scale word. 1234567
  // splits into 1, 234 and 567: "1 million", "2 hundred 30 4 thousand", "5 hundred 60 7". A group
  // of zero is left out, as in 1000001; only the number 0 itself says "zero". Up to 20 one clip is
  // enough, and from 21 on tens and units are separate. The sign is not spoken.
  const Case cases[] = {
      {0, {"zero"}},
      {7, {"7"}},
      {10, {"10"}},
      {15, {"15"}},
      {20, {"20"}},
      {21, {"20", "1"}},
      {100, {"1", "hundred"}},
      {110, {"1", "hundred", "10"}},
      {1000, {"1", "thousand"}},
      {15000, {"15", "thousand"}},
      {25000, {"20", "5", "thousand"}},
      {105000, {"1", "hundred", "5", "thousand"}},
      {1234567, {"1", "million", "2", "hundred", "30", "4", "thousand", "5", "hundred", "60", "7"}},
      {1000000000, {"1", "billion"}},
      {2000000001, {"2", "billion", "1"}},
      {1000001, {"1", "million", "1"}},
      {19019019, {"19", "million", "19", "thousand", "19"}},
      {-5, {"5"}},
      {-5000, {"5", "thousand"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Spoken(c.value), c.clips) << c.value;
}

TEST_F(SpokenNumbersTest, EachClipWaitsForTheOneBefore) {
  // Every clip is 20 ms long: "1", "hundred", "20", "1" take about 80 ms of the game's time.
  const uint32_t start = platform().Ticks();
  SpeakNumber(p(), 121);
  // Clips started together would be done after about 20 ms, well under the lower bound of 70.
  EXPECT_NEAR(static_cast<double>(platform().Ticks() - start), 80.0, 10.0);
}

TEST_F(SpokenNumbersTest, TheScoreAndTheBallsAreSpokenWithTheSourcesDuckedAndGivenBack) {
  TableFixture table;
  table.AddSound("hum", 4000);
  table.At(5, 5).sourceName = "hum";
  table.At(5, 5).soundName = "hum";
  table.At(9, 9).sourceName = "hum";
  table.At(9, 9).soundName = "hum";
  Load(table);
  std::vector<SoundSource>& sources = p().Sources.SoundSources;
  // The list has one entry more than the two cells placed above. The test works on the first two,
  // so the size is asserted before they are indexed.
  ASSERT_EQ(sources.size(), 3u);
  // One volume lies above the ducked level of -2500 and one below it. The quieter source is moved
  // to -2500 as well, so each must get its own volume back, not a shared one.
  sources[0].Buffer.SetVolume(-300);
  sources[1].Buffer.SetVolume(-4000);

  struct Case {
    std::function<void()> speak;
    std::vector<std::string> clips;
  };
  p().Game.Player.Score = 42;
  p().Game.Player.BallsLeft = 0;
  // The lambdas run in the loop, in this order, so the reserve is still 0 for the third case and
  // becomes 2 only inside the fourth. The count spoken is one more than the reserve: 0 is said as
  // 1 with the singular phrase, 2 as 3 with the plural. The flag of SpeakScore changes only the
  // opening phrase.
  const Case cases[] = {
      {[&] { SpeakScore(p(), false); }, {"sounds/v_UHave.wav", "40", "2", "sounds/v_Points.wav"}},
      {[&] { SpeakScore(p(), true); }, {"sounds/v_yfsw.wav", "40", "2", "sounds/v_Points.wav"}},
      {[&] { SpeakBallsLeft(p()); }, {"sounds/v_UHave.wav", "1", "sounds/v_BLeft.wav"}},
      {[&] {
         p().Game.Player.BallsLeft = 2;
         SpeakBallsLeft(p());
       },
       {"sounds/v_UHave.wav", "3", "sounds/v_BsLeft.wav"}},
  };
  for (const Case& c : cases) {
    const size_t mark = Mark();
    c.speak();
    EXPECT_EQ(Clips(mark), c.clips);
    // Both sources went to -2500 before the first clip and back to their own volumes after the last.
    const std::string trace = Trace().substr(mark);
    const std::string a = sources[0].Buffer.TraceName(), b = sources[1].Buffer.TraceName();
    const size_t firstClip = trace.find(" play ");
    const size_t lastClip = trace.rfind(" play ");
    // The first clip of the announcement is the limit: a source ducked later, or not at all, fails
    // here, since npos is larger than any position.
    EXPECT_LT(trace.find("vol " + a + " -2500"), firstClip) << trace;
    EXPECT_LT(trace.find("vol " + b + " -2500"), firstClip) << trace;
    EXPECT_GT(trace.find("vol " + a + " -300", lastClip), lastClip) << trace;
    EXPECT_GT(trace.find("vol " + b + " -4000", lastClip), lastClip) << trace;
    // Read from the buffers themselves, so the final state is checked apart from the order of the
    // trace lines.
    EXPECT_EQ(sources[0].Buffer.GetVolume(), -300);
    EXPECT_EQ(sources[1].Buffer.GetVolume(), -4000);
  }
}

TEST_F(SpokenNumbersTest, F10SaysTheLastAnnouncementAgainAsItWasSpoken) {
  // The score and the balls are said as they were then, not as they are now.
  struct Case {
    std::function<void()> announce;  // what the game spoke last
    std::vector<std::string> again;  // what RepeatAnnouncement says
  };
  GameState& g = p().Game;
  // Where a case changes the score or the reserve after speaking, a repeat that read the game
  // again would say 7 instead of 42, or 1 instead of 3. The first case has announced nothing, so
  // the repeat is silent.
  const Case cases[] = {
      {[] {}, {}},
      {[&] {
         g.Player.Score = 42;
         SpeakScore(p(), false);
         g.Player.Score = 7;
       },
       {"sounds/v_UHave.wav", "40", "2", "sounds/v_Points.wav"}},
      {[&] {
         g.Player.Score = 15;
         SpeakScore(p(), true);
       },
       {"sounds/v_yfsw.wav", "15", "sounds/v_Points.wav"}},
      {[&] {
         g.Player.BallsLeft = 2;
         SpeakBallsLeft(p());
         g.Player.BallsLeft = 0;
       },
       {"sounds/v_UHave.wav", "3", "sounds/v_BsLeft.wav"}},
      {[&] {
         g.Player.Score = 0;
         SpeakScore(p(), false);
         // Going from 0 to 10,000,000 earns a ball, and its phrase takes the place of the score as
         // the last announcement. The repeat then says only that phrase.
         AddScore(p(), 10'000'000, 20, 20);  // an extra ball
       },
       {"sounds/xtraball.wav"}},
  };
  Load(TableFixture{});
  for (const Case& c : cases) {
    // Without this a case that failed to record its announcement could pass or fail on the one
    // left by the case before.
    g.LastAnnouncement = {};
    c.announce();
    // Taken after the announcement, so its first speaking is not counted as part of the repeat.
    const size_t mark = Mark();
    RepeatAnnouncement(p());
    EXPECT_EQ(Clips(mark), c.again);
    // Saying it again leaves it the last announcement.
    const size_t twice = Mark();
    RepeatAnnouncement(p());
    EXPECT_EQ(Clips(twice), c.again);
  }
}

}  // namespace
}  // namespace zem
