// The Standard MIDI File reader: file kinds, the header, tracks with running
// status, meta and system-exclusive events, and the title scan.
#include "midi/smf_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/player.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/text.h"
#include "io/text_code.h"
#include "io/url.h"
#include "midi/finish.h"
#include "midi/midi_state.h"
#include "midi/module_conversion.h"
#include "midi/recomposer_reader.h"
#include "midi/sysex.h"
#include "midi/wrd_script_reader.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

// Longest message text: label and text together.
constexpr size_t MAX_TEXT_MESSAGE = 8191;

// A string shorter than the prefix is no problem: compare stops at its end and finds the two
// unequal. When this returns true the string holds at least the prefix's bytes, which lets callers
// skip past "@T" with data() + 2.
bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// True for an empty string as well, and a tab or line break counts as text here, unlike in
// trim_text.
bool blank_only(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// Each high byte is widened to unsigned before its shift, so a first byte of 0x80 or more cannot
// run into the sign bit of an int. The bytes 00 00 00 06 give 6.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// The result lies between 0 and 65535 and is never negative: 01 E0 gives 480.
int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// text_meta comes here for the types it has no case of its own for: 2, 4 and 7 have a label, 8 to
// 15 share the default one.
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
  // An error code in the stream means that reading failed; without one the file simply ended too
  // early, which is worded as a warning.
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
  // Cleared first, so a short read leaves the caller an empty string and not old or partial data.
  // A length of zero counts as success.
  out->clear();
  if (n <= 0) return true;
  std::vector<uint8_t> data = url_dump(url, n);
  if (static_cast<int32_t>(data.size()) != n) return false;
  out->assign(reinterpret_cast<const char*>(data.data()), data.size());
  return true;
}

// A text meta event keeps at most this many bytes (more than any display
// line or lyric shows); the rest is skipped without being kept.
constexpr int32_t TEXT_KEPT = 1024;

// Reads a text of n bytes, keeping its first TEXT_KEPT; false at a short
// read.
bool read_text(URL* url, int32_t n, std::string* out) {
  if (!read_bytes(url, std::min(n, TEXT_KEPT), out)) return false;
  char piece[4096];
  // The rest is read and dropped instead of skipped, because a read shows when the file ends
  // inside the text. With n = 10000 the first 1024 bytes are kept and the other 8976 pass through
  // in pieces of 4096, 4096 and 784.
  for (int32_t left = n - std::min(n, TEXT_KEPT); left > 0;) {
    const long want = std::min<int32_t>(left, static_cast<int32_t>(sizeof piece));
    if (url_read_full(url, piece, want) != want) return false;
    left -= static_cast<int32_t>(want);
  }
  return true;
}

// Reads the four magic bytes, skipping a 128-byte MacBinary header once.
// Returns the bytes read (4 on success).
long read_magic(URL* url, uint8_t magic[4]) {
  long got = url_read_full(url, magic, 4);
  // The known magics start with a letter, so a zero first byte points to a MacBinary header. Four
  // of its 128 bytes are already read, which leaves 124 to skip before the real magic.
  if (got == 4 && magic[0] == 0) {
    url_skip(url, 124);
    got = url_read_full(url, magic, 4);
  }
  return got;
}

// How the walk over a track ended.
enum class TrackResult {
  End,        // the end-of-track event was read
  Damaged,    // damaged or short (reported)
  NotATrack,  // no "MTrk" chunk here (reported)
};
// What a meta event asks of the walk.
enum class Meta { GoOn, EndOfTrack, Damaged };

// A variable-length quantity: -1 at the end of the data, -2 when it runs
// past four bytes.  Silent; read_variable_length reports.
int32_t read_quantity(URL* url) {
  int32_t value = 0;
  for (int i = 0; i < 4; i++) {
    int c = url_getc(url);
    if (c < 0) return -1;
    // Each byte adds seven bits, high ones first, and a clear top bit ends the number: 81 48 gives
    // 1 * 128 + 72 = 200. Four bytes reach at most 0x0FFFFFFF, so a valid value is never negative
    // and -1 and -2 stay free as error codes.
    value = (value << 7) | (c & 0x7F);
    if (!(c & 0x80)) return value;
  }
  return -2;
}

