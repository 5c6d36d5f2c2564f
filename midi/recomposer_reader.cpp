// The Recomposer reader: the header of both record layouts, then every track
// as a list of fixed-size records (step time, gate time, command) turned into
// events, with the sounding notes, loops and same-measure jumps of a step
// sequencer.
#include "midi/recomposer_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "base/player.h"
#include "io/bytes.h"
#include "io/io_state.h"
#include "io/text.h"
#include "io/text_code.h"
#include "io/url.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "midi/sysex.h"

namespace {

constexpr char RCP4_MAGIC[] = "RCM-PC98V2.0(C)COME ON MUSIC";     // 28 bytes compared
constexpr char RCP6_MAGIC[] = "COME ON MUSIC RECOMPOSER RCP3.0";  // 31 bytes compared
// sizeof counts the terminating NUL of the literal, which is not in the file, so one is taken off.
constexpr size_t RCP4_MAGIC_LENGTH = sizeof RCP4_MAGIC - 1;
constexpr size_t RCP6_MAGIC_LENGTH = sizeof RCP6_MAGIC - 1;

// Where the tracks start, and the size of one track header.
constexpr size_t RCP4_HEADER_SIZE = 0x586;
constexpr size_t RCP6_HEADER_SIZE = 0xC98;
constexpr size_t RCP4_TRACK_HEADER = 44;
constexpr size_t RCP6_TRACK_HEADER = 46;

// A track is at most 65535 bytes (its size field), a file at most 36 tracks:
// nothing of the song lies beyond this many bytes from the start.
constexpr size_t RCP_MAX_FILE = RCP6_HEADER_SIZE + 36 * size_t{65535};

// The size of Track::loops. Track::depth may run past it, so the array is indexed after a check
// against this number.
constexpr int RCP_LOOP_LEVELS = 16;
constexpr int RCP_MAX_JUMP_CHAIN = 16;  // same-measure records followed in a row
// Loops and jumps replay records; this many records played in one file is
// far beyond any song (the event list holds 524287 events) and ends the
// reading of a damaged one.
constexpr int64_t RCP_MAX_RECORDS = int64_t{1} << 21;
// Track times stay within event times, with room for the longest gate.
constexpr int64_t RCP_MAX_TIME = std::numeric_limits<int32_t>::max() - 0x20000;
// Ten minutes of music: loop_end stops repeating a loop once the time spent in it passes this.
constexpr int64_t RCP_MAX_LOOP_MICROSECONDS = int64_t{600} * 1000000;

// Suffixes that has_ending looks behind, so that "song.g18.gz" still counts as a ".g18" name.
constexpr const char* COMPRESSION_ENDINGS[] = {".gz", ".bz2", ".z", ".zip", ".lha", ".lzh", ".shn"};

// The name ends in `ending`, possibly followed by one compression suffix.
bool has_ending(const char* name, std::string_view ending) {
  // A null name is treated as an empty one and so matches no ending.
  std::string_view s = name ? name : "";
  if (ends_with_nocase(s, ending)) return true;
  for (const char* z : COMPRESSION_ENDINGS) {
    std::string_view zs = z;
    // For "song.g18.gz" the ".gz" matches and is cut off, and "song.g18" is tested again. One
    // suffix is removed, not a series of them.
    if (ends_with_nocase(s, zs) && ends_with_nocase(s.substr(0, s.size() - zs.size()), ending))
      return true;
  }
  return false;
}

// A fixed-size text field: trailing blanks and NULs go; the text ends at
// its first NUL.
std::string field_text(const uint8_t* p, size_t n) {
  // Trimming comes before the cut at the NUL, so blanks in front of an embedded NUL stay: "AB  ",
  // NUL, "x" gives "AB  ".
  size_t end = n;
  while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\0')) end--;
  std::string s(reinterpret_cast<const char*>(p), end);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// Command codes.
enum : uint8_t {
  // The eight user exclusives must stay contiguous: the code minus RCP_USER_EXCLUSIVE0 is the
  // index into user_exclusive_ and into the name table of command_name.
  RCP_USER_EXCLUSIVE0 = 0x90,
  RCP_USER_EXCLUSIVE7 = 0x97,
  RCP_CHANNEL_EXCLUSIVE = 0x98,
  RCP_YAMAHA_BASE = 0xD0,
  RCP_YAMAHA_PARA = 0xD1,
  RCP_YAMAHA_DEVICE = 0xD2,
  RCP_XG_PARA = 0xD3,
  RCP_MKS7 = 0xDC,
  RCP_ROLAND_BASE = 0xDD,
  RCP_ROLAND_PARA = 0xDE,
  RCP_ROLAND_DEVICE = 0xDF,
  RCP_BANK_LSB_PROGRAM = 0xE1,
  RCP_BANK_PROGRAM = 0xE2,
  RCP_KEY_SCAN = 0xE5,
  RCP_CHANNEL_CHANGE = 0xE6,
  RCP_TEMPO_CHANGE = 0xE7,
  RCP_CHANNEL_AFTERTOUCH = 0xEA,
  RCP_CONTROL_CHANGE = 0xEB,
  RCP_PROGRAM_CHANGE = 0xEC,
  RCP_AFTERTOUCH = 0xED,
  RCP_PITCH_BEND = 0xEE,
  RCP_KEY_CHANGE = 0xF5,
  RCP_COMMENT = 0xF6,
  RCP_SECOND_EVENT = 0xF7,
  RCP_LOOP_END = 0xF8,
  RCP_LOOP_START = 0xF9,
  RCP_SAME_MEASURE = 0xFC,
  RCP_MEASURE_END = 0xFD,
  RCP_END_OF_TRACK = 0xFE,
};

// Names for messages and the debug trace. Playing does not depend on them, and a code without a
// name gives "Unknown" rather than null, so the result can go straight to a %s.
const char* command_name(int code) {
  if (code >= RCP_USER_EXCLUSIVE0 && code <= RCP_USER_EXCLUSIVE7) {
    static constexpr const char* USER[] = {"UserExclusive0", "UserExclusive1", "UserExclusive2",
                                           "UserExclusive3", "UserExclusive4", "UserExclusive5",
                                           "UserExclusive6", "UserExclusive7"};
    return USER[code - RCP_USER_EXCLUSIVE0];
  }
  switch (code) {
    case 0x98:
      return "ChannelExclusive";
    case 0xC0:
      return "DX7 function";
    case 0xC1:
      return "DX parameter";
    case 0xC2:
      return "DX RERF";
    case 0xC3:
      return "TX function";
    case 0xC5:
      return "FB-01 P parameter";
    case 0xC6:
      return "FB-01 S System";
    case 0xC7:
      return "TX81Z V VCED";
    case 0xC8:
      return "TX81Z A ACED";
    case 0xC9:
      return "TX81Z P PCED";
    case 0xCA:
      return "TX81Z S System";
    case 0xCB:
      return "TX81Z E EFFECT";
    case 0xCC:
      return "DX7-2 R REMOTE SW";
    case 0xCD:
      return "DX7-2 A ACED";
    case 0xCE:
      return "DX7-2 P PCED";
    case 0xCF:
      return "TX802 P PCED";
    case 0xD0:
      return "YamahaBase";
    case 0xD1:
      return "YamahaPara";
    case 0xD2:
      return "YamahaDevice";
    case 0xD3:
      return "XGPara";
    case 0xDC:
      return "MKS-7";
    case 0xDD:
      return "RolandBase";
    case 0xDE:
      return "RolandPara";
    case 0xDF:
      return "RolandDevice";
    case 0xE1:
      return "BnkLPrg";
    case 0xE2:
      return "Bank&ProgCng";
    case 0xE5:
      return "KeyScan";
    case 0xE6:
      return "ChChange";
    case 0xE7:
      return "TempoChange";
    case 0xEA:
      return "ChannelAfterTouch";
    case 0xEB:
      return "ControlChange";
    case 0xEC:
      return "ProgChange";
    case 0xED:
      return "AfterTouch";
    case 0xEE:
      return "PitchBend";
    case 0xF5:
      return "KeyChange";
    case 0xF6:
      return "Comment";
    case 0xF7:
      return "2ndEvent";
    case 0xF8:
      return "LoopEnd";
    case 0xF9:
      return "LoopStart";
    case 0xFC:
      return "SameMeasure";
    case 0xFD:
      return "MeasureEnd";
    case 0xFE:
      return "EndOfTrack";
    default:
      return "Unknown";
  }
}

// The synthesizer-specific codes that are reported and skipped.
bool is_device_command(int code) {
  // 0xC4 is left out, so it falls to the unknown codes of other_record. The difference matters for
  // timing: a device command still takes its step time, an unknown code takes none.
  return (code >= 0xC0 && code <= 0xCF && code != 0xC4) || code == RCP_MKS7;
}

// The decoded fields of one record.
struct Record {
  // In the 4-byte layout the bytes serve twice: `first` is the gate byte and `second` the velocity
  // byte. Notes read gate and velocity, the other commands read first and second.
  int code = 0;
  int step = 0;
  int gate = 0;      // full gate (16 bits in the 6-byte layout)
  int velocity = 0;  // also the second parameter
  int first = 0;     // the (low) gate byte
  int second = 0;
};

// The records of one maker's parameter messages: which codes set the
// device and the base address, which parameter record warns of an address
// not set (XGPara does not), and the names the warnings give.
struct ParameterLayout {
  // Sent as the first byte of the message that parameter_message builds.
  int maker;  // the system-exclusive manufacturer ID
  int device_code, base_code, warned_code;
  const char* parameter_name;
  const char* base_name;
  const char* device_name;
};

// XGPara shares the Yamaha addresses but is not the warned code there, so parameter_record sends
// it without checking that device and base were set.
constexpr ParameterLayout ROLAND_LAYOUT = {
    0x41, RCP_ROLAND_DEVICE, RCP_ROLAND_BASE, RCP_ROLAND_PARA, "RolPara", "RolBase", "RolDev#"};
constexpr ParameterLayout YAMAHA_LAYOUT = {
    0x43, RCP_YAMAHA_DEVICE, RCP_YAMAHA_BASE, RCP_YAMAHA_PARA, "YamPara", "YamBase", "YamDev#"};

// Reads one file. read() parses the header, then read_track sets up a Track for each track and
// play_records walks its records, handing each to a handler that adds events and moves the track
// time. The note tables, the record count and the header settings are shared by the tracks, so
// every track that is played must end its notes before the next begins.
class RecomposerReader {
 public:
  RecomposerReader(Player& player, const char* name) : p_(player), name_(name) {}

  int read(URL* url, const uint8_t magic[4], int* division);

 private:
  struct LoopEntry {
    // One open loop or one active same-measure jump. For a loop, `position` is the first record of
    // its body; for a jump it is the record to come back to. `count` is the number of the pass
    // being played, from 1.
    int64_t time = 0;
    size_t position = 0;
    int count = 0;
  };

  // What a maker's device (RolDev#, YamDev#) and base (RolBase, YamBase)
  // records leave for its parameter records.
  struct ParameterAddress {
    // These starting values go into the messages when a parameter record comes before its device
    // or base record. The flags serve the warnings and do not hold the message back.
    int device = 0x10, model = 0x16, high = 0, middle = 0;
    bool device_set = false, base_set = false;
  };

  // Per-track state.
  struct Track {
    // Jump targets are offsets from here, not from the first record.
    size_t start = 0;  // offset of the track header
    size_t end = 0;    // start + size
    int channel = 0;
    // While set, notes, channel events and exclusives are dropped, but the track time still runs
    // and tempo changes still go out.
    bool channel_off = false;
    int key_offset = 0;
    int64_t time = 0;
    // Microseconds per quarter note at this point of the track. It serves loop_end for judging how
    // long a loop has lasted; the events carry their own tempo.
    int tempo = 500000;
    std::array<LoopEntry, RCP_LOOP_LEVELS> loops{};
    // Open levels, counting the ones too deep to be stored in `loops`, so that each loop end still
    // closes its own start.
    int depth = 0;
    int jump_level = 0;  // depth just after the active same-measure entry; 0 none
    ParameterAddress roland, yamaha;
  };

  int read_header(URL* url, const uint8_t magic[4]);
  enum class TrackRead {
    Ok,    // read (or skipped, or cut)
    Stop,  // damaged or short, or too many records: the reading of the file ends
  };
  // `next` receives the start of the following track once this track's header is known to be
  // whole; before that it is left as it was.
  TrackRead read_track(int number, size_t start, size_t* next);
  TrackRead play_records(Track& tr);

  // One handler for each kind of record; `pos` is the position after the
  // record, moved by records that read on or jump.
  bool record_at(const Track& tr, size_t q) const;  // a whole record at q, in track and file
  void channel_exclusive(Track& tr, const Record& r, size_t& pos);
  // RolDev#, RolBase, RolPara; YamDev#, YamBase, YamPara, XGPara.
  void parameter_record(Track& tr, const Record& r, ParameterAddress& address,
                        const ParameterLayout& layout);
  void channel_change(Track& tr, const Record& r);
  void tempo_change(Track& tr, const Record& r);
  void channel_message(Track& tr, const Record& r);  // program, control, pressure, bend
  void comment(Track& tr, const uint8_t* raw, size_t& pos);
  void loop_start(Track& tr, const Record& r, size_t pos);
  void loop_end(Track& tr, const Record& r, size_t& pos);
  void same_measure(Track& tr, const Record& r, size_t& pos);
  enum class After { GoOn, EndOfTrack };
  // User exclusives, device commands and unknown codes.
  After other_record(Track& tr, const Record& r, const uint8_t* raw);

  // The caller must have checked that a whole record lies at `pos` inside the file data.
  Record decode(size_t pos) const;
  void debug_record(const Track& tr, size_t pos, const Record& r);
  void advance(Track& tr, int64_t steps);
  void flush_notes(Track& tr);
  void note(Track& tr, const Record& r);
  void channel_event(Track& tr, uint8_t type, int a, int b);
  void send_exclusive(Track& tr, const std::vector<uint8_t>& pattern, int first, int second);
  void parameter_message(Track& tr, int maker, int device, int model, int high, int middle, int low,
                         int data);
  // The same-measure target of a record (offset from the track start; may
  // lie outside the track).
  int64_t jump_target(const Record& r) const;
  bool target_valid(const Track& tr, int64_t target) const;
  void return_from_jump(Track& tr, size_t* pos);
  // Track time is 64-bit and can be negative: with a time offset of -10 the first events stand at
  // -10 and are written at 0.
  int32_t at(int64_t t) const {
    return static_cast<int32_t>(std::clamp<int64_t>(t, 0, std::numeric_limits<int32_t>::max()));
  }
  bool debugging() const { return p_.ctl && p_.ctl->verbosity >= LEVEL_DEBUG_DETAIL; }

  Player& p_;
  // Borrowed from the caller, so it must outlive the reader. read_recomposer_file replaces a null
  // name by "" before it gets here.
  const char* name_;
  std::vector<uint8_t> data_;  // the file from its first byte
  bool six_ = false;           // 6-byte records
  // The file type. In the 6-byte layout it also selects how a same-measure target is computed.
  int kind_ = 0;
  size_t record_size_ = 4;
  size_t track_header_ = RCP4_TRACK_HEADER;
  int tempo_bpm_ = 120;
  int play_bias_ = 0;
  int division_ = 0;
  int tracks_ = 18;
  std::array<std::vector<uint8_t>, 8> user_exclusive_{};
  // Counted over the whole file, not per track, and including the second-event records swallowed
  // by exclusives and comments.
  int64_t records_played_ = 0;
  bool stop_file_ = false;

  // The sounding notes: per channel and key the end time and the joining
  // order, and the same ordered by end (note-offs in time, then list order).
  using Pending = std::tuple<int64_t, uint64_t, int>;
  // Indexed by channel * 128 + key, for example 9 * 128 + 36 = 1188. The 256 channels cover
  // whatever a channel byte can hold. An end time of -1 marks a silent key.
  std::vector<std::pair<int64_t, uint64_t>> sounding_ =
      std::vector<std::pair<int64_t, uint64_t>>(256 * 128, {-1, 0});
  // Holds one tuple for each key of sounding_ that has an end time, with the same end and order.
  // Both must be changed together, or a note-off is lost or sent for the wrong time.
  std::set<Pending> pending_;
  // Grows with each note started, so notes that end on the same tick are ended in the order they
  // began.
  uint64_t joined_ = 0;
};

// Loads the file and takes the settings from its header; returns 0, or -1 after a message. The
// four bytes the caller has already read go back in front, so offsets into data_ are offsets into
// the file.
int RecomposerReader::read_header(URL* url, const uint8_t magic[4]) {
  data_.assign(magic, magic + 4);
  std::vector<uint8_t> rest = url_dump(url, static_cast<long>(RCP_MAX_FILE - 4));
  data_.insert(data_.end(), rest.begin(), rest.end());
  rest = {};
  auto short_header = [&]() {
    // A read error is reported as such; without one the file simply ended too early.
    int err = p_.io.url_errno;
    if (err != URLERR_NONE) {
      std::string text = url_strerror(err);
      p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", name_, text.c_str());
    } else {
      p_.message(MSG_ERROR, LEVEL_NORMAL, "Warning: %s: Too shorten midi file.", name_);
    }
    return -1;
  };
  // 32 bytes cover both comparisons below, which look at 28 and 31 bytes.
  if (data_.size() < 32) return short_header();
  if (std::memcmp(data_.data(), RCP4_MAGIC, RCP4_MAGIC_LENGTH) == 0) {
    six_ = false;
  } else if (std::memcmp(data_.data(), RCP6_MAGIC, RCP6_MAGIC_LENGTH) == 0) {
    six_ = true;
  } else {
    p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: Not a MIDI file!", name_);
    return -1;
  }
  const size_t header_size = six_ ? RCP6_HEADER_SIZE : RCP4_HEADER_SIZE;
  // This one check covers the fixed offsets below. The farthest field is the last exclusive
  // pattern, which ends exactly at the header's end: 0x406 + 8 * 48 = 0x586, and 0xB18 + 8 * 48 =
  // 0xC98.
  if (data_.size() < header_size) return short_header();
  record_size_ = six_ ? 6 : 4;
  track_header_ = six_ ? RCP6_TRACK_HEADER : RCP4_TRACK_HEADER;
  kind_ = recomposer_file_kind(six_, name_);

  const uint8_t* d = data_.data();
  std::string title = field_text(d + 0x20, 64);
  std::string memo = six_ ? field_text(d + 0xA0, 360) : field_text(d + 0x60, 336);
  int timebase, tempo, numerator, denominator, key, bias, tracks;
  size_t exclusive_at;
  if (!six_) {
    // The high byte of the time base lies apart from the low one in this layout; in the 6-byte
    // layout the two are neighbours.
    timebase = d[0x1C0] | (d[0x1E7] << 8);
    tempo = d[0x1C1];
    numerator = d[0x1C2];
    denominator = d[0x1C3];
    key = d[0x1C4];
    // A signed byte: 0xF4 is a bias of -12 semitones.
    bias = static_cast<int8_t>(d[0x1C5]);
    tracks = d[0x1E6];
    exclusive_at = 0x406;
  } else {
    tracks = d[0x208];
    timebase = d[0x20A] | (d[0x20B] << 8);
    tempo = d[0x20C];
    numerator = d[0x20E];
    denominator = d[0x20F];
    key = d[0x210];
    bias = static_cast<int8_t>(d[0x211]);
    exclusive_at = 0xB18;
  }

  MidiFileInfo* info = p_.midi.current_file_info;
  // A sequence name that is already set is kept.
  if (!title.empty() && info && !info->sequence_name)
    info->sequence_name =
        std::make_unique<std::string>(convert_output_text(p_, title.data(), title.size()));
  if (!memo.empty()) {
    std::string text = convert_output_text(p_, memo.data(), memo.size());
    p_.message(MSG_INFO, LEVEL_VERBOSE, "Memo: %s", text.c_str());
  }
  p_.message(MSG_INFO, LEVEL_DEBUG, "Tempo %d", tempo);
  // Comes after the message, which shows the value as read. The range also keeps zero out of the
  // later divisions by tempo_bpm_.
  if (tempo < 8 || tempo > 250) tempo = 120;
  p_.message(MSG_INFO, LEVEL_DEBUG, "Time signature(n) %d", numerator);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Time signature(d) %d", denominator);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Key signature %d", key);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Play bias %d", bias);
  if (bias < -36 || bias > 36) bias = 0;
  // This count decides how many track headers read() tries, so a strange value falls back to the
  // smaller of the two sizes.
  if (tracks != 18 && tracks != 36) tracks = 18;
  p_.message(MSG_INFO, LEVEL_DEBUG, "Number of tracks %d", tracks);
  p_.message(MSG_INFO, LEVEL_DEBUG, "divisions %d", timebase);

  // The table has eight entries of 48 bytes. The first 24 bytes of an entry are passed over and
  // the last 24 are the pattern that expand_rcp_exclusive fills in when the record is played.
  for (int i = 0; i < 8; i++) {
    const uint8_t* pattern = d + exclusive_at + i * 48 + 24;
    user_exclusive_[i].assign(pattern, pattern + 24);
    // The first pattern that begins with an ID from 1 to 0x7D sets the maker; after that the
    // condition on maker_id fails and later patterns leave it alone.
    if (info && pattern[0] >= 1 && pattern[0] <= 0x7D &&
        (info->maker_id == 0 || info->maker_id > 0x7D))
      info->maker_id = pattern[0];
  }

  tempo_bpm_ = tempo;
  play_bias_ = bias;
  division_ = timebase;
  tracks_ = tracks;
  if (info) {
    info->file_type = kind_;
    info->format = 1;
    info->tracks = tracks;
    info->divisions = timebase;
    info->time_sig_numerator = numerator;
    info->time_sig_denominator = denominator;
  }
  return 0;
}

// Returns -1 only when the header is refused, and then leaves *division untouched. A track that is
// damaged or cut short still gives 0, so what was converted before it is kept.
int RecomposerReader::read(URL* url, const uint8_t magic[4], int* division) {
  if (read_header(url, magic) != 0) return -1;
  *division = division_;
  // The header tempo holds from the start whichever tracks are played.
  rewind_event_list(p_, 0, 1);
  // 120 beats give exactly 500000, the MIDI default, and need no event. The three bytes go low to
  // channel, middle to b, high to a: 100 beats give 600000 = 0x0927C0, so channel 0xC0, b 0x27, a
  // 0x09.
  const int header_tempo = 60000000 / tempo_bpm_;
  if (header_tempo != 500000) {
    MidiEvent e;
    e.type = ME_TEMPO;
    e.channel = static_cast<uint8_t>(header_tempo & 0xFF);
    e.b = static_cast<uint8_t>((header_tempo >> 8) & 0xFF);
    e.a = static_cast<uint8_t>((header_tempo >> 16) & 0xFF);
    add_event(p_, 0, e);
  }
  size_t pos = six_ ? RCP6_HEADER_SIZE : RCP4_HEADER_SIZE;
  for (int t = 0; t < tracks_; t++) {
    // The next track starts where the size field of this one says, wherever its playing ended;
    // loops and jumps do not disturb the walk through the file.
    size_t next = pos;
    if (read_track(t, pos, &next) != TrackRead::Ok || stop_file_) break;
    pos = next;
  }
  return 0;
}

// Brings both record layouts to one form. Four bytes are code, step, gate, velocity; six bytes are
// code, velocity, then step and gate as little-endian 16-bit numbers.
Record RecomposerReader::decode(size_t pos) const {
  const uint8_t* r = data_.data() + pos;
  Record rec;
  rec.code = r[0];
  if (!six_) {
    rec.step = r[1];
    rec.gate = r[2];
    rec.velocity = r[3];
    rec.first = r[2];
  } else {
    rec.velocity = r[1];
    rec.step = le16(r + 2);
    rec.gate = le16(r + 4);
    // Commands take their first parameter from the low gate byte; the high byte matters for note
    // lengths and jump targets.
    rec.first = r[4];
  }
  rec.second = rec.velocity;
  return rec;
}

void RecomposerReader::debug_record(const Track& tr, size_t pos, const Record& r) {
  char note_name[16];
  const char* name = command_name(r.code);
  // Codes below 0x80 are notes and the code is the key, shown here before the track's key offset
  // is added.
  if (r.code < 0x80) {
    std::snprintf(note_name, sizeof note_name, "NoteOn %d", r.code);
    name = note_name;
  }
  const int time = at(tr.time);
  if (!six_)
    p_.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "[%d] %d %s: ch=%d step=%d a=%d b=%d sp=%d",
               static_cast<int>(pos), time, name, tr.channel, r.step, r.first, r.second, tr.depth);
  else
    p_.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "[%d] %d %s: ch=%d step=%d gate=%d a=%d b=%d sp=%d",
               static_cast<int>(pos), time, name, tr.channel, r.step, r.gate, r.first, r.second,
               tr.depth);
}

