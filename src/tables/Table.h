// The table model: the grid of cells, the table variables and the table-wide data.
#pragma once

namespace zem {

struct TableState {
};

}  // namespace zem
