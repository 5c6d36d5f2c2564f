// The output-mode table, encoding names, apply_encoding and the modes that
// are not file writers.
#include "output/play_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"
#include "output/output_state.h"
#include "platform/platform.h"
#include "tests/support/recording_interface.h"

namespace {

// The table is compared position by position, so the order of the rows is part of the contract: a
// mode added to the table needs its row at the same index here.
TEST(PlayModeTable, EntriesInOrder) {
  Player player;
  struct Row {
    char letter;
    const char* name;
    int32_t rate, encoding, flags, fragments;
    const char* output_name;
  };
  const Row rows[] = {
      {'d', platform::WINDOWS ? "Windows audio driver" : "ALSA audio driver", 33075,
       ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM | PMF_TIMED_QUEUE | PMF_FRAGMENT_OPTION, 32, ""},
      {'w', "RIFF WAVE file", 32000, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0, "output.wav"},
      {'r', "Raw waveform data", 32000, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0, "output.raw"},
      {'u', "Sun audio file", 8000, ENC_ULAW | ENC_MONO, PMF_PCM_STREAM, 0, "output.au"},
      {'a', "AIFF file", 44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, PMF_PCM_STREAM, 0,
       "output.aiff"},
      {'F', "FLAC file", 44100, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0, "output.flac"},
      {'v', "Ogg Vorbis file", 44100, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0, "output.ogg"},
      {'l', "List MIDI event", 32000, 0, PMF_MIDI_EVENTS, 0, "-"},
  };
  const auto modes = play_mode_list(player);
  // This stops the test on a length mismatch, because the loop runs to modes.size() and would
  // index past the end of rows if the table were longer.
  ASSERT_EQ(modes.size(), std::size(rows));
  for (size_t i = 0; i < modes.size(); ++i) {
    const Row& r = rows[i];
    const PlayMode& m = *modes[i];
    SCOPED_TRACE(r.letter);
    EXPECT_EQ(m.letter, r.letter);
    EXPECT_STREQ(m.display_name, r.name);
    EXPECT_EQ(m.rate, r.rate);
    EXPECT_EQ(m.encoding, r.encoding);
    EXPECT_EQ(m.flags, r.flags);
    // A fragment count of 32 is expected only for the 'd' entry, the one that also carries
    // PMF_FRAGMENT_OPTION; the other rows expect 0.
    EXPECT_EQ(m.extra_param[0], r.fragments);
    EXPECT_EQ(m.output_name, r.output_name);
    EXPECT_EQ(m.fd, -1);
    // Compares addresses, so a lookup by letter has to return the listed object itself and not an
    // equal copy; a rate or encoding set through either pointer is then seen through both.
    EXPECT_EQ(find_play_mode(player, r.letter), modes[i]);
  }
  EXPECT_EQ(find_play_mode(player, 'x'), nullptr);
  // The first entry is the default selection; the table is made once.
  EXPECT_EQ(player.out.play_mode, modes[0]);
  // Equal addresses mean the second call handed back the same storage; a rebuilt table with
  // identical entries would fail here.
  EXPECT_EQ(play_mode_list(player).data(), modes.data());
}

// Both players are alive at once, so a table shared between them would show the 11025 written
// through a when b is read; b must still have the table's 32000.
TEST(PlayModeTable, PlayersHaveTheirOwnModes) {
  Player a, b;
  find_play_mode(a, 'w')->rate = 11025;
  EXPECT_EQ(find_play_mode(b, 'w')->rate, 32000);
}

// The byte swap shows in a name only for stereo 16-bit; in mono the name is the same with or
// without it. ApplyReconcilesAndNotifies depends on this, since two encodings with one name give
// no notice.
TEST(Encoding, Names) {
  struct Case {
    int32_t encoding;
    const char* name;
  };
  const Case cases[] = {
      {ENC_MONO | ENC_16BIT, "unsigned 16bit (mono)"},
      {ENC_MONO | ENC_16BIT | ENC_SIGNED, "16bit (mono)"},
      {ENC_MONO | ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, "16bit (mono)"},
      {ENC_MONO | ENC_16BIT | ENC_BYTESWAP, "unsigned 16bit (mono)"},
      {ENC_MONO | ENC_ULAW, "U-law (mono)"},
      {ENC_MONO | ENC_ALAW, "A-law (mono)"},
      {ENC_MONO, "unsigned 8bit (mono)"},
      {ENC_MONO | ENC_SIGNED, "8bit (mono)"},
      {ENC_16BIT | ENC_BYTESWAP, "unsigned 16bit (swap)"},
      {ENC_16BIT | ENC_BYTESWAP | ENC_SIGNED, "16bit (swap)"},
      {ENC_16BIT, "unsigned 16bit"},
      {ENC_16BIT | ENC_SIGNED, "16bit"},
      {ENC_ULAW, "U-law"},
      {ENC_ALAW, "A-law"},
      {ENC_SIGNED, "8bit"},
      {0, "unsigned 8bit"},
  };
  for (const Case& c : cases) EXPECT_STREQ(encoding_name(c.encoding), c.name) << c.encoding;
}

// The size is the sample width times the channel count: 2 bytes with ENC_16BIT and otherwise 1,
// times two channels unless ENC_MONO is set. Signed 16-bit stereo gives 2 * 2 = 4, and stereo
// A-law gives 1 * 2 = 2.
TEST(Encoding, BytesPerFrame) {
  EXPECT_EQ(bytes_per_frame(ENC_16BIT | ENC_SIGNED), 4);
  EXPECT_EQ(bytes_per_frame(ENC_16BIT | ENC_MONO), 2);
  EXPECT_EQ(bytes_per_frame(0), 2);
  EXPECT_EQ(bytes_per_frame(ENC_MONO), 1);
  EXPECT_EQ(bytes_per_frame(ENC_ULAW | ENC_MONO), 1);
  EXPECT_EQ(bytes_per_frame(ENC_ALAW), 2);
}

// Each case adds the set flags to from and removes the clear flags, then expects combinations that
// make no sense to be reduced. A notice is due only when the name changes, not whenever the flags
// do.
TEST(Encoding, ApplyReconcilesAndNotifies) {
  struct Case {
    int32_t from, set, clear, to;
    const char* notice;  // null: no notice
  };
  const Case cases[] = {
      // mu-law on 16-bit signed swapped stereo drops the linear flags.
      {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ENC_ULAW, 0, ENC_ULAW,
       "Notice: Audio encoding is changed `16bit (swap)' to `U-law'"},
      // Clearing 16-bit also drops the byte swap.
      {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, 0, ENC_16BIT, ENC_SIGNED,
       "Notice: Audio encoding is changed `16bit (swap)' to `8bit'"},
      {ENC_MONO | ENC_16BIT, ENC_ALAW, 0, ENC_MONO | ENC_ALAW,
       "Notice: Audio encoding is changed `unsigned 16bit (mono)' to `A-law (mono)'"},
      // Same name, no notice (mono 16-bit ignores the byte order).
      {ENC_MONO | ENC_16BIT | ENC_SIGNED, ENC_BYTESWAP, 0,
       ENC_MONO | ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, nullptr},
      {ENC_16BIT | ENC_SIGNED, ENC_SIGNED, ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED, nullptr},
      // A byte swap asked for on 8-bit data does not stick.
      {ENC_SIGNED, ENC_BYTESWAP, 0, ENC_SIGNED, nullptr},
  };
  for (const Case& c : cases) {
    // A new player and capture for each case keep the message count below to what this one call
    // reported.
    Player player;
    RecordingInterface capture;
    player.ctl = &capture;
    SCOPED_TRACE(c.from);
    EXPECT_EQ(apply_encoding(player, c.from, c.set, c.clear), c.to);
    if (c.notice) {
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].kind, MSG_WARNING);
      EXPECT_EQ(capture.messages[0].level, LEVEL_MORE);
      EXPECT_EQ(capture.messages[0].text, c.notice);
    } else {
      EXPECT_TRUE(capture.messages.empty());
    }
  }
}

