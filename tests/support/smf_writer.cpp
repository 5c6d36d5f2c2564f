/*
 * Builds Standard MIDI Files in memory, event by event. The Track methods encode one event each
 * and pass it to raw(), which puts the delta time in front and appends both to `body`; returning
 * the track lets calls be chained. File::bytes then writes the header and wraps each body in an
 * MTrk chunk. Nothing checks or reorders events, so the caller adds the end event and keeps the
 * order valid.
 */
#include "tests/support/smf_writer.h"

namespace smf {

// Splits the value into 7-bit groups, lowest first, then emits them highest first with the top bit
// set on all but the last. 200 gives groups 0x48 and 1, written as 0x81 0x48. The do-while makes
// zero one byte, and the mask keeps the result within four.
std::vector<uint8_t> vlq(uint32_t value) {
  value &= 0x0FFFFFFF;
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value && n < 4);
  std::vector<uint8_t> out;
  for (int i = n - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(groups[i] | (i ? 0x80 : 0)));
  return out;
}

Track& Track::raw(uint32_t delta, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> d = vlq(delta);
  body.insert(body.end(), d.begin(), d.end());
  body.insert(body.end(), bytes.begin(), bytes.end());
  return *this;
}

// The channel is OR-ed into the status byte unmasked, so it must be 0..15 or it changes the event
// type.
Track& Track::note_on(uint32_t delta, int channel, int note, int velocity) {
  return raw(delta, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note),
                     static_cast<uint8_t>(velocity)});
}
Track& Track::note_off(uint32_t delta, int channel, int note, int velocity) {
  return raw(delta, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note),
                     static_cast<uint8_t>(velocity)});
}
Track& Track::control(uint32_t delta, int channel, int controller, int value) {
  return raw(delta, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
                     static_cast<uint8_t>(value)});
}
Track& Track::program(uint32_t delta, int channel, int program) {
  return raw(delta, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
}
// Low seven bits go first: the centre, 8192, becomes 0x00 0x40.
Track& Track::pitch_wheel(uint32_t delta, int channel, int value14) {
  return raw(delta, {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value14 & 0x7F),
                     static_cast<uint8_t>((value14 >> 7) & 0x7F)});
}
// Holds no status byte, so a reader reuses the last channel event's status; a meta or sysex event
// in between cancels it.
Track& Track::running(uint32_t delta, std::initializer_list<uint8_t> data) {
  return raw(delta, data);
}

Track& Track::meta(uint32_t delta, int type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {0xFF, static_cast<uint8_t>(type)};
  std::vector<uint8_t> len = vlq(static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), len.begin(), len.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return raw(delta, bytes);
}
Track& Track::text(uint32_t delta, int type, const std::string& text) {
  return meta(delta, type, std::vector<uint8_t>(text.begin(), text.end()));
}
// Three bytes, high first: 500000 microseconds per quarter note is 07 A1 20.
Track& Track::tempo(uint32_t delta, uint32_t us) {
  return meta(
      delta, 0x51,
      {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}
Track& Track::time_signature(uint32_t delta, int numerator, int denominator_power, int clocks,
                             int n32) {
  return meta(delta, 0x58,
              {static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator_power),
               static_cast<uint8_t>(clocks), static_cast<uint8_t>(n32)});
}
Track& Track::port(uint32_t delta, int port) {
  return meta(delta, 0x21, {static_cast<uint8_t>(port)});
}
// The length counts what follows 0xF0, and no 0xF7 is added: `data` must carry its own, as the
// result of roland() does.
Track& Track::sysex(uint32_t delta, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {0xF0};
  std::vector<uint8_t> len = vlq(static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), len.begin(), len.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return raw(delta, bytes);
}
Track& Track::end(uint32_t delta) { return raw(delta, {0xFF, 0x2F, 0x00}); }

namespace {
// Big-endian, unlike RIFF files.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
}  // namespace

std::vector<uint8_t> File::bytes() const {
  std::vector<uint8_t> out;
  // This block shifts every later offset by 128 bytes.
  if (macbinary) {
    out.assign(128, 0);
    out[1] = 5;
    const char name[] = "song.mid";
    for (size_t i = 0; i + 1 < sizeof name; i++) out[2 + i] = static_cast<uint8_t>(name[i]);
  }
  const char mthd[] = "MThd";
  out.insert(out.end(), mthd, mthd + 4);
  put32(out, header_length);
  put16(out, static_cast<uint32_t>(format));
  // A claimed count changes only this field; the loop below still writes every track.
  put16(out, static_cast<uint32_t>(claimed_tracks >= 0 ? claimed_tracks
                                                       : static_cast<int>(tracks.size())));
  put16(out, division);
  // A length of 8 adds two zeros after the six standard bytes; a length under 6 still leaves all
  // six in place.
  for (uint32_t i = 6; i < header_length; i++) out.push_back(0);
  for (const Track& t : tracks) {
    const char mtrk[] = "MTrk";
    out.insert(out.end(), mtrk, mtrk + 4);
    put32(out, static_cast<uint32_t>(t.body.size()));
    out.insert(out.end(), t.body.begin(), t.body.end());
  }
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

// The checksum brings the body's sum to a multiple of 128; `head` is not summed. For 40 00 7F 00
// the sum is 191, 191 % 128 is 63, and 128 - 63 gives 0x41. The outer modulo turns 128 into 0 when
// the sum is already a multiple.
std::vector<uint8_t> roland(std::vector<uint8_t> head, const std::vector<uint8_t>& body) {
  int sum = 0;
  for (uint8_t b : body) sum += b;
  head.insert(head.end(), body.begin(), body.end());
  head.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
  head.push_back(0xF7);
  return head;
}

std::vector<uint8_t> gs(const std::vector<uint8_t>& address_and_data) {
  return roland({0x41, 0x10, 0x42, 0x12}, address_and_data);
}

// The negative frame rate fills the high byte, whose set top bit marks SMPTE time: 25 frames of 40
// ticks give 0xE728.
uint16_t smpte_division(int frames_per_second, int ticks_per_frame) {
  return static_cast<uint16_t>((static_cast<uint8_t>(-frames_per_second) << 8) |
                               (ticks_per_frame & 0xFF));
}

}  // namespace smf
