// Module MP3Control: the background music player.
#pragma once

namespace zem {

struct Program;

struct MusicState {
};

}  // namespace zem