// Moves the track time and writes the note-offs that fall due on the way, earliest first, at their
// own end times. A note ending exactly at the target is ended too: with step 48 and gate 48 the
// same key is struck anew at tick 48, while with gate 49 it still sounds there and note() ties it.
void RecomposerReader::advance(Track& tr, int64_t steps) {
  const int64_t target = tr.time + steps;
  // A negative step (a time offset) moves back; the sounding notes keep
  // their end times, so they last longer.
  while (!pending_.empty() && std::get<0>(*pending_.begin()) <= target) {
    // The tuple is copied out because the erase below destroys the element.
    auto [end, order, index] = *pending_.begin();
    pending_.erase(pending_.begin());
    sounding_[index] = {-1, 0};
    MidiEvent e;
    e.type = ME_NOTEOFF;
    // Undoes channel * 128 + key. The channel comes from the note, not from the track, so a note
    // begun before a channel change is ended on its own channel.
    e.channel = static_cast<uint8_t>(index >> 7);
    e.a = static_cast<uint8_t>(index & 0x7F);
    e.b = 0;
    add_event(p_, at(end), e);
  }
  tr.time = target;
}

// Moves on to the latest end time still pending, which ends every sounding note and leaves the
// tables empty for the next track. Starting from tr.time keeps the step from being negative.
void RecomposerReader::flush_notes(Track& tr) {
  int64_t last = tr.time;
  for (const Pending& n : pending_) last = std::max(last, std::get<0>(n));
  advance(tr, last - tr.time);
}

