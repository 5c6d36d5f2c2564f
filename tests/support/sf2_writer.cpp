// A small SoundFont writer for tests.
#include "tests/support/sf2_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <type_traits>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, as RIFF stores numbers; bits above the low 16 are dropped, so indices past 65535
// wrap.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
// The field is 20 bytes: short names are padded with zeros, and a name of 20 or more characters
// fills it with no terminator.
void put_name(Bytes& b, const std::string& name) {
  char n[20] = {};
  std::memcpy(n, name.data(), std::min<size_t>(name.size(), 20));
  b.insert(b.end(), n, n + 20);
}

struct Writer {
  const Sf2Spec& bank;
  // Exactly four characters of `id` are read, so a shorter identifier must not be passed.
  bool omitted(const char* id) const {
    return std::find(bank.omit.begin(), bank.omit.end(), std::string(id, 4)) != bank.omit.end();
  }
  void chunk(Bytes& to, const char* id, const Bytes& body) const {
    if (omitted(id)) return;
    // Odd bodies get their pad byte inside the size, as banks store texts.
    const uint32_t size = static_cast<uint32_t>(body.size() + (body.size() & 1));
    put_id(to, id);
    put32(to, size);
    to.insert(to.end(), body.begin(), body.end());
    if (body.size() & 1) to.push_back(0);
  }
  // The size counts the four type bytes as well as the body. No pad is needed here, because
  // chunk() has already made each sub-chunk even. Omitting a list's type drops everything inside
  // it.
  void list(Bytes& to, const char* type, const Bytes& body) const {
    if (omitted(type)) return;
    put_id(to, "LIST");
    put32(to, static_cast<uint32_t>(body.size() + 4));
    put_id(to, type);
    to.insert(to.end(), body.begin(), body.end());
  }
};

// Bags and generators of a list of zones, appended; the bag index of the
// first zone is returned.
template <typename Header>
void zones(const std::vector<Header>& headers, Bytes& hdr, Bytes& bag, Bytes& gen, Bytes& mod,
           bool preset) {
  // Running totals over all headers: each header stores the number of bags before it, and each bag
  // the number of generators before it. A reader finds the end of one entry from the start of the
  // next. Presets with 2 and 1 zones get bag indices 0 and 2, and the terminal record gets 3.
  uint32_t bag_count = 0, gen_count = 0;
  auto header = [&](const std::string& name, uint16_t number, uint16_t bank, uint32_t bag_index) {
    put_name(hdr, name);
    if (preset) {
      put16(hdr, number);
      put16(hdr, bank);
      put16(hdr, bag_index);
      put32(hdr, 0);
      put32(hdr, 0);
      put32(hdr, 0);
    } else {
      put16(hdr, bag_index);
    }
  };
  for (const Header& h : headers) {
    uint16_t number = 0, bank = 0;
    // Must be `if constexpr`: Sf2Instrument has no preset or bank member, so a plain `if` would
    // not compile for it.
    if constexpr (std::is_same_v<Header, Sf2Preset>) {
      number = h.preset;
      bank = h.bank;
    }
    header(h.name, number, bank, bag_count);
    for (const Sf2Zone& z : h.zones) {
      put16(bag, gen_count);
      put16(bag, 0);
      bag_count++;
      for (const Sf2Gen& g : z.gens) {
        put16(gen, g.oper);
        put16(gen, g.amount);
        gen_count++;
      }
    }
  }
  // The terminal header and bag close the last real entry's ranges, so they must come after the
  // loop, when the totals are final.
  header(preset ? "EOP" : "EOI", 0, 0, bag_count);
  put16(bag, gen_count);
  put16(bag, 0);
  put32(gen, 0);
  put32(mod, 0);
  put32(mod, 0);
  put16(mod, 0);
}

}  // namespace

