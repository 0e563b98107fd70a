// The block of every record of the program context, made by Program's constructor. It includes
// every record's header (and nothing that calls into their subsystems): the records are plain
// data whose buffer handles belong to the sound engine, the one library this file links.
#include "elements/ElementState.h"
#include "game/GameState.h"
#include "input/GameInput.h"
#include "music/MP3Control.h"
#include "physics/BallMotion.h"
#include "program/Program.h"
#include "scoreboard/Krs.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "speech/SystemVoiceState.h"
#include "tables/Table.h"

namespace zem {

// In the order of Program's members: the sound engine first, the table (its grid at its end) last.
struct ProgramRecords {
  SoundState Sound;
  SystemVoiceState SystemSpeech;
  MusicState Music;
  KeyboardState Keys;
  GameState Game;
  SourceState Sources;
  ElementState Elements;
  MenuState Menu;
  SettingsState Settings;
  PreferencesState Prefs;
  KrsState Krs;
  PhysicsState Physics;
  TableState Table;
};

Program::Program(platform::Platform& platform)
    : records_(std::make_unique<ProgramRecords>()),
      Platform(platform),
      Sound(records_->Sound),
      SystemSpeech(records_->SystemSpeech),
      Music(records_->Music),
      Keys(records_->Keys),
      Game(records_->Game),
      Sources(records_->Sources),
      Elements(records_->Elements),
      Menu(records_->Menu),
      Settings(records_->Settings),
      Prefs(records_->Prefs),
      Krs(records_->Krs),
      Physics(records_->Physics),
      Table(records_->Table) {}

Program::~Program() = default;

}  // namespace zem