// Starts a note or, when the key already sounds, changes its end. It does not move the time; the
// caller advances by the step, so a step of 0 puts the next note on the same tick as a chord.
void RecomposerReader::note(Track& tr, const Record& r) {
  if (r.gate < 1 || tr.channel_off) return;
  // Keys outside the range wrap around instead of being dropped: 120 + 12 gives 4. The remainder
  // keeps the sign in C++, so 5 - 10 gives -5 and is lifted to 123.
  int key = (r.code + tr.key_offset) % 128;
  if (key < 0) key += 128;
  const int index = (tr.channel & 0xFF) * 128 + key;
  const int64_t end = tr.time + r.gate;
  std::pair<int64_t, uint64_t>& s = sounding_[index];
  // No second note-on is written. The set is ordered by end time, so the old tuple must be erased
  // before the end changes. The new end counts from now: a key held until 100 and met again at 40
  // with gate 20 ends at 60.
  if (s.first >= 0) {
    // The same key still sounds: the notes are tied.
    pending_.erase(Pending{s.first, s.second, index});
    s.first = end;
    pending_.insert(Pending{s.first, s.second, index});
    return;
  }
  const int velocity = std::min(r.velocity, 127);
  // Tested after the tie above, so a record with velocity 0 can still prolong a sounding note but
  // does not start one.
  if (velocity == 0) return;
  MidiEvent e;
  e.type = ME_NOTEON;
  e.channel = static_cast<uint8_t>(tr.channel);
  e.a = static_cast<uint8_t>(key);
  e.b = static_cast<uint8_t>(velocity);
  add_event(p_, at(tr.time), e);
  s = {end, joined_++};
  pending_.insert(Pending{s.first, s.second, index});
}

