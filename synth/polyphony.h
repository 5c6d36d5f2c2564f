// Polyphony control: the user's changes of the voice limit (moving or
// cutting the voices in the slots given up), the return to the limit the
// user set, and the automatic reduction that follows the fill of a
// real-time device's queue.
#pragma once

struct Player;

// Frees slots voices .. voices + n - 1 (not past the table) and raises the
// limit; NOTIFY_MAX_VOICES.
void grow_voices(Player& p, int n);
// Lowers the limit n times, moving a voice from the slot given up into a
// free slot below, else into the slot of the quietest voice neither on nor
// dying (counted in cut_notes), else dropping it (lost_notes).
void shrink_voices(Player& p, int n);
// As shrink_voices, but only free slots below the final limit are used,
// protected drum voices are never cut, and it stops when nothing can go.
void shrink_voices_gently(Player& p, int n);
// Remembers the limit as the user's the first time (or with `reset`);
// otherwise grows or shrinks back to it.
void restore_voices(Player& p, bool reset);
// The learning values of the automatic reduction back to their start.
void reset_polyphony_learning(Player& p);
// After each mixed block: the automatic reduction (real-time output only).
void reduce_polyphony(Player& p);

// The reduction's fill threshold `th` (frames) and limit `lim` (percent of
// the device queue) for an output rate, a device queue of `queue` frames and
// the "reduce_voice_threshold" setting (ms; negative: from the queue).
void reduce_polyphony_limits(int rate, int queue, int threshold_ms, int* th, int* lim);
