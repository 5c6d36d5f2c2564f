// The common part of the audio file writers.
#include "output/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/player.h"
#include "platform/platform.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

constexpr int STDOUT_FD = 1;

// A signal interrupted a blocked call: go on unless it asked the run to stop.
bool retry_after_signal() { return errno == EINTR && platform::interrupt_count().load() == 0; }

// Writes every byte, repeating writes cut short or interrupted by a signal
// that does not stop the run.
int write_all(int fd, const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const size_t chunk = count < (size_t{1} << 30) ? count : (size_t{1} << 30);
    const auto written = ::write(fd, p, static_cast<unsigned>(chunk));
    if (written < 0) {
      if (retry_after_signal()) continue;
      return -1;
    }
    if (written == 0) {  // no progress and no error: treat as a full device
      errno = ENOSPC;
      return -1;
    }
    p += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

// The writers' own destructors write what is pending and patch the header
// (close_quietly); by now only the descriptor is left.
FileWriter::~FileWriter() { close_descriptor(); }

void FileWriter::close_quietly() {
  quiet_ = true;
  close_output();
  quiet_ = false;
}

void FileWriter::report(int kind, int level, const char* format, ...) {
  if (quiet_) return;
  va_list args;
  va_start(args, format);
  player.vmessage(kind, level, format, args);
  va_end(args);
}

int FileWriter::open_output() {
  if (fd != -1) close_output();
  reconcile_encoding();
  if (output_name.empty()) {
    report(MSG_ERROR, LEVEL_NORMAL, "%s: no output file name", display_name);
    return -1;
  }
  if (output_name == "-") {
    std::fflush(stdout);
    platform::set_binary_mode(stdout);
    fd = STDOUT_FD;
  } else {
    struct stat before;
    created_ = ::stat(output_name.c_str(), &before) != 0 && errno == ENOENT;
    // Opening a FIFO waits for its reader; a termination signal ends the wait.
    do {
      fd = ::open(output_name.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_BINARY, 0644);
    } while (fd < 0 && retry_after_signal());
    if (fd < 0) {
      const int err = platform::last_error();
      fd = -1;
      report(MSG_ERROR, LEVEL_NORMAL, "%s: %s", file_name(), platform::error_text(err).c_str());
      return -1;
    }
  }
  data_bytes_ = 0;
  pending_.clear();
  pending_.reserve(HEADER_UPDATE_STEP + 0x10000);  // an update step and a block
  write_through_ = true;
  next_update_ = HEADER_UPDATE_STEP;
  cannot_update_ = false;
  limit_reached_ = false;
  if (write_header() != 0) return -1;
  return 0;
}

void FileWriter::close_descriptor() {
  if (fd != -1 && fd != STDOUT_FD) ::close(fd);
  fd = -1;
}

void FileWriter::close_output() {
  if (fd == -1) return;
  const bool file = !to_stdout();
  write_pending();
  if (file) update_header();
  // Standard output stays open for the rest of the process; the mode is
  // closed all the same.
  close_descriptor();
  // A run whose songs could not be read leaves no header-only file behind.
  if (file && created_ && data_bytes_ == 0 && player.core.failures > 0)
    ::remove(output_name.c_str());
  created_ = false;
}

void FileWriter::fail() { player.core.failures++; }

int FileWriter::take_to_limit(const uint8_t* bytes, int32_t count) {
  const uint64_t limit = data_cap_ < data_limit() ? data_cap_ : data_limit();
  uint64_t room = data_bytes_ < limit ? limit - data_bytes_ : 0;
  const uint64_t frame = static_cast<uint64_t>(channels()) * static_cast<uint64_t>(sample_bytes());
  room -= room % frame;
  const bool fits = static_cast<uint64_t>(count) <= room;
  const size_t n = fits ? static_cast<size_t>(count) : static_cast<size_t>(room);
  pending_.insert(pending_.end(), bytes, bytes + n);
  data_bytes_ += n;
  if (fits) return 0;
  if (!limit_reached_) {
    limit_reached_ = true;
    report(MSG_ERROR, LEVEL_NORMAL, "%s: the file has reached the size limit of its format",
           file_name());
    fail();
  }
  return -1;
}

int FileWriter::write_pending() {
  if (pending_.empty()) return 0;
  const int r = write_all(fd, pending_.data(), pending_.size());
  if (r != 0) {
    const int err = platform::last_error();
    report(MSG_ERROR, LEVEL_NORMAL, "%s: %s", file_name(), platform::error_text(err).c_str());
    fail();
    data_bytes_ -= pending_.size();
  }
  pending_.clear();
  return r;
}

int FileWriter::output_data(const uint8_t* bytes, int32_t count) {
  if (count < 0) return -1;
  const int taken = take_to_limit(bytes, count);
  // The first data of a file or a song go out at once, so that a file that
  // cannot take them stops the song at its first block; so does every write
  // to a file closed after a failed header patch.
  if (fd == -1 || write_through_) {
    write_through_ = false;
    if (write_pending() != 0) return -1;
  }
  if (data_bytes_ >= next_update_ || (taken != 0 && limit_reached_)) {
    if (write_pending() != 0) return -1;
    const int r = update_header();
    next_update_ = data_bytes_ + HEADER_UPDATE_STEP;
    if (r != 0) return -1;
  }
  return taken;
}

int FileWriter::acntl(int request, void*) {
  // A song's start and end are not answered; its data are written out at
  // its end, and its first block at once.
  if (request == REQ_PLAY_START || request == REQ_PLAY_END) {
    if (fd != -1) write_pending();
    write_through_ = request == REQ_PLAY_START;
  }
  return request == REQ_DISCARD ? 0 : -1;
}

int FileWriter::update_header() {
  const int64_t first = first_length_offset();
  if (first < 0 || cannot_update_ || fd == -1) return 0;
  int64_t position = -1;
  int err = 0;
  if (to_stdout()) {
    // Standard output is never patched, even when it happens to be a file:
    // the lengths stay "unknown" rather than going stale.
    err = ESPIPE;
  } else {
    position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::lseek(fd, static_cast<off_t>(first), SEEK_SET) < 0) {
      err = platform::last_error();
      position = -1;
    }
  }
  if (position < 0) {
    report(MSG_WARNING, LEVEL_VERBOSE, "Warning: %s: %s: Can't make valid header", file_name(),
           platform::error_text(err).c_str());
    cannot_update_ = true;
    return 0;
  }
  return patch_header(position);
}