// The walk over the events of one track, after its header: delta times,
// running status, system-exclusive, meta and system common messages.  What
// an event means is the handler's:
//   int32_t length()                     a quantity; negative when damaged
//   bool advance(int32_t delta)          false stops the walk (damaged)
//   void end_of_data()                   the track ends inside an event
//   bool sysex(int32_t length)           consumes an F0 message's bytes
//   Meta meta(int type, int32_t length)  consumes the event's bytes
//   void system(int status)              F1..FE but F7 (its bytes are skipped)
//   void channel(int status, int channel, int a, int b)
//                                        status is the high three bits
//   bool stopped()                       after each event: stop (damaged)
// End at the end-of-track event, else Damaged.
template <class Handler>
TrackResult walk_track(URL* url, Handler& h) {
  // Both outlive the loop turn, since a data byte without a status byte reuses them. Meta,
  // system-exclusive and system messages leave them alone, so running status carries on across
  // such events.
  int status = 0;   // high three bits of the last status byte (0 = note-off)
  int channel = 0;  // low four bits of the last status byte
  for (;;) {
    int32_t delta = h.length();
    // The handler's clock moves on before the event is read, so whatever the event adds gets the
    // time after its delta.
    if (delta < 0 || !h.advance(delta)) return TrackResult::Damaged;
    int c = url_getc(url);
    if (c < 0) {
      h.end_of_data();
      return TrackResult::Damaged;
    }
    if (c == 0xF0 || c == 0xF7) {
      int32_t length = h.length();
      if (length < 0) return TrackResult::Damaged;
      // The bytes of an F7 packet never reach the handler; they are skipped by their length so
      // that the next delta time is found in the right place.
      if (c == 0xF7)
        url_skip(url, length);
      else if (!h.sysex(length))
        return TrackResult::Damaged;
    } else if (c == 0xFF) {
      int type = url_getc(url);
      if (type < 0) {
        h.end_of_data();
        return TrackResult::Damaged;
      }
      int32_t length = h.length();
      if (length < 0) return TrackResult::Damaged;
      // The type and length are used up by now. A handler that answers GoOn must have read or
      // skipped the event's data, or the walk would take leftover data for a delta time.
      const Meta r = h.meta(type, length);
      if (r == Meta::Damaged) return TrackResult::Damaged;
      if (r == Meta::EndOfTrack) return TrackResult::End;
    } else if (c >= 0xF1) {
      h.system(c);
      // System messages carry no length, so the data bytes of the two kinds that have some are
      // stepped over by hand. The low four bits are enough to tell them apart because c is already
      // known to lie between F1 and FE.
      if ((c & 0x0F) == 2) url_skip(url, 2);  // song position
      if ((c & 0x0F) == 3) url_skip(url, 1);  // song select
    } else {
      int a;
      if (c & 0x80) {
        // Dropping the top bit turns 8n to En into 0 to 6: the byte 0x93 gives status 1 (note-on)
        // and channel 3. F0 and above were handled earlier, so 7 does not occur.
        status = (c >> 4) & 7;
        channel = c & 0x0F;
        a = url_getc(url);
        if (a < 0) {
          h.end_of_data();
          return TrackResult::Damaged;
        }
      } else {
        a = c;  // running status
      }
      // A byte that follows a status byte may have its top bit set in a damaged file. Masking
      // keeps both data values within 0 to 127 for the handler.
      a &= 0x7F;
      int b = 0;
      if (status != 4 && status != 5) {  // program and channel pressure have one byte
        b = url_getc(url);
        if (b < 0) {
          h.end_of_data();
          return TrackResult::Damaged;
        }
        b &= 0x7F;
      }
      h.channel(status, channel, a, b);
    }
    // Asked after the event is handled, so a handler can end the walk for a reason that its other
    // calls have no way to return.
    if (h.stopped()) return TrackResult::Damaged;
  }
}

// Reads one file into the player's event list. read_header must succeed before read_track is
// called, once per track in file order, because each call goes on where the stream stands. The
// object passes itself to walk_track as the handler. It owns none of the player, stream, name and
// info it is given, so they must outlive it.
class SmfReader {
 public:
  SmfReader(Player& player, URL* url, const char* name, MidiFileInfo* info)
      : p_(player), url_(url), name_(name), info_(info) {}

