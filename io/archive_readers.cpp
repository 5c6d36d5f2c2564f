// The tar, zip and LHA directory readers.  tar: 512-byte headers, every
// member stored.  zip: the local headers only, read front to back, so a zip
// arriving through a pipe or a decompressor reads the same as a file; Zip64
// sizes and members written with a data descriptor (streamed archives) are
// read too.  LHA:
// headers of levels 0, 1 and 2, after whatever prefix (a self-extracting
// program) comes before the first one.
#include "io/archive_readers.h"

#include <cstring>
#include <string>

#include "io/archive.h"

namespace archive_detail {

namespace {

constexpr int TAR_BLOCK = 512;

// An octal field: leading non-digits skipped, then octal digits.
int64_t octal_field(const uint8_t* p, int width) {
  int i = 0;
  while (i < width && (p[i] < '0' || p[i] > '9')) ++i;
  int64_t value = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '7'; ++i) value = value * 8 + (p[i] - '0');
  return value;
}

bool tar_checksum_ok(const uint8_t* h) {
  int64_t stored = octal_field(h + 148, 8);
  int64_t unsigned_sum = 0, signed_sum = 0;
  for (int i = 0; i < TAR_BLOCK; ++i) {
    bool in_field = i >= 148 && i < 156;
    unsigned_sum += in_field ? ' ' : h[i];
    signed_sum += in_field ? ' ' : static_cast<int8_t>(h[i]);
  }
  return stored == unsigned_sum || stored == signed_sum;
}

std::string field_text(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

void read_tar(Collector& c) {
  uint8_t h[TAR_BLOCK];
  bool first = true;
  for (;;) {
    if (c.read(h, TAR_BLOCK) != TAR_BLOCK) return;
    if (first && h[0] == 0) {  // a MacBinary wrapper of 128 bytes
      std::memmove(h, h + 128, TAR_BLOCK - 128);
      if (c.read(h + TAR_BLOCK - 128, 128) != 128) return;
    }
    first = false;
    if (h[0] == 0) return;
    if (!tar_checksum_ok(h)) return;
    int64_t size = octal_field(h + 124, 12);
    if (size < 0 || size > 0x7fffffff - TAR_BLOCK) return;
    std::string name = field_text(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345])
      name = field_text(h + 345, 155) + "/" + name;
    long padding = static_cast<long>((TAR_BLOCK - size % TAR_BLOCK) % TAR_BLOCK);
    if (size == 0 && !name.empty() && name.back() == '/') continue;  // a directory
    ArchiveEntry entry;
    entry.name = name;
    entry.method = ARCHIVEC_STORED;
    entry.compsize = entry.origsize = static_cast<long>(size);
    bool ok = c.take_data(entry, static_cast<long>(size), true);
    c.out.push_back(std::move(entry));
    if (!ok || !c.skip(padding)) return;
  }
}

namespace {

constexpr uint32_t ZIP_LOCAL = 0x04034B50;
constexpr uint32_t ZIP_DESCRIPTOR = 0x08074B50;
constexpr uint32_t ZIP_CENTRAL = 0x02014B50;
constexpr uint32_t ZIP_END = 0x06054B50;
constexpr uint32_t ZIP_SIZE_IN_EXTRA = 0xFFFFFFFF;

uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

// Whether the extra field holds a Zip64 one (id 1): the data descriptor
// then has 8-byte sizes.
bool has_zip64_field(const uint8_t* extra, uint32_t length) {
  for (uint32_t at = 0; at + 4 <= length; at += 4 + le16(extra + at + 2))
    if (le16(extra + at) == 1) return true;
  return false;
}

// The Zip64 sizes of an extra field (id 1: the original size, then the
// compressed one, each only when its header field says so).  False when the
// field is missing or short.
bool zip64_sizes(const uint8_t* extra, uint32_t length, uint64_t& origsize, uint64_t& compsize) {
  for (uint32_t at = 0; at + 4 <= length;) {
    const uint32_t id = le16(extra + at), size = le16(extra + at + 2);
    if (at + 4 + size > length) return false;
    if (id == 1) {
      const uint8_t* p = extra + at + 4;
      uint32_t left = size;
      for (uint64_t* field : {&origsize, &compsize}) {
        if (*field != ZIP_SIZE_IN_EXTRA) continue;
        if (left < 8) return false;
        *field = le64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// Where the data of a member of unknown size end: at a data descriptor
// (with or without its signature) whose compressed size is the bytes
// before it; without a signature the next header must follow.  Sets the
// sizes and the descriptor's length; false when none is found in `data`.
bool find_descriptor(const std::vector<uint8_t>& data, bool zip64, size_t from, size_t& end,
                     size_t& length, uint64_t& compsize, uint64_t& origsize) {
  const size_t sizes = zip64 ? 16 : 8;
  for (size_t i = from; i + 4 + sizes <= data.size(); ++i) {
    const uint8_t* p = data.data() + i;
    if (le32(p) == ZIP_DESCRIPTOR && i + 8 + sizes <= data.size()) {
      const uint64_t packed = zip64 ? le64(p + 8) : le32(p + 8);
      if (packed == i) {
        end = i;
        length = 8 + sizes;
        compsize = packed;
        origsize = zip64 ? le64(p + 16) : le32(p + 12);
        return true;
      }
    }
    const uint64_t packed = zip64 ? le64(p + 4) : le32(p + 4);
    if (packed == i && i + 4 + sizes + 4 <= data.size()) {
      const uint32_t next = le32(p + 4 + sizes);
      if (next == ZIP_LOCAL || next == ZIP_CENTRAL || next == ZIP_END) {
        end = i;
        length = 4 + sizes;
        compsize = packed;
        origsize = zip64 ? le64(p + 4 + 8) : le32(p + 8);
        return true;
      }
    }
  }
  return false;
}

// A member written with a data descriptor and no sizes in its header (a
// streamed archive): its data are read up to the descriptor.  False: the
// directory ends.
bool take_streamed(Collector& c, ArchiveEntry& entry, bool zip64) {
  const int64_t start = c.pos;
  std::vector<uint8_t> data;
  size_t end = 0, length = 0, scanned = 0;
  uint64_t compsize = 0, origsize = 0;
  uint8_t piece[8192];
  for (;;) {
    const long r = c.read(piece, sizeof piece);
    if (r > 0) data.insert(data.end(), piece, piece + r);
    if (find_descriptor(data, zip64, scanned, end, length, compsize, origsize)) break;
    if (r <= 0 || data.size() > static_cast<size_t>(MEMBER_MAX)) return false;
    scanned = data.size() > 64 ? data.size() - 64 : 0;
  }
  if (compsize > 0x7fffffff || origsize > 0x7fffffff) return false;
  c.push_back(data.data() + end + length, data.size() - end - length);
  data.resize(end);
  entry.compsize = static_cast<long>(compsize);
  entry.origsize = static_cast<long>(origsize);
  return c.keep_raw(entry, std::move(data), start);
}

// The data descriptor after a member whose header gave its sizes.
bool skip_descriptor(Collector& c, bool zip64) {
  uint8_t first[4];
  if (c.read(first, 4) != 4) return false;
  const long rest = zip64 ? 16 : 8;  // the sizes
  return c.skip(le32(first) == ZIP_DESCRIPTOR ? rest + 4 : rest);
}

}  // namespace

void read_zip(Collector& c) {
  bool first = true;
  for (;;) {
    uint8_t sig[4];
    if (c.read(sig, 4) != 4) return;
    if (first && sig[0] == 0) {  // a MacBinary wrapper of 128 bytes
      if (!c.skip(124) || c.read(sig, 4) != 4) return;
    }
    first = false;
    uint32_t signature = le32(sig);
    if (signature == ZIP_DESCRIPTOR) {  // a stray data descriptor: CRC and both sizes
      if (!c.skip(12)) return;
      continue;
    }
    if (signature != ZIP_LOCAL) return;
    uint8_t h[26];
    if (c.read(h, 26) != 26) return;
    uint32_t flags = le16(h + 2);
    uint32_t method = le16(h + 4);
    uint64_t compsize = le32(h + 14);
    uint64_t origsize = le32(h + 18);
    uint32_t name_length = le16(h + 22);
    uint32_t extra_length = le16(h + 24);
    if (name_length > 510) return;
    char name[512];
    if (c.read(name, name_length) != static_cast<long>(name_length)) return;
    uint8_t extra[0x10000];
    if (c.read(extra, extra_length) != static_cast<long>(extra_length)) return;
    const bool sizes_in_extra = compsize == ZIP_SIZE_IN_EXTRA || origsize == ZIP_SIZE_IN_EXTRA;
    if (sizes_in_extra && !zip64_sizes(extra, extra_length, origsize, compsize)) return;
    const bool zip64 = sizes_in_extra || has_zip64_field(extra, extra_length);
    const bool descriptor = (flags & 8) != 0;
    const bool streamed = descriptor && compsize == 0;
    if (!streamed && (compsize > 0x7fffffff || origsize > 0x7fffffff)) return;
    int kind;
    switch (method) {
      case 0:
        kind = ARCHIVEC_STORED;
        break;
      case 1:
        kind = ARCHIVEC_SHRUNK;
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        kind = ARCHIVEC_REDUCED1 + static_cast<int>(method) - 2;
        break;
      case 6:
        kind = ARCHIVEC_IMPLODED_END - static_cast<int>((flags >> 1) & 3);
        break;
      case 7:
        kind = -1;
        break;
      case 8:
        kind = ARCHIVEC_DEFLATED;
        break;
      default:
        return;
    }
    ArchiveEntry entry;
    entry.name.assign(name, name_length);
    entry.method = kind;
    const bool directory = name_length > 0 && (name[name_length - 1] == '/' ||
                                                name[name_length - 1] == '\\');
    bool ok;
    if (streamed) {
      ok = take_streamed(c, entry, zip64);
    } else {
      if (compsize == 0 && directory) {
        if (descriptor && !skip_descriptor(c, zip64)) return;
        continue;
      }
      entry.compsize = static_cast<long>(compsize);
      entry.origsize = static_cast<long>(origsize);
      ok = c.take_data(entry, static_cast<long>(compsize), false);
      if (ok && descriptor) ok = skip_descriptor(c, zip64);
    }
    if (directory && entry.compsize == 0) {
      if (!ok) return;
      continue;
    }
    c.out.push_back(std::move(entry));
    if (!ok) return;
  }
}

namespace {

// The method number of an LHA method id, or -1.
int lha_method(const uint8_t* id) {
  for (int i = 0; i < 12; ++i)
    if (std::memcmp(id, LHA_METHOD_NAMES[i], 5) == 0) return ARCHIVEC_LZHED_HEAD + i;
  return -1;
}

bool looks_like_header(const uint8_t* p) {
  return p[2] == '-' && p[3] == 'l' && (p[4] == 'h' || p[4] == 'z') && p[6] == '-';
}

// Extended headers (levels 1 and 2), starting with `next` bytes; the name
// and directory found replace `name`.  The bytes read, or -1.
long read_extended(Collector& c, uint32_t next, std::string& name) {
  std::string file, dir;
  long total = 0;
  uint8_t x[4096];
  while (next != 0) {
    if (next < 3 || next > sizeof x) return -1;
    if (c.read(x, next) != static_cast<long>(next)) return -1;
    total += next;
    uint8_t type = x[0];
    size_t length = next - 3;
    if (type == 0x01) {
      file.assign(reinterpret_cast<char*>(x + 1), length);
    } else if (type == 0x02) {
      dir.assign(reinterpret_cast<char*>(x + 1), length);
      for (char& ch : dir)
        if (static_cast<uint8_t>(ch) == 0xff) ch = '/';
      if (!dir.empty() && dir.back() != '/') dir += '/';
    }
    next = le16(x + next - 2);
  }
  if (!file.empty() || !dir.empty()) name = dir + (file.empty() ? name : file);
  return total;
}

}  // namespace

void read_lha(Collector& c) {
  // The first header may follow a prefix of up to 1024 bytes.
  {
    uint8_t scan[1024 + 8];
    long got = c.read(scan, sizeof scan);
    long start = -1;
    for (long i = 0; i + 7 <= got && i < 1024; ++i)
      if (looks_like_header(scan + i)) {
        start = i;
        break;
      }
    if (start < 0) return;
    c.push_back(scan + start, static_cast<size_t>(got - start));
    c.pos = start;
  }
  for (;;) {
    uint8_t h[26];
    int first = c.getc();
    if (first <= 0) return;  // a zero header size ends the archive
    h[0] = static_cast<uint8_t>(first);
    if (c.read(h + 1, 21) != 21) return;
    int level = h[20];
    int method = lha_method(h + 2);
    if (method < 0) return;
    int64_t compsize = le32(h + 7);
    long origsize = static_cast<long>(le32(h + 11) & 0x7fffffff);
    std::string name;
    if (level == 0 || level == 1) {
      long header_size = h[0] + 2;  // the whole base header
      long name_length = h[21];
      long rest = header_size - 22;
      long needed = name_length + (level == 1 ? 5 : 0);
      if (rest < needed) return;
      uint8_t body[256 + 8];
      if (c.read(body, rest) != rest) return;
      name.assign(reinterpret_cast<char*>(body), static_cast<size_t>(name_length));
      if (level == 1) {
        long ext = read_extended(c, le16(body + rest - 2), name);
        if (ext < 0 || ext > compsize) return;
        compsize -= ext;  // the size field counted the extended headers too
      }
    } else if (level == 2) {
      long total = static_cast<long>(le16(h));
      if (total < 26 || c.read(h + 22, 4) != 4) return;
      long ext = read_extended(c, le16(h + 24), name);
      if (ext < 0) return;
      long used = 26 + ext;
      if (used > total || !c.skip(total - used)) return;  // padding
    } else {
      return;
    }
    if (compsize > 0x7fffffff) return;
    if (method == ARCHIVEC_LZHED_LHD) {
      if (!c.skip(static_cast<long>(compsize))) return;
      continue;
    }
    ArchiveEntry entry;
    entry.name = name;
    entry.method = method;
    entry.compsize = static_cast<long>(compsize);
    entry.origsize = origsize;
    bool ok = c.take_data(entry, entry.compsize, false);
    c.out.push_back(std::move(entry));
    if (!ok) return;
  }
}

}  // namespace archive_detail
