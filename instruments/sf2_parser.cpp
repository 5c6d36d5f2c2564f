// The SoundFont file parser: the RIFF walk over "INFO", "sdta" and "pdta",
// the header records, and the conversion of bags into layers.
#include "instruments/sf2_parser.h"

#include <algorithm>
#include <cstring>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "io/bytes.h"
#include "io/url.h"

namespace {

// The stream with the file position counted here: a stream that cannot
// tell still gives the position of the sample data.
class ChunkReader {
 public:
  ChunkReader(URL* url) : url_(url) {}

  bool read(void* buffer, uint32_t n) {
    if (n == 0) return true;
    long got = url_read_full(url_, buffer, static_cast<long>(n));
    if (got > 0) position_ += static_cast<uint32_t>(got);
    return got == static_cast<long>(n);
  }
  // Skips in pieces that fit a 32-bit long (Windows) and never backwards.
  void skip(uint32_t n) {
    while (n > 0) {
      uint32_t step = std::min<uint32_t>(n, 0x40000000u);
      url_skip(url_, static_cast<long>(step));
      position_ += step;
      n -= step;
    }
  }
  uint32_t position() const { return position_; }

 private:
  URL* url_;
  uint32_t position_ = 0;
};

// A chunk header: identifier and size.
struct ChunkHeader {
  char id[4];
  uint32_t size;
};

bool read_header(ChunkReader& r, ChunkHeader* h) {
  uint8_t b[8];
  if (!r.read(b, 8)) return false;
  std::memcpy(h->id, b, 4);
  h->size = le32(b + 4);
  return true;
}

bool is_id(const char* id, const char* want) { return std::memcmp(id, want, 4) == 0; }

// A 20-byte name: the 20th byte forced to zero, trailing blanks removed.
void copy_name(char* to, const uint8_t* from) {
  std::memcpy(to, from, 20);
  to[19] = '\0';
  size_t n = std::strlen(to);
  while (n > 0 && to[n - 1] == ' ') to[--n] = '\0';
}

struct BagRecord {
  uint16_t gen_index;
};

class Parser {
 public:
  Parser(Player& p, URL* url, const char* file_name, SoundFontInfo* info)
      : p_(p), r_(url), file_(file_name), info_(info) {}

  int run();

 private:
  bool info_list(int32_t body);
  bool sdta_list(int32_t body);
  bool pdta_list(int32_t body);
  void sample_headers(uint32_t size);
  void sample_names(uint32_t size);
  // Reads `count` records of `record_size` bytes of a chunk of `size` bytes,
  // handing each to `each`; stops at the end of the stream.  The bytes after
  // the last whole record are skipped.
  template <typename F>
  void records(uint32_t size, uint32_t record_size, F each) {
    const uint32_t count = size / record_size;
    uint8_t buffer[64];
    uint32_t i = 0;
    for (; i < count; i++) {
      if (!r_.read(buffer, record_size)) return;
      each(i, buffer);
    }
    r_.skip(size - count * record_size);
  }
  template <typename Header>
  void bags_to_layers(std::vector<Header>& headers, const std::vector<BagRecord>& bags,
                      const std::vector<SFGenerator>& gens);
  // Walks the sub-chunks of a list of `body` bytes, handing each header to
  // `each`, which reads or skips the chunk's bytes (false: the stream
  // failed); then skips the bytes after the last whole sub-chunk (at most
  // 8).  False when a header or `each` fails.
  template <typename F>
  bool sub_chunks(int32_t body, F each) {
    int64_t rest = body;
    ChunkHeader h;
    while (rest > 8) {
      if (!read_header(r_, &h)) return false;
      rest -= 8 + static_cast<int64_t>(h.size);
      debug_id(" %c%c%c%c:", h.id);
      if (!each(h)) return false;
    }
    if (rest > 0) r_.skip(static_cast<uint32_t>(rest));
    return true;
  }
  void debug_id(const char* format, const char* id) {
    p_.message(MSG_INFO, LEVEL_DEBUG, format, id[0], id[1], id[2], id[3]);
  }