  // true when the header was read; the division is then set.
  bool read_header();
  TrackResult read_track(int track, int from_start);
  int format() const { return format_; }
  int tracks() const { return tracks_; }
  int division() const { return division_; }

  // The calls of walk_track while read_track reads a track into events.
  int32_t length() { return read_variable_length(p_, url_, name_); }
  bool advance(int32_t delta);
  void end_of_data() { report_end_of_data(p_, name_); }
  bool sysex(int32_t length);
  Meta meta(int type, int32_t length);
  void system(int status);
  void channel(int status, int channel, int a, int b);
  // A full event list ends the walk as damaged; the events already in the list stay there.
  bool stopped() const { return p_.midi.events.overflow; }

 private:
  void text_meta(int64_t time, int type, const std::string& raw);
  void report_text(const char* label, const std::string& text);
  // Decides whose names, texts and markers describe the whole song: the single track of format 0
  // or track 0 of format 1. In format 2 no track counts as first.
  bool first_track() const { return format_ == 0 || (format_ == 1 && p_.midi.events.track == 0); }

  Player& p_;
  URL* url_;
  const char* name_;
  MidiFileInfo* info_;
  int format_ = 0;
  int tracks_ = 0;
  int division_ = 0;
  // Wider than the 32-bit event time, so that advance can add a delta first and check the limit
  // afterwards without overflow.
  int64_t time_ = 0;  // of the track being read, in ticks
};

bool SmfReader::read_header() {
  // Used twice: first for the four-byte chunk length, then for the six bytes that hold format,
  // track count and division, two bytes each.
  uint8_t b[6];
  auto header_fail = [&]() {
    int err = p_.io.url_errno;
    if (err != URLERR_NONE) {
      std::string text = url_strerror(err);
      p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", name_, text.c_str());
    } else {
      p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: Not a MIDI file!", name_);
    }
    return false;
  };
  if (url_read_full(url_, b, 4) != 4) return header_fail();
  const uint32_t length = be32(b);
  if (url_read_full(url_, b, 6) != 6) return header_fail();
  // Extra header bytes are passed over so that the next read meets the first track: a length of 10
  // skips 4. The skip is capped because long may have 32 bits.
  if (length > 6) {
    p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: MIDI file header size %ld bytes", name_,
               static_cast<long>(length));
    url_skip(url_, static_cast<long>(std::min<uint32_t>(length - 6, 0x7FFFFFFF)));
  }
  format_ = be16(b);
  tracks_ = be16(b + 2);
  if (format_ > 2) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Unknown MIDI file format %d", name_, format_);
    return false;
  }
  if (b[4] & 0x80) {
    // SMPTE: negative frame rate and ticks per frame; ticks per second.
    int frames = -static_cast<int8_t>(b[4]);
    // The bytes E7 28 mean -25 and 40, which gives 25 * 40 = 1000 ticks per second. A zero second
    // byte gives 0 and is refused by the check below.
    division_ = frames * b[5];
  } else {
    division_ = be16(b + 4);
  }
  if (division_ <= 0) {
    // No time base: every tick would last forever.
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Invalid MIDI file division %d", name_, division_);
    return false;
  }
  p_.message(MSG_INFO, LEVEL_VERBOSE, "Format: %d  Tracks: %d  Divisions: %d", format_, tracks_,
             division_);
  // Filled in after all checks have passed, so a refused header leaves these fields as they were.
  info_->format = format_;
  info_->tracks = tracks_;
  info_->divisions = division_;
  long pos = url_tell(url_);
  // A position that is unknown or does not fit 16 bits is stored as -1.
  info_->header_end = (pos >= 0 && pos <= 0xFFFF) ? pos : -1;
  return true;
}

void SmfReader::report_text(const char* label, const std::string& text) {
  std::string all = label;
  all += text;
  if (all.size() > MAX_TEXT_MESSAGE) all.resize(MAX_TEXT_MESSAGE);
  // The text goes through "%s" and is not used as the format itself, since song text may contain
  // percent signs.
  p_.message(MSG_TEXT, LEVEL_VERBOSE, "%s", all.c_str());
}

