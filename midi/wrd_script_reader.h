// How reading a MIDI file finds the WRD script that plays along, without
// the midi unit depending on the wrd unit: the wrd unit implements this and
// app/wiring_load.cpp puts it into MidiState::wrd_reader when the player is
// built.
#pragma once

class WrdScriptReader {
 public:
  virtual ~WrdScriptReader() = default;
  // Reads the script of `midi_file_name` for the selected tracer; true when
  // a script is in use for the file.
  virtual bool read_script(const char* midi_file_name) = 0;
};