std::vector<uint8_t> write_sf2(const Sf2Spec& bank) {
  Writer w{bank};
  Bytes info, b;
  put16(b, bank.version);
  put16(b, bank.minor);
  w.chunk(info, "ifil", b);
  b.assign(bank.name.begin(), bank.name.end());
  // The zero counts in the chunk size: "Test bank" gives 10 bytes, already even, so chunk() adds
  // no pad.
  b.push_back(0);
  w.chunk(info, "INAM", b);
  for (const auto& [id, text] : bank.info) {
    b.assign(text.begin(), text.end());
    b.push_back(0);
    w.chunk(info, id.c_str(), b);
  }

  Bytes sdta;
  // The 16-byte version 1 sample headers have no room for names, so these go into a chunk of their
  // own, in the same order as the headers.
  if (bank.version < 2) {
    b.clear();
    for (const Sf2Sample& s : bank.samples) put_name(b, s.name);
    w.chunk(sdta, "snam", b);
  }
  b.clear();
  for (int16_t v : bank.sample_data) put16(b, static_cast<uint16_t>(v));
  if (!bank.sample_bytes.empty()) b = bank.sample_bytes;
  w.chunk(sdta, "smpl", b);

  Bytes phdr, pbag, pgen, pmod, inst, ibag, igen, imod, shdr;
  zones(bank.presets, phdr, pbag, pgen, pmod, true);
  zones(bank.instruments, inst, ibag, igen, imod, false);
  for (const Sf2Sample& s : bank.samples) {
    if (bank.version < 2) {
      put32(shdr, s.start);
      put32(shdr, s.end);
      put32(shdr, s.loop_start);
      put32(shdr, s.loop_end);
      continue;
    }
    put_name(shdr, s.name);
    put32(shdr, s.start);
    put32(shdr, s.end);
    put32(shdr, s.loop_start);
    put32(shdr, s.loop_end);
    put32(shdr, s.rate);
    shdr.push_back(s.pitch);
    shdr.push_back(static_cast<uint8_t>(s.correction));
    put16(shdr, s.link);
    put16(shdr, s.type);
  }
  // 20 name bytes and 26 zeros make 46, the size of one version 2 sample record, which keeps the
  // chunk a whole number of records.
  if (bank.version >= 2) {
    put_name(shdr, "EOS");
    for (int i = 0; i < 26; i++) shdr.push_back(0);
  }
  Bytes pdta;
  w.chunk(pdta, "phdr", phdr);
  w.chunk(pdta, "pbag", pbag);
  w.chunk(pdta, "pmod", pmod);
  w.chunk(pdta, "pgen", pgen);
  w.chunk(pdta, "inst", inst);
  w.chunk(pdta, "ibag", ibag);
  w.chunk(pdta, "imod", imod);
  w.chunk(pdta, "igen", igen);
  w.chunk(pdta, "shdr", shdr);

  // The lists are gathered first because the RIFF size precedes them; it counts "sfbk" and the
  // lists but not its own 8-byte header.
  Bytes body;
  put_id(body, "sfbk");
  w.list(body, "INFO", info);
  w.list(body, "sdta", sdta);
  w.list(body, "pdta", pdta);
  Bytes file;
  put_id(file, "RIFF");
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

bool write_sf2_file(const std::string& path, const Sf2Spec& bank) {
  const Bytes data = write_sf2(bank);
  // Binary mode stops Windows from turning each 0x0A byte into two. A path that cannot be opened
  // leaves the stream failed, so the result is false.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Compares at every byte instead of following chunk sizes, so it still works after a size has been
// overwritten, but the same four letters in an earlier text or sample would match first.
long sf2_find_chunk(const std::vector<uint8_t>& file, const char* id) {
  for (size_t i = 0; i + 4 <= file.size(); i++)
    if (std::memcmp(file.data() + i, id, 4) == 0) return static_cast<long>(i);
  return -1;
}

// Accepts the -1 of sf2_find_chunk and does nothing then. The size sits 4 bytes after the
// identifier; for a LIST found by its type, pass the found offset minus 8. The file's length stays
// as it was.
void sf2_set_chunk_size(std::vector<uint8_t>& file, long offset, uint32_t size) {
  if (offset < 0 || static_cast<size_t>(offset) + 8 > file.size()) return;
  for (int i = 0; i < 4; i++)
    file[static_cast<size_t>(offset) + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
}
