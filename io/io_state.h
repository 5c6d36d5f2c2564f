// Run-wide state of the io unit, owned by the player context: url_errno,
// the registered stream kinds, the search path, the current file name, the
// directory listing cache, the free list of ordinary pool blocks, the random
// generator and the step the orderly fatal end has reached.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/archive_entry.h"
#include "io/common.h"
#include "io/url.h"
#include "platform/platform.h"

struct Player;

struct IoState {
  IoState() = default;
  IoState(const IoState&) = delete;
  IoState& operator=(const IoState&) = delete;
  ~IoState() {
    while (free_blocks) {
      MemBlock* next = free_blocks->next;
      std::free(free_blocks);
      free_blocks = next;
    }
  }

  // Result of the last stream operation (URLERR_NONE or a system error).
  int url_errno = URLERR_NONE;

  // Registered stream kinds, tried in order; `initialised` per entry:
  // 0 not yet, 1 done, -1 its init failed.
  struct ModuleEntry {
    const UrlModule* module;
    int initialised;
  };
  std::vector<ModuleEntry> url_modules;
  bool url_modules_registered = false;

  // Directories to look in, newest first.  At start only the current
  // directory.
  std::vector<std::string> search_path{std::string(".") + platform::PATH_SEP};

  // The last full path open_file tried (at most 1023 characters).
  std::string current_filename;

  // Directory listings by name, valid while the folder's time is unchanged.
  struct DirListing {
    int64_t mtime = -1;
    std::vector<std::string> names;
  };
  std::map<std::string, DirListing> dir_cache;

  // Released ordinary (8192-byte) pool blocks, ready for reuse.
  MemBlock* free_blocks = nullptr;
  int free_block_count = 0;

  // Archive directories already read, newest first (io/archive.h).
  std::vector<std::unique_ptr<ArchiveDirectory>> archive_cache;
  // True while archives that cannot be opened are shown as warnings
  // (report_archive_error): an open_file call with noise above silent, or a
  // play-list expansion, is under way.
  bool archive_error_reporting = false;

  // The "command |" names the user typed on the command line: only these
  // open as command pipes (never names from play lists, archives or
  // configuration files).
  std::vector<std::string> typed_commands;

  // The random generator's state (the Windows runtime's rand: seed 1).
  uint32_t rand_state = 1;

  // The orderly fatal end: the step it has reached (0 not started, 1 output,
  // 2 interface, 3 tracer), so that a failure inside it skips the message
  // and goes on with the steps not yet begun.
  int fatal_stage = 0;
};
