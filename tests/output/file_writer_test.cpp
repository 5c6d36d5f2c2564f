// The audio file writers: header bytes, encoding reconciliation, header
// updates, standard output and write failures.
#include "output/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <pthread.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/output/output_fixture.h"
#include "tests/support/audio_file_reader.h"

using namespace test_support;

namespace {

// Steps of 7 wrap modulo 256 and pass through all 256 byte values before repeating, starting 1, 8,
// 15 with the default seed. Lost or shifted bytes therefore show up in a comparison with the file.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Low byte first, built by shifts so the host's byte order does not matter: 1036 is 0x40C and
// gives 0C 04 00 00.
void append_le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Takes 32 bits but stores only the low 16.
void append_le16(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 2; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// High byte first, as Sun audio and AIFF headers need: 30 gives 00 00 00 1E.
void append_be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void append_be16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
// Copies exactly four characters without a terminator, so the text must have at least four.
void append_tag(std::vector<uint8_t>& v, const char* tag) { v.insert(v.end(), tag, tag + 4); }

using WriterTest = OutputFixture;

TEST_F(WriterTest, ShortWaveHasExactHeaderAfterClose) {
  PlayMode* w = mode('w', "short.wav");
  ASSERT_EQ(w->open_output(), 0);
  const auto data = pattern(1000);
  ASSERT_EQ(w->output_data(data.data(), 600), 0);
  ASSERT_EQ(w->output_data(data.data() + 600, 400), 0);
  // Nothing is patched before the first update point.
  WavHeader h;
  // The file is read while the writer still has it open. Only the header fields are compared here,
  // since data may still be held back in the writer.
  ASSERT_EQ(parse_wav(read_file_bytes("short.wav"), h), "");
  EXPECT_EQ(h.riff_size, 0xFFFFFFFFu);
  EXPECT_EQ(h.data_size, 0xFFFFFFFFu);
  w->close_output();
  EXPECT_EQ(w->fd, -1);

  // The expected file is built by hand and compared whole, so a wrong field, an extra byte or lost
  // data all fail. The RIFF size leaves out its own 8-byte chunk header: 1044 bytes in the file
  // give 1036.
  std::vector<uint8_t> expected;
  append_tag(expected, "RIFF");
  append_le32(expected, 1000 + 36);
  append_tag(expected, "WAVE");
  append_tag(expected, "fmt ");
  append_le32(expected, 16);
  append_le16(expected, 1);
  append_le16(expected, 2);
  append_le32(expected, 32000);
  // Bytes per second are the rate times the frame size: 32000 * 4 for 16-bit stereo.
  append_le32(expected, 128000);
  append_le16(expected, 4);
  append_le16(expected, 16);
  append_tag(expected, "data");
  append_le32(expected, 1000);
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(read_file_bytes("short.wav"), expected);
  EXPECT_EQ(capture.count_containing(MSG_INFO, "short.wav: Update RIFF WAVE header (size=1000)"),
            1);
  w->close_output();  // closing twice does nothing
  EXPECT_EQ(capture.count_containing(MSG_INFO, "Update RIFF WAVE header"), 1);
}

// Opening settles on an encoding the format can store and leaves it in the mode. The notice column
// is true exactly in the rows where stored differs from asked.
TEST_F(WriterTest, WaveFormatFieldsAndReconciliation) {
  struct Case {
    int32_t asked, stored;
    uint16_t tag, channels;
    uint32_t byte_rate;
    uint16_t align, bits;
    bool notice;
  };
  const Case cases[] = {
      {ENC_16BIT | ENC_SIGNED, ENC_16BIT | ENC_SIGNED, 1, 2, 4 * 22050, 4, 16, false},
      {ENC_16BIT | ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED, 1, 2, 4 * 22050, 4, 16, true},
      {ENC_16BIT | ENC_MONO, ENC_16BIT | ENC_SIGNED | ENC_MONO, 1, 1, 2 * 22050, 2, 16, true},
      {ENC_SIGNED, 0, 1, 2, 2 * 22050, 2, 8, true},  // 8-bit WAVE data is unsigned
      {ENC_MONO, ENC_MONO, 1, 1, 22050, 1, 8, false},
      {ENC_ULAW, ENC_ULAW, 7, 2, 2 * 22050, 2, 8, false},
      {ENC_ALAW | ENC_MONO, ENC_ALAW | ENC_MONO, 6, 1, 22050, 1, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoding_name(c.asked));
    // The notice is counted per case, so messages of earlier cases must go first.
    capture.messages.clear();
    PlayMode* w = mode('w', "fields.wav", c.asked, 22050);
    ASSERT_EQ(w->open_output(), 0);
    w->close_output();
    EXPECT_EQ(w->encoding, c.stored);
    EXPECT_EQ(capture.count_containing(MSG_WARNING, "Notice: Audio encoding is changed"),
              c.notice ? 1 : 0);
    WavHeader h;
    ASSERT_EQ(parse_wav(read_file_bytes("fields.wav"), h), "");
    EXPECT_EQ(h.fmt_size, 16u);
    EXPECT_EQ(h.format_tag, c.tag);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.rate, 22050u);
    EXPECT_EQ(h.byte_rate, c.byte_rate);
    EXPECT_EQ(h.block_align, c.align);
    EXPECT_EQ(h.bits, c.bits);
    // With no data written the RIFF size is the 44-byte header less 8, which shows that close
    // fills in the sizes even for an empty file.
    EXPECT_EQ(h.riff_size, 36u);
    EXPECT_EQ(h.data_size, 0u);
  }
}

// Follows the header through a long file. Blocks of 0x8000 reach the 0x20000 update interval at
// the fourth and eighth block, and between those points the header keeps its last value.
TEST_F(WriterTest, HeaderUpdatedEvery128KiB) {
  PlayMode* w = mode('w', "long.wav");
  ASSERT_EQ(w->open_output(), 0);
  const auto chunk = pattern(0x8000);
  // The data length in the header as seen while the file is being written.
  auto header_length = [] {
    WavHeader h;
    EXPECT_EQ(parse_wav(read_file_bytes("long.wav"), h), "");
    // Once patched, the RIFF size is the data size plus 36. The placeholder is handled apart
    // because 36 less than it would no longer equal the placeholder in the data size.
    EXPECT_EQ(h.riff_size == 0xFFFFFFFF ? h.data_size : h.riff_size - 36, h.data_size);
    return h.data_size;
  };
  const uint32_t expected_after[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000, 0x20000,
                                     0x20000,    0x20000,    0x40000,    0x40000};
  for (uint32_t expected : expected_after) {
    ASSERT_EQ(w->output_data(chunk.data(), static_cast<int32_t>(chunk.size())), 0);
    EXPECT_EQ(header_length(), expected);
    // After the first block the data go out just before each patch: the
    // file holds what its header counts.
    if (expected != 0xFFFFFFFF) {
      // After the fifth block 0x28000 bytes have been handed over, yet the file still ends at 44 +
      // 0x20000. A reader that opens the file at this moment finds a header and data that agree.
      EXPECT_EQ(read_file_bytes("long.wav").size(), 44u + expected);
    }
  }
  // The update point follows the count: 0x8000 + 0x1000 reaches 0x40000 +
  // 0x20000 only after the next 0x20000 bytes.
  ASSERT_EQ(w->output_data(chunk.data(), 0x1000), 0);
  EXPECT_EQ(header_length(), 0x40000u);
  w->close_output();
  // Close writes what is still held back and patches once more, for a total of 0x49000 bytes.
  EXPECT_EQ(header_length(), 9u * 0x8000 + 0x1000);
  EXPECT_EQ(capture.count_containing(MSG_INFO, "long.wav: Update RIFF WAVE header (size=131072)"),
            1);
  EXPECT_EQ(capture.count_containing(MSG_INFO, "long.wav: Update RIFF WAVE header (size=262144)"),
            1);
  // Two updates on the way and one at close.
  EXPECT_EQ(capture.count_containing(MSG_INFO, "Update RIFF WAVE header"), 3);
  // The data survived the seeks to the header and back.
  const auto file = read_file_bytes("long.wav");
  ASSERT_EQ(file.size(), 44u + 9 * 0x8000 + 0x1000);
  // Block index 5 was written after the first patch at 0x20000. Had the writer not returned to the
  // end of the data after patching, these bytes would be in the wrong place.
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), file.begin() + 44 + 5 * 0x8000));
}

