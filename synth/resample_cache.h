// The resample cache: before a song plays, a silent pre-scan of its events
// measures how long each (sample, note) pair will sound at exactly its key's
// pitch; the pairs with the best ratio of cache space to playing time are
// resampled to the output rate into one fixed area, and note-ons then play
// those copies without interpolation.
#pragma once

#include <cstddef>
#include <cstdint>

struct Player;
struct Sample;
struct Voice;
struct MidiEvent;
struct CacheEntry;

// Allocates the area on first use ("allocate_cache_size" bytes, even), and
// empties the entries, the reference table and the area.
void cache_reset(Player& p);
// The pre-scan's bookkeeping: a voice starting at `time` (output samples),
// a note ending, every note of a channel ending.
void cache_note_on(Player& p, const Voice& v, int32_t time);
void cache_note_off(Player& p, int ch, int note, int32_t time);
void cache_all_off(Player& p, int ch, int32_t time);
// Makes the cached copies of the pairs the pre-scan found.
void cache_build(Player& p);
// The entry with a copy of (sample, note), or null.
CacheEntry* cache_fetch(Player& p, const Sample* sample, int note);

// The pre-scan of a song's finished events (ending with ME_EOT): counts the
// pairs, builds the cache, and leaves the channels reset.
void cache_prescan(Player& p, const MidiEvent* events, size_t count);
// True when the song about to play is pre-scanned: real-time loading off, a
// cache size above 0, not a tracker module, and an output that takes PCM.
bool cache_prescan_wanted(const Player& p);

// Where a (sample, note) pair lands in the cache: the quantised step, the
// new loop points (20.12, whole samples) and length in samples (n = 0: not
// usable).
struct CacheGeometry {
  double step = 0.0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  int32_t length = 0;
};
CacheGeometry cache_geometry(const Player& p, const Sample& sample, int note);
