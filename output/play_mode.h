// Output modes and sample encodings.
//
// Every destination of rendered audio (the sound device, an audio file, the
// event lister) is one PlayMode: a few settings and four operations.  The
// player context owns one instance of each mode (OutputState, created on the
// first call of play_mode_list) and the driver selects one by its letter.
// The renderer produces signed 32-bit samples with full scale +-2^28;
// convert_output turns them into the bytes of a mode's encoding.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct Player;

// Encoding flags (PlayMode::encoding).
enum {
  ENC_MONO = 0x01,      // one channel; otherwise two, interleaved left, right
  ENC_SIGNED = 0x02,    // signed samples; otherwise offset binary
  ENC_16BIT = 0x04,     // 16-bit samples; otherwise 8-bit
  ENC_ULAW = 0x08,      // 8-bit G.711 mu-law
  ENC_ALAW = 0x10,      // 8-bit G.711 A-law
  ENC_BYTESWAP = 0x20,  // 16-bit samples big-endian (machine order is little-endian)
};

// Capability flags (PlayMode::flags).
enum {
  PMF_PCM_STREAM = 0x01,       // takes rendered PCM through output_data
  PMF_MIDI_EVENTS = 0x02,      // takes MIDI events through acntl instead of audio
  PMF_TIMED_QUEUE = 0x04,      // real-time device: the audio queue manages it
  PMF_FRAGMENT_OPTION = 0x08,  // -B stores its value into extra_param[0]
};

// acntl requests.  The argument points to an int32_t unless said otherwise.
enum {
  REQ_MIDI_EVENT = 0,         // argument is a MidiEvent to consume
  REQ_DISCARD = 2,            // drop everything queued, return at once
  REQ_FLUSH = 3,              // play out everything queued, return when done
  REQ_GET_QUEUE_SIZE = 4,     // store the device queue size in bytes
  REQ_GET_FRAGMENT_SIZE = 6,  // store the preferred write size in bytes
  REQ_SET_RATE = 7,           // change the output rate to the stored value
  REQ_GET_SAMPLES = 8,        // store the number of frames played so far
  REQ_PLAY_START = 9,         // a file starts
  REQ_PLAY_END = 10,          // a file ended
  REQ_GET_FILLABLE = 11,      // store how many frames can be written without blocking
  REQ_GET_FILLED = 12,        // store how many frames are queued in the device
  REQ_OUTPUT_FINISH = 13,     // all audio of the file has been handed over
};

// The output-mode record.  Fields in their declared order; each mode keeps a
// reference to the player context for its messages.
class PlayMode {
 public:
  PlayMode(Player& owner, const char* name, char mode_letter, int32_t default_rate,
           int32_t default_encoding, int32_t mode_flags, int32_t fragments, const char* file_name)
      : rate(default_rate),
        encoding(default_encoding),
        flags(mode_flags),
        extra_param{fragments, 0, 0, 0, 0},
        display_name(name),
        letter(mode_letter),
        output_name(file_name ? file_name : ""),
        player(owner) {}
  PlayMode(const PlayMode&) = delete;
  PlayMode& operator=(const PlayMode&) = delete;
  virtual ~PlayMode() = default;

  int32_t rate;      // Hz; 0 = not set (FALLBACK_OUTPUT_RATE, base/output_format.h)
  int32_t encoding;  // ENC_ flags
  int32_t flags;     // PMF_ flags
  int32_t fd = -1;   // descriptor of the open output, -1 when closed
  // Mode-specific; [0] is the number of buffer fragments of a mode with
  // PMF_FRAGMENT_OPTION, [1] the bucket size the driver computes.
  int32_t extra_param[5];
  const char* display_name;
  char letter;
  // Name of the output file; "-" is standard output, "" means none.
  std::string output_name;

  // Opens the device or file: 0, or -1 after the reason was reported.
  virtual int open_output() = 0;
  // Closes it; safe to call when not open.
  virtual void close_output() = 0;
  // Writes bytes already in the mode's encoding: 0, or -1 on failure.
  virtual int output_data(const uint8_t* bytes, int32_t count) = 0;
  // A control request (REQ_); -1 means not supported, or failure.
  virtual int acntl(int request, void* argument) = 0;

 protected:
  Player& player;
};

// The output modes in table order (the first is the default):
// d sound device, w RIFF WAVE, r raw, u Sun audio, a AIFF, F FLAC, v Ogg Vorbis,
// l event lister.
// The instances live in the player's OutputState and are made on first use.
std::span<PlayMode* const> play_mode_list(Player& player);
// The mode with this letter, or null.
PlayMode* find_play_mode(Player& player, char letter);

// The fixed name of an encoding ("16bit", "U-law (mono)", ...).
const char* encoding_name(int32_t encoding);
// Bytes of one frame: 1 for 8-bit mono (mu-law and A-law too), 2 for 8-bit
// stereo and 16-bit mono, 4 for 16-bit stereo.
int bytes_per_frame(int32_t encoding);
// (encoding | set) & ~clear, made consistent (mu-law and A-law are 8-bit
// unsigned, byte swap needs 16 bits).  A change of name is reported as a
// notice at noisy verbosity.
int32_t apply_encoding(Player& player, int32_t encoding, int32_t set, int32_t clear);

// Converts `frames` frames of 32-bit samples in place into `encoding` and
// returns the number of bytes now at the start of the buffer.
int32_t convert_output(int32_t* buffer, int32_t frames, int32_t encoding);
// The same, into the encoding of the selected mode (OutputState::play_mode).
int32_t convert_output(Player& player, int32_t* buffer, int32_t frames);

// The G.711 tables, 16384 entries each, indexed by the 16-bit sample taken
// as unsigned and shifted right by 2.
const uint8_t* ulaw_table();
const uint8_t* alaw_table();
