// The mail/MIME directory reader: one pass over the text, the attachments
// (base64, quoted-printable, uuencoded, BinHex) decoded into memory as the
// parts go by.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/archive_readers.h"
#include "io/io_util.h"
#include "io/text.h"

using io_detail::starts_with_nocase;

namespace archive_detail {

namespace {

constexpr size_t MIME_LINE_MAX = 8192;
constexpr size_t HEADER_MAX = 8191;
constexpr int SEARCH_LINES = 1024;

// Lines of at most 8192 bytes (a longer one comes in pieces), each with its
// line feed when it had one.
class LineReader {
 public:
  explicit LineReader(Collector& c) : c_(c) {}
  bool next(std::string& line) {
    if (has_saved_) {
      line.swap(saved_);
      has_saved_ = false;
      return true;
    }
    line.clear();
    while (line.size() < MIME_LINE_MAX) {
      if (pos_ == end_) {
        end_ = c_.read(buffer_, sizeof buffer_);
        pos_ = 0;
        if (end_ <= 0) {
          end_ = 0;
          return !line.empty();
        }
      }
      char ch = buffer_[pos_++];
      line += ch;
      if (ch == '\n') break;
    }
    return true;
  }
  void unread(std::string line) {
    saved_ = std::move(line);
    has_saved_ = true;
  }

 private:
  Collector& c_;
  char buffer_[4096];
  long pos_ = 0, end_ = 0;
  std::string saved_;
  bool has_saved_ = false;
};

std::string chomp(const std::string& line) {
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return line.substr(0, n);
}

bool is_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(ascii_lower(static_cast<unsigned char>(ch)));
  return s;
}

struct PartHeaders {
  std::string boundary;  // set for a multipart part
  std::string name;      // from the type's name= parameter
  std::string filename;  // from the disposition's filename= parameter
  std::string encoding;
};

// The value of `key` (such as "boundary=") in a header: quoted, or up to the
// first blank, double quote, control character (or ';' for names).
bool parameter(const std::string& header, const char* key, std::string& value,
               bool stop_at_semicolon) {
  std::string low = lower(header);
  size_t at = low.find(key);
  if (at == std::string::npos) return false;
  size_t i = at + std::strlen(key);
  value.clear();
  if (i < header.size() && header[i] == '"') {
    size_t close = header.find('"', i + 1);
    value = header.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    return true;
  }
  while (i < header.size()) {
    unsigned char ch = static_cast<unsigned char>(header[i]);
    if (ch <= ' ' || ch == '"' || ch == 127 || (stop_at_semicolon && ch == ';')) break;
    value += header[i++];
  }
  return true;
}

void use_header(const std::string& header, PartHeaders& h) {
  if (!starts_with_nocase(header.c_str(), "Content-")) return;
  const char* rest = header.c_str() + 8;
  std::string low = lower(header);
  if (starts_with_nocase(rest, "Type")) {
    std::string value;
    if (low.find("multipart/") != std::string::npos &&
        parameter(header, "boundary=", value, false) && !value.empty())
      h.boundary = value;
    if (parameter(header, "name=", value, true) && h.name.empty()) h.name = value;
  } else if (starts_with_nocase(rest, "Disposition")) {
    std::string value;
    if (parameter(header, "filename=", value, true)) h.filename = value;
  } else if (starts_with_nocase(rest, "Transfer-Encoding")) {
    size_t colon = header.find(':');
    if (colon == std::string::npos) return;
    std::string value = header.substr(colon + 1);
    size_t a = value.find_first_not_of(" \t");
    size_t b = value.find_last_not_of(" \t");
    h.encoding = a == std::string::npos ? "" : value.substr(a, b - a + 1);
  }
}

// A header block: continuation lines joined; it ends at an empty line
// (dropped) or at a line that does not start a header (kept for the body).
// False at the end of the input before any line.
bool read_headers(LineReader& lines, PartHeaders& h) {
  std::string line, header;
  bool any = false;
  while (lines.next(line)) {
    any = true;
    std::string text = chomp(line);
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) {
      for (char& ch : text)
        if (ch == '\t') ch = ' ';
      if (header.size() + text.size() <= HEADER_MAX) header += text;
      continue;
    }
    if (!header.empty()) use_header(header, h);
    header.clear();
    if (text.empty()) return true;
    // A uuencoded file right after the headers has no blank line before it.
    if ((!is_letter(text[0]) && text[0] != '>') || text.compare(0, 6, "begin ") == 0) {
      lines.unread(line);
      return true;
    }
    header = text.substr(0, HEADER_MAX);
  }
  if (!header.empty()) use_header(header, h);
  return any;
}

class MimeReader {
 public:
  explicit MimeReader(Collector& c) : c_(c), lines_(c) {}

  void run() {
    int first = c_.getc();
    if (first < 0) return;
    if (first == 0) {  // a MacBinary wrapper of 128 bytes
      if (!c_.skip(127)) return;
    } else {
      uint8_t byte = static_cast<uint8_t>(first);
      c_.push_back(&byte, 1);
    }
    for (;;) {
      PartHeaders h;
      if (!read_part_headers(h)) return;
      if (!h.boundary.empty()) {
        if (boundaries_.size() >= 64) return;
        boundaries_.push_back(h.boundary);
        if (!skip_to_boundary()) return;
        continue;
      }
      std::string body;
      int end = read_body(body);
      add_part(h, body);
      if (end == 0) return;
      if (end == 2) {
        boundaries_.pop_back();
        if (!skip_to_boundary()) return;
      }
    }
  }