// The target encoding comes from the player's selected mode, not from an argument, so the mode
// must be chosen before the call. Three mono frames at one byte each give the returned 3.
TEST(Encoding, ConvertIntoSelectedMode) {
  Player player;
  player.out.play_mode = find_play_mode(player, 'u');  // mu-law mono
  // Silence and the two extremes. At 8192 mix units per 16-bit step, the scale the realtime tests
  // use, 0x10000000 is 32768, one above the 16-bit maximum, and the last value lies just below
  // -32768, so both ends must saturate and not wrap.
  int32_t buffer[3] = {0, 0x10000000, -0x10000001};
  EXPECT_EQ(convert_output(player, buffer, 3), 3);
  uint8_t out[3];
  // The conversion works in place: the three bytes lie packed at the start of the 32-bit buffer,
  // so they are copied out before being checked.
  std::memcpy(out, buffer, 3);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x80);
  EXPECT_EQ(out[2], 0x00);
}

TEST(DeviceMode, TableEntryAndAFailedOpenSaysWhy) {
  Player player;
  RecordingInterface capture;
  player.ctl = &capture;
  PlayMode* d = find_play_mode(player, 'd');
  EXPECT_STREQ(d->display_name, platform::WINDOWS ? "Windows audio driver" : "ALSA audio driver");
  EXPECT_EQ(d->rate, 33075);
  EXPECT_EQ(d->encoding, ENC_16BIT | ENC_SIGNED);
  EXPECT_EQ(d->flags, PMF_PCM_STREAM | PMF_TIMED_QUEUE | PMF_FRAGMENT_OPTION);
  EXPECT_EQ(d->extra_param[0], 32);
  if (platform::WINDOWS) {
    // The wave-out device of the machine: without one (Wine usually has
    // none) the open fails with the reason; with one it plays silence.
    if (d->open_output() == 0) {
      // 16384 bytes are 4096 stereo 16-bit frames, about 0.12 s at 33075 Hz.
      std::vector<uint8_t> silence(16384, 0);
      EXPECT_EQ(d->output_data(silence.data(), 16384), 0);
      EXPECT_EQ(d->acntl(REQ_FLUSH, nullptr), 0);
      // Closing has to come before GTEST_SKIP, which returns from the test at once; the checks
      // after the platform branches do not run in that case.
      d->close_output();
      GTEST_SKIP() << "this machine has a wave-out device; its failed open is not shown";
    }
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].kind, MSG_ERROR);
    const std::string& text = capture.messages[0].text;
    // rfind with position 0 tests for a prefix only, since the reason after the last colon depends
    // on the system.
    EXPECT_TRUE(
        text == "No audio devices present!" ||
        text.rfind("Can't open audio device: encoding=<16bit>, rate=<33075>, ch=<2>: ", 0) == 0)
        << text;
  } else {
    // -o names the ALSA device.
    d->output_name = "sondrel_no_such_device";
    EXPECT_EQ(d->open_output(), -1);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].kind, MSG_ERROR);
    EXPECT_EQ(
        capture.messages[0].text.rfind(
            "Can't open audio device: encoding=<16bit>, rate=<33075>, ch=<2>: Can't open ALSA "
            "device \"sondrel_no_such_device\": ",
            0),
        0u)
        << capture.messages[0].text;
  }
  // Both platforms arrive here after a failed open: the descriptor still reads -1, and a write is
  // refused even with zero bytes to send.
  EXPECT_EQ(d->fd, -1);
  EXPECT_EQ(d->output_data(nullptr, 0), -1);
  d->close_output();  // safe when not open
  EXPECT_EQ(d->fd, -1);
}

