// A small Recomposer file writer for test fixtures: the 4-byte record
// layout of RCP/R36 files and the 6-byte layout of G18/G36 files, built byte
// by byte.  Every header field is settable, including wrong values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rcp {

class Track {
 public:
  explicit Track(bool six_byte = false) : six(six_byte) {}

  // A note record (key 0..127).
  Track& note(int key, int step, int gate, int velocity);
  // A command record: first parameter in the (low) gate byte, second in
  // the velocity byte, 16-bit gate high byte 0.
  Track& command(int code, int step, int first = 0, int second = 0);
  // A 6-byte record with a full 16-bit gate (same-measure targets of G36).
  Track& command_gate(int code, int step, int gate, int second = 0);
  // Any record bytes, exactly as given.
  Track& raw(const std::vector<uint8_t>& record);
  // The offset (from the track start) of the next record to be added.
  int next_offset() const;

  bool six;
  int number = 0;
  int channel = 0;      // 255 = off
  int key_offset = 0;   // the raw key offset byte
  int time_offset = 0;  // signed
  int mute = 0;
  std::string name;
  int size = -1;  // the size field; -1: the real size
  std::vector<uint8_t> records;
};

struct File {
  explicit File(bool six_byte = false) : six(six_byte) {}

  bool six;  // "COME ON MUSIC RECOMPOSER RCP3.0" layout
  std::string title;
  std::string memo;
  int timebase = 48;
  int tempo = 120;
  int numerator = 4;
  int denominator = 4;
  int key = 0;
  int play_bias = 0;     // signed
  int track_count = -1;  // the header field; -1: 18 or 36 by the tracks given
  std::array<std::vector<uint8_t>, 8> user_exclusive{};  // templates (up to 24 bytes)
  std::vector<Track> tracks;
  // Fills the header's track count with empty tracks whose channel is off.
  bool pad_tracks = true;

  // A track in this file's layout.
  Track& add_track(int channel = 0);
  std::vector<uint8_t> bytes() const;
};

// The track header length of a layout (the offset of its first record).
inline constexpr int track_header_size(bool six) { return six ? 46 : 44; }

}  // namespace rcp
