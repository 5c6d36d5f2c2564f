// The Standard MIDI File reader: file kinds, the header, tracks with running
// status, meta and system-exclusive events, and the title scan.
#include "midi/smf_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/player.h"
#include "io/common.h"
#include "io/text_code.h"
#include "io/url.h"
#include "midi/finish.h"
#include "midi/midi_state.h"
#include "midi/module_conversion.h"
#include "midi/recomposer_reader.h"
#include "midi/sysex.h"
#include "output/play_mode.h"

namespace {

constexpr const char* MODULE_ENDINGS[] = {".xm",  ".s3m", ".mod", ".it",  ".669", ".amf",
                                          ".dsm", ".far", ".gdm", ".imf", ".med", ".mtm",
                                          ".stm", ".stx", ".ult", ".uni"};
constexpr const char* COMPRESSION_ENDINGS[] = {".gz", ".bz2", ".z", ".zip", ".lha", ".lzh", ".shn"};

// Longest message text: label and text together.
constexpr size_t MAX_TEXT_MESSAGE = 8191;

bool ends_with_nocase(std::string_view s, const char* ending) {
  size_t n = std::strlen(ending);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char a = s[s.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != ending[i]) return false;
  }
  return true;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool blank_only(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

const char* text_label(int type) {
  switch (type) {
    case 1:
      return "Text: ";
    case 2:
      return "Copyright: ";
    case 3:
      return "Track name: ";
    case 4:
      return "Instrument: ";
    case 5:
      return "Lyric: ";
    case 6:
      return "Marker: ";
    case 7:
      return "Cue point: ";
    default:
      return "Text event: ";
  }
}

// End of data where more was expected.
void report_end_of_data(Player& player, const char* name) {
  int err = player.io.url_errno;
  if (err != URLERR_NONE) {
    std::string text = url_strerror(err);
    player.message(MSG_ERROR, LEVEL_NORMAL, "%s: read_midi_event: %s", name, text.c_str());
  } else {
    player.message(MSG_ERROR, LEVEL_NORMAL, "Warning: %s: Too shorten midi file.", name);
  }
}

// Reads exactly n bytes into a string; false at a short read.
bool read_bytes(URL* url, int32_t n, std::string* out) {
  out->clear();
  if (n <= 0) return true;
  std::vector<uint8_t> data = url_dump(url, n);
  if (static_cast<int32_t>(data.size()) != n) return false;
  out->assign(reinterpret_cast<const char*>(data.data()), data.size());
  return true;
}

// Reads the four magic bytes, skipping a 128-byte MacBinary header once.
// Returns the bytes read (4 on success).
long read_magic(URL* url, uint8_t magic[4]) {
  long got = url_read_full(url, magic, 4);
  if (got == 4 && magic[0] == 0) {
    url_skip(url, 124);
    got = url_read_full(url, magic, 4);
  }
  return got;
}

class SmfReader {
 public:
  SmfReader(Player& player, URL* url, const char* name, MidiFileInfo* info)
      : p_(player), url_(url), name_(name), info_(info) {}

  // 0 when the header was read; the division is then set.
  int read_header();
  // 0 at the end-of-track event; -1 damaged or short; -2 not a track.
  int read_track(int track, int from_start);
  int format() const { return format_; }
  int tracks() const { return tracks_; }
  int division() const { return division_; }

 private:
  int meta_event(int64_t time);
  void text_meta(int64_t time, int type, const std::string& raw);
  void report_text(const char* label, const std::string& text);
  bool first_track() const { return format_ == 0 || (format_ == 1 && p_.midi.events.track == 0); }

  Player& p_;
  URL* url_;
  const char* name_;
  MidiFileInfo* info_;
  int format_ = 0;
  int tracks_ = 0;
  int division_ = 0;
};

int SmfReader::read_header() {
  uint8_t b[6];
  auto header_fail = [&]() {
    int err = p_.io.url_errno;
    if (err != URLERR_NONE) {
      std::string text = url_strerror(err);
      p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", name_, text.c_str());
    } else {
      p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: Not a MIDI file!", name_);
    }
    return -1;
  };
  if (url_read_full(url_, b, 4) != 4) return header_fail();
  const uint32_t length = be32(b);
  if (url_read_full(url_, b, 6) != 6) return header_fail();
  if (length > 6) {
    p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: MIDI file header size %ld bytes", name_,
               static_cast<long>(length));
    url_skip(url_, static_cast<long>(std::min<uint32_t>(length - 6, 0x7FFFFFFF)));
  }
  format_ = be16(b);
  tracks_ = be16(b + 2);
  if (format_ > 2) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Unknown MIDI file format %d", name_, format_);
    return -1;
  }
  if (b[4] & 0x80) {
    // SMPTE: negative frame rate and ticks per frame; ticks per second.
    int frames = -static_cast<int8_t>(b[4]);
    division_ = frames * b[5];
  } else {
    division_ = be16(b + 4);
  }
  if (division_ <= 0) {
    // No time base: every tick would last forever.
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Invalid MIDI file division %d", name_, division_);
    return -1;
  }
  p_.message(MSG_INFO, LEVEL_VERBOSE, "Format: %d  Tracks: %d  Divisions: %d", format_, tracks_,
             division_);
  info_->format = format_;
  info_->tracks = tracks_;
  info_->divisions = division_;
  long pos = url_tell(url_);
  info_->header_end = (pos >= 0 && pos <= 0xFFFF) ? pos : -1;
  return 0;
}