  Player& p_;
  ChunkReader r_;
  const char* file_;
  SoundFontInfo* info_;
  std::vector<BagRecord> pbags_, ibags_;
  std::vector<SFGenerator> pgens_, igens_;
  bool have_pbag_ = false, have_ibag_ = false, have_pgen_ = false, have_igen_ = false;
};

int Parser::run() {
  uint8_t b[8];
  if (!r_.read(b, 8) || !is_id(reinterpret_cast<const char*>(b), "RIFF")) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: *** not a RIFF file", file_);
    return -1;
  }
  if (!r_.read(b, 4) || !is_id(reinterpret_cast<const char*>(b), "sfbk")) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: *** not a SoundFont file", file_);
    return -1;
  }

  ChunkHeader h;
  while (read_header(r_, &h)) {
    if (!is_id(h.id, "LIST")) {
      p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: *** illegal id in level 0: %4.4s %4d", file_, h.id,
                 static_cast<int>(h.size));
      r_.skip(h.size);
      continue;
    }
    char type[4];
    if (!r_.read(type, 4)) break;
    debug_id("%c%c%c%c:", type);
    // The list body; a size below 4 leaves nothing (and a negative rest).
    const int32_t body = static_cast<int32_t>(std::min<uint32_t>(h.size, 0x7fffffffu)) - 4;
    bool go_on = true;
    if (is_id(type, "INFO")) {
      go_on = info_list(body);
    } else if (is_id(type, "sdta")) {
      go_on = sdta_list(body);
    } else if (is_id(type, "pdta")) {
      go_on = pdta_list(body);
    } else {
      p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: *** illegal id in level 1: %4.4s", file_, type);
      if (body > 0) r_.skip(static_cast<uint32_t>(body));
    }
    if (!go_on) break;
  }

  if (have_pbag_ && have_pgen_ && have_ibag_ && have_igen_) {
    bags_to_layers(info_->presets, pbags_, pgens_);
    bags_to_layers(info_->instruments, ibags_, igens_);
  } else {
    p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: *** illegal bags / gens", file_);
  }
  pbags_.clear();
  ibags_.clear();
  pgens_.clear();
  igens_.clear();
  return 0;
}

bool Parser::info_list(int32_t body) {
  info_->info_position = r_.position();
  info_->info_size = body > 0 ? static_cast<uint32_t>(body) : 0;
  return sub_chunks(body, [&](const ChunkHeader& h) {
    if (is_id(h.id, "ifil")) {
      uint8_t v[4] = {};
      const uint32_t n = std::min<uint32_t>(h.size, 4);
      if (!r_.read(v, n)) return false;
      r_.skip(h.size - n);
      info_->version = le16(v);
      info_->minor = le16(v + 2);
      p_.message(MSG_INFO, LEVEL_DEBUG, "  version %d, minor %d", info_->version, info_->minor);
    } else if (is_id(h.id, "INAM")) {
      // The text grows with the bytes really read, not with the size.
      std::string name;
      char buffer[256];
      uint32_t left = h.size;
      while (left > 0) {
        uint32_t step = std::min<uint32_t>(left, sizeof buffer);
        if (!r_.read(buffer, step)) return false;
        name.append(buffer, step);
        left -= step;
      }
      name.resize(std::strlen(name.c_str()));
      info_->name = name;
      info_->has_name = true;
      p_.message(MSG_INFO, LEVEL_DEBUG, "  name %s", info_->name.c_str());
    } else if (!p_.ctl || p_.ctl->verbosity < LEVEL_DEBUG) {
      r_.skip(h.size);
    } else {
      // Long texts are shown as their first 96 bytes and "...".
      char text[100];
      const uint32_t keep = h.size > 98 ? 96 : h.size;
      if (!r_.read(text, keep)) return false;
      text[keep] = '\0';
      if (h.size > 98) {
        std::strcpy(text + 96, "...");
        r_.skip(h.size - keep);
      }
      p_.message(MSG_INFO, LEVEL_DEBUG, "  %s", text);
    }
    return true;
  });
}

bool Parser::sdta_list(int32_t body) {
  return sub_chunks(body, [&](const ChunkHeader& h) {
    if (is_id(h.id, "snam")) {
      sample_names(h.size);
    } else if (is_id(h.id, "smpl")) {
      info_->sample_data_position = r_.position();
      info_->sample_data_size = h.size;
      r_.skip(h.size);
    } else {
      r_.skip(h.size);
    }
    return true;
  });
}