// Sorts a text by type into an event of the list, a field of the file info or a message. Events
// get the raw bytes of the file; the stored names and the messages get text converted for output.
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
      // The mark in the second track sets state 1, while the tests below act on state 2, so the
      // text that holds the mark is not itself taken for a karaoke lyric.
      if (format_ == 1 && list.track == 1 && starts_with(raw, "@KMIDI")) list.karaoke = 1;
      // Any of three conditions turns the text into an event instead of a message. Karaoke decides
      // the event type before chorus text does; with tracing alone it stays ME_TEXT. Such a text
      // returns early and does not become first_text.
      if (p_.settings.trace_text_meta || list.karaoke == 2 || list.chorus_text) {
        uint8_t event_type = ME_TEXT;
        if (list.karaoke == 2) {
          event_type = ME_KARAOKE_LYRIC;
          // Several "@T" texts are joined with a space: "@TSong" and "@TSinger" give "Song
          // Singer". The flag was set before reading began, so a title already known from a title
          // scan is not appended to itself.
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
      // A marker of the first track becomes an event in brackets, such as "(Verse)", and a blank
      // one is dropped. Markers of other tracks are just reported.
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
        // The first name wins; later ones, or one found by an earlier title scan, do not replace
        // it.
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

// A meta event of `length` bytes.
Meta SmfReader::meta(int type, int32_t length) {
  const int64_t time = time_;
  const int32_t t = static_cast<int32_t>(time);
  std::string data;
  // A case that is done returns from inside the switch. Leaving it with break means the data ended
  // early and leads to the shared error report at the bottom.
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
      return Meta::GoOn;
    case 0x20:
      if (length == 1) {
        int c = url_getc(url_);
        if (c < 0) break;
        p_.message(MSG_INFO, LEVEL_DEBUG, "(MIDI channel prefix %d)", c);
      } else {
        url_skip(url_, length);
      }
      return Meta::GoOn;
    case 0x21:
      if (length == 1) {
        int c = url_getc(url_);
        if (c < 0) {
          p_.message(MSG_ERROR, LEVEL_NORMAL, "Warning: %s: Too shorten midi file.", name_);
          return Meta::Damaged;
        }
        p_.midi.events.port = c & 0x0F;
        p_.message(MSG_INFO, LEVEL_DEBUG, "(MIDI port number %d)", p_.midi.events.port);
      } else {
        url_skip(url_, length);
      }
      return Meta::GoOn;
    case 0x2F:
      url_skip(url_, length);
      return Meta::EndOfTrack;
    case 0x51: {
      // Always three bytes, whatever the length says.
      if (!read_bytes(url_, 3, &data)) break;
      MidiEvent e;
      e.type = ME_TEMPO;
      // The three tempo bytes go into a, b and channel, high byte first, so channel is not a MIDI
      // channel in this event. For 07 A1 20, which is 500000 microseconds per quarter note, a is
      // 07, b is A1 and channel is 20.
      e.a = static_cast<uint8_t>(data[0]);
      e.b = static_cast<uint8_t>(data[1]);
      e.channel = static_cast<uint8_t>(data[2]);
      add_event(p_, t, e);
      return Meta::GoOn;
    }
    case 0x54:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(SMPTE Offset meta event)");
      url_skip(url_, length);
      return Meta::GoOn;
    case 0x58:
      if (length == 4) {
        if (!read_bytes(url_, 4, &data)) break;
        const int nn = static_cast<uint8_t>(data[0]);
        // Denominators above 2^7 do not fit the event; they are kept at 128.
        const int dd = std::min(static_cast<uint8_t>(data[1]), uint8_t{7});
        const int cc = static_cast<uint8_t>(data[2]);
        const int bb = static_cast<uint8_t>(data[3]);
        // All four data bytes are read by now, so the event can be dropped and the walk stays in
        // step.
        if (nn == 0) {
          p_.message(MSG_WARNING, LEVEL_VERBOSE, "Invalid time signature");
          return Meta::GoOn;
        }
        // One signature needs two events, told apart by channel. For 06 03 24 08 the first
        // (channel 0) holds 6 and 1 << 3 = 8, the second (channel 1) holds 36 clocks and 8
        // thirty-second notes. A power of at most 7 keeps the denominator within a byte.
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
        // -1 marks the fields as not yet set, so they keep the first signature of the song.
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
      return Meta::GoOn;
    case 0x59:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Key Signature meta event)");
      url_skip(url_, length);
      return Meta::GoOn;
    case 0x7F:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Sequencer-Specific meta event, length %ld)",
                 static_cast<long>(length));
      url_skip(url_, length);
      return Meta::GoOn;
    default:
      if (type >= 0x01 && type <= 0x0F) {
        if (!read_text(url_, length, &data)) break;
        text_meta(time, type, data);
        return Meta::GoOn;
      }
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Meta event type 0x%02x, length %ld)", type,
                 static_cast<long>(length));
      url_skip(url_, length);
      return Meta::GoOn;
  }
  report_end_of_data(p_, name_);
  return Meta::Damaged;
}

