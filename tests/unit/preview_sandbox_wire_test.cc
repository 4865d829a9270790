// What crosses a sandbox's pipes: a result or request read as it arrives, piece by
// piece, is taken whole only once all of it is there, and never taken from bytes that
// cannot become one; the scratch files the helper is told of come back as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/sandbox_wire.h"
#include "preview/scratch_package.h"

namespace {

using preview::kNotAMessage;

preview::SandboxResult sampleResult() {
  preview::SandboxResult result;
  result.exitStatus = 3;
  result.resultsText = "{\"adapters\": []}\nresults 5\n";  // a part's own header inside its bytes
  result.stderrTail = "last line\n";
  return result;
}

TEST(PreviewSandboxWire, ResultIsWholeOnlyWithItsLastByte) {
  const std::string bytes = preview::encodeSandboxResult(sampleResult());
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    ASSERT_EQ(preview::sandboxResultLength(bytes.substr(0, cut)), 0u) << cut;
  EXPECT_EQ(preview::sandboxResultLength(bytes), bytes.size());
  // What follows a whole result is not part of it.
  EXPECT_EQ(preview::sandboxResultLength(bytes + bytes), bytes.size());
  preview::SandboxResult back = preview::decodeSandboxResult(bytes);
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.exitStatus, 3);
  EXPECT_EQ(back.resultsText, sampleResult().resultsText);
  EXPECT_EQ(back.stderrTail, "last line\n");
}

TEST(PreviewSandboxWire, BytesThatCanNeverBeAResultAreToldAtOnce) {
  const std::string whole = preview::encodeSandboxResult(sampleResult());
  const std::string header = "nicflash-preview-result 1\n";
  const std::vector<std::string> rows = {
      "garbage",
      "nicflash-preview-result 2\n",
      header + "exit_status 1\n0\n",            // a part out of order
      header + "error 01\nx\n",                 // a length with a leading zero
      header + "error x\n",                     // not a length
      header + "error 1234567890",              // more digits than any length
      header + "error 5000\n",                  // beyond the part's bound
      header + "error 1\nxy",                   // no line end after the bytes
      whole.substr(0, whole.size() - 1) + "x",  // the last line end replaced
  };
  for (const std::string& bytes : rows) {
    EXPECT_EQ(preview::sandboxResultLength(bytes), kNotAMessage) << bytes;
    EXPECT_EQ(preview::decodeSandboxResult(bytes).error, "the preview process ended without a result")
        << bytes;
  }
  // Nothing, or the start of one, may still become a result, but decodes as none.
  for (const std::string& bytes : {std::string(), header, whole.substr(0, whole.size() - 1)}) {
    EXPECT_EQ(preview::sandboxResultLength(bytes), 0u);
    EXPECT_EQ(preview::decodeSandboxResult(bytes).error, "the preview process ended without a result");
  }
  preview::HostRequest request;
  EXPECT_FALSE(preview::decodeHostRequest("", &request));
}

TEST(PreviewSandboxWire, RequestRoundTripsAndIsWholeOnlyWithItsLastByte) {
  const preview::HostRequest request = {"web1", "adapter 1\nmachine 2\n"};
  const std::string bytes = preview::encodeHostRequest(request);
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    ASSERT_EQ(preview::hostRequestLength(bytes.substr(0, cut)), 0u) << cut;
  EXPECT_EQ(preview::hostRequestLength(bytes + "nicflash"), bytes.size());
  preview::HostRequest back;
  ASSERT_TRUE(preview::decodeHostRequest(bytes, &back));
  EXPECT_EQ(back.host, "web1");
  EXPECT_EQ(back.machine, request.machine);
  EXPECT_FALSE(preview::decodeHostRequest(bytes + "x", &back));
  EXPECT_EQ(preview::hostRequestLength("nicflash-preview-result 1\n"), kNotAMessage);
}

TEST(PreviewScratchFiles, ArgumentsComeBackAsTheyWere) {
  const std::vector<preview::ScratchFile> files = {
      {"package/nicflash", 0755, 7, -1},
      {"package/a:b\nc..bin", 0644, -1, 12},  // any byte of a package name but '/'
      {"lib/libzvmapi.so.6", 0644, 9, -1},
  };
  for (const preview::ScratchFile& file : files) {
    preview::ScratchFile back;
    ASSERT_TRUE(preview::parseScratchFile(preview::scratchFileArgument(file), &back)) << file.path;
    EXPECT_EQ(back.path, file.path);
    EXPECT_EQ(back.mode, file.mode);
    EXPECT_EQ(back.fd, file.fd);
    EXPECT_EQ(back.stash, file.stash);
  }
}

// A path that leaves the scratch package, or names no file in it, is no scratch file.
TEST(PreviewScratchFiles, PathsOutOfTheScratchAreRefused) {
  for (const char* argument :
       {"c3:0644:/etc/passwd", "c3:0644:package/../../x", "c3:0644:package/..", "c3:0644:package/a/b",
        "c3:0644:other/x", "c3:0644:package/", "c3:0644:package", "x3:0644:package/a", "c:0644:package/a",
        "c3:9999:package/a", "b3:0644"}) {
    preview::ScratchFile back;
    EXPECT_FALSE(preview::parseScratchFile(argument, &back)) << argument;
  }
}

}  // namespace
