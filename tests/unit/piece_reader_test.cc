// Reading tool output files in bounded pieces.
#include "exec/piece_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "test_support.h"

namespace {

// The limit counts characters, and a line end closes a piece early. With 254, the 300 x's come as
// 254 and then 46 plus the line end, while the unfinished last line still counts as a piece.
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
  // With two limits, the first piece stops after 3 characters, yet the long line is still cut at
  // 254.
  EXPECT_EQ(reader.readAll(3, 254), (std::vector<std::string>{"sho", "rt\n", std::string(254, 'x'),
                                                              std::string(46, 'x') + "\n", "last"}));

  // The reader stands at the end of the file here, so a good read shows that rewind makes it
  // usable again.
  reader.rewind();
  ASSERT_TRUE(reader.next(3, &piece));
  EXPECT_EQ(piece, "sho");
}

TEST(PieceReader, MissingFileIsNotOpen) {
  testsupport::ScopedTestDir dir;
  PieceReader reader("absent");
  // The old text shows that a failed read empties the piece rather than leaving what the caller
  // had in it.
  std::string piece = "old";
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(reader.next(254, &piece));
  EXPECT_TRUE(piece.empty());
}

TEST(PieceReader, ExactlyFullPieceEndsBeforeTheLineEnd) {
  // A line of exactly the limit leaves its line end as a piece of its own.
  EXPECT_EQ(testsupport::piecesOf("abc\nd", 3), (std::vector<std::string>{"abc", "\n", "d"}));
  // An empty file gives no piece at all, not one empty piece.
  EXPECT_TRUE(testsupport::piecesOf("", 254).empty());
}

// A FIFO with no writer would block a plain open for ever; a device could feed anything.
TEST(PieceReader, RegularOnlyOpensNothingElseAndNeverBlocks) {
  testsupport::ScopedTestDir dir;
  testsupport::writeFile("plain", "7.14a.1.2b\n");
  // Links are followed and the type of their target decides: this one opens, while the link to a
  // device below is refused.
  ASSERT_EQ(0, symlink("plain", "link"));
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  std::filesystem::create_directory("dir");
  ASSERT_EQ(0, symlink("/dev/zero", "device"));
  struct Row {
    const char* path;
    bool opens;
    int error;
  };
  const Row rows[] = {
      {"plain", true, 0},     {"link", true, 0},         {"fifo", false, EINVAL},
      {"dir", false, EISDIR}, {"device", false, EINVAL}, {"absent", false, ENOENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    errno = 0;
    PieceReader reader(row.path, PieceReader::kRegularOnly);
    // Saved at once, because the checks that follow may change errno themselves.
    int error = errno;
    EXPECT_EQ(row.opens, reader.isOpen());
    if (!row.opens) {
      EXPECT_EQ(row.error, error);
    }
    std::string piece;
    // Also asked of readers that did not open, which must report no piece. The limit of 48 lets
    // the 11 characters of the version line arrive whole.
    EXPECT_EQ(row.opens, reader.next(48, &piece));
    if (row.opens) {
      EXPECT_EQ("7.14a.1.2b\n", piece);
    }
  }
}

}  // namespace