// Opening sets fd to 0 as the mark of an open mode, and closing puts back the -1 that the table
// starts with.
TEST(EventListMode, OpenCloseAndRequests) {
  Player player;
  PlayMode* l = find_play_mode(player, 'l');
  EXPECT_EQ(l->open_output(), 0);
  EXPECT_EQ(l->fd, 0);
  // Requests 0, 9 and 10 reach the reporter with their argument and its
  // answer is returned (CMD_TUNE_END: the end of the song ends the file);
  // the rest the mode answers itself.
  struct Reporter final : EventListReporter {
    int request(int request, void* argument) override {
      *static_cast<int*>(argument) = request + 100;
      // Only one request gets a non-zero answer, so a mode that dropped the reporter's result and
      // returned 0 would be caught.
      return request == REQ_MIDI_EVENT ? CMD_TUNE_END : 0;
    }
  } reporter;
  player.out.event_lister = &reporter;
  // The reporter writes through its argument, so the null passed here also relies on these two
  // requests not being forwarded.
  EXPECT_EQ(l->acntl(REQ_FLUSH, nullptr), -1);
  EXPECT_EQ(l->acntl(REQ_GET_SAMPLES, nullptr), -1);
  int seen = 0;
  EXPECT_EQ(l->acntl(REQ_MIDI_EVENT, &seen), CMD_TUNE_END);
  // The reporter stores the request number plus 100, so 100, 109 and 110 show that requests 0, 9
  // and 10 arrived unchanged.
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(l->acntl(REQ_PLAY_START, &seen), 0);
  EXPECT_EQ(seen, 109);
  EXPECT_EQ(l->acntl(REQ_PLAY_END, &seen), 0);
  EXPECT_EQ(seen, 110);
  // Cleared from the previous 110, so that the zero checked below can only mean that the reporter
  // was not called.
  seen = 0;
  EXPECT_EQ(l->acntl(REQ_DISCARD, &seen), 0);
  EXPECT_EQ(seen, 0);  // answered by the mode itself
  l->close_output();
  EXPECT_EQ(l->fd, -1);
}

}  // namespace
