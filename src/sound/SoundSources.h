// Positional sound sources: the cells that carry a sound of their own.
#pragma once

namespace zem {

struct Program;

struct SourceState {
};

}  // namespace zem
