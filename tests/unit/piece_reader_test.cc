// Reading tool output files in bounded pieces.
#include "exec/piece_reader.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(PieceReader, LongLinesArriveAsSeveralPieces) {
  testsupport::ScopedTestDir dir;
  const std::string line300(300, 'x');
  testsupport::writeFile("listing", "short\n" + line300 + "\nlast");
  PieceReader reader("listing");
  ASSERT_TRUE(reader.isOpen());
  std::vector<std::string> pieces;
  std::string piece;
  while (reader.next(254, &piece)) pieces.push_back(piece);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], "short\n");
  EXPECT_EQ(pieces[1], std::string(254, 'x'));
  EXPECT_EQ(pieces[2], std::string(46, 'x') + "\n");
  EXPECT_EQ(pieces[3], "last");
  reader.rewind();
  EXPECT_EQ(reader.readAll(254), pieces);
  reader.rewind();
  EXPECT_EQ(reader.readAll(3, 254), (std::vector<std::string>{"sho", "rt\n", std::string(254, 'x'),
                                                               std::string(46, 'x') + "\n", "last"}));

  reader.rewind();
  ASSERT_TRUE(reader.next(3, &piece));
  EXPECT_EQ(piece, "sho");
}

TEST(PieceReader, MissingFileIsNotOpen) {
  testsupport::ScopedTestDir dir;
  PieceReader reader("absent");
  std::string piece = "old";
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(reader.next(254, &piece));
  EXPECT_TRUE(piece.empty());
}

TEST(PieceReader, ExactlyFullPieceEndsBeforeTheLineEnd) {
  // A line of exactly the limit leaves its line end as a piece of its own.
  EXPECT_EQ(testsupport::piecesOf("abc\nd", 3), (std::vector<std::string>{"abc", "\n", "d"}));
  EXPECT_TRUE(testsupport::piecesOf("", 254).empty());
}

}  // namespace