TEST_F(WriterTest, SunAudioHeader) {
  struct Case {
    int32_t asked, stored;
    uint32_t code, channels;
  };
  const Case cases[] = {
      {ENC_ULAW | ENC_MONO, ENC_ULAW | ENC_MONO, 1, 1},
      {ENC_ALAW, ENC_ALAW, 27, 2},
      {ENC_16BIT, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 3, 2},
      {ENC_16BIT | ENC_SIGNED | ENC_MONO, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP | ENC_MONO, 3, 1},
      {ENC_MONO, ENC_MONO | ENC_SIGNED, 2, 1},  // 8-bit linear Sun audio is signed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoding_name(c.asked));
    PlayMode* u = mode('u', "out.au", c.asked, 8000);
    ASSERT_EQ(u->open_output(), 0);
    EXPECT_EQ(u->encoding, c.stored);
    AuHeader h;
    ASSERT_EQ(parse_au(read_file_bytes("out.au"), h), "");
    // Before close the length is all ones, the value this header keeps when the length is not
    // known.
    EXPECT_EQ(h.data_size, 0xFFFFFFFFu);
    const auto data = pattern(300);
    ASSERT_EQ(u->output_data(data.data(), 300), 0);
    u->close_output();

    std::vector<uint8_t> expected;
    append_tag(expected, ".snd");
    // The header size covers 24 fixed bytes plus the file name as annotation: "out.au" has 6
    // characters, giving 30, with no terminator or padding.
    append_be32(expected, 30);
    append_be32(expected, 300);
    append_be32(expected, c.code);
    append_be32(expected, 8000);
    append_be32(expected, c.channels);
    append_tag(expected, "out.");
    // append_tag copies four characters at a time, so the last two of the name are added singly.
    expected.push_back('a');
    expected.push_back('u');
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(read_file_bytes("out.au"), expected);
  }
  // Messages are not cleared between the cases, so the five files together give five updates.
  EXPECT_EQ(capture.count_containing(MSG_INFO, "out.au: Update au header (size=300)"), 5);
}

