// Run-wide state of the wrd unit, owned by the player context.
#pragma once

#include <memory>
#include <vector>

#include "wrd/wrd_tracer.h"

struct WrdState {
  // The compiled-in tracers (made by the driver at start-up) and the
  // selected one (null until -W or the default selects it).
  std::vector<std::unique_ptr<WrdTracer>> tracers;
  WrdTracer* tracer = nullptr;
};