TrackResult SmfReader::read_track(int track, int from_start) {
  // The track's starting time comes from the event list. Times of the track are counted on from
  // there.
  time_ = rewind_event_list(p_, track, from_start);
  uint8_t header[8];
  if (url_read_full(url_, header, 8) != 8) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Can't read track header.", name_);
    return TrackResult::Damaged;
  }
  // The chunk's length field is read but not used: the end-of-track event decides where the track
  // ends.
  if (std::memcmp(header, "MTrk", 4) != 0) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Corrupt MIDI file.", name_);
    return TrackResult::NotATrack;
  }
  // The list may be full from an earlier track; then there is no point in walking this one.
  if (p_.midi.events.overflow) return TrackResult::Damaged;
  return walk_track(url_, *this);
}

bool SmfReader::advance(int32_t delta) {
  time_ += delta;
  // Past this check the time fits an int32_t, which the casts in meta, sysex and channel rely on.
  // Deltas are never negative here, so the lower end needs no test.
  if (time_ > std::numeric_limits<int32_t>::max()) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: Event time is too large.", name_);
    return false;
  }
  return true;
}

bool SmfReader::sysex(int32_t length) {
  if (length == 0) return true;
  std::vector<uint8_t> data = url_dump(url_, length);
  if (static_cast<int32_t>(data.size()) != length) {
    report_end_of_data(p_, name_);
    return false;
  }
  const int32_t t = static_cast<int32_t>(time_);
  MidiEvent e;
  // Both interpreters see the message, whatever the first one finds. The first hands back at most
  // one event, which is added here; the second is given the time and does its own work. A message
  // neither understands does not stop the track.
  if (interpret_sysex(p_, data.data(), length, &e)) add_event(p_, t, e);
  interpret_sysex_multi(p_, data.data(), length, t);
  return true;
}

void SmfReader::system(int status) {
  switch (status & 0x0F) {
    case 2:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys Com Song Position Pntr)");
      break;
    case 3:
      p_.message(MSG_INFO, LEVEL_DEBUG, "(Sys Com Song Select(Song #))");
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
      // Reached for F1, F4, F5, F9 and FD. It is reported as an error, yet the walk goes on.
      p_.message(MSG_ERROR, LEVEL_NORMAL, "*** Can't happen: status 0x%02X channel 0x%02X",
                 (status >> 4) & 7, status & 0x0F);
      break;
  }
}

void SmfReader::channel(int status, int channel, int a, int b) {
  const int32_t t = static_cast<int32_t>(time_);
  MidiEvent e;
  // The port selects a block of 16 channels: port 1 with channel 9 gives 25. Both parts are at
  // most 15, so the result fits a byte.
  e.channel = static_cast<uint8_t>(p_.midi.events.port * 16 + channel);
  e.a = static_cast<uint8_t>(a);
  e.b = static_cast<uint8_t>(b);
  switch (status) {
    case 0:
      e.type = ME_NOTEOFF;
      break;
    case 1:
      // A note-on with velocity 0 is the usual way to end a note under running status, so it is
      // stored as a note-off.
      e.type = b == 0 ? ME_NOTEOFF : ME_NOTEON;
      break;
    case 2:
      e.type = ME_KEYPRESSURE;
      break;
    case 3:
      // Controllers take their own way into the list, so this case returns before the common
      // add_event below.
      add_control_event(p_, t, e.channel, a, b);
      return;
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
  add_event(p_, t, e);
}

}  // namespace

