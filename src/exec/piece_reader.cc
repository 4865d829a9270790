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

std::vector<std::string> PieceReader::readAll(size_t firstLimit, size_t limit) {
  std::vector<std::string> pieces;
  std::string piece;
  while (next(pieces.empty() ? firstLimit : limit, &piece)) pieces.push_back(piece);
  return pieces;
}