// Adds a plain channel event at the track's present time, with both parameters cut to 7 bits. The
// caller advances the time afterwards.
void RecomposerReader::channel_event(Track& tr, uint8_t type, int a, int b) {
  if (tr.channel_off) return;
  MidiEvent e;
  e.type = type;
  e.channel = static_cast<uint8_t>(tr.channel);
  e.a = static_cast<uint8_t>(a & 0x7F);
  e.b = static_cast<uint8_t>(b & 0x7F);
  add_event(p_, at(tr.time), e);
}

// Fills in the placeholders of a pattern with the record's two parameters and the channel, then
// interprets the finished message at once instead of storing its bytes. One message can yield the
// single event returned in `e` as well as events added by the second call.
void RecomposerReader::send_exclusive(Track& tr, const std::vector<uint8_t>& pattern, int first,
                                      int second) {
  if (tr.channel_off) return;
  std::vector<uint8_t> message =
      expand_rcp_exclusive(pattern.data(), pattern.size(), first, second, tr.channel);
  const int32_t count = static_cast<int32_t>(message.size());
  MidiEvent e;
  if (interpret_sysex(p_, message.data(), count, &e)) add_event(p_, at(tr.time), e);
  interpret_sysex_multi(p_, message.data(), count, at(tr.time));
}

