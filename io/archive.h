// Archive access: members of tar, gzip-compressed tar, zip and LHA archives
// and the attachments of mail/MIME files, opened by names of the form
// archive '#' member (URL kind 17).  An archive's directory is read once
// and kept in IoState::archive_cache until free_archive_files.
//
// Errors: an archive that cannot be opened is reported by
// report_archive_error with "%s: Can't open"; one that cannot be read yields no members; a
// damaged member ends with a short read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/archive_entry.h"
#include "io/url.h"

struct Player;

// Archive kinds.
enum {
  ARCHIVE_NONE = -1,
  ARCHIVE_TAR = 0,
  ARCHIVE_TGZ = 1,
  ARCHIVE_ZIP = 2,
  ARCHIVE_LZH = 3,
  ARCHIVE_DIR = 4,
  ARCHIVE_MIME = 5,
};

// Member compression methods (ArchiveEntry::method).
enum {
  ARCHIVEC_STORED = 0,
  ARCHIVEC_DEFLATED = 4,
  ARCHIVEC_SHRUNK = 5,    // zip 1
  ARCHIVEC_REDUCED1 = 6,  // zip 2..5: compression factors 1..4
  ARCHIVEC_REDUCED4 = 9,
  ARCHIVEC_IMPLODED = 11,  // 11..14: PKZIP implode, variant = method - 11
  ARCHIVEC_IMPLODED_END = 14,
  ARCHIVEC_LZHED_HEAD = 16,  // 16..27: the LHA methods in LHA_METHOD_NAMES order
  ARCHIVEC_LZHED_LH0 = 16,
  ARCHIVEC_LZHED_LZ4 = 24,
  ARCHIVEC_LZHED_LHD = 25,
  ARCHIVEC_LZHED_TAIL = 27,
  ARCHIVEC_UUENCODED = 28,
  ARCHIVEC_B64ENCODED = 29,
  ARCHIVEC_QSENCODED = 30,
  ARCHIVEC_HQXENCODED = 31,
};

// "-lh0-" .. "-lh7-" in method order (index = method - ARCHIVEC_LZHED_HEAD).
extern const char* const LHA_METHOD_NAMES[12];

// The kind of an archive name (the part before '#', or the whole name):
// "mail:"/"mime:" first, then the ending (".tar", ".tar.gz", ".tgz",
// ".zip", ".lzh", ".lha", ".mime", a separator), then a directory name;
// ARCHIVE_NONE otherwise.
int archive_kind(const char* name);

// Opens the member `name` (archive '#' member; the member compares without
// regard to letter case).  Null when the name has no '#', the archive
// cannot be opened or read, or the member is absent or its method cannot
// be decoded (system error ENOENT, or the decoder's).
UrlPtr url_arc_open(Player& player, const char* name);

// The archive's directory from the cache, reading it on the first call.
// Null when the name is not an archive (directories included) or cannot be
// opened (the error hook is told).
const ArchiveDirectory* archive_directory(Player& player, const char* archive_name);
// The cached directory of `archive_name`, or null (never reads).
const ArchiveDirectory* archive_cached(const Player& player, const char* archive_name);

// Reads the directory of an archive of `kind` from `url` (which stays open
// and owned by the caller).  A plain file (URL kind 1) keeps data offsets;
// other streams have the member data read into memory.
std::vector<ArchiveEntry> archive_read_entries(Player& player, URL* url, int kind);

// A stream over the member's data with its decoder in front; null when the
// method cannot be decoded.  `archive_name` is reopened for members kept as
// offsets.
UrlPtr archive_member_open(Player& player, const char* archive_name, const ArchiveEntry& entry);

// Names archive '#' member for every member of the cached or newly read
// `archive_name` matching `pattern` ("*" takes every member).  False when
// the archive cannot be opened (the error hook is told).
bool archive_expand(Player& player, const char* archive_name, const char* pattern,
                    std::vector<std::string>& out);

// Drops every cached directory.
void free_archive_files(Player& player);

// '*', '?', bracket sets, '\' escapes and "\xHH"; letters without regard to
// case.  1 match, 0 no match, -1 no match possible.
int arc_wildcard_match(const char* name, const char* pattern);

// The raw deflate stream (RFC 1951) of `data` at `level` 1..9; empty for an
// empty result or a level outside 1..9.
std::vector<uint8_t> arc_compress(const void* data, size_t length, int level);

// An archive that cannot be opened: the text as a warning (MSG_WARNING,
// level 0, "%s") while IoState::archive_error_reporting is set, else nothing.
void report_archive_error(Player& player, const char* text);

// ---- decoders (kinds 11-14 and the LHA methods) ----

// Each owns `inner` and closes it with itself (also when it returns null).
// uuencode: skips to the "begin " line, decodes to "end".
UrlPtr url_uudecode_open(UrlPtr inner);
// base64 (RFC 2045): characters outside the alphabet are ignored; '=' ends.
UrlPtr url_b64decode_open(UrlPtr inner);
// quoted-printable (RFC 2045): "=HH" and soft line breaks.
UrlPtr url_qsdecode_open(UrlPtr inner);
// BinHex 4.0: skips to the ':' line; the data fork.  `name` (optional)
// receives the file name of the BinHex header.
UrlPtr url_hqxdecode_open(UrlPtr inner, std::string* name = nullptr);

// The LHA decoder for `method` (ARCHIVEC_LZHED_HEAD..TAIL, stored ones
// included): `compsize` bytes from `inner` give `origsize` bytes.  Null for
// a method it cannot decode.
UrlPtr url_unlzh_open(UrlPtr inner, int method, long compsize, long origsize);
// The PKZIP implode decoder (methods ARCHIVEC_IMPLODED + variant): variant
// bit 0 set is the 4K dictionary (else 8K), bit 1 set two trees (else
// three).  `compsize` bytes from `inner` give `origsize` bytes; a corrupt
// table reports "Decode: Bad table (5)\n".  Null for a variant outside 0..3.
UrlPtr url_explode_open(UrlPtr inner, int variant, long compsize, long origsize);
// The PKZIP shrink decoder (zip method 1): `compsize` bytes from `inner`
// give `origsize` bytes.
UrlPtr url_unshrink_open(UrlPtr inner, long compsize, long origsize);
// The PKZIP reduce decoder (zip methods 2..5, compression `factor` 1..4).
// Null for a factor outside 1..4.
UrlPtr url_unreduce_open(UrlPtr inner, int factor, long compsize, long origsize);
