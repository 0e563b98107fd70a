// The loaded table as the game takes it: the flipper keys, the serve position and heading and the
// record a new game starts from.
#pragma once

#include <cstdint>
#include <string>

#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {

struct Program;

// Loads the table (LoadTable) and sets the game from it (ApplyTableToGame).
void LoadGameTable(Program& p, const std::string& fileName);

// Sets the game from the loaded table and what its grid gives (LoadTable's result): the key pairs its FlipperZones give (the others keep their
// keys), the serve position and ball from its last BallStart and the heading from the last fixed
// one (without a BallStart the previous position stays), and NewGameRecord from BallsPerGame.
void ApplyTableToGame(Program& p, const TableStart& start);

// The key pair at an index from table data (0..16); outside that the program stops through
// BrokenTable.
KeyPair& KeyPairAt(Program& p, int64_t index, const TableRef& where);

}  // namespace zem