void SmfReader::report_text(const char* label, const std::string& text) {
  std::string all = label;
  all += text;
  if (all.size() > MAX_TEXT_MESSAGE) all.resize(MAX_TEXT_MESSAGE);
  p_.message(MSG_TEXT, LEVEL_VERBOSE, "%s", all.c_str());
}

void SmfReader::text_meta(int64_t time, int type, const std::string& raw) {
  EventList& list = p_.midi.events;
  const int32_t t = static_cast<int32_t>(time);
  auto add_text = [&](const std::string& text, uint8_t event_type) {
    MidiEvent e = add_text_event(p_, text.data(), text.size(), true);
    add_text_event_at(p_, t, e, event_type);
  };
  auto converted = [&](const std::string& text) {
    return convert_output_text(p_, text.data(), text.size());
  };

  switch (type) {
    case 5:
      add_text(raw, ME_LYRIC);
      return;
    case 1: {
      if (format_ == 1 && list.track == 1 && starts_with(raw, "@KMIDI")) list.karaoke = 1;
      if (p_.settings.trace_text_meta || list.karaoke == 2 || list.chorus_text) {
        uint8_t event_type = ME_TEXT;
        if (list.karaoke == 2) {
          event_type = ME_KARAOKE_LYRIC;
          if (starts_with(raw, "@T") && !p_.midi.had_karaoke_title) {
            std::string part = trim_text(raw.data() + 2, raw.size() - 2);
            part = converted(part);
            if (!info_->karaoke_title)
              info_->karaoke_title = std::make_unique<std::string>(part);
            else
              *info_->karaoke_title += " " + part;
          }
        } else if (list.chorus_text) {
          event_type = ME_CHORUS_TEXT;
        }
        add_text(raw, event_type);
        return;
      }
      std::string text = converted(raw);
      if (first_track() && !info_->first_text)
        info_->first_text = std::make_unique<std::string>(trim_text(text.data(), text.size()));
      report_text("Text: ", text);
      return;
    }
    case 6:
      if (first_track()) {
        std::string trimmed = trim_text(raw.data(), raw.size());
        if (trimmed.empty()) return;
        add_text("(" + trimmed + ")", ME_MARKER);
        return;
      }
      report_text("Marker: ", converted(raw));
      return;
    case 3: {
      std::string text = converted(raw);
      if (first_track()) {
        if (!info_->sequence_name)
          info_->sequence_name = std::make_unique<std::string>(trim_text(text.data(), text.size()));
        report_text("Sequence: ", text);
      } else {
        report_text("Track name: ", text);
      }
      return;
    }
    default:
      report_text(text_label(type), converted(raw));
      return;
  }
}