int FileWriter::write_field(const void* bytes, size_t count) {
  if (write_all(fd, bytes, count) == 0) return 0;
  const int err = platform::last_error();
  report(MSG_ERROR, LEVEL_NORMAL, "%s: write: %s", file_name(), platform::error_text(err).c_str());
  close_descriptor();
  return -1;
}

int FileWriter::write_at(int64_t offset, const void* bytes, size_t count) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
  return write_all(fd, bytes, count);
}

int FileWriter::seek_back(int64_t position) {
  return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0 ? -1 : 0;
}

int FileWriter::fail_patch(int err) {
  report(MSG_ERROR, LEVEL_NORMAL, "%s: write: %s", file_name(), platform::error_text(err).c_str());
  fail();
  close_descriptor();
  return -1;
}

void put_ieee_extended(uint8_t* p, double value) {
  for (int i = 0; i < 10; ++i) p[i] = 0;
  if (value == 0 || std::isnan(value)) return;
  uint32_t sign = 0;
  if (value < 0) {
    sign = 0x8000;
    value = -value;
  }
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
  int biased = exponent - 1 + 16383;                     // the leading one sits in mantissa bit 63
  uint64_t mantissa = 0;
  if (std::isinf(value) || biased >= 0x7FFF) {
    biased = 0x7FFF;
  } else {
    mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    if (biased <= 0) {  // below the normal range: denormalised
      const int shift = 1 - biased;
      mantissa = shift < 64 ? mantissa >> shift : 0;
      biased = 0;
    }
  }
  put_be16(p, sign | static_cast<uint32_t>(biased));
  put_be32(p + 2, static_cast<uint32_t>(mantissa >> 32));
  put_be32(p + 6, static_cast<uint32_t>(mantissa));
}
