// Bounded-piece reading of the flash tool's output files.
#include "exec/piece_reader.h"

PieceReader::PieceReader(const char* path) : file_(std::fopen(path, "r")) {}

PieceReader::~PieceReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PieceReader::next(size_t limit, std::string* piece) {
  piece->clear();
  if (file_ == nullptr || limit == 0) return false;
  int c;
  while (piece->size() < limit && (c = std::getc(file_)) != EOF) {
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece->empty();
}

void PieceReader::rewind() {
  if (file_ != nullptr) std::rewind(file_);
}

std::vector<std::string> splitPieces(const std::string& text, size_t limit) {
  std::vector<std::string> pieces;
  if (limit == 0) return pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t lineEnd = text.find('\n', start);
    size_t end = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    if (end - start > limit) end = start + limit;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}
