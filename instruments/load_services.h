// What loading instruments needs from the units above the instruments unit.
// The patch loader and the SoundFont builder filter the samples they read
// for the output the synthesizer renders; the loading pass and the
// play-time lookup talk to the playback loop.  The synth unit implements
// both and app/wiring_load.cpp puts them into InstrumentState when the
// player is built; tests put in doubles of their own.
#pragma once

#include <cstdint>

struct Sample;

// The load-time filters of the synthesizer.
class SampleFilter {
 public:
  virtual ~SampleFilter() = default;
  // Resamples, in place, a sample with a fixed note that does not loop to
  // that note at the output rate.
  virtual void pre_resample(Sample& sample) = 0;
  // The antialiasing filter (option -a) over `count` 16-bit samples
  // recorded at `sample_rate`, in place, for the current output rate.
  virtual void antialias(int16_t* data, int32_t count, int32_t sample_rate) = 0;
};

// The playback loop as the loading of instruments sees it.
class LoadPassControl {
 public:
  virtual ~LoadPassControl() = default;
  // One pending user command (a CMD_ code; *value its argument), handled
  // the way playback handles it between blocks.
  virtual int read_command(int* value) = 0;
  // Keeps the audio device fed (an add with no data) after a load that may
  // have taken long.
  virtual void feed_audio() = 0;
};
