// A Recomposer song plays like the Standard MIDI File with the same events:
// read, finished and rendered through the playback loop, both give the same
// audio.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/rcp_writer.h"
#include "tests/synth/playback_fixture.h"

namespace {

class RcpPlaybackTest : public PlaybackTest {
 protected:
  // Plays a file and returns what the output was handed.
  std::vector<int16_t> render(const std::string& file) {
    mode.samples.clear();
    EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended) << file;
    return mode.samples;
  }
};

TEST_F(RcpPlaybackTest, RecomposerSongSoundsLikeTheSameMidiFile) {
  install_tone();
  // 150 beats per minute, 48 steps per quarter; a loop played twice, notes
  // overlapping the next step, one ringing on past the last record.
  rcp::File song;
  song.tempo = 150;
  song.timebase = 48;
  rcp::Track& t = song.add_track(0);
  t.command(0xEC, 0, 0).command(0xEB, 0, 7, 100);
  t.command(0xF9, 0).note(60, 24, 20, 100).note(64, 24, 30, 90).command(0xF8, 2);
  t.note(67, 48, 96, 110);
  const std::string rcp_file = write_file("song.rcp", song.bytes());

  smf::File midi;
  midi.format = 0;
  midi.division = 48;
  smf::Track m;
  m.tempo(0, 400000).program(0, 0, 0).control(0, 0, 7, 100);
  m.note_on(0, 0, 60, 100).note_off(20, 0, 60).note_on(4, 0, 64, 90);
  m.note_on(24, 0, 60, 100).note_off(6, 0, 64).note_off(14, 0, 60).note_on(4, 0, 64, 90);
  m.note_on(24, 0, 67, 110).note_off(6, 0, 64).note_off(90, 0, 67).end();
  midi.tracks.push_back(m);
  const std::string midi_file = write_file("song.mid", midi.bytes());

  const std::vector<MidiEvent> rcp_events = finished(rcp_file);
  const std::vector<MidiEvent> midi_events = finished(midi_file);
  ASSERT_FALSE(rcp_events.empty());
  ASSERT_EQ(rcp_events.size(), midi_events.size());
  for (size_t i = 0; i < rcp_events.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rcp_events[i].time, midi_events[i].time);
    EXPECT_EQ(rcp_events[i].type, midi_events[i].type);
    EXPECT_EQ(rcp_events[i].channel, midi_events[i].channel);
    EXPECT_EQ(rcp_events[i].a, midi_events[i].a);
    EXPECT_EQ(rcp_events[i].b, midi_events[i].b);
  }

  const std::vector<int16_t> from_midi = render(midi_file);
  const std::vector<int16_t> from_rcp = render(rcp_file);
  ASSERT_FALSE(from_rcp.empty());
  EXPECT_TRUE(std::any_of(from_rcp.begin(), from_rcp.end(), [](int16_t s) { return s != 0; }));
  EXPECT_EQ(from_rcp.size(), from_midi.size());
  EXPECT_TRUE(from_rcp == from_midi);
}

}  // namespace