// After 0xFF: 0 go on, 1 end of track, -1 damaged.
int SmfReader::meta_event(int64_t time) {
  const int32_t t = static_cast<int32_t>(time);
  int type = url_getc(url_);
  if (type < 0) {
    report_end_of_data(p_, name_);
    return -1;
  }
  int32_t length = read_variable_length(p_, url_, name_);
  if (length < 0) return -1;
  std::string data;
  switch (type) {
    case 0x00:
      if (length == 2) {
        if (!read_bytes(url_, 2, &data)) break;
        p_.message(MSG_INFO, LEVEL_DEBUG, "(Sequence Number %02x %02x)",
                   static_cast<uint8_t>(data[0]), static_cast<uint8_t>(data[1]));
      } else {
        p_.message(MSG_INFO, LEVEL_DEBUG, "(Sequence Number len=%d)", length);
        url_skip(url_, length);
      }
      return 0;
    case 0x20:
      if (length == 1) {
        int c = url_getc(url_);
        if (c < 0) break;
        p_.message(MSG_INFO, LEVEL_DEBUG, "(MIDI channel prefix %d)", c);
      } else {
        url_skip(url_, length);
      }
      return 0;
    case 0x21:
      if (length == 1) {
        int c = url_getc(url_);
        if (c < 0) {
          p_.message(MSG_ERROR, LEVEL_NORMAL, "Warning: %s: Too shorten midi file.", name_);
          return -1;
        }
        p_.midi.events.port = c & 0x0F;
        p_.message(MSG_INFO, LEVEL_DEBUG, "(MIDI port number %d)", p_.midi.events.port);
      } else {
        url_skip(url_, length);
      }
      return 0;
    case 0x2F:
      url_skip(url_, length);
      return 1;
    case 0x51: {
      // Always three bytes, whatever the length says.
      if (!read_bytes(url_, 3, &data)) break;
      MidiEvent e;
      e.type = ME_TEMPO;
      e.a = static_cast<uint8_t>(data[0]);
      e.b = static_cast<uint8_t>(data[1]);
      e.channel = static_cast<uint8_t>(data[2]);
      add_event(p_, t, e);
      return 0;
    }
    case 0x54:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(SMPTE Offset meta event)");
      url_skip(url_, length);
      return 0;
    case 0x58:
      if (length == 4) {
        if (!read_bytes(url_, 4, &data)) break;
        const int nn = static_cast<uint8_t>(data[0]);
        // Denominators above 2^7 do not fit the event; they are kept at 128.
        const int dd = std::min(static_cast<uint8_t>(data[1]), uint8_t{7});
        const int cc = static_cast<uint8_t>(data[2]);
        const int bb = static_cast<uint8_t>(data[3]);
        if (nn == 0) {
          p_.message(MSG_WARNING, LEVEL_VERBOSE, "Invalid time signature");
          return 0;
        }
        MidiEvent e;
        e.type = ME_TIMESIG;
        e.channel = 0;
        e.a = static_cast<uint8_t>(nn);
        e.b = static_cast<uint8_t>(1 << dd);
        add_event(p_, t, e);
        e.channel = 1;
        e.a = static_cast<uint8_t>(cc);
        e.b = static_cast<uint8_t>(bb);
        add_event(p_, t, e);
        p_.message(MSG_INFO, LEVEL_MORE, "Time signature: %d/%d %d clock %d q.n.", nn, 1 << dd, cc,
                   bb);
        if (info_->time_sig_numerator == -1) {
          info_->time_sig_numerator = nn;
          info_->time_sig_denominator = 1 << dd;
          info_->time_sig_clocks = cc;
          info_->time_sig_32nds = bb;
        }
      } else {
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "Invalid time signature");
        url_skip(url_, length);
      }
      return 0;
    case 0x59:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Key Signature meta event)");
      url_skip(url_, length);
      return 0;
    case 0x7F:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Sequencer-Specific meta event, length %ld)",
                 static_cast<long>(length));
      url_skip(url_, length);
      return 0;
    default:
      if (type >= 0x01 && type <= 0x0F) {
        if (!read_bytes(url_, length, &data)) break;
        text_meta(time, type, data);
        return 0;
      }
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Meta event type 0x%02x, length %ld)", type,
                 static_cast<long>(length));
      url_skip(url_, length);
      return 0;
  }
  report_end_of_data(p_, name_);
  return -1;
}