TEST_F(WriterTest, AiffHeaderAt44100) {
  PlayMode* a = mode('a', "song.aiff");
  ASSERT_EQ(a->open_output(), 0);
  const uint32_t n = 4000;
  const auto data = pattern(n);
  ASSERT_EQ(a->output_data(data.data(), static_cast<int32_t>(n)), 0);
  a->close_output();

  std::vector<uint8_t> expected;
  append_tag(expected, "FORM");
  // The FORM size counts what follows it: 4 for the type, 26 for the COMM chunk, 16 for the SSND
  // header with its two zero fields, and the data. For 4000 bytes that is 4046.
  append_be32(expected, n + 46);
  append_tag(expected, "AIFF");
  append_tag(expected, "COMM");
  append_be32(expected, 18);
  append_be16(expected, 2);
  // AIFF counts frames, not bytes: 4000 bytes at 4 per frame are 1000.
  append_be32(expected, n / 4);
  append_be16(expected, 16);
  // The sample rate as an 80-bit extended number. 44100 lies between 2^15 and 2^16, so the
  // exponent is 0x3FFF + 15 = 0x400E, and AC 44 is 44100 itself with its top bit set.
  for (uint8_t b : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) expected.push_back(b);
  append_tag(expected, "SSND");
  append_be32(expected, n + 8);
  append_be32(expected, 0);
  append_be32(expected, 0);
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(read_file_bytes("song.aiff"), expected);
  EXPECT_EQ(capture.count_containing(MSG_INFO, "song.aiff: Update AIFF header"), 1);
}

