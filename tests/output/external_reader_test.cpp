// Files from every writer read back by programs that know nothing of this
// one: python3's wave, aifc and sunau modules, and sox (soxi for the header
// facts, sox itself for the samples, which shows the signedness and byte
// order are what each format means).  Skipped when the tool is absent.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/audio_queue.h"
#include "output/output_state.h"
#include "platform/platform.h"
#include "tests/output/output_fixture.h"
#include "tests/support/audio_file_reader.h"

namespace {

// Runs a shell command; its standard output, and the exit status in *status.
std::string run(const std::string& command, int* status) {
  // Standard error is dropped, so warnings from a tool cannot mix with the text that is compared.
  // If the pipe cannot be opened the status is -1, which callers see as a failed command.
  std::string out;
  FILE* pipe = platform::open_pipe((command + " 2>/dev/null").c_str());
  if (!pipe) {
    *status = -1;
    return out;
  }
  // The pipe is read to its end before it is closed, so the child can finish writing. Trailing
  // line ends are then cut, which turns "2\n" into "2" for direct comparison.
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = platform::close_pipe(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A command the shell cannot find also ends with a nonzero status, so a missing tool and a broken
// one both give false.
bool tool_works(const std::string& probe) {
  int status = 0;
  run(probe, &status);
  return status == 0;
}

// One file to write and the facts an outside reader must report about it. The encoding is the one
// asked for; the writer may store another, as when 8-bit Sun audio asked for without ENC_SIGNED is
// expected to read as signed.
struct Case {
  char letter;
  const char* kind;  // python module
  int32_t encoding;
  int32_t rate;
  int channels;
  int bits;
  const char* sox_encoding;  // what soxi -e says
  // False for the companded WAVE rows, because python's wave module handles linear PCM only. Sox
  // still checks them.
  bool python;               // python's module reads this encoding
};

// The position of a row, counted from 1, becomes part of its file name. An encoding of 0 is 8-bit
// unsigned stereo.
const Case CASES[] = {
    {'w', "wave", ENC_16BIT | ENC_SIGNED, 22050, 2, 16, "Signed Integer PCM", true},
    {'w', "wave", ENC_16BIT | ENC_SIGNED | ENC_MONO, 22050, 1, 16, "Signed Integer PCM", true},
    {'w', "wave", 0, 22050, 2, 8, "Unsigned Integer PCM", true},
    {'w', "wave", ENC_MONO, 11025, 1, 8, "Unsigned Integer PCM", true},
    {'w', "wave", ENC_ULAW, 8000, 2, 8, "u-law", false},
    {'w', "wave", ENC_ALAW | ENC_MONO, 8000, 1, 8, "A-law", false},
    {'u', "sunau", ENC_16BIT | ENC_SIGNED, 22050, 2, 16, "Signed Integer PCM", true},
    {'u', "sunau", ENC_MONO, 8000, 1, 8, "Signed Integer PCM", true},
    {'u', "sunau", ENC_ULAW | ENC_MONO, 8000, 1, 8, "u-law", true},
    {'u', "sunau", ENC_ULAW, 8000, 2, 8, "u-law", true},
    {'u', "sunau", ENC_ALAW, 8000, 2, 8, "A-law", true},
    {'a', "aifc", ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 44100, 2, 16, "Signed Integer PCM", true},
    {'a', "aifc", ENC_16BIT | ENC_SIGNED | ENC_MONO, 32000, 1, 16, "Signed Integer PCM", true},
    {'a', "aifc", ENC_SIGNED | ENC_MONO, 22050, 1, 8, "Signed Integer PCM", true},
    {'a', "aifc", ENC_SIGNED, 22050, 2, 8, "Signed Integer PCM", true},
};

// At 97 per frame a channel crosses the 65535 wide range in 676 frames, so 1000 frames cover it
// fully and keep the files small.
constexpr int32_t FRAMES = 1000;

// 16-bit sample values, spread over the whole range, different per channel.
std::vector<int32_t> sample_values(int channels) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < FRAMES; ++i)
    for (int c = 0; c < channels; ++c) v.push_back((i * 97 + c * 5003) % 65535 - 32767);
  return v;
}

class ExternalReaderTest : public OutputFixture {
 protected:
  // Writes a file of this case through the audio queue; its name.
  std::string write_case(const Case& c, int index) {
    // Wave, Sun audio and AIFF in that order; a letter other than w or u is taken as AIFF.
    static const char* extensions[] = {"wav", "au", "aiff"};
    const int e = c.letter == 'w' ? 0 : c.letter == 'u' ? 1 : 2;
    const std::string name = "case" + std::to_string(index) + "." + extensions[e];
    PlayMode* m = mode(c.letter, name, c.encoding, c.rate);
    player.out.play_mode = m;
    // EXPECT is used because an ASSERT can only return from a void function, and this one returns
    // the name.
    EXPECT_EQ(m->open_output(), 0);
    audio_queue_setup(player);
    std::vector<int32_t> buffer;
    for (int32_t v : sample_values(c.channels)) buffer.push_back(v * 8192);
    // Mono data is one sample per frame; the block is given in frames.
    EXPECT_EQ(audio_queue_add(player, buffer.data(), FRAMES), 0);
    EXPECT_EQ(audio_queue_flush(player, false), 0);
    // The sizes in the header depend on this close. A case holds at most 4000 bytes, far below the
    // 128 KiB at which the writers first update the header.
    m->close_output();
    return name;
  }
};

TEST_F(ExternalReaderTest, PythonModulesReadEveryKind) {
  // The probe imports all three modules at once, since aifc and sunau are not part of every
  // python3 installation.
  if (!tool_works("python3 -c \"import wave, aifc, sunau\""))
    GTEST_SKIP() << "python3 with the wave, aifc and sunau modules is not available";
  {
    // The inner block closes the stream, so the script is complete on disk before python is
    // started.
    std::ofstream script("read_audio.py");
    // The script reads all frames before printing, so broken data can fail it as well as a bad
    // header. The compression type arrives as bytes from some modules and as text from others,
    // hence the decode.
    script << "import sys, warnings\n"
              "warnings.simplefilter('ignore')\n"
              "import wave, aifc, sunau\n"
              "m = {'wave': wave, 'aifc': aifc, 'sunau': sunau}[sys.argv[1]]\n"
              "f = m.open(sys.argv[2], 'rb')\n"
              "f.readframes(f.getnframes())\n"
              "c = f.getcomptype()\n"
              "c = c.decode() if isinstance(c, bytes) else c\n"
              "print(f.getnchannels(), f.getframerate(), f.getnframes(), c)\n";
  }
  int index = 0;
  for (const Case& c : CASES) {
    // Counted before the skip, so a case has the same file number here and in the sox test.
    ++index;
    if (!c.python) continue;
    SCOPED_TRACE(std::string(c.kind) + " " + encoding_name(c.encoding));
    const std::string name = write_case(c, index);
    int status = 0;
    const std::string out =
        run(std::string("python3 read_audio.py ") + c.kind + " " + name, &status);
    // An exception in the script gives a nonzero exit, and the output is shown in the failure
    // message.
    ASSERT_EQ(status, 0) << out;
    const char* comptype = (c.encoding & ENC_ULAW)   ? "ULAW"
                           : (c.encoding & ENC_ALAW) ? "ALAW"
                                                     : "NONE";
    std::ostringstream expected;
    expected << c.channels << " " << c.rate << " " << FRAMES << " " << comptype;
    EXPECT_EQ(out, expected.str());
  }
}

TEST_F(ExternalReaderTest, SoxReadsEveryKindAndItsSamples) {
  if (!tool_works("soxi --version") && !tool_works("sox --version"))
    GTEST_SKIP() << "sox (soxi) is not installed";
  int index = 0;
  for (const Case& c : CASES) {
    ++index;
    SCOPED_TRACE(std::string(c.kind) + " " + encoding_name(c.encoding));
    const std::string name = write_case(c, index);
    int status = 0;
    // The status of these queries is not looked at, because a query that prints nothing cannot
    // match the expected text. The -s figure is per channel, so it equals FRAMES for stereo too.
    EXPECT_EQ(run("soxi -c " + name, &status), std::to_string(c.channels));
    EXPECT_EQ(run("soxi -r " + name, &status), std::to_string(c.rate));
    EXPECT_EQ(run("soxi -s " + name, &status), std::to_string(FRAMES));
    EXPECT_EQ(run("soxi -b " + name, &status), std::to_string(c.bits));
    EXPECT_EQ(run("soxi -e " + name, &status), c.sox_encoding);

    // The samples as sox decodes them, as 16-bit little-endian values.
    run("sox -D " + name + " -t raw -e signed-integer -b 16 -L decoded.raw", &status);
    // The command passes -D because dithering could change low bits, and the comparisons below for
    // linear data are exact.
    ASSERT_EQ(status, 0);
    const auto raw = test_support::read_file_bytes("decoded.raw");
    const auto values = sample_values(c.channels);
    ASSERT_EQ(raw.size(), values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
      // The cast restores the sign: the bytes 01 80 read as 0x8001 and become -32767.
      const int32_t got = static_cast<int16_t>(test_support::read_le16(raw.data() + 2 * i));
      const int32_t v = values[i];
      if (c.encoding & (ENC_ULAW | ENC_ALAW)) {
        // Companding steps widen with the level, so the allowed error does too: 16 near silence,
        // 1016 at 16000 and 2063 at -32767.
        ASSERT_LE(std::abs(got - v), std::abs(v) / 16 + 16) << "sample " << i;
      } else if (c.bits == 8) {
        // Only the top byte was stored, and sox widens it with a zero low byte. So 1000 comes back
        // as 3 * 256 = 768 and -32767 as -32768.
        ASSERT_EQ(got, (v >> 8) * 256) << "sample " << i;
      } else {
        ASSERT_EQ(got, v) << "sample " << i;
      }
    }
  }
}

}  // namespace