int32_t read_variable_length(Player& player, URL* url, const char* file_name) {
  int32_t value = read_quantity(url);
  // The negative code is passed on after the report, so callers just test for a value below zero
  // and need not report again.
  if (value == -1) report_end_of_data(player, file_name);
  if (value == -2)
    player.message(MSG_ERROR, LEVEL_NORMAL, "%s: Illigal Variable-length quantity format.",
                   file_name);
  return value;
}

// Drops blanks at both ends and turns each inner run of blanks into one space: " A \t\n B "
// becomes "A B". Runs are already reduced when the end is reached, so removing a single last space
// is enough.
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

namespace {

// A file that is not a MIDI file: with a module's name, what the module
// reader found (a damaged module has said why already).
void not_midi(Player& player, const char* file_name, int module_result) {
  // The other results differ in wording: -1 means that a module name was tried without success, 0
  // that the name was not a module's.
  if (module_result == -2) return;
  if (module_result == -1)
    player.message(MSG_WARNING, LEVEL_NORMAL,
                   "%s: Not a module (no module loader recognises it) nor a MIDI file",
                   file_name);
  else
    player.message(MSG_WARNING, LEVEL_NORMAL, "%s: Not a MIDI file!", file_name);
}

}  // namespace

// Tries a module reader first when the name suggests one, then picks the reader by the magic
// bytes. All of them fill the same event list and set division, from which the returned events are
// made at the end. An empty result means failure.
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
  // Must be noted before any track is read, because text_meta builds up the title during reading
  // and could not tell an old one from its own.
  m.had_karaoke_title = info->karaoke_title != nullptr;
  m.wrd_in_use = false;

  // The way out after a failure: it drops the events and texts gathered so far, so a failed file
  // leaves none of them in the player.
  auto fail = [&]() {
    m.events.release();
    m.texts.clear();
    return std::vector<MidiEvent>{};
  };

  int division = 0;
  bool have_events = false;
  UrlPtr cache;
  URL* in = url;

  // What the module reader made of a module's name: 0 none tried.
  int module_result = 0;
  if (is_module_file_name(file_name)) {
    begin_event_list(player);
    // A failed module attempt has to go back to the start, so a stream that cannot seek is read
    // through a cache. The cache is declared outside this block because the later readers still
    // use it through `in`.
    if (!in->has(URL_OP_SEEK)) {
      cache = url_cache_open(in);
      if (cache) in = cache.get();
    }
    module_result = convert_module(player, in, file_name, &division);
    if (module_result == 0) {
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
      // Bit n + 16 stands for channel n of port 1. Without a mask bit it copies bit n, so drums on
      // channel bit 9 also set bit 25.
      if (info->drum_channel_mask & hi) continue;
      if (info->drum_channels & (uint32_t{1} << n))
        info->drum_channels |= hi;
      else
        info->drum_channels &= ~hi;
    }
    int default_id = player.settings.default_manufacturer_id;
    // 0 means no maker yet, and IDs above 0x7D are the universal ones, which name no maker. Both
    // give way to the default.
    if (default_id >= 0 && (info->maker_id == 0 || info->maker_id > 0x7D))
      info->maker_id = default_id;

    uint8_t magic[4];
    if (read_magic(in, magic) != 4) {
      int err = player.io.url_errno;
      if (err != URLERR_NONE) {
        std::string text = url_strerror(err);
        player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", file_name, text.c_str());
      } else {
        not_midi(player, file_name, module_result);
      }
      return fail();
    }
    if (std::memcmp(magic, "RCM-", 4) == 0 || std::memcmp(magic, "COME", 4) == 0) {
      // Started again even if the module attempt did so already, so nothing that attempt left in
      // the list mixes with this song.
      begin_event_list(player);
      if (read_recomposer_file(player, in, magic, file_name, &division) != 0) return fail();
    } else if (std::memcmp(magic, "MThd", 4) == 0) {
      begin_event_list(player);
      if (info->file_type == FILE_TYPE_UNKNOWN) info->file_type = FILE_TYPE_SMF;
      SmfReader reader(player, in, file_name, info);
      if (!reader.read_header()) return fail();
      division = reader.division();
      // Track results do not make the read fail: damage ends the loop and the events read so far
      // are kept. Format 0 reads one track whatever its count says. Format 2 passes 0 for
      // from_start because its tracks are separate sequences, not parts that sound together.
      switch (reader.format()) {
        case 0:
          reader.read_track(0, 1);
          break;
        case 1:
          for (int t = 0; t < reader.tracks(); t++)
            if (reader.read_track(t, 1) != TrackResult::End) break;
          break;
        default:
          for (int t = 0; t < reader.tracks(); t++)
            if (reader.read_track(t, 0) != TrackResult::End) break;
          break;
      }
    } else {
      not_midi(player, file_name, module_result);
      return fail();
    }

    // A WRD script plays along only on a real-time output with a tracer.
    const PlayMode* mode = player.out.play_mode;
    if (mode && (mode->flags & PMF_TIMED_QUEUE) && player.settings.wrd_tracer != '-') {
      if (m.wrd_reader->read_script(file_name)) m.wrd_in_use = true;
    }
    m.texts.freeze();
  }

  add_note_steps(player, division);
  int32_t samples = 0;
  std::vector<MidiEvent> events = finish_event_list(player, division, count, &samples);
  if (events.empty()) return fail();
  info->total_samples = samples;
  // An empty text still marks the file as known, so scan_midi_title answers from the info and does
  // not open the file again. title_of passes over empty texts.
  if (!info->first_text) info->first_text = std::make_unique<std::string>();
  info->read_ok = 1;
  if (total_samples) *total_samples = samples;
  return events;
}

