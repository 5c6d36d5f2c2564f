// A small Standard MIDI File writer for test fixtures: tracks are built event
// by event (each call takes the delta time first), files are assembled with
// any header the test wants, including wrong ones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

// A variable-length quantity (values above 0x0FFFFFFF are cut to 28 bits).
std::vector<uint8_t> vlq(uint32_t value);

class Track {
 public:
  // Channel messages (channel 0..15); each writes its status byte.
  Track& note_on(uint32_t delta, int channel, int note, int velocity);
  Track& note_off(uint32_t delta, int channel, int note, int velocity = 0);
  Track& control(uint32_t delta, int channel, int controller, int value);
  Track& program(uint32_t delta, int channel, int program);
  Track& pitch_wheel(uint32_t delta, int channel, int value14);
  // Data bytes without a status byte (running status).
  Track& running(uint32_t delta, std::initializer_list<uint8_t> data);
  // Any bytes after the delta time, exactly as given.
  Track& raw(uint32_t delta, const std::vector<uint8_t>& bytes);
  // Meta event FF type len data.
  Track& meta(uint32_t delta, int type, const std::vector<uint8_t>& data);
  Track& text(uint32_t delta, int type, const std::string& text);
  Track& tempo(uint32_t delta, uint32_t microseconds_per_quarter);
  Track& time_signature(uint32_t delta, int numerator, int denominator_power, int clocks = 24,
                        int n32 = 8);
  Track& port(uint32_t delta, int port);
  // F0 <len> data (data should end with F7).
  Track& sysex(uint32_t delta, const std::vector<uint8_t>& data);
  // FF 2F 00.
  Track& end(uint32_t delta = 0);

  std::vector<uint8_t> body;
};

struct File {
  int format = 1;
  uint16_t division = 480;  // raw header word (set the top bit for SMPTE)
  int claimed_tracks = -1;  // -1: the number of tracks given
  uint32_t header_length = 6;
  bool macbinary = false;  // 128 bytes of MacBinary header in front
  std::vector<Track> tracks;
  std::vector<uint8_t> trailing;  // bytes after the last track

  std::vector<uint8_t> bytes() const;
};

// A Roland system exclusive for Track::sysex: `head` (maker, device, model,
// command), then `body` (address and data), the checksum over the body, F7.
std::vector<uint8_t> roland(std::vector<uint8_t> head, const std::vector<uint8_t>& body);
// A GS parameter message (41 10 42 12): address and data.
std::vector<uint8_t> gs(const std::vector<uint8_t>& address_and_data);

// The SMPTE division word: -frames per second in the high byte, ticks per
// frame in the low byte.
uint16_t smpte_division(int frames_per_second, int ticks_per_frame);

}  // namespace smf