int SmfReader::read_track(int track, int from_start) {
  EventList& list = p_.midi.events;
  int64_t time = rewind_event_list(p_, track, from_start);
  uint8_t header[8];
  if (url_read_full(url_, header, 8) != 8) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Can't read track header.", name_);
    return -1;
  }
  if (std::memcmp(header, "MTrk", 4) != 0) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Corrupt MIDI file.", name_);
    return -2;
  }
  if (list.overflow) return -1;

  int status = 0;   // high three bits of the last status byte (0 = note-off)
  int channel = 0;  // low four bits of the last status byte
  for (;;) {
    int32_t delta = read_variable_length(p_, url_, name_);
    if (delta < 0) return -1;
    time += delta;
    if (time > std::numeric_limits<int32_t>::max()) {
      p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Event time is too large.", name_);
      return -1;
    }
    const int32_t t = static_cast<int32_t>(time);
    int c = url_getc(url_);
    if (c < 0) {
      report_end_of_data(p_, name_);
      return -1;
    }
    if (c == 0xF0) {
      int32_t length = read_variable_length(p_, url_, name_);
      if (length < 0) return -1;
      if (length > 0) {
        std::vector<uint8_t> data = url_dump(url_, length);
        if (static_cast<int32_t>(data.size()) != length) {
          report_end_of_data(p_, name_);
          return -1;
        }
        MidiEvent e;
        if (interpret_sysex(p_, data.data(), length, &e)) add_event(p_, t, e);
        interpret_sysex_multi(p_, data.data(), length, t);
      }
    } else if (c == 0xF7) {
      int32_t length = read_variable_length(p_, url_, name_);
      if (length < 0) return -1;
      url_skip(url_, length);
    } else if (c == 0xFF) {
      int r = meta_event(time);
      if (r < 0) return -1;
      if (r > 0) return 0;
    } else if (c >= 0xF1) {
      switch (c & 0x0F) {
        case 2:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys Com Song Position Pntr)");
          url_skip(url_, 2);
          break;
        case 3:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys Com Song Select(Song #))");
          url_skip(url_, 1);
          break;
        case 6:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys Com tune request)");
          break;
        case 8:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys real time timing clock)");
          break;
        case 10:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys real time start)");
          break;
        case 11:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys real time continue)");
          break;
        case 12:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys real time stop)");
          break;
        case 14:
          p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys real time active sensing)");
          break;
        default:
          p_.message(MSG_ERROR, LEVEL_NORMAL, "*** Can't happen: status 0x%02X channel 0x%02X",
                     (c >> 4) & 7, c & 0x0F);
          break;
      }
    } else {
      int a;
      if (c & 0x80) {
        status = (c >> 4) & 7;
        channel = c & 0x0F;
        a = url_getc(url_);
        if (a < 0) {
          report_end_of_data(p_, name_);
          return -1;
        }
      } else {
        a = c;  // running status
      }
      a &= 0x7F;
      int b = 0;
      if (status != 4 && status != 5) {
        b = url_getc(url_);
        if (b < 0) {
          report_end_of_data(p_, name_);
          return -1;
        }
        b &= 0x7F;
      }
      MidiEvent e;
      e.channel = static_cast<uint8_t>(list.port * 16 + channel);
      e.a = static_cast<uint8_t>(a);
      e.b = static_cast<uint8_t>(b);
      switch (status) {
        case 0:
          e.type = ME_NOTEOFF;
          break;
        case 1:
          e.type = b == 0 ? ME_NOTEOFF : ME_NOTEON;
          break;
        case 2:
          e.type = ME_KEYPRESSURE;
          break;
        case 3:
          add_control_event(p_, t, e.channel, a, b);
          e.type = ME_NONE;
          break;
        case 4:
          e.type = ME_PROGRAM;
          break;
        case 5:
          e.type = ME_CHANNEL_PRESSURE;
          break;
        default:
          e.type = ME_PITCHWHEEL;
          break;
      }
      if (e.type != ME_NONE) add_event(p_, t, e);
    }
    if (list.overflow) return -1;
  }
}

}  // namespace

