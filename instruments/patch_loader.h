// The Gravis UltraSound patch loader (".pat") and its instrument cache.
#pragma once

#include <cstdint>
#include <memory>

#include "instruments/instrument.h"

struct Player;
class URL;
struct ToneBank;
struct PatchCacheEntry;

// The options a patch is loaded with, after the drum and tone-bank defaults
// are applied (the cache key besides the name).
struct PatchOptions {
  int pan = -1;            // -1 keeps the patch's panning
  int amp = -1;            // percent; -1 normalises
  int note = -1;           // fixed note; -1 none
  int strip_loop = 0;      // 1 strip, 0 keep, -1 decide
  int strip_envelope = 0;  // 1 strip, 0 keep, -1 decide
  int strip_tail = 0;      // 1 strip

  bool operator==(const PatchOptions&) const = default;
};

// The effective options of slot `number` of `bank` (a drum set when `drum`);
// a null bank gives the options of the default instrument (all "none").
PatchOptions effective_patch_options(const ToneBank* bank, bool drum, int number);

// The conversion parameters the loader uses: the output rate and control
// ratio of the selected output mode and the player options that change
// samples at load time.
struct PatchLoadContext {
  int32_t output_rate = 44100;
  int32_t control_ratio = 44;
  bool fast_decay = false;
  int modify_release = 0;  // ms, 0 off
  bool antialiasing = false;
};
PatchLoadContext patch_load_context(const Player& p);

// Loads `name` (through the search path, ".pat" appended when needed) with
// the options of slot `number` of `bank`, or from the cache.  `label` is
// shown while loading ("Tonebank %d %d"), or "Loading instrument %s" without
// one.  The cache owns the instrument.  Null after the reason was reported.
Instrument* load_patch(Player& p, const char* name, const ToneBank* bank, bool drum, int number,
                       const char* label);

// Reads one patch from an open stream; `name` is used in messages.  Null
// after the reason was reported.
std::unique_ptr<Instrument> read_patch(Player& p, URL* url, const char* name,
                                       const PatchOptions& options, const PatchLoadContext& ctx);

// The cache bucket of a name: the byte sum (bytes taken as signed) in 8 bits,
// AND 127.
int patch_cache_bucket(const char* name);

// Frees every cache entry and its instrument; with keep_default the entry of
// the default instrument stays (as the only entry of its bucket).
void free_patch_cache(Player& p, bool keep_default);
// Takes the cache entry whose instrument is `instrument` out of the cache
// and returns it (null when there is none).
std::unique_ptr<PatchCacheEntry> detach_patch_cache_entry(Player& p, const Instrument* instrument);
// Puts an entry back at the head of its bucket.
void insert_patch_cache_entry(Player& p, std::unique_ptr<PatchCacheEntry> entry);
// Number of cache entries (for tests and reports).
int patch_cache_size(const Player& p);