TEST_F(WriterTest, AiffReconciliation) {
  struct Case {
    int32_t asked, stored;
    uint16_t channels, bits;
    uint32_t frames;  // of 600 data bytes
  };
  // The frames column is 600 bytes divided by the stored frame size: 600 for 8-bit mono, 150 for
  // 16-bit stereo.
  const Case cases[] = {
      // mu-law and A-law fall back to 8-bit linear, which AIFF stores signed.
      {ENC_ULAW | ENC_MONO, ENC_SIGNED | ENC_MONO, 1, 8, 600},
      {ENC_ALAW, ENC_SIGNED, 2, 8, 300},
      {ENC_MONO, ENC_SIGNED | ENC_MONO, 1, 8, 600},
      // 16-bit AIFF data is signed big-endian.
      {ENC_16BIT, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 2, 16, 150},
      {ENC_16BIT | ENC_SIGNED | ENC_MONO, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP | ENC_MONO, 1, 16,
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoding_name(c.asked));
    PlayMode* a = mode('a', "r.aiff", c.asked, 22050);
    ASSERT_EQ(a->open_output(), 0);
    EXPECT_EQ(a->encoding, c.stored);
    const auto data = pattern(600);
    ASSERT_EQ(a->output_data(data.data(), 600), 0);
    a->close_output();
    AiffHeader h;
    ASSERT_EQ(parse_aiff(read_file_bytes("r.aiff"), h), "");
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.frames, c.frames);
    EXPECT_EQ(h.rate, 22050.0);
    // The sizes follow the byte count alone, 600 + 46 here and 600 + 8 for SSND, so they are equal
    // for all encodings.
    EXPECT_EQ(h.form_size, 646u);
    EXPECT_EQ(h.ssnd_size, 608u);
  }
}

