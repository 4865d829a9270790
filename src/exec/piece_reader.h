// Reads a text file in pieces of bounded length, the way the tool's output is parsed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The tool's output is read in pieces of at most this many characters, as the listing,
// the adapter list and the vendor VPD show output are parsed.
inline constexpr size_t kPieceLimit = 254;

// A piece ends after a line end or after `limit` characters, whichever comes first
// (fgets with a buffer of limit + 1 bytes). Owns the file; closes it on destruction.
class PieceReader {
 public:
  explicit PieceReader(const char* path);
  explicit PieceReader(const std::string& path) : PieceReader(path.c_str()) {}
  // Opens only a regular file, without blocking: a FIFO, device or directory stays closed,
  // with errno EISDIR for a directory and EINVAL for the rest.
  enum RegularOnly { kRegularOnly };
  PieceReader(const char* path, RegularOnly);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // True once a read failed (not at a plain end of file).
  bool failed() const;
  // False at end of file or on a failed read (piece left empty).
  bool next(size_t limit, std::string* piece);
  // The pieces from here to the end of the file: the first of at most firstLimit
  // characters, every later one of at most limit. Empty when the file is not open.
  std::vector<std::string> readAll(size_t firstLimit, size_t limit);
  std::vector<std::string> readAll(size_t limit) { return readAll(limit, limit); }
  void rewind();

 private:
  FILE* file_;
};
