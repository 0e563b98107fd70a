/*
 * Turns indices taken from table data into references into the loaded model, and decides from the
 * flags whether a cell may act. The flag, counter, param and word accessors share one range check,
 * CellAt tests its two coordinates itself, and a failed check ends in BrokenTable. Writing through
 * a returned reference changes the live state.
 */
#include "tables/Table.h"

#include "program/Program.h"
#include "tables/FileOps.h"

namespace zem {

namespace {

// The index checked against 0..count-1; outside it the program stops.
size_t Checked(Program& p, int64_t index, int64_t count, const TableRef& where,
               std::string_view range) {
  // Compared while still signed, so -1 is caught here instead of becoming a huge size_t in the
  // cast.
  if (index < 0 || index >= count) BrokenTable(p, where, index, range);
  return static_cast<size_t>(index);
}

}  // namespace

void BrokenTable(Program& p, const TableRef& where, int64_t value, std::string_view range) {
  TableError e;
  e.kind = TableError::Kind::IndexRange;
  e.fileName = p.Table.FileName;
  e.what = "an index is outside " + std::string(range);
  e.where = where;
  e.value = value;
  e.hasValue = true;
  EndProgram(p, ExitAfterFailure, e.ShownMessage());
}

int32_t& Flag(Program& p, int64_t index, const TableRef& where) {
  return p.Table.flags[Checked(p, index, VariableCount, where, "flags 0..64")];
}

int32_t& Counter(Program& p, int64_t index, const TableRef& where) {
  return p.Table.counters[Checked(p, index, VariableCount, where, "counters 0..64")];
}

int32_t& Param(Program& p, int64_t index, const TableRef& where) {
  return p.Table.params[Checked(p, index, ParamCount, where, "params 0..63")];
}

int32_t& CellParam(Program& p, Cell& cell, int64_t index, const TableRef& where) {
  return cell.params[Checked(p, index, ParamCount, where, "params 0..63")];
}

Cell& CellAt(Program& p, int64_t x, int64_t y, const TableRef& where) {
  // Each axis is tested alone because x = 37, y = 0 would give 37 + 37 * 0 = 37, the valid slot of
  // cell (0, 1).
  if (x < 0 || x >= GridSize) BrokenTable(p, where, x, "the grid's x 0..36");
  if (y < 0 || y >= GridSize) BrokenTable(p, where, y, "the grid's y 0..36");
  return p.Table.At(static_cast<int>(x), static_cast<int>(y));
}

Word& WordAt(Program& p, int64_t index, const TableRef& where) {
  return p.Table.Info.Words[Checked(p, index, WordCount, where, "words 0..16")];
}

int16_t& LetterLitAt(Program& p, int64_t word, int64_t letter, const TableRef& where) {
  const size_t w = Checked(p, word, WordCount, where, "words 0..16");
  return p.Table.LetterLit[w][Checked(p, letter, LetterCount, where, "letters 0..26")];
}

uint8_t& LetterLitCountAt(Program& p, int64_t word, const TableRef& where) {
  return p.Table.LetterLitCount[Checked(p, word, WordCount, where, "words 0..16")];
}

bool IsCellActive(Program& p, uint8_t x, uint8_t y) {
  const Cell& c = CellAt(p, x, y, CellField(x, y, "cell"));
  bool enabled = true;
  if (c.enableVar != 0) {
    enabled = Flag(p, c.enableVar, CellField(x, y, "enableVar")) == c.enableValue;
  }
  // A matching disable condition wins over a met enable condition. With disableVar 5 and
  // disableValue 0, the cell is inactive while flags(5) is 0, even if its enable flag matches.
  if (c.disableVar != 0 && Flag(p, c.disableVar, CellField(x, y, "disableVar")) == c.disableValue) {
    return false;
  }
  return enabled;
}

}  // namespace zem
