// The records of the archive directory cache: one ArchiveDirectory per
// archive read, holding its members in file order.  Kept in IoState so that
// an archive's directory is read once per run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
  std::string name;  // member name as stored
  int method = 0;    // ARCHIVEC_ value (io/archive.h)
  long compsize = 0;
  long origsize = 0;
  long start = -1;  // data offset in the archive file; -1: data held in `data`
  std::vector<uint8_t> data;
};

struct ArchiveDirectory {
  std::string archive_name;  // compared exactly
  int kind = -1;             // ARCHIVE_ value
  std::vector<ArchiveEntry> entries;
};
