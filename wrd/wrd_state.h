// Run-wide state of the wrd unit, owned by the player context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "midi/wrd_script_reader.h"
#include "synth/wrd_sink.h"
#include "wrd/wrd_tracer.h"

// The collector that gathers the values of one WRD command before the
// tracer is called (wrd_collect, wrd/wrd_collect.h).
inline constexpr int WRD_COLLECT_VALUES = 32;

struct WrdCollector {
  int values[WRD_COLLECT_VALUES] = {};
  int count = 0;
};

// The script reader's options (-WR<text>), parsed once per run.
struct WrdReaderOptions {
  bool parsed = false;
  int compatibility = 0;           // d=
  std::string fallback_file;       // f=: used when the derived name fails
  std::string forced_file;         // F=: used instead of the derived name
  std::vector<std::string> paths;  // p=: folders of the WRD search path
};

struct WrdState {
  // The compiled-in tracers (made by the driver at start-up) and the
  // selected one (null until -W or the default selects it).
  std::vector<std::unique_ptr<WrdTracer>> tracers;
  WrdTracer* tracer = nullptr;

  WrdReaderOptions reader_options;
  // Where the tracers look for picture files: rebuilt before each script.
  std::vector<std::string> search_path;
  // The values of the command being gathered for the tracer.
  WrdCollector collector;
  // The script reader and WRD sink the midi and synth units point at, made
  // when the player is built.
  std::unique_ptr<WrdScriptReader> script_reader;
  std::unique_ptr<WrdSink> sink;
};