void RecomposerReader::parameter_message(Track& tr, int maker, int device, int model, int high,
                                         int middle, int low, int data) {
  if (tr.channel_off) return;
  // maker device model 12 high middle low data checksum F7, the checksum
  // over the address and the data.
  const int sum = high + middle + low + data;
  // The checksum makes address, data and itself add up to a multiple of 128: for 40 00 7F with
  // data 00 the sum is 0xBF, its low 7 bits are 0x3F, and 0x80 - 0x3F gives 0x41. The outer mask
  // turns 0x80 into 0 when the sum is already a multiple. There is no leading F0.
  const uint8_t message[] = {static_cast<uint8_t>(maker),
                             static_cast<uint8_t>(device),
                             static_cast<uint8_t>(model),
                             0x12,
                             static_cast<uint8_t>(high),
                             static_cast<uint8_t>(middle),
                             static_cast<uint8_t>(low),
                             static_cast<uint8_t>(data),
                             static_cast<uint8_t>((128 - (sum & 0x7F)) & 0x7F),
                             0xF7};
  const int32_t count = static_cast<int32_t>(sizeof message);
  MidiEvent e;
  if (interpret_sysex(p_, message, count, &e)) add_event(p_, at(tr.time), e);
  interpret_sysex_multi(p_, message, count, at(tr.time));
}

// Computes where a same-measure record points but does not check it; the result can be negative or
// past the track, so target_valid must follow.
int64_t RecomposerReader::jump_target(const Record& r) const {
  if (!six_) {
    // Low byte first. Records start at multiples of 4 because the track header has 44 bytes, so a
    // target is rounded down to one: 46 becomes 44, the first record.
    int64_t target = r.first + 256 * r.second;
    if (target % 4 != 0) {
      int64_t rounded = target - target % 4;
      p_.message(MSG_WARNING, LEVEL_DEBUG, "Jump %d is changed to %d", static_cast<int>(target),
                 static_cast<int>(rounded));
      target = rounded;
    }
    return target;
  }
  // The gate numbers the records here, with 48 standing for the first one: 48 * 6 - 242 = 46, just
  // behind the track header.
  if (kind_ == FILE_TYPE_G36) return int64_t{r.gate} * 6 - 242;
  // Here the gate is a byte offset, rounded down to a record start, that is 46 plus a multiple of
  // 6: 50 becomes 50 - 52 % 6 = 46.
  return r.gate - ((r.gate + 2) % 6);
}

bool RecomposerReader::target_valid(const Track& tr, int64_t target) const {
  // The lower bound comes first, so a negative target is refused before the cast to size_t. This
  // checks the track's stated size; whether the file really reaches that far is left to the
  // caller.
  return target >= static_cast<int64_t>(track_header_) &&
         static_cast<size_t>(target) + record_size_ <= tr.end - tr.start;
}

void RecomposerReader::return_from_jump(Track& tr, size_t* pos) {
  // Goes back to the record after the jump and drops the jump's own level with any loops left open
  // inside it. A jump taken at depth 1 is stored in loops[1] with jump_level 2; the return
  // restores depth 1. It must not be called with jump_level 0, which would index below the array.
  const int level = tr.jump_level - 1;
  *pos = tr.loops[level].position;
  tr.depth = level;
  tr.jump_level = 0;
}

// Reads one track header, sets up the track's state and plays its records. Apart from a header
// that runs past the file, odd header values do not end the reading: they are corrected or merely
// reported.
RecomposerReader::TrackRead RecomposerReader::read_track(int number, size_t start, size_t* next) {
  rewind_event_list(p_, number, 1);
  if (start + track_header_ > data_.size()) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "Warning: %s: Too shorten midi file.", name_);
    return TrackRead::Stop;
  }
  const uint8_t* h = data_.data() + start;
  const int size = le16(h);
  // The fields after the size start two bytes later in the 6-byte layout and are otherwise laid
  // out alike. They end with the name at f + 6, 36 bytes long, which completes the 44 or 46 bytes
  // of the header.
  const uint8_t* f = h + (six_ ? 4 : 2);
  const int track_number = f[0];
  const int channel = f[2];
  const int key_byte = f[3];
  int time_offset = static_cast<int8_t>(f[4]);
  const int mute = f[5];
  std::string name = field_text(f + 6, 36);

  Track tr;
  tr.start = start;
  // May lie beyond the file or before the first record; play_records checks the file's end itself
  // and plays nothing when no whole record fits.
  tr.end = start + static_cast<size_t>(size);
  *next = tr.end;
  p_.message(MSG_INFO, LEVEL_DEBUG, "Track size %d", size);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Track number %d", track_number);
  if (channel != 255 && channel > 31)
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "RCP: Invalid channel: %d", channel);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Track channel %d", channel);
  // Key bytes above 64 stand for a downward shift: 116 gives 116 - 128 = -12. The play bias of the
  // header is added for each track.
  tr.key_offset = (key_byte <= 64 ? key_byte : key_byte - 128) + play_bias_;
  p_.message(MSG_INFO, LEVEL_DEBUG, "Key offset %d", tr.key_offset);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Time offset %d", time_offset);
  if (time_offset < -99 || time_offset > 99) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "RCP: Invalid time offset: %d", time_offset);
    time_offset = std::clamp(time_offset, -99, 99);
  }
  if (!name.empty()) {
    std::string text = convert_output_text(p_, name.data(), name.size());
    p_.message(MSG_INFO, LEVEL_VERBOSE, "RCP Track name: %s", text.c_str());
  }
  // A skipped track is still Ok, and *next is already set, so reading goes on with the track
  // behind it.
  if (channel == 255 || mute == 1) return TrackRead::Ok;

  tr.channel = channel;
  tr.tempo = 60000000 / tempo_bpm_;
  // The previous track's notes were all ended (flush_notes), so the note
  // tables are empty here.
  advance(tr, time_offset);
  TrackRead result = play_records(tr);
  // Needed after a Stop as well: without it the notes sounding at the break would get no note-off.
  flush_notes(tr);
  if (p_.midi.events.overflow) result = TrackRead::Stop;
  return result;
}