namespace {

// The light scan of one track for the title: names, texts, the first
// system-exclusive maker ID and the karaoke title.  It stays silent: damage
// only ends the scan.
class TitleScan {
 public:
  // One scan object serves one track. The karaoke state must survive from track to track, so it
  // belongs to the caller and is shared through the pointer.
  TitleScan(Player& player, URL* url, MidiFileInfo* info, int track, int* karaoke,
            bool build_karaoke)
      : p_(player),
        url_(url),
        info_(info),
        track_(track),
        karaoke_(karaoke),
        build_karaoke_(build_karaoke) {}

  // false at damage.
  bool run() {
    uint8_t header[8];
    if (url_read_full(url_, header, 8) != 8 || std::memcmp(header, "MTrk", 4) != 0) return false;
    // The state goes from 0 to 1 when track 1 holds the "@KMIDI" mark and to 2 when track 2
    // begins. Title texts are accepted in state 2.
    if (track_ == 2 && *karaoke_ == 1) *karaoke_ = 2;
    return walk_track(url_, *this) == TrackResult::End;
  }

  // The calls of walk_track.
  int32_t length() { return read_quantity(url_); }
  bool advance(int32_t) { return true; }
  void end_of_data() {}
  bool sysex(int32_t length) {
    if (length > 0) {
      int first = url_getc(url_);
      if (first < 0) return false;
      // The first byte of the message is taken as the maker ID. A universal ID such as 7E is
      // stored but still counts as unset, so a later message starting with 41 replaces it.
      if (info_->maker_id == 0 || info_->maker_id > 0x7D) info_->maker_id = first;
      length--;
    }
    url_skip(url_, length);
    return true;
  }
  Meta meta(int type, int32_t length);
  void system(int) {}
  void channel(int, int, int, int) {}
  bool stopped() const { return false; }