int32_t read_variable_length(Player& player, URL* url, const char* file_name) {
  int32_t value = 0;
  for (int i = 0; i < 4; i++) {
    int c = url_getc(url);
    if (c < 0) {
      report_end_of_data(player, file_name);
      return -1;
    }
    value = (value << 7) | (c & 0x7F);
    if (!(c & 0x80)) return value;
  }
  player.message(MSG_ERROR, LEVEL_NORMAL, "%s: Illigal Variable-length quantity format.",
                 file_name);
  return -2;
}

bool is_module_file_name(const char* name) {
  if (!name) return false;
  std::string_view s = name;
  for (int pass = 0; pass < 2; pass++) {
    for (const char* ending : MODULE_ENDINGS)
      if (ends_with_nocase(s, ending)) return true;
    if (pass == 1) break;
    bool stripped = false;
    for (const char* ending : COMPRESSION_ENDINGS) {
      if (ends_with_nocase(s, ending)) {
        s.remove_suffix(std::strlen(ending));
        stripped = true;
        break;
      }
    }
    if (!stripped) break;
  }
  return false;
}

std::string trim_text(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < length && blank(text[i])) i++;
  for (; i < length; i++) {
    char c = blank(text[i]) ? ' ' : text[i];
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<MidiEvent> read_midi_file(Player& player, URL* url, const char* file_name,
                                      int32_t* count, int32_t* total_samples) {
  MidiState& m = player.midi;
  if (!file_name) file_name = "";
  if (count) *count = 0;
  if (total_samples) *total_samples = 0;
  MidiFileInfo* info = midi_file_info(player, file_name, true);
  m.current_file_info = info;
  info->drum_channels = m.drum_channels;
  info->drum_channel_mask = m.drum_channel_mask;
  m.had_karaoke_title = info->karaoke_title != nullptr;
  m.wrd_in_use = 0;

  auto fail = [&]() {
    m.events.release();
    m.texts.clear();
    return std::vector<MidiEvent>{};
  };

  int division = 0;
  bool have_events = false;
  UrlPtr cache;
  URL* in = url;

  if (is_module_file_name(file_name)) {
    begin_event_list(player);
    if (!in->has(URL_OP_SEEK)) {
      cache.reset(url_cache_open(in, false));
      if (cache) in = cache.get();
    }
    if (convert_module(player, in, file_name, &division) == 0) {
      info->file_type = FILE_TYPE_MOD;
      have_events = true;
    } else {
      url_rewind(in);
    }
  }

  if (!have_events) {
    // Port 1 drums follow port 0 unless the user fixed them.
    for (int n = 0; n < 16; n++) {
      uint32_t hi = uint32_t{1} << (n + 16);
      if (info->drum_channel_mask & hi) continue;
      if (info->drum_channels & (uint32_t{1} << n))
        info->drum_channels |= hi;
      else
        info->drum_channels &= ~hi;
    }
    int default_id = player.settings.default_manufacturer_id;
    if (default_id >= 0 && (info->maker_id == 0 || info->maker_id > 0x7D))
      info->maker_id = default_id;

    uint8_t magic[4];
    if (read_magic(in, magic) != 4) {
      int err = player.io.url_errno;
      if (err != URLERR_NONE) {
        std::string text = url_strerror(err);
        player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", file_name, text.c_str());
      } else {
        player.message(MSG_WARNING, LEVEL_NORMAL, "%s: Not a MIDI file!", file_name);
      }
      return fail();
    }
    if (std::memcmp(magic, "RCM-", 4) == 0 || std::memcmp(magic, "COME", 4) == 0) {
      begin_event_list(player);
      if (read_recomposer_file(player, in, magic, file_name, &division) != 0) return fail();
    } else if (std::memcmp(magic, "MThd", 4) == 0) {
      begin_event_list(player);
      if (info->file_type == FILE_TYPE_UNKNOWN) info->file_type = FILE_TYPE_SMF;
      SmfReader reader(player, in, file_name, info);
      if (reader.read_header() != 0) return fail();
      division = reader.division();
      switch (reader.format()) {
        case 0:
          reader.read_track(0, 1);
          break;
        case 1:
          for (int t = 0; t < reader.tracks(); t++)
            if (reader.read_track(t, 1) != 0) break;
          break;
        default:
          for (int t = 0; t < reader.tracks(); t++)
            if (reader.read_track(t, 0) != 0) break;
          break;
      }
    } else {
      player.message(MSG_WARNING, LEVEL_NORMAL, "%s: Not a MIDI file!", file_name);
      return fail();
    }

    // A WRD script plays along only on a real-time output with a tracer.
    const PlayMode* mode = player.out.play_mode;
    if (mode && (mode->flags & PMF_TIMED_QUEUE) && player.settings.wrd_tracer != '-') {
      if (m.wrd_reader->read_script(file_name)) m.wrd_in_use = 1;
    }
    m.texts.freeze();
  }

  add_note_steps(player, division);
  int32_t samples = 0;
  std::vector<MidiEvent> events = finish_event_list(player, division, count, &samples);
  if (events.empty()) return fail();
  info->total_samples = samples;
  if (!info->first_text) info->first_text = std::make_unique<std::string>();
  info->read_ok = 1;
  if (total_samples) *total_samples = samples;
  return events;
}

namespace {

// The light scan of one track for the title: names, texts, the first
// system-exclusive maker ID and the karaoke title.  false at damage.
bool scan_track(Player& player, URL* url, MidiFileInfo* info, int track, int* karaoke,
                bool build_karaoke) {
  uint8_t header[8];
  if (url_read_full(url, header, 8) != 8 || std::memcmp(header, "MTrk", 4) != 0) return false;
  // The scan stays silent: a quantity reader without messages.
  auto vlq = [&]() -> int32_t {
    int32_t v = 0;
    for (int i = 0; i < 4; i++) {
      int c = url_getc(url);
      if (c < 0) return -1;
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
    return -2;
  };
  if (track == 2 && *karaoke == 1) *karaoke = 2;
  int status = 0;
  for (;;) {
    if (vlq() < 0) return false;
    int c = url_getc(url);
    if (c < 0) return false;
    if (c == 0xF0 || c == 0xF7) {
      int32_t length = vlq();
      if (length < 0) return false;
      if (c == 0xF0 && length > 0) {
        int first = url_getc(url);
        if (first < 0) return false;
        if (info->maker_id == 0 || info->maker_id > 0x7D) info->maker_id = first;
        length--;
      }
      url_skip(url, length);
    } else if (c == 0xFF) {
      int type = url_getc(url);
      if (type < 0) return false;
      int32_t length = vlq();
      if (length < 0) return false;
      if (type == 0x2F) return true;
      if ((type == 1 || type == 3) && length >= 1) {
        std::string raw;
        if (!read_bytes(url, length, &raw)) return false;
        std::string text = convert_output_text(player, raw.data(), raw.size());
        if (type == 3 && track == 0 && !info->sequence_name)
          info->sequence_name = std::make_unique<std::string>(trim_text(text.data(), text.size()));
        if (!info->first_text)
          info->first_text = std::make_unique<std::string>(trim_text(text.data(), text.size()));
        if (type == 1 && track == 1 && starts_with(raw, "@KMIDI")) *karaoke = 1;
        if (type == 1 && track == 2 && *karaoke == 2 && build_karaoke && starts_with(raw, "@T")) {
          std::string part = trim_text(raw.data() + 2, raw.size() - 2);
          part = convert_output_text(player, part.data(), part.size());
          if (!info->karaoke_title)
            info->karaoke_title = std::make_unique<std::string>(part);
          else
            *info->karaoke_title += " " + part;
        }
      } else {
        url_skip(url, length);
      }
    } else if (c >= 0xF1) {
      if ((c & 0x0F) == 2) url_skip(url, 2);
      if ((c & 0x0F) == 3) url_skip(url, 1);
    } else {
      if (c & 0x80) {
        status = (c >> 4) & 7;
        if (url_getc(url) < 0) return false;
      }
      if (status != 4 && status != 5 && url_getc(url) < 0) return false;
    }
  }
}

std::optional<std::string> title_of(const MidiFileInfo* info) {
  if (info->format != 0 && info->format != 1) return std::nullopt;
  const std::string* choices[] = {info->sequence_name.get(), info->karaoke_title.get(),
                                  info->first_text.get()};
  for (const std::string* s : choices) {
    if (!s) continue;
    if (s->empty() || blank_only(*s)) continue;
    return *s;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> scan_midi_title(Player& player, const char* file_name) {
  if (!file_name) return std::nullopt;
  MidiFileInfo* info = midi_file_info(player, file_name, true);
  if (info->sequence_name || info->first_text || info->format >= 0) return title_of(info);

  InputFilePtr file = open_file(player, file_name, 1, OF_SILENT);
  if (!file) return std::nullopt;
  return scan_midi_stream(player, file->url, file_name);
}

std::optional<std::string> scan_midi_stream(Player& player, URL* url, const char* file_name) {
  if (!url || !file_name) return std::nullopt;
  MidiFileInfo* info = midi_file_info(player, file_name, true);
  if (is_module_file_name(file_name)) {
    std::optional<std::string> title = module_title(player, url, file_name);
    if (title) {
      info->sequence_name = std::make_unique<std::string>(*title);
      info->format = 0;
      return title_of(info);
    }
    url_rewind(url);
  }

  uint8_t magic[4];
  if (read_magic(url, magic) != 4) return std::nullopt;
  if (std::memcmp(magic, "RCM-", 4) == 0 || std::memcmp(magic, "COME", 4) == 0) {
    info->format = 1;
    url_skip(url, 28);
    std::string raw;
    if (!read_bytes(url, 64, &raw)) return std::nullopt;
    size_t end = raw.size();
    while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) end--;
    raw.resize(end);
    size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    info->sequence_name =
        std::make_unique<std::string>(convert_output_text(player, raw.data(), raw.size()));
    return title_of(info);
  }
  if (magic[0] == 'M' && magic[1] == '1') {
    info->format = 1;
    return std::nullopt;
  }
  if (std::memcmp(magic, "MThd", 4) != 0) return std::nullopt;

  uint8_t b[10];
  if (url_read_full(url, b, 10) != 10) return std::nullopt;
  uint32_t length = be32(b);
  if (length > 6) url_skip(url, static_cast<long>(std::min<uint32_t>(length - 6, 0x7FFFFFFF)));
  int format = be16(b + 4);
  int tracks = be16(b + 6);
  if (format > 2) {
    info->format = -1;
    return std::nullopt;
  }
  info->format = format;
  info->tracks = tracks;
  long pos = url_tell(url);
  info->header_end = (pos >= 0 && pos <= 0xFFFF) ? pos : -1;
  if (format == 2) return std::nullopt;

  const bool build_karaoke = !info->karaoke_title;
  int karaoke = 0;
  int scan = (format == 1 && tracks >= 3) ? 3 : 1;
  for (int t = 0; t < scan; t++) {
    if (!scan_track(player, url, info, t, &karaoke, build_karaoke)) break;
    if (tracks < 3 && info->sequence_name) break;
  }
  return title_of(info);
}