// The main loop: checks the limits, decodes a record, moves `pos` behind it and lets a handler
// act. Handlers that repeat, jump or read on change `pos` again. Moving the time is left to the
// handlers, since loop, measure and comment records take none.
RecomposerReader::TrackRead RecomposerReader::play_records(Track& tr) {
  const size_t rs = record_size_;
  const size_t first_record = tr.start + track_header_;
  size_t pos = first_record;

  while (pos + rs <= tr.end) {
    // The track claims more bytes than the file has. The notes so far are kept, and no further
    // track can follow.
    if (pos + rs > data_.size()) {
      p_.message(MSG_ERROR, LEVEL_NORMAL, "Warning: %s: Too shorten midi file.", name_);
      return TrackRead::Stop;
    }
    // Nested loops multiply: 16 levels of 255 passes would practically not end. This count bounds
    // the work even where no time passes and no events are added.
    if (++records_played_ > RCP_MAX_RECORDS) {
      p_.message(MSG_WARNING, LEVEL_NORMAL,
                 "RCP: Too many records played (ch=%d); the rest of the song is dropped",
                 tr.channel);
      stop_file_ = true;
      return TrackRead::Stop;
    }
    if (p_.midi.events.overflow) return TrackRead::Stop;
    // Too long a track is cut but counts as Ok, so the remaining tracks are still read.
    if (tr.time > RCP_MAX_TIME) {
      p_.message(MSG_WARNING, LEVEL_VERBOSE, "RCP: Too long track is cut (ch=%d)", tr.channel);
      return TrackRead::Ok;
    }
    const size_t here = pos;
    const Record r = decode(here);
    const uint8_t* raw = data_.data() + here;
    if (debugging()) debug_record(tr, here, r);
    // Moved before the handlers run, so the position they store for loops and jumps is that of the
    // following record.
    pos += rs;

    if (r.code < 0x80) {
      note(tr, r);
      advance(tr, r.step);
      continue;
    }
    switch (r.code) {
      case RCP_CHANNEL_EXCLUSIVE:
        channel_exclusive(tr, r, pos);
        break;
      case RCP_ROLAND_DEVICE:
      case RCP_ROLAND_BASE:
      case RCP_ROLAND_PARA:
        parameter_record(tr, r, tr.roland, ROLAND_LAYOUT);
        break;
      case RCP_YAMAHA_DEVICE:
      case RCP_YAMAHA_BASE:
      case RCP_YAMAHA_PARA:
      case RCP_XG_PARA:
        parameter_record(tr, r, tr.yamaha, YAMAHA_LAYOUT);
        break;
      case RCP_CHANNEL_CHANGE:
        channel_change(tr, r);
        break;
      case RCP_TEMPO_CHANGE:
        tempo_change(tr, r);
        break;
      case RCP_BANK_PROGRAM:
      case RCP_PROGRAM_CHANGE:
      case RCP_CONTROL_CHANGE:
      case RCP_CHANNEL_AFTERTOUCH:
      case RCP_AFTERTOUCH:
      case RCP_PITCH_BEND:
        channel_message(tr, r);
        break;
      case RCP_BANK_LSB_PROGRAM:
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "BnkLPrg is not supported: 0x%02x 0x%02x", r.first,
                   r.second);
        advance(tr, r.step);
        break;
      case RCP_KEY_SCAN:
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "Key scan 0x%02x 0x%02x is not supported", r.first,
                   r.second);
        advance(tr, r.step);
        break;
      // Neither sends an event nor takes time.
      case RCP_KEY_CHANGE:
        break;
      case RCP_COMMENT:
        comment(tr, raw, pos);
        break;
      // These records belong to an exclusive or a comment and are consumed there; one that arrives
      // here stands alone or follows a text or pattern that was already full.
      case RCP_SECOND_EVENT:
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "Something's wrong: 2nd Event is appeared");
        break;
      case RCP_LOOP_START:
        loop_start(tr, r, pos);
        break;
      case RCP_LOOP_END:
        loop_end(tr, r, pos);
        break;
      case RCP_SAME_MEASURE:
        same_measure(tr, r, pos);
        break;
      case RCP_MEASURE_END:
        // Ordinary measure ends do nothing. Inside a jump, this is where the repeated measure is
        // over.
        if (tr.jump_level != 0) return_from_jump(tr, &pos);
        break;
      case RCP_END_OF_TRACK:
        return TrackRead::Ok;
      default:
        if (other_record(tr, r, raw) == After::EndOfTrack) return TrackRead::Ok;
        break;
    }
  }
  return TrackRead::Ok;
}

// Checks the track's end and the file's end, as a damaged size field can put either one first.
bool RecomposerReader::record_at(const Track& tr, size_t q) const {
  return q + record_size_ <= tr.end && q + record_size_ <= data_.size();
}

void RecomposerReader::channel_exclusive(Track& tr, const Record& r, size_t& pos) {
  // The pattern continues in the second-event records that follow.
  std::vector<uint8_t> pattern;
  // The limit keeps the pattern under the 1024 bytes of expand_rcp_exclusive: pieces of 5 bytes
  // stop at 1020 and pieces of 2 at 1018, plus the closing F7.
  while (pattern.size() <= 1017 && record_at(tr, pos) && data_[pos] == RCP_SECOND_EVENT) {
    if (six_)
      pattern.insert(pattern.end(), data_.begin() + static_cast<long>(pos) + 1,
                     data_.begin() + static_cast<long>(pos) + 6);
    else
      pattern.insert(pattern.end(), data_.begin() + static_cast<long>(pos) + 2,
                     data_.begin() + static_cast<long>(pos) + 4);
    pos += record_size_;
    // Records read here bypass the count in play_records but can be replayed by a loop, so they
    // are counted too.
    records_played_++;
  }
  pattern.push_back(0xF7);
  send_exclusive(tr, pattern, r.first, r.second);
  advance(tr, r.step);
}

void RecomposerReader::parameter_record(Track& tr, const Record& r, ParameterAddress& address,
                                        const ParameterLayout& layout) {
  // Device and base records only store their half of the address; the message goes out with the
  // parameter record, which supplies the low address byte and the data. Base 40 00 followed by
  // parameter 7F 00 writes data 00 to address 40 00 7F.
  if (r.code == layout.device_code) {
    address.device = r.first;
    address.model = r.second;
    address.device_set = true;
  } else if (r.code == layout.base_code) {
    address.high = r.first;
    address.middle = r.second;
    address.base_set = true;
  } else {
    if (r.code == layout.warned_code) {
      if (!address.base_set)
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "%s used before initializing %s",
                   layout.parameter_name, layout.base_name);
      if (!address.device_set)
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "%s used before initializing %s",
                   layout.parameter_name, layout.device_name);
    }
    parameter_message(tr, layout.maker, address.device, address.model, address.high, address.middle,
                      r.first, r.second);
  }
  advance(tr, r.step);
}

