// Finding the documents of a playlist entry and stepping through them.
#include "gui/document_set.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/player.h"
#include "io/common.h"
#include "platform/platform.h"

namespace {

// "歌詞.txt" (lyrics) in Shift_JIS.
constexpr const char* LYRICS_NAME = "\x89\xcc\x8e\x8c.txt";

std::string after_last_separator(const std::string& path) {
  // The test runs before the decrement, so the unsigned index goes from size - 1 down to 0 and an
  // empty path skips the loop.
  for (size_t i = path.size(); i-- > 0;)
    if (platform::is_path_separator(path[i])) return path.substr(i + 1);
  return path;
}

}  // namespace

std::vector<std::string> document_candidates(const std::string& entry_path) {
  // The cut comes before the search for '.', so an extension beyond the limit plays no part.
  const std::string path = entry_path.substr(0, DOCUMENT_PATH_LIMIT);
  std::vector<std::string> names;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return names;
  for (const char* ext : {".txt", ".doc", ".hed"}) names.push_back(path.substr(0, dot) + ext);
  // The read-me files of the archive a member comes from sit at its top.
  const size_t hash = path.rfind('#');
  // Keeping hash + 1 characters retains the '#', so "a.zip#b.mid" gives "a.zip#" plus each name.
  if (hash != std::string::npos)
    for (const char* name : {"readme.txt", "readme.1st", LYRICS_NAME})
      names.push_back(path.substr(0, hash + 1) + name);
  return names;
}

std::vector<Document> find_documents(Player& player, const std::string& entry_path) {
  std::vector<Document> found;
  for (const std::string& name : document_candidates(entry_path)) {
    if (found.size() >= static_cast<size_t>(DOCUMENTS_MAX)) break;
    InputFilePtr file = open_file(player, name.c_str(), 1, OF_SILENT);
    if (!file) continue;
    Document d;
    d.path = name;
    d.data.resize(DOCUMENT_READ_LIMIT);
    const long n = tf_read(d.data.data(), 1, static_cast<long>(DOCUMENT_READ_LIMIT), file.get());
    // Shrinks the buffer to the bytes read; a file that opens but yields none stays in the set
    // with empty data.
    d.data.resize(n > 0 ? static_cast<size_t>(n) : 0);
    found.push_back(std::move(d));
  }
  return found;
}

// Index 2 of 5 with "a.zip#b.txt" gives "(02/05) b.txt".
std::string document_title(int index, int count, const std::string& path) {
  const size_t hash = path.rfind('#');
  const std::string name =
      hash != std::string::npos ? path.substr(hash + 1) : after_last_separator(path);
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "(%02d/%02d) ", index, count);
  return numbers + name;
}

std::string document_file_name(const std::string& path) { return after_last_separator(path); }

// The caller must hold lock_. Text is copied only on a change, so a step that goes nowhere costs
// no copy of the data.
DocumentShown DocumentSet::shown_locked(bool changed) const {
  DocumentShown s;
  s.changed = changed;
  s.index = shown_;
  s.count = static_cast<int>(documents_.size());
  if (s.count > 0) {
    s.back_enabled = shown_ != 1;
    s.forward_enabled = shown_ != s.count;
  }
  // The test of shown_ keeps the 1-based index from becoming -1 when none is shown.
  if (changed && shown_ >= 1) {
    const Document& d = documents_[static_cast<size_t>(shown_ - 1)];
    s.title = document_title(shown_, s.count, d.path);
    s.name = document_file_name(d.path);
    s.data = d.data;
  }
  return s;
}

// Setting shown_ to 0 makes the next show(1) count as a change, even if the same paths come back.
DocumentShown DocumentSet::replace(std::vector<Document> documents) {
  std::lock_guard<std::mutex> hold(lock_);
  documents_ = std::move(documents);
  if (documents_.size() > static_cast<size_t>(DOCUMENTS_MAX)) documents_.resize(DOCUMENTS_MAX);
  shown_ = 0;
  return shown_locked(false);
}

// Needs lock_ held. The empty set returns early because clamp requires its upper bound to be at
// least 1. With 3 documents and the third shown, a request for 4 is held to 3 and reports no
// change.
DocumentShown DocumentSet::show_locked(int n) {
  const int count = static_cast<int>(documents_.size());
  if (count == 0) return shown_locked(false);
  n = std::clamp(n, 1, count);
  const bool changed = n != shown_;
  shown_ = n;
  return shown_locked(changed);
}

DocumentShown DocumentSet::show(int n) {
  std::lock_guard<std::mutex> hold(lock_);
  return show_locked(n);
}

DocumentShown DocumentSet::step(int delta) {
  std::lock_guard<std::mutex> hold(lock_);
  // Reading shown_ and moving it under one lock keeps two steps from starting at the same index.
  // It calls show_locked, since show would lock the non-recursive mutex again.
  return show_locked(shown_ + delta);
}

int DocumentSet::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(documents_.size());
}
