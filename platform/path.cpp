// Path helpers shared by every system; the separators come from platform.h.
#include "platform/platform.h"

namespace platform {

std::string dir_of(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (is_path_separator(path[i - 1])) return path.substr(0, i);
  return "";
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (is_path_separator(dir.back())) return dir + name;
  return dir + PATH_SEP + name;
}

}  // namespace platform
