// Batch conversion: an output name with "%s" in it is a pattern, and each
// song is converted by a player of its own into the file the pattern names
// for it; SONDREL_JOBS converts that many songs at once ("0": one per core).
#pragma once

#include <string>
#include <vector>

struct Player;

// True when the output name is a pattern for one file per song.
bool is_output_pattern(const std::string& output_name);

// The file of each song: "%s" replaced by the song's base name without its
// extension (a member of an archive by its own name), made unique with
// "-2", "-3", ... when two songs share one.
std::vector<std::string> batch_output_names(const std::string& pattern,
                                            const std::vector<std::string>& songs);

// The number of songs converted at once, from SONDREL_JOBS (1 when it is not
// set or not a number).
int batch_jobs(Player& p);

// Converts each song as `program options... -o its-file song` would, `jobs`
// at a time, each in its own player; the messages of each song come
// together, in the order of the list.  Returns the worst exit status.
int convert_each_song(Player& p, const std::vector<std::string>& option_words,
                      const std::vector<std::string>& songs, int jobs);
