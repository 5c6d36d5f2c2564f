#include "wrd/wrd_tracer.h"

std::vector<std::unique_ptr<WrdTracer>> make_wrd_tracers() {
  std::vector<std::unique_ptr<WrdTracer>> list;
  list.push_back(std::make_unique<NullWrdTracer>());
  return list;
}