bool Parser::pdta_list(int32_t body) {
  return sub_chunks(body, [&](const ChunkHeader& h) {
    if (is_id(h.id, "phdr")) {
      info_->presets.clear();
      records(h.size, 38, [&](uint32_t i, const uint8_t* b) {
        SFPresetHeader ph;
        copy_name(ph.name, b);
        ph.preset = le16(b + 20);
        ph.bank = le16(b + 22);
        ph.bag_index = le16(b + 24);
        p_.message(MSG_INFO, LEVEL_DEBUG, "  Preset %d (%s) index=%d bank=%d preset=%d",
                   static_cast<int>(i), ph.name, ph.bag_index, ph.bank,
                   ph.preset + p_.inst.progbase);
        info_->presets.push_back(std::move(ph));
      });
    } else if (is_id(h.id, "pbag") || is_id(h.id, "ibag")) {
      const bool preset = h.id[0] == 'p';
      std::vector<BagRecord>& bags = preset ? pbags_ : ibags_;
      bags.clear();
      records(h.size, 4, [&](uint32_t, const uint8_t* b) { bags.push_back({le16(b)}); });
      (preset ? have_pbag_ : have_ibag_) = true;
    } else if (is_id(h.id, "pgen") || is_id(h.id, "igen")) {
      const bool preset = h.id[0] == 'p';
      std::vector<SFGenerator>& gens = preset ? pgens_ : igens_;
      gens.clear();
      records(h.size, 4, [&](uint32_t, const uint8_t* b) {
        gens.push_back({le16(b), static_cast<int16_t>(le16(b + 2))});
      });
      (preset ? have_pgen_ : have_igen_) = true;
    } else if (is_id(h.id, "inst")) {
      info_->instruments.clear();
      records(h.size, 22, [&](uint32_t i, const uint8_t* b) {
        SFInstrumentHeader ih;
        copy_name(ih.name, b);
        ih.bag_index = le16(b + 20);
        p_.message(MSG_INFO, LEVEL_DEBUG, "  InstHdr %d (%s) bagNdx=%d", static_cast<int>(i),
                   ih.name, ih.bag_index);
        info_->instruments.push_back(std::move(ih));
      });
    } else if (is_id(h.id, "shdr")) {
      sample_headers(h.size);
    } else {
      r_.skip(h.size);
    }
    return true;
  });
}

void Parser::sample_headers(uint32_t size) {
  std::vector<SFSampleHeader>& s = info_->samples;
  if (info_->version >= 2) {
    s.clear();
    records(size, 46, [&](uint32_t, const uint8_t* b) {
      SFSampleHeader sh;
      copy_name(sh.name, b);
      sh.start = static_cast<int32_t>(le32(b + 20));
      sh.end = static_cast<int32_t>(le32(b + 24));
      sh.loop_start = static_cast<int32_t>(le32(b + 28));
      sh.loop_end = static_cast<int32_t>(le32(b + 32));
      sh.sample_rate = static_cast<int32_t>(le32(b + 36));
      sh.original_pitch = b[40];
      sh.pitch_correction = static_cast<int8_t>(b[41]);
      sh.sample_link = le16(b + 42);
      sh.sample_type = le16(b + 44);
      s.push_back(sh);
    });
    return;
  }
  // Version 1: only the four positions; "snam" may have made the headers.
  // Samples are in ROM as long as every start so far is non-zero.
  const uint32_t count = size / 16;
  const bool reuse = !s.empty() && s.size() == count;
  if (!reuse) s.clear();
  bool rom = true;
  records(size, 16, [&](uint32_t i, const uint8_t* b) {
    if (!reuse) s.emplace_back();
    SFSampleHeader& sh = s[i];
    sh.start = static_cast<int32_t>(le32(b));
    sh.end = static_cast<int32_t>(le32(b + 4));
    sh.loop_start = static_cast<int32_t>(le32(b + 8));
    sh.loop_end = static_cast<int32_t>(le32(b + 12));
    sh.sample_rate = 44100;
    sh.original_pitch = 60;
    sh.pitch_correction = 0;
    sh.sample_link = 0;
    if (sh.start == 0) rom = false;
    sh.sample_type = rom ? 0x8001 : 1;
  });
  // A short read leaves headers "snam" made without positions: drop them.
  if (reuse && s.size() > count) s.resize(count);
}