void RecomposerReader::channel_change(Track& tr, const Record& r) {
  if (r.first == 0) {
    // Channel 0 switches the track's MIDI output off until the next
    // channel change.
    p_.message(MSG_INFO, LEVEL_VERBOSE, "MIDI channel off");
    tr.channel_off = true;
  } else {
    // The record counts channels from 1: a value of 10 selects channel 9. Numbers above 31 are
    // reported but still used.
    tr.channel = r.first - 1;
    tr.channel_off = false;
    if (tr.channel > 31)
      p_.message(MSG_WARNING, LEVEL_VERBOSE, "RCP: Invalid channel: %d", tr.channel);
  }
  advance(tr, r.step);
}

void RecomposerReader::tempo_change(Track& tr, const Record& r) {
  // A nonzero second parameter asks for a gradual change; the tempo then stays as it was and only
  // the step time passes.
  if (r.second != 0) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "tempo graduation is not supported: (%d,%d)", r.first,
               r.second);
  } else {
    int rate = r.first;
    if (rate == 0) {
      p_.message(MSG_WARNING, LEVEL_VERBOSE, "Invalid tempo change\n");
      // 64 stands for the unchanged header tempo, and replacing 0 also avoids a division by zero
      // below.
      rate = 64;
    }
    // 60000000 / (tempo x rate / 64) without rounding the divisor.
    const int64_t tempo =
        std::clamp<int64_t>(int64_t{60000000} * 64 / (int64_t{tempo_bpm_} * rate), 1, 0xFFFFFF);
    // The rate refers to the header tempo, not to the previous change. With 120 beats and rate 32
    // the value is 3840000000 / 3840 = 1000000 microseconds, half the speed. Kept for the time
    // limit in loop_end.
    tr.tempo = static_cast<int>(tempo);
    MidiEvent e;
    e.type = ME_TEMPO;
    e.channel = static_cast<uint8_t>(tempo & 0xFF);
    e.b = static_cast<uint8_t>((tempo >> 8) & 0xFF);
    e.a = static_cast<uint8_t>((tempo >> 16) & 0xFF);
    add_event(p_, at(tr.time), e);
  }
  advance(tr, r.step);
}

void RecomposerReader::channel_message(Track& tr, const Record& r) {
  switch (r.code) {
    case RCP_BANK_PROGRAM:
      // The bank goes out before the program because a bank select takes effect with the next
      // program change. add_control_event knows nothing of the track, so channel_off has to be
      // tested here.
      if (!tr.channel_off) add_control_event(p_, at(tr.time), tr.channel, 0, r.second & 0x7F);
      channel_event(tr, ME_PROGRAM, r.first, 0);
      break;
    case RCP_PROGRAM_CHANGE:
      channel_event(tr, ME_PROGRAM, r.first, 0);
      break;
    case RCP_CONTROL_CHANGE:
      if (!tr.channel_off)
        add_control_event(p_, at(tr.time), tr.channel, r.first & 0x7F, r.second & 0x7F);
      break;
    case RCP_CHANNEL_AFTERTOUCH:
      channel_event(tr, ME_CHANNEL_PRESSURE, r.first, 0);
      break;
    case RCP_AFTERTOUCH:
      channel_event(tr, ME_KEYPRESSURE, r.first, r.second);
      break;
    default:  // RCP_PITCH_BEND
      // `first` carries the low 7 bits of the wheel and `second` the high ones.
      channel_event(tr, ME_PITCHWHEEL, r.first, r.second);
      break;
  }
  advance(tr, r.step);
}

void RecomposerReader::comment(Track& tr, const uint8_t* raw, size_t& pos) {
  // The text continues in the second-event records that follow.
  const size_t piece = six_ ? 5 : 2;
  // The 4-byte layout loses its second byte to the step field, leaving two characters a record;
  // the 6-byte layout uses all five bytes after the code.
  const size_t skip = six_ ? 1 : 2;
  std::string text(reinterpret_cast<const char*>(raw + skip), piece);
  // Stops at 58 characters with pieces of 2 and at 60 with pieces of 5.
  while (text.size() <= 57 && record_at(tr, pos) && data_[pos] == RCP_SECOND_EVENT) {
    text.append(reinterpret_cast<const char*>(data_.data() + pos + skip), piece);
    pos += record_size_;
    records_played_++;
  }
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') end--;
  text.resize(end);
  // With text tracing on, the comment becomes an event that appears when playback reaches it;
  // otherwise it is shown once, while the file is being read. Neither way does it take track time.
  if (!text.empty() && p_.settings.trace_text_meta) {
    MidiEvent e = add_text_event(p_, text.data(), text.size(), true);
    add_text_event_at(p_, at(tr.time), e, ME_TEXT);
  } else if (!text.empty() && p_.ctl && p_.ctl->verbosity >= 1) {
    std::string shown = convert_output_text(p_, text.data(), text.size());
    p_.message(MSG_INFO, LEVEL_VERBOSE, "Comment: %s", shown.c_str());
  }
}

void RecomposerReader::loop_start(Track& tr, const Record& r, size_t pos) {
  // In the 4-byte layout such a record opens no level, so a loop end after it applies to the level
  // outside.
  if (!six_ && r.step == 255) return;
  if (tr.depth < RCP_LOOP_LEVELS) {
    // The body starts at `pos`, behind this record, so repeating does not open the loop again. The
    // first pass is already counted.
    tr.loops[tr.depth] = LoopEntry{tr.time, pos, 1};
  } else {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "Too deeply nested %d (ch=%d, Ignored this loop)",
               tr.depth, tr.channel);
  }
  // Raised even when the loop was too deep to store; otherwise its end would close the loop around
  // it.
  tr.depth++;
}

// Either goes back to the loop's start, leaving the level open, or closes the level and lets play
// continue behind the record. Loop ends take no time themselves.
void RecomposerReader::loop_end(Track& tr, const Record& r, size_t& pos) {
  if (tr.depth == 0) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "Misplaced loop end (ch=%d)", tr.channel);
    return;
  }
  // No loop was opened since the jump, so this end belongs to a loop around the copied measure and
  // marks the end of that measure instead.
  if (tr.jump_level != 0 && tr.depth == tr.jump_level) {
    return_from_jump(tr, &pos);
    return;
  }
  if (tr.depth <= RCP_LOOP_LEVELS) {
    LoopEntry& loop = tr.loops[tr.depth - 1];
    int repeat = r.step;
    if (repeat == (six_ ? 0xFFFF : 0xFF)) repeat = 1;  // endless: played once
    // The count starts at 1, so the step field is the total number of passes: with 3 the body is
    // repeated at counts 1 and 2 and left at 3. With 0 or 1 it plays once.
    if (loop.count < repeat) {
      // The time since the first pass began, because loop.time is not renewed on a repeat.
      const int64_t ticks = tr.time - loop.time;
      const int64_t division = std::max(division_, 1);
      // Compares ticks * tempo / division with ten minutes, multiplied out to avoid rounding. At
      // 500000 microseconds and division 48 the limit is 57600 ticks. The present tempo is applied
      // to the whole loop, so this is an estimate. Beyond the limit the loop is left as if
      // finished.
      if (ticks * tr.tempo > RCP_MAX_LOOP_MICROSECONDS * division) {
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "Loop time exceeded (ch=%d)", tr.channel);
      } else {
        loop.count++;
        pos = loop.position;
        p_.message(MSG_INFO, LEVEL_DEBUG, "Jump to %d (cnt=%d)", static_cast<int>(pos), loop.count);
        return;
      }
    }
  }
  tr.depth--;
}

