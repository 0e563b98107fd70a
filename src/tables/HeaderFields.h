// The fields of a table file's header, in file order and by name: the one list the loader, the
// writer, the source builder, the unbuild and both dumps walk, beside the cells' list in
// CellFields.h.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "tables/Table.h"

namespace zem {

// Which part of the table a header field belongs to, which sets where a source and the dumps
// give it.
enum class HeaderPart {
  Layout,     // the sample block's size and the sound entries; the writer works them out
  Reserved,   // nothing reads it; kept for writing the file back ([reserved] in a source)
  Setting,    // a table-wide setting: a top-level key of a source, a line of the dumps
  SoundName,  // a setting that names a table sound
  Kinds,      // the kinds' points and sounds ([kinds.Name] in a source)
  Words,      // the letter words ([[words]] in a source)
  Physics,    // a physics constant: a top-level key of a source, one line of the text dump
};

struct HeaderField {
  std::string_view name;   // its key in a source and in the dumps
  HeaderPart part;
  std::string_view label = {};  // how the loader's messages name it, when not by its name

  std::string_view Label() const { return label.empty() ? name : label; }
  // A top-level key of a table source.
  bool IsTopLevel() const {
    return part == HeaderPart::Setting || part == HeaderPart::SoundName || part == HeaderPart::Physics;
  }
};

// The kinds' sounds as the file holds them: KindSound(k), then KindSound2(k), for k = 0..25.
template <class Names>
struct KindSoundColumns {
  Names& sound;
  Names& sound2;
};

// Calls v(field, member) for every field of one word, in file order.
template <class WordT, class Visitor>
  requires std::is_same_v<std::remove_const_t<WordT>, Word>
void VisitWordFields(WordT& w, Visitor&& v) {
  using P = HeaderPart;
  v(HeaderField{"text", P::Words, "Words text"}, w.text);
  v(HeaderField{"anyOrder", P::Words, "Words anyOrder"}, w.anyOrder);
  v(HeaderField{"directOnly", P::Words, "Words directOnly"}, w.directOnly);
  v(HeaderField{"completeVar", P::Words, "Words completeVar"}, w.completeVar);
  v(HeaderField{"completeValue", P::Words, "Words completeValue"}, w.completeValue);
  v(HeaderField{"resetOnComplete", P::Words, "Words resetOnComplete"}, w.resetOnComplete);
}

// Calls v(field, member) for every field of one sound entry, in file order.
template <class SoundT, class Visitor>
  requires std::is_same_v<std::remove_const_t<SoundT>, TableSound>
void VisitSoundFields(SoundT& s, Visitor&& v) {
  using P = HeaderPart;
  v(HeaderField{"name", P::Layout, "sound name"}, s.name);
  v(HeaderField{"offset", P::Layout, "sound offset"}, s.offset);
  v(HeaderField{"length", P::Layout, "sound length"}, s.length);
  v(HeaderField{"reserved1", P::Layout, "sound reserved"}, s.reserved1);
  v(HeaderField{"reserved2", P::Layout, "sound reserved"}, s.reserved2);
}

// Calls v(field, member) for every field of the header, in file order. A member is one of
// uint8_t, int32_t, float, std::string, or (const when info is):
//   std::array<std::string, 4>           afterTitle
//   std::array<TableReserved::Group, 17> the reserved block
//   std::vector<TableSound>              Sounds: the upper index S (int16), then entries 0..S
//                                        when S >= 1 (VisitSoundFields)
//   KindSoundColumns<...>                KindSound and KindSound2, interleaved
//   std::span<int32_t>                   KindPoints(1..24): entry 0 is not in the file
//   std::array<Word, WordCount>          Words (VisitWordFields)
template <class InfoT, class Visitor>
  requires std::is_same_v<std::remove_const_t<InfoT>, TableInfo>
void VisitHeaderFields(InfoT& info, Visitor&& v) {
  using P = HeaderPart;
  auto& r = info.Reserved;
  v(HeaderField{"header", P::Reserved, "reserved header"}, r.header);
  v(HeaderField{"sampleUpper", P::Layout, "sample data upper bound"}, info.SampleUpper);
  v(HeaderField{"Sounds", P::Layout, "sound upper index"}, info.Sounds);
  v(HeaderField{"afterSounds", P::Reserved, "reserved"}, r.afterSounds);
  v(HeaderField{"block", P::Reserved, "reserved block"}, r.block);
  using KindNames = std::remove_reference_t<decltype((info.KindSound))>;  // const when info is
  KindSoundColumns<KindNames> kindSounds{info.KindSound, info.KindSound2};
  v(HeaderField{"KindSound", P::Kinds}, kindSounds);
  auto kindPoints = std::span(info.KindPoints).subspan(1);
  v(HeaderField{"KindPoints", P::Kinds}, kindPoints);
  v(HeaderField{"tableCode", P::Setting}, info.tableCode);
  v(HeaderField{"BallsPerGame", P::Setting}, info.BallsPerGame);
  v(HeaderField{"FlipperFrequency", P::Setting}, info.FlipperFrequency);
  v(HeaderField{"afterFlipperFrequency", P::Reserved, "reserved"}, r.afterFlipperFrequency);
  v(HeaderField{"afterFlipperText", P::Reserved, "reserved"}, r.afterFlipperText);
  v(HeaderField{"IntroSoundName", P::SoundName}, info.IntroSoundName);
  v(HeaderField{"GameOverSoundName", P::SoundName}, info.GameOverSoundName);
  v(HeaderField{"ReadySoundName", P::SoundName}, info.ReadySoundName);
  v(HeaderField{"ServeLoopSoundName", P::SoundName}, info.ServeLoopSoundName);
  v(HeaderField{"LaunchSoundName", P::SoundName}, info.LaunchSoundName);
  v(HeaderField{"BallSoundName", P::SoundName}, info.BallSoundName);
  v(HeaderField{"title", P::Setting}, info.title);
  v(HeaderField{"afterTitle", P::Reserved, "reserved"}, r.afterTitle);
  v(HeaderField{"beforeWords", P::Reserved, "reserved"}, r.beforeWords);
  v(HeaderField{"beforeWordsA", P::Reserved, "reserved"}, r.beforeWordsA);
  v(HeaderField{"beforeWordsB", P::Reserved, "reserved"}, r.beforeWordsB);
  v(HeaderField{"beforeWordsText", P::Reserved, "reserved"}, r.beforeWordsText);
  v(HeaderField{"Words", P::Words}, info.Words);
  v(HeaderField{"KickPower", P::Physics}, info.KickPower);
  v(HeaderField{"FlipperStepDelay", P::Physics}, info.FlipperStepDelay);
  v(HeaderField{"CurveStrength", P::Physics}, info.CurveStrength);
  v(HeaderField{"Slope", P::Physics}, info.Slope);
  v(HeaderField{"CurveBand", P::Physics}, info.CurveBand);
  v(HeaderField{"StepDelayBias", P::Physics}, info.StepDelayBias);
  v(HeaderField{"Friction", P::Physics}, info.Friction);
  v(HeaderField{"MaxStepDelay", P::Physics}, info.MaxStepDelay);
}

}  // namespace zem
