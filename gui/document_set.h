// The documents of a playlist entry, as the document window lists them:
// text files found beside the song (its name with ".txt", ".doc" or
// ".hed"), and for a member of an archive the archive's read-me files.
// Plain logic over the player's file search; the window only shows them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct Player;

inline constexpr int DOCUMENTS_MAX = 9;
inline constexpr size_t DOCUMENT_PATH_LIMIT = 255;    // characters of an entry's path used
inline constexpr size_t DOCUMENT_READ_LIMIT = 65535;  // bytes of a document read

// The names tried for an entry, in order: the path (cut to 255 characters)
// with everything from its last '.' replaced by ".txt", ".doc", ".hed"
// (none when it has no '.'); then, for an archive member ("a.zip#b.mid"),
// "readme.txt", "readme.1st" and "歌詞.txt" (lyrics, in Shift_JIS), each as
// a member of the same archive ("a.zip#readme.txt").
std::vector<std::string> document_candidates(const std::string& entry_path);

struct Document {
  std::string path;
  std::string data;  // its first DOCUMENT_READ_LIMIT bytes
};

// The candidates that open through the search path (decompressed when
// compressed), at most DOCUMENTS_MAX.  Reads files: the player thread only.
std::vector<Document> find_documents(Player& player, const std::string& entry_path);

// The title edit's text: "(%02d/%02d) %s" with the part of the path after
// its last '#', or else after its last path separator.
std::string document_title(int index, int count, const std::string& path);
// The name edit's text: the part after the last path separator.
std::string document_file_name(const std::string& path);

// What the window shows after a change of the set or of the shown index.
struct DocumentShown {
  bool changed = false;  // another document is shown: the edits take it
  int index = 0;         // 1-based; 0 when none is shown
  int count = 0;
  std::string title, name, data;  // of the shown document, when changed
  // "<<" is enabled unless the first is shown, ">>" unless the last is.
  bool back_enabled = false;
  bool forward_enabled = false;
};

// The documents of the current entry and the one shown.  Both threads use
// it (the player when a file starts, the window's arrow buttons), so each
// operation holds a lock of its own and hands back a copy.
class DocumentSet {
 public:
  // New documents, none shown yet.
  DocumentShown replace(std::vector<Document> documents);
  // Shows document n, held to 1..count; nothing changes when it is shown.
  DocumentShown show(int n);
  // Shows the document `delta` places from the shown one (the arrows).
  DocumentShown step(int delta);
  int count() const;

 private:
  DocumentShown show_locked(int n);
  DocumentShown shown_locked(bool changed) const;

  mutable std::mutex lock_;
  std::vector<Document> documents_;
  int shown_ = 0;
};
