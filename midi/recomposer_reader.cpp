#include "midi/recomposer_reader.h"

#include "core/player.h"

// The Recomposer reader is not built in yet: such a file fails cleanly.
int read_recomposer_file(Player& player, URL* url, const char* file_name, int* division) {
  player.message(MSG_ERROR, LEVEL_NORMAL, "%s: Recomposer files are not supported yet", file_name);
  return -1;
}
