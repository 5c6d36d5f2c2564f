/*
 * Encodes song and track descriptions into Recomposer file bytes held in memory. Track calls
 * append encoded records, and File::bytes later joins the song header with each track's header and
 * records. The `six` flag selects record layout, header size and field offsets; add_track passes
 * the file's flag on so that both agree. Numbers are cut to their byte fields with no range check,
 * so a test can store wrong values.
 */
#include "tests/support/rcp_writer.h"

#include <algorithm>
#include <cstring>

namespace rcp {

namespace {

// Overwrites in place, so `out` must already hold at + width bytes; longer text is cut and no
// terminator is written.
void put_text(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; i++) out[at + i] = i < text.size() ? text[i] : ' ';
}

uint8_t lo(int v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t hi(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

}  // namespace

Track& Track::note(int key, int step, int gate, int velocity) {
  if (six) return raw({lo(key), lo(velocity), lo(step), hi(step), lo(gate), hi(gate)});
  return raw({lo(key), lo(step), lo(gate), lo(velocity)});
}

Track& Track::command(int code, int step, int first, int second) {
  if (six) return raw({lo(code), lo(second), lo(step), hi(step), lo(first), 0});
  return raw({lo(code), lo(step), lo(first), lo(second)});
}

// Writes six bytes whatever `six` says, so it belongs only in a 6-byte track.
Track& Track::command_gate(int code, int step, int gate, int second) {
  return raw({lo(code), lo(second), lo(step), hi(step), lo(gate), hi(gate)});
}

Track& Track::raw(const std::vector<uint8_t>& record) {
  records.insert(records.end(), record.begin(), record.end());
  return *this;
}

int Track::next_offset() const { return track_header_size(six) + static_cast<int>(records.size()); }

// The reference points into `tracks`: another add_track may reallocate the vector and leave it
// dangling.
Track& File::add_track(int channel) {
  tracks.emplace_back(six);
  tracks.back().channel = channel;
  tracks.back().number = static_cast<int>(tracks.size());
  return tracks.back();
}

std::vector<uint8_t> File::bytes() const {
  const size_t header = six ? 0xC98 : 0x586;
  std::vector<uint8_t> out(header, 0);
  const char* magic = six ? "COME ON MUSIC RECOMPOSER RCP3.0" : "RCM-PC98V2.0(C)COME ON MUSIC";
  std::memcpy(out.data(), magic, std::strlen(magic));
  put_text(out, 0x20, title, 64);
  int count = track_count >= 0 ? track_count : (tracks.size() > 18 ? 36 : 18);
  if (!six) {
    put_text(out, 0x60, memo, 336);
    out[0x1C0] = lo(timebase);
    out[0x1E7] = hi(timebase);
    out[0x1C1] = lo(tempo);
    out[0x1C2] = lo(numerator);
    out[0x1C3] = lo(denominator);
    out[0x1C4] = lo(key);
    out[0x1C5] = lo(play_bias);
    out[0x1E6] = lo(count);
  } else {
    put_text(out, 0xA0, memo, 360);
    out[0x208] = lo(count);
    out[0x20A] = lo(timebase);
    out[0x20B] = hi(timebase);
    out[0x20C] = lo(tempo);
    out[0x20E] = lo(numerator);
    out[0x20F] = lo(denominator);
    out[0x210] = lo(key);
    out[0x211] = lo(play_bias);
  }
  // Eight 48-byte slots end the header exactly (0x406 + 384 = 0x586); a template fills only its
  // slot's second half.
  const size_t exclusive = six ? 0xB18 : 0x406;
  for (size_t i = 0; i < 8; i++) {
    const std::vector<uint8_t>& t = user_exclusive[i];
    std::copy_n(t.begin(), std::min<size_t>(t.size(), 24), out.begin() + exclusive + i * 48 + 24);
  }
  // Padding goes into a copy, keeping `tracks` unchanged; a count below the real number drops no
  // track.
  std::vector<Track> all = tracks;
  while (pad_tracks && all.size() < static_cast<size_t>(count)) {
    all.emplace_back(six);
    all.back().number = static_cast<int>(all.size());
    all.back().channel = 255;
  }
  for (const Track& t : all) {
    std::vector<uint8_t> h(static_cast<size_t>(track_header_size(six)), 0);
    const int real = static_cast<int>(h.size() + t.records.size());
    // Only the field can lie: the records are still written in full.
    const int size = t.size >= 0 ? t.size : real;
    h[0] = lo(size);
    h[1] = hi(size);
    size_t f = six ? 4 : 2;
    h[f] = lo(t.number);
    h[f + 2] = lo(t.channel);
    h[f + 3] = lo(t.key_offset);
    h[f + 4] = lo(t.time_offset);
    h[f + 5] = lo(t.mute);
    put_text(h, f + 6, t.name, 36);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), t.records.begin(), t.records.end());
  }
  return out;
}

}  // namespace rcp
