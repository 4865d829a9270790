// The flash tool's command lines and the quoting of outside text.
#include "exec/tool_commands.h"

#include <gtest/gtest.h>

#include "nicflash/globals.h"

namespace {

// Compares the command builders' results with literal strings, so a changed space, option order or
// redirection fails the test. Builders that write to the update log take its path from the global
// szFwuplog, while the others name their own output file. A second table checks which text passes
// the shell quoting unchanged and which comes back in single quotes.
struct CommandRow {
  std::string actual;
  const char* expected;
};

TEST(ToolCommands, EveryFormAsTheToolExpectsIt) {
  // Must be set before the table, because the builders run while rows is being initialized.
  szFwuplog = "/var/log/Veskor_Support/korvfwup.log";
  const std::string t = "./vtrflsh2";
  const std::string m = "001018A1B200";
  // In the cmdUpgrade rows the first flag adds -F before the image option and the second adds
  // nv.bak after the image name: true, true gives "-F -mfw1 7A10mfw1.bin nv.bak". The trailing
  // space and newline of the two show commands are part of the expected text.
  const CommandRow rows[] = {
      {cmdListAdapters(t), "./vtrflsh2 <q >devices"},
      {cmdListAdaptersToLog(t), "./vtrflsh2 <q >>/var/log/Veskor_Support/korvfwup.log"},
      {cmdDirListing(t, m), "./vtrflsh2 001018A1B200 dir >001018A1B200"},
      {cmdUpgrade(t, m, "bc", "7A10bc.bin", false, false),
       "./vtrflsh2 001018A1B200 upgrade -noreset -bc 7A10bc.bin >>/var/log/Veskor_Support/korvfwup.log"},
      {cmdUpgrade(t, m, "bc", "7A10bc.bin", false, true),
       "./vtrflsh2 001018A1B200 upgrade -noreset -bc 7A10bc.bin nv.bak "
       ">>/var/log/Veskor_Support/korvfwup.log"},
      {cmdUpgrade(t, m, "mfw1", "7A10mfw1.bin", true, true),
       "./vtrflsh2 001018A1B200 upgrade -noreset -F -mfw1 7A10mfw1.bin nv.bak "
       ">>/var/log/Veskor_Support/korvfwup.log"},
      {cmdUpgrade(t, m, "ib_ipv4n6", "7A20ib.bin", true, false),
       "./vtrflsh2 001018A1B200 upgrade -noreset -F -ib_ipv4n6 7A20ib.bin "
       ">>/var/log/Veskor_Support/korvfwup.log"},
      {cmdShowVpdV0(t, m, "001018A1B200_VPD_V0_Data1.log"),
       "./vtrflsh2 001018A1B200 cfg -show vpdv0 >001018A1B200_VPD_V0_Data1.log \n"},
      {cmdWriteVpdV0(t, m, "7.12b.4.3a"),
       "./vtrflsh2 001018A1B200 cfg -noreset -vpdv0 7.12b.4.3a >>/var/log/Veskor_Support/korvfwup.log"},
      {cmdShowVpdYb(t, m, 3), "./vtrflsh2 001018A1B200 cfg -show vpdyb >>YB_Data3.log \n"},
      {cmdWriteVpdYb(t, m, "0x4f 0x46"),
       "./vtrflsh2 001018A1B200 cfg -vpdyb \"0x4f 0x46\" >>/var/log/Veskor_Support/korvfwup.log"},
      {cmdDeleteIscsiCfg(t, m, "isb_cfg2"),
       "./vtrflsh2 001018A1B200 dir -delete isb_cfg2 >>/var/log/Veskor_Support/korvfwup.log"},
      {cmdConfig(t, m, "-mfw_wol_speed 5"),
       "./vtrflsh2 001018A1B200 cfg -mfw_wol_speed 5 >>/var/log/Veskor_Support/korvfwup.log"},
      {cmdCrc(t, m), "./vtrflsh2 001018A1B200 crc <y >>/var/log/Veskor_Support/korvfwup.log"},
  };
  for (const CommandRow& row : rows) EXPECT_EQ(row.actual, row.expected);
  szFwuplog = "korvfwup.log";
}

// A single quote cannot be escaped inside single quotes, so it's becomes 'it', then \', then 's'.
// Empty text stays empty and gets no pair of quotes.
TEST(ToolCommands, ShellQuotingKeepsPlainVersionsAsTheyAre) {
  const struct {
    const char* input;
    const char* expected;
  } rows[] = {
      {"7.12b.4.3a", "7.12b.4.3a"},
      {"", ""},
      {"A_b+1-2", "A_b+1-2"},
      {"7.1a.2.3b; touch pwned", "'7.1a.2.3b; touch pwned'"},
      {"$(reboot)", "'$(reboot)'"},
      {"it's", "'it'\\''s'"},
      {"a b", "'a b'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(shellQuoteIfNeeded(row.input), row.expected);
  }
}

}  // namespace