 private:
  Collector& c_;
  LineReader lines_;
  std::vector<std::string> boundaries_;
  int part_number_ = 0;

  bool read_part_headers(PartHeaders& h) { return read_headers(lines_, h); }

  // 0 not a boundary line, 1 the innermost boundary, 2 its closing line.
  int boundary_line(const std::string& line) const {
    if (boundaries_.empty() || line.compare(0, 2, "--") != 0) return 0;
    const std::string& b = boundaries_.back();
    if (line.compare(2, b.size(), b) != 0) return 0;
    return line.compare(2 + b.size(), 2, "--") == 0 ? 2 : 1;
  }

  // Past the next opening boundary line; closing lines pop their boundary.
  // False at the end of the input or of the outermost multipart.
  bool skip_to_boundary() {
    std::string line;
    while (!boundaries_.empty() && lines_.next(line)) {
      int kind = boundary_line(line);
      if (kind == 1) return true;
      if (kind == 2) boundaries_.pop_back();
    }
    return false;
  }

  // The body up to the innermost boundary, its lines one after another:
  // 0 end of input, 1 an opening boundary line, 2 a closing one.
  int read_body(std::string& body) {
    std::string line;
    while (lines_.next(line)) {
      int kind = boundary_line(line);
      if (kind) {
        // The line end before a boundary belongs to the boundary.
        if (!body.empty() && body.back() == '\n') body.pop_back();
        if (!body.empty() && body.back() == '\r') body.pop_back();
        return kind;
      }
      if (body.size() + line.size() <= static_cast<size_t>(MEMBER_MAX)) body += line;
    }
    return 0;
  }

  std::vector<uint8_t> decode(UrlPtr (*open)(UrlPtr), const std::string& body, size_t from) {
    std::vector<uint8_t> text(body.begin() + static_cast<long>(from), body.end());
    UrlPtr decoder = open(url_mem_open(c_.player, std::move(text)));
    return url_dump(decoder.get(), -1);
  }

  void add(const std::string& name, int method, std::vector<uint8_t> data) {
    ArchiveEntry entry;
    entry.name = name;
    entry.method = method;
    if (c_.keep_bytes(entry, std::move(data))) c_.out.push_back(std::move(entry));
  }

  std::string part_name(const PartHeaders& h, const std::string& found = {}) const {
    if (!h.filename.empty()) return h.filename;
    if (!h.name.empty()) return h.name;
    if (!found.empty()) return found;
    char text[32];
    std::snprintf(text, sizeof text, "part%d", part_number_);
    return text;
  }

  // The name in a "begin <mode> <name>" line.
  static std::string begin_name(const std::string& line) {
    std::string text = chomp(line);
    size_t mode = text.find_first_not_of(' ', 6);
    size_t gap = mode == std::string::npos ? mode : text.find(' ', mode);
    size_t name = gap == std::string::npos ? gap : text.find_first_not_of(' ', gap);
    return name == std::string::npos ? std::string() : text.substr(name);
  }

  void add_part(const PartHeaders& h, const std::string& body) {
    ++part_number_;
    std::string encoding = lower(h.encoding);
    if (encoding == "base64") {
      add(part_name(h), ARCHIVEC_B64ENCODED, decode(url_b64decode_open, body, 0));
      return;
    }
    if (encoding == "quoted-printable") {
      add(part_name(h), ARCHIVEC_QSENCODED, decode(url_qsdecode_open, body, 0));
      return;
    }
    bool uuencoded = encoding == "x-uuencode";
    size_t at = 0;
    for (int n = 0; at < body.size() && (uuencoded || n < SEARCH_LINES); ++n) {
      size_t end = body.find('\n', at);
      size_t next = end == std::string::npos ? body.size() : end + 1;
      std::string line = body.substr(at, std::min<size_t>(next - at, 64));
      if (line.compare(0, 6, "begin ") == 0) {
        std::string name = begin_name(body.substr(at, next - at));
        add(part_name(h, name), ARCHIVEC_UUENCODED, decode(url_uudecode_open, body, at));
        return;
      }
      // BinHex: the ':' line that follows starts the data.
      if (!uuencoded &&
          (line.compare(0, 10, "(This file") == 0 || line.compare(0, 13, "(Convert with") == 0)) {
        std::vector<uint8_t> text(body.begin() + static_cast<long>(next), body.end());
        std::string found;
        UrlPtr decoder = url_hqxdecode_open(url_mem_open(c_.player, std::move(text)), &found);
        std::vector<uint8_t> data = url_dump(decoder.get(), -1);
        decoder.reset();
        add(part_name(h, found), ARCHIVEC_HQXENCODED, std::move(data));
        return;
      }
      at = next;
    }
  }
};

}  // namespace

void read_mime(Collector& c) {
  MimeReader reader(c);
  reader.run();
}

}  // namespace archive_detail