void Parser::sample_names(uint32_t size) {
  const uint32_t count = size / 20;
  if (info_->version >= 2) {
    p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: *** version 2 has obsolete format??", file_);
    r_.skip(size);
    return;
  }
  std::vector<SFSampleHeader>& s = info_->samples;
  if (!s.empty() && s.size() != count) {
    p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: *** different # of samples ?? (%d : %d)\n", file_,
               static_cast<int>(s.size()), static_cast<int>(count));
    r_.skip(size);
    return;
  }
  const bool create = s.empty();
  records(size, 20, [&](uint32_t i, const uint8_t* b) {
    if (create) s.emplace_back();
    copy_name(s[i].name, b);
  });
}

template <typename Header>
void Parser::bags_to_layers(std::vector<Header>& headers, const std::vector<BagRecord>& bags,
                            const std::vector<SFGenerator>& gens) {
  // Every record's bags and every bag's generators must lie inside the
  // arrays, and a record may not reuse bags or generators an earlier one
  // took: a damaged file then cannot make the layers grow beyond its own
  // size.
  size_t bags_taken = 0, gens_taken = 0;
  for (size_t k = 0; k + 1 < headers.size(); k++) {
    Header& h = headers[k];
    const int32_t count =
        static_cast<int32_t>(headers[k + 1].bag_index) - static_cast<int32_t>(h.bag_index);
    h.layer_count = count;
    h.layers.clear();
    if (count < 0 || h.bag_index < bags_taken ||
        static_cast<size_t>(h.bag_index) + count + 1 > bags.size()) {
      p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: illegal layer numbers %d", file_,
                 static_cast<int>(count));
      continue;
    }
    bags_taken = static_cast<size_t>(h.bag_index) + count;
    for (int32_t i = 0; i < count; i++) {
      const size_t bag = static_cast<size_t>(h.bag_index) + i;
      const size_t first = bags[bag].gen_index;
      const int32_t n = static_cast<int32_t>(bags[bag + 1].gen_index) - static_cast<int32_t>(first);
      if (n < 0 || first < gens_taken || first + n > gens.size()) {
        p_.message(MSG_WARNING, LEVEL_NORMAL, "%s: illegal list numbers %d", file_,
                   static_cast<int>(n));
        break;
      }
      gens_taken = first + n;
      SFLayer layer;
      layer.gens.assign(gens.begin() + first, gens.begin() + first + n);
      h.layers.push_back(std::move(layer));
    }
  }
}

}  // namespace

int sf2_parse(Player& p, URL* url, const char* file_name, SoundFontInfo* info) {
  sf2_free(info);
  Parser parser(p, url, file_name, info);
  return parser.run();
}

void sf2_free(SoundFontInfo* info) { *info = SoundFontInfo{}; }

void sf2_correct_samples(SoundFontInfo* info) {
  std::vector<SFSampleHeader>& s = info->samples;
  int64_t previous_end = 0;
  for (size_t i = 0; i < s.size(); i++) {
    SFSampleHeader& sh = s[i];
    const bool last = i + 1 == s.size();
    if (info->version < 2) {
      // Wrapping like the 32-bit fields they are.
      sh.loop_start = static_cast<int32_t>(static_cast<uint32_t>(sh.loop_start) + 1u);
      sh.loop_end = static_cast<int32_t>(static_cast<uint32_t>(sh.loop_end) + 2u);
    }
    if ((sh.sample_type & SF_SAMPLE_ROM) || (sh.start < previous_end && sh.start != 0)) {
      sh.data_size = 0;
    } else {
      int64_t size = last ? -1 : int64_t{s[i + 1].start} - sh.start;
      if (size < 0) size = int64_t{sh.end} - sh.start + 48;
      sh.data_size = static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
    }
    previous_end = sh.end;
    if (last) {
      sh.loop_pad = 48;
    } else {
      int64_t pad = int64_t{s[i + 1].start} - sh.end;
      sh.loop_pad = pad < 0 || pad > 48 ? 48 : static_cast<int32_t>(pad);
    }
  }
}