TEST(IeeeExtended, Bytes) {
  struct Case {
    double value;
    uint8_t bytes[10];
  };
  // The leading bit of the mantissa is stored explicitly. For 8000 = 0x1F40 the exponent is 0x3FFF
  // + 12 = 0x400B and the value moves left by 3 to FA 00. The sign is the top bit, as -2 shows,
  // and infinity has the largest exponent with an empty mantissa.
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
      {8000, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
      {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
      {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {0.75, {0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {-2, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {65535, {0x40, 0x0E, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {HUGE_VAL, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t out[10];
    // Filling with a nonzero byte first exposes any of the ten bytes the function leaves
    // unwritten.
    std::memset(out, 0xAA, sizeof out);
    put_ieee_extended(out, c.value);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(c.bytes, c.bytes + 10));
  }
  // Every rate an option accepts reads back exactly.
  for (int rate = 4000; rate <= 65000; rate += 7) {
    uint8_t out[10];
    put_ieee_extended(out, rate);
    ASSERT_EQ(read_ieee_extended(out), rate);
  }
}

TEST_F(WriterTest, RawIsTheBytesAlone) {
  PlayMode* r = mode('r', "plain.raw", ENC_ULAW | ENC_MONO);
  ASSERT_EQ(r->open_output(), 0);
  EXPECT_EQ(r->encoding, ENC_ULAW | ENC_MONO);  // raw keeps any encoding
  // 0x30000 bytes pass the 0x20000 update point, so this also shows that raw output reports no
  // header update and puts nothing into the data there.
  const auto data = pattern(0x30000);
  ASSERT_EQ(r->output_data(data.data(), static_cast<int32_t>(data.size())), 0);
  r->close_output();
  EXPECT_EQ(read_file_bytes("plain.raw"), data);
  EXPECT_TRUE(capture.messages.empty());
}

// A file has no play queue or clock to report on, so these requests give -1. That result does not
// mean a request has no effect: FullDeviceFailsTheWrite sees REQ_PLAY_START and REQ_PLAY_END
// change when data are written out.
TEST_F(WriterTest, OnlyDiscardIsAnswered) {
  for (char letter : {'w', 'r', 'u', 'a'}) {
    PlayMode* m = find_play_mode(player, letter);
    SCOPED_TRACE(letter);
    EXPECT_EQ(m->acntl(REQ_DISCARD, nullptr), 0);
    // Gives requests that return a number through the argument a valid place to put it.
    int32_t value = 0;
    for (int request :
         {REQ_FLUSH, REQ_GET_QUEUE_SIZE, REQ_GET_FRAGMENT_SIZE, REQ_SET_RATE, REQ_GET_SAMPLES,
          REQ_PLAY_START, REQ_PLAY_END, REQ_GET_FILLABLE, REQ_GET_FILLED, REQ_OUTPUT_FINISH})
      EXPECT_EQ(m->acntl(request, &value), -1) << request;
  }
}

TEST_F(WriterTest, OpenFailuresAreReported) {
  PlayMode* w = mode('w', "no-such-folder/x.wav");
  EXPECT_EQ(w->open_output(), -1);
  // A failed open must leave fd at -1, the same state as after a close.
  EXPECT_EQ(w->fd, -1);
  const std::string expected = "no-such-folder/x.wav: " + platform::error_text(ENOENT);
  EXPECT_EQ(capture.count_containing(MSG_ERROR, expected), 1);

  PlayMode* u = mode('u', "");
  EXPECT_EQ(u->open_output(), -1);
  EXPECT_EQ(u->fd, -1);
  EXPECT_EQ(capture.count_containing(MSG_ERROR, "Sun audio file"), 1);
}

TEST_F(WriterTest, FullDeviceFailsTheWrite) {
  if (!platform::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string no_space = platform::error_text(ENOSPC);

  // Raw has no header: the data write fails, at once for the first data of
  // a file or a song...
  PlayMode* r = mode('r', "/dev/full");
  // Opening the device succeeds; it is writing to it that reports no space.
  ASSERT_EQ(r->open_output(), 0);
  const auto data = pattern(0x8000);
  EXPECT_EQ(r->output_data(data.data(), 4096), -1);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].kind, MSG_ERROR);
  EXPECT_EQ(capture.messages[0].text, "/dev/full: " + no_space);
  // Marks the start of a song, so the next data are written at once again and fail in the same
  // call.
  r->acntl(REQ_PLAY_START, nullptr);
  EXPECT_EQ(r->output_data(data.data(), 4096), -1);
  EXPECT_EQ(capture.messages.size(), 2u);
  // ... and for the rest of a song when the data go out: at the next
  // update point, at the song's end or at close.  The run counts as failed
  // each time.
  const int failures = player.core.failures;
  // Three blocks make 0x18000 bytes, short of the 0x20000 update point, so they are held back and
  // reported as successful. The fourth reaches the point and returns the error.
  ASSERT_EQ(r->output_data(data.data(), 0x8000), 0);
  for (int i = 0; i < 2; i++) ASSERT_EQ(r->output_data(data.data(), 0x8000), 0);
  EXPECT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(r->output_data(data.data(), 0x8000), -1);
  EXPECT_EQ(capture.messages.size(), 3u);
  // A failed write does not shut the writer: it accepts data again, and the error shows when
  // REQ_PLAY_END sends them out.
  ASSERT_EQ(r->output_data(data.data(), 4096), 0);
  r->acntl(REQ_PLAY_END, nullptr);
  EXPECT_EQ(capture.messages.size(), 4u);
  ASSERT_EQ(r->output_data(data.data(), 4096), 0);
  // close_output returns no result, so a failure at this stage is visible only in the message and
  // the failure count.
  r->close_output();
  ASSERT_EQ(capture.messages.size(), 5u);
  EXPECT_EQ(capture.messages[4].text, "/dev/full: " + no_space);
  // One each for the update point, the song's end and the close.
  EXPECT_EQ(player.core.failures, failures + 3);
  capture.messages.clear();

  // A writer with a header fails already at open, and closes its file.
  for (char letter : {'w', 'u', 'a'}) {
    SCOPED_TRACE(letter);
    capture.messages.clear();
    PlayMode* m = mode(letter, "/dev/full");
    EXPECT_EQ(m->open_output(), -1);
    EXPECT_EQ(m->fd, -1);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].kind, MSG_ERROR);
    EXPECT_EQ(capture.messages[0].text, "/dev/full: write: " + no_space);
  }
}

// 1003 / 4 is 250 whole frames, or 1000 bytes. The first 600 bytes fit, the second write stores
// 400 of its 600 and returns -1, and the last asks for one frame where only 3 bytes remain.
TEST_F(WriterTest, SizeLimitStopsAtLastWholeFrame) {
  // A cap of 1003 bytes holds 250 frames of 16-bit stereo: the write that
  // crosses it stores the frames that fit, the header counts exactly those,
  // and later writes fail without a second message.
  const auto data = pattern(1200);
  for (char letter : {'w', 'u', 'a'}) {
    SCOPED_TRACE(letter);
    capture.messages.clear();
    player.core.failures = 0;
    // The cap is set through FileWriter, so the mode found by letter is cast down to it.
    auto* m = static_cast<FileWriter*>(mode(letter, "capped.out", ENC_16BIT | ENC_SIGNED, 8000));
    ASSERT_EQ(m->open_output(), 0);
    m->cap_data_bytes(1003);
    ASSERT_EQ(m->output_data(data.data(), 600), 0);
    EXPECT_EQ(m->output_data(data.data() + 600, 600), -1);
    EXPECT_EQ(m->output_data(data.data(), 4), -1);
    EXPECT_EQ(m->data_bytes(), 1000u);
    m->close_output();
    EXPECT_EQ(capture.count_containing(
                  MSG_ERROR, "capped.out: the file has reached the size limit of its format"),
              1);
    // The third write failed too but is not counted again, matching the single message.
    EXPECT_EQ(player.core.failures, 1);
    const std::vector<uint8_t> file = read_file_bytes("capped.out");
    std::vector<uint8_t> stored;
    if (letter == 'w') {
      WavHeader h;
      ASSERT_EQ(parse_wav(file, h, &stored), "");
      EXPECT_EQ(h.data_size, 1000u);
      // Each format adds its own constant to the 1000 data bytes: 36 for RIFF here, 46 for FORM
      // and 8 for SSND below.
      EXPECT_EQ(h.riff_size, 1036u);
    } else if (letter == 'u') {
      AuHeader h;
      ASSERT_EQ(parse_au(file, h, &stored), "");
      EXPECT_EQ(h.data_size, 1000u);
    } else {
      AiffHeader h;
      ASSERT_EQ(parse_aiff(file, h, &stored), "");
      EXPECT_EQ(h.frames, 250u);
      EXPECT_EQ(h.ssnd_size, 1008u);
      EXPECT_EQ(h.form_size, 1046u);
    }
    // The header alone could be right by accident, so the bytes actually found in the file are
    // counted as well.
    EXPECT_EQ(stored.size(), 1000u);
  }
}

#ifndef _WIN32
// Only adds to an atomic counter, which keeps the work inside the signal handler minimal. The
// count is what marks the run as interrupted.
void count_signal(int) { platform::interrupt_count().fetch_add(1); }

TEST_F(WriterTest, SignalEndsABlockedOpenOfAFifo) {
  // No reader: the open waits until a signal that stops the run arrives.
  const std::string fifo = (std::filesystem::current_path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Must be in place before the first signal is sent, because the default action of SIGUSR1 ends
  // the process.
  ASSERT_EQ(platform::install_signal_handler(SIGUSR1, count_signal), 0);
  PlayMode* r = mode('r', fifo);
  // Polled by this thread while the other one runs, so it is atomic. The plain result is read only
  // after the join, which orders the accesses.
  std::atomic<bool> done{false};
  int result = 0;
  std::thread opener([&] {
    result = r->open_output();
    done = true;
  });
  const pthread_t thread = opener.native_handle();
  // A signal that arrives before the thread is inside the open would interrupt nothing, so it is
  // sent again every 10 ms, for about 10 seconds at most.
  for (int i = 0; i < 1000 && !done; i++) {
    pthread_kill(thread, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!done) {  // never interrupted: let a reader free the thread
    // Opening the read end without blocking lets the waiting writer continue. The reader is closed
    // only after the join, so the writer cannot miss it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    opener.join();
    if (reader >= 0) ::close(reader);
    FAIL() << "the open went on waiting through the signals";
  }
  opener.join();
  // Handler and count are shared by the whole process. Left as they are, later tests would run as
  // if they had been interrupted.
  std::signal(SIGUSR1, SIG_DFL);
  platform::interrupt_count().store(0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(r->fd, -1);
  EXPECT_EQ(capture.count_containing(MSG_ERROR, platform::error_text(EINTR)), 1);
}
#endif

TEST_F(WriterTest, HeaderValidWhenPlayerEndsWithoutClose) {
  {
    // A separate Player whose lifetime ends with this block. Its destruction has to write out the
    // data and patch the header, since close_output is not called.
    Player other;
    PlayMode* w = find_play_mode(other, 'w');
    w->output_name = "abandoned.wav";
    ASSERT_EQ(w->open_output(), 0);
    const auto data = pattern(500);
    ASSERT_EQ(w->output_data(data.data(), 500), 0);
  }
  WavHeader h;
  ASSERT_EQ(parse_wav(read_file_bytes("abandoned.wav"), h), "");
  // 500 data bytes plus 36, the same sizes a normal close would leave.
  EXPECT_EQ(h.riff_size, 536u);
  EXPECT_EQ(h.data_size, 500u);
}

// Standard output: fd 1 is pointed at a file for the duration.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(const char* path) {
    // Text still buffered in stdio belongs to the real standard output, so it is written out
    // before descriptor 1 changes.
    std::fflush(stdout);
    saved_ = ::dup(1);
    // After dup2 descriptor 1 refers to the file by itself, so the extra descriptor can be closed.
    const int fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~StdoutRedirect() {
    // Anything printed meanwhile is written to the file before the old target comes back.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  // Duplicate of the original standard output, owned by this object and closed once it has been
  // restored.
  int saved_;
};

// The target here is a regular file that could be sought, and the header must still keep its
// placeholders. The writer has to decide by the output being standard output, not by trying a
// seek.
TEST_F(WriterTest, StandardOutputIsNeverPatched) {
  const auto data = pattern(0x28000);
  for (char letter : {'w', 'u', 'a'}) {
    SCOPED_TRACE(letter);
    capture.messages.clear();
    PlayMode* m = mode(letter, "-");
    {
      // Restored at the end of the block, also when an ASSERT returns early, so the checks after
      // it print to the real standard output.
      StdoutRedirect redirect("stdout.bin");
      ASSERT_EQ(m->open_output(), 0);
      EXPECT_EQ(m->fd, 1);
      // 0x18000 bytes stay below the 0x20000 update point, the next call brings the total to
      // 0x28000, and the last to 0x50000.
      ASSERT_EQ(m->output_data(data.data(), 0x18000), 0);
      ASSERT_EQ(m->output_data(data.data(), 0x10000), 0);  // first update point
      ASSERT_EQ(m->output_data(data.data(), 0x28000), 0);  // the next one
      m->close_output();
      EXPECT_EQ(m->fd, -1);
    }
    // One warning for the whole file, and no update.
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].kind, MSG_WARNING);
    EXPECT_EQ(capture.messages[0].level, LEVEL_VERBOSE);
    // rfind limited to position 0 tests for a prefix.
    EXPECT_EQ(capture.messages[0].text.rfind("Warning: -: ", 0), 0u);
    EXPECT_NE(capture.messages[0].text.find(": Can't make valid header"), std::string::npos);
    const auto file = read_file_bytes("stdout.bin");
    if (letter == 'w') {
      WavHeader h;
      ASSERT_EQ(parse_wav(file, h), "");
      EXPECT_EQ(h.riff_size, 0xFFFFFFFFu);
      EXPECT_EQ(h.data_size, 0xFFFFFFFFu);
      EXPECT_EQ(file.size(), 44u + 0x50000);
    } else if (letter == 'u') {
      AuHeader h;
      ASSERT_EQ(parse_au(file, h), "");
      // The annotation "(stdout)" has 8 characters, which with the 24 fixed bytes gives 32.
      EXPECT_EQ(h.header_size, 32u);
      EXPECT_EQ(h.annotation, "(stdout)");
      EXPECT_EQ(h.data_size, 0xFFFFFFFFu);
    } else {
      AiffHeader h;
      ASSERT_EQ(parse_aiff(file, h), "");
      EXPECT_EQ(h.form_size, 0xFFFFFFFFu);
      EXPECT_EQ(h.frames, 0xFFFFFFFFu);
      EXPECT_EQ(h.ssnd_size, 0xFFFFFFFFu);
    }
  }
}

#ifndef _WIN32
// A pipe cannot be patched: one warning for the whole file, the data intact.
TEST_F(WriterTest, PipeGetsOneWarning) {
  ASSERT_EQ(::mkfifo("pipe.wav", 0600), 0);
  std::vector<uint8_t> received;
  // Opening a FIFO for writing waits for a reader, so the reading side needs its own thread. It
  // collects bytes until the writer closes.
  std::thread reader([&received] { received = read_file_bytes("pipe.wav"); });
  PlayMode* w = mode('w', "pipe.wav");
  if (w->open_output() != 0) {
    ::close(::open("pipe.wav", O_WRONLY));  // let the reader finish
    // A std::thread that is destroyed while still joinable ends the program, so it is joined
    // before FAIL returns.
    reader.join();
    FAIL() << "cannot open the pipe";
  }
  const auto data = pattern(0x50000);
  // EXPECT keeps going on failure. An ASSERT would leave the function with the reader thread not
  // yet joined. This first write already passes the 0x20000 update point, where the seek fails
  // with ESPIPE.
  EXPECT_EQ(w->output_data(data.data(), 0x30000), 0);
  EXPECT_EQ(w->output_data(data.data() + 0x30000, 0x20000), 0);
  w->close_output();
  // received is written by the reader thread and may be used only after this join. The close
  // before it is what gives the reader its end of file.
  reader.join();
  const std::string expected =
      "Warning: pipe.wav: " + platform::error_text(ESPIPE) + ": Can't make valid header";
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].kind, MSG_WARNING);
  EXPECT_EQ(capture.messages[0].text, expected);
  WavHeader h;
  std::vector<uint8_t> got;
  ASSERT_EQ(parse_wav(received, h, &got), "");
  EXPECT_EQ(h.data_size, 0xFFFFFFFFu);
  // The failed seeks must not lose or repeat anything, so all 0x50000 bytes are compared.
  EXPECT_EQ(got, data);
}
#endif

}  // namespace