 private:
  Player& p_;
  URL* url_;
  MidiFileInfo* info_;
  int track_;
  int* karaoke_;
  bool build_karaoke_;
};

Meta TitleScan::meta(int type, int32_t length) {
  if (type == 0x2F) return Meta::EndOfTrack;
  if ((type != 1 && type != 3) || length < 1) {
    url_skip(url_, length);
    return Meta::GoOn;
  }
  std::string raw;
  if (!read_text(url_, length, &raw)) return Meta::Damaged;
  std::string text = convert_output_text(p_, raw.data(), raw.size());
  if (type == 3 && track_ == 0 && !info_->sequence_name)
    info_->sequence_name = std::make_unique<std::string>(trim_text(text.data(), text.size()));
  // Unlike in the full reader, a name or text of any scanned track can become first_text, so a
  // file without a sequence name still gets something to show.
  if (!info_->first_text)
    info_->first_text = std::make_unique<std::string>(trim_text(text.data(), text.size()));
  if (type == 1 && track_ == 1 && starts_with(raw, "@KMIDI")) *karaoke_ = 1;
  // Later "@T" texts are appended to the title started by the first one. build_karaoke_ was fixed
  // before the first track, so a title from an earlier reading is not doubled.
  if (type == 1 && track_ == 2 && *karaoke_ == 2 && build_karaoke_ && starts_with(raw, "@T")) {
    std::string part = trim_text(raw.data() + 2, raw.size() - 2);
    part = convert_output_text(p_, part.data(), part.size());
    if (!info_->karaoke_title)
      info_->karaoke_title = std::make_unique<std::string>(part);
    else
      *info_->karaoke_title += " " + part;
  }
  return Meta::GoOn;
}

// Takes the first choice with visible text, in the order sequence name, karaoke title, first text.
// A name of nothing but spaces falls through to the next one. Format 2 and files not yet
// identified have no title.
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
  // What an earlier read or scan stored answers at once. A known format is enough, so a file
  // without any title is not opened each time it is asked for.
  if (info->sequence_name || info->first_text || info->format >= 0) return title_of(info);

  InputFilePtr file = open_file(player, file_name, 1, OF_SILENT);
  if (!file) return std::nullopt;
  return scan_midi_stream(player, file->url.get(), file_name);
}

std::optional<std::string> scan_midi_stream(Player& player, URL* url, const char* file_name) {
  if (!url || !file_name) return std::nullopt;
  MidiFileInfo* info = midi_file_info(player, file_name, true);
  if (is_module_file_name(file_name)) {
    std::optional<std::string> title = module_title(player, url, file_name);
    if (title) {
      info->sequence_name = std::make_unique<std::string>(*title);
      // Modules have no MIDI format; 0 is set because title_of refuses anything but 0 and 1, and
      // it also marks the file as scanned.
      info->format = 0;
      return title_of(info);
    }
    url_rewind(url);
  }

  uint8_t magic[4];
  if (read_magic(url, magic) != 4) return std::nullopt;
  if (std::memcmp(magic, "RCM-", 4) == 0 || std::memcmp(magic, "COME", 4) == 0) {
    info->format = 1;
    // Together with the four magic bytes this reaches offset 32, where the 64 bytes of the title
    // are read.
    url_skip(url, 28);
    std::string raw;
    if (!read_bytes(url, 64, &raw)) return std::nullopt;
    // Padding of spaces and zero bytes is removed from the end first; the search below then cuts
    // at a zero byte inside. The bytes "AB", 0, "x", 0 become "AB".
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
    // No title is looked for in such a file. Setting the format makes the next scan_midi_title
    // return without opening it.
    info->format = 1;
    return std::nullopt;
  }
  if (std::memcmp(magic, "MThd", 4) != 0) return std::nullopt;

  // Holds the rest of the header after the magic: length in bytes 0 to 3, format in 4 and 5, track
  // count in 6 and 7. The division in 8 and 9 does not matter for a title.
  uint8_t b[10];
  if (url_read_full(url, b, 10) != 10) return std::nullopt;
  uint32_t length = be32(b);
  if (length > 6) url_skip(url, static_cast<long>(std::min<uint32_t>(length - 6, 0x7FFFFFFF)));
  int format = be16(b + 4);
  int tracks = be16(b + 6);
  if (format > 2) {
    // -1 keeps the file unidentified, so a later call looks at it again.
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
  // Karaoke files carry the mark in track 1 and the titles in track 2, so three tracks are scanned
  // when there are that many. Otherwise the first track has to supply the title.
  int scan = (format == 1 && tracks >= 3) ? 3 : 1;
  for (int t = 0; t < scan; t++) {
    // Damage ends the scan without an error, and title_of still uses what was found up to there.
    if (!TitleScan(player, url, info, t, &karaoke, build_karaoke).run()) break;
    if (tracks < 3 && info->sequence_name) break;
  }
  return title_of(info);
}
