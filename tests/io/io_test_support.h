// Helpers for the io tests: an interface that records messages, a scratch
// folder, and compressed data made with zlib.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/player.h"

namespace io_test {

// One captured vmessage call, with its text already formatted, so a test can compare it after the
// call's arguments are gone.
struct Message {
  int kind;
  int level;
  std::string text;
};

class RecordingInterface : public ControlInterface {
 public:
  RecordingInterface() : ControlInterface("recorder", 'R', LEVEL_DEBUG_DETAIL, 0, 0) {}
  std::vector<Message> messages;
  int open(int, int) override {
    opened = 1;
    return 0;
  }
  void close() override { opened = 0; }
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int*) override { return CMD_NONE; }
  // Records every message whatever its level. Text longer than 2047 characters is cut to fit the
  // buffer.
  int vmessage(int kind, int level, const char* format, va_list args) override {
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    messages.push_back({kind, level, buffer});
    return 0;
  }
  void notify(const NotifyEvent*) override {}

  // A text shorter than the prefix compares unequal and is left out; an empty prefix selects every
  // message.
  std::vector<std::string> texts_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& m : messages)
      if (m.text.compare(0, prefix.size(), prefix) == 0) out.push_back(m.text);
    return out;
  }
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // There is a current test only while one runs, so a TempDir has to be created inside a test,
    // not as a global.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized test names contain a slash, which would otherwise name a nested folder:
    // "Cases/3" becomes "Cases_3".
    for (char& c : test)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 1000; ++i) {
      path_ = base / ("sondrel_io_" + std::to_string(i) + "_" + test);
      std::error_code ec;
      // create_directory returns false when the folder already exists, so a leftover or a second
      // TempDir in the same test moves on to the next number.
      if (std::filesystem::create_directory(path_, ec)) return;
    }
    ADD_FAILURE() << "cannot make a scratch folder under " << base;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends such as CR LF exactly as given. The stream closes on return, so
  // the file can be read at once.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string bytes_of(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// Raw RFC 1951 data (no wrapper).
inline std::string raw_deflate(const std::string& data, int level = 6) {
  z_stream z{};
  // The negative window size is what makes zlib leave out its own header and trailer.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets the single Z_FINISH call below complete the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A gzip member: header with the given flags (0x04 extra, 0x08 name, 0x10
// comment, 0x02 the two-byte part number), the deflate data and the trailer.
inline std::string gzip_member(const std::string& data, int flags, const std::string& name = "",
                               const std::string& comment = "", const std::string& extra = "") {
  // A character list keeps the zero bytes, where a plain literal would end at the first one.
  std::string out = {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 0, 0, 0, 0, 0, '\x03'};
  if (flags & 0x02) out += std::string("\x01\x00", 2);
  if (flags & 0x04) {
    // The length goes low byte first: 300 bytes of extra data give 0x2c, 0x01.
    out += static_cast<char>(extra.size() & 0xff);
    out += static_cast<char>(extra.size() >> 8);
    out += extra;
  }
  if (flags & 0x08) out += name + '\0';
  if (flags & 0x10) out += comment + '\0';
  out += raw_deflate(data);
  // The checksum and the length after it cover the uncompressed data.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((data.size() >> (8 * i)) & 0xff);
  return out;
}

// Bytes that compress well but not trivially.
inline std::string sample_text(size_t n) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "line " + std::to_string((x >> 16) % 1000) + " of the test data\n";
  }
  // Cuts the last line short so that the result is exactly n bytes.
  s.resize(n);
  return s;
}

}  // namespace io_test