// Plays an earlier measure again by jumping to it, with the way back stored as a level in `loops`.
// An invalid target or too deep a nesting leaves everything unchanged, and play goes on with the
// next record.
void RecomposerReader::same_measure(Track& tr, const Record& r, size_t& pos) {
  // Jumps do not nest: a same-measure record reached inside a repeated measure ends that measure.
  if (tr.jump_level != 0) {
    return_from_jump(tr, &pos);
    return;
  }
  int64_t target = jump_target(r);
  bool valid = target_valid(tr, target);
  // A same-measure record at the target is followed in turn.
  for (int hops = 0; valid; hops++) {
    const size_t q = tr.start + static_cast<size_t>(target);
    // target_valid knows only the track's stated size, so the file's end is tested before the byte
    // is read.
    if (q + record_size_ > data_.size() || data_[q] != RCP_SAME_MEASURE) break;
    // Records that point at each other would be followed without end.
    if (hops == RCP_MAX_JUMP_CHAIN) {
      valid = false;
      break;
    }
    target = jump_target(decode(q));
    valid = target_valid(tr, target);
  }
  if (!valid) {
    p_.message(MSG_WARNING, LEVEL_MORE, "RCP Invalid same measure: %d (ch=%d)",
               static_cast<int>(target), tr.channel);
    return;
  }
  if (tr.depth >= RCP_LOOP_LEVELS) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "Too deeply nested %d (ch=%d)", tr.depth, tr.channel);
    return;
  }
  tr.loops[tr.depth] = LoopEntry{tr.time, pos, 1};
  tr.depth++;
  // Marks the level just opened, so loop_end can tell loops opened inside the measure, which lie
  // deeper, from the jump itself.
  tr.jump_level = tr.depth;
  pos = tr.start + static_cast<size_t>(target);
}

RecomposerReader::After RecomposerReader::other_record(Track& tr, const Record& r,
                                                       const uint8_t* raw) {
  if (r.code >= RCP_USER_EXCLUSIVE0 && r.code <= RCP_USER_EXCLUSIVE7) {
    // A copy, since the closing F7 is appended and the stored pattern may be used again.
    std::vector<uint8_t> pattern = user_exclusive_[r.code - RCP_USER_EXCLUSIVE0];
    pattern.push_back(0xF7);
    send_exclusive(tr, pattern, r.first, r.second);
    advance(tr, r.step);
  } else if (is_device_command(r.code)) {
    if (!six_)
      p_.message(MSG_WARNING, LEVEL_VERBOSE,
                 "RCP %s is not unsupported: 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)",
                 command_name(r.code), raw[0], raw[1], raw[2], raw[3], tr.channel);
    else
      p_.message(MSG_WARNING, LEVEL_VERBOSE,
                 "RCP %s is not unsupported: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)",
                 command_name(r.code), raw[0], raw[1], raw[2], raw[3], raw[4], tr.channel);
    advance(tr, r.step);
  } else if (!six_) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE,
               "RCP Unknown Command: 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)", raw[0], raw[1], raw[2],
               raw[3], tr.channel);
    // This exact record ends a track of the 4-byte layout; other unknown codes are reported and
    // passed over without taking time.
    if (raw[0] == 0xE9 && raw[1] == 0xF0 && raw[2] == 0xE0 && raw[3] == 0x80) {
      p_.message(MSG_ERROR, LEVEL_VERBOSE, "RCP e9 f0 e0 80 is end of track ??");
      return After::EndOfTrack;
    }
  } else {
    p_.message(MSG_WARNING, LEVEL_VERBOSE,
               "RCP Unknown Command: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x (ch=%d)", raw[0],
               raw[1], raw[2], raw[3], raw[4], raw[5], tr.channel);
  }
  return After::GoOn;
}

}  // namespace

// The record layout, known from the file's first bytes, decides the family; the name only tells
// the two members apart. Without a telling name, 4-byte files count as RCP and 6-byte files as
// G36.
int recomposer_file_kind(bool six_byte_records, const char* file_name) {
  if (!six_byte_records) return has_ending(file_name, ".r36") ? FILE_TYPE_R36 : FILE_TYPE_RCP;
  return has_ending(file_name, ".g18") ? FILE_TYPE_G18 : FILE_TYPE_G36;
}

// Turns a pattern into a message ending in F7. Codes 80, 81 and 82 are replaced by the two
// parameters and the channel, 83 restarts the checksum and 84 inserts it. With first 15 and second
// 01 (hex), 83 40 11 80 81 84 becomes 40 11 15 01 19 F7: the sum is 0x67, and 0x80 - 0x67 = 0x19.
std::vector<uint8_t> expand_rcp_exclusive(const uint8_t* pattern, size_t length, int first,
                                          int second, int channel) {
  constexpr size_t MAX_MESSAGE = 1024;
  std::vector<uint8_t> out;
  // One byte more than the limit, for the F7 added after the loop.
  out.reserve(std::min(length, MAX_MESSAGE) + 1);
  int sum = 0;
  for (size_t i = 0; i < length && out.size() < MAX_MESSAGE; i++) {
    int b = pattern[i];
    switch (b) {
      case 0x80:
        b = first;
        break;
      case 0x81:
        b = second;
        break;
      case 0x82:
        b = channel;
        break;
      case 0x83:
        sum = 0;
        continue;
      case 0x84:
        // The checksum itself is not added to the sum; only 83 sets the sum back to 0.
        out.push_back(static_cast<uint8_t>((128 - (sum & 0x7F)) & 0x7F));
        continue;
      case 0xF7:
        // An F7 inside the pattern ends the message there, and whatever follows it is ignored.
        out.push_back(0xF7);
        return out;
      default:
        break;
    }
    out.push_back(static_cast<uint8_t>(b));
    // Reached by plain and substituted bytes alike, so the checksum covers the values sent, not
    // the placeholder codes.
    sum += b & 0xFF;
  }
  out.push_back(0xF7);
  return out;
}

// `magic` holds the first four bytes, already taken from `url`; reading continues behind them. A
// null `division` is allowed and its value is then discarded. The reader and its copy of the file
// last for this call.
int read_recomposer_file(Player& player, URL* url, const uint8_t magic[4], const char* file_name,
                         int* division) {
  if (!file_name) file_name = "";
  RecomposerReader reader(player, file_name);
  int dummy = 0;
  return reader.read(url, magic, division ? division : &dummy);
}
