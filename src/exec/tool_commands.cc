// The flash tool's command lines. Every argument but the build version is either a
// fixed text or a MAC/device ID that discovery validated, so only that one is quoted.
#include "exec/tool_commands.h"

#include "base/text_format.h"
#include "nicflash/globals.h"
#include "nicflash/package_files.h"

// The shell opens kListingAnswerFile before it starts the tool, so that file must exist by then or
// the command fails without running the tool. The single ">" empties kAdapterListFile first, so it
// holds this listing alone.
std::string cmdListAdapters(const std::string& tool) {
  return strprintf("%s <%s >%s", tool.c_str(), kListingAnswerFile, kAdapterListFile);
}

std::string cmdListAdaptersToLog(const std::string& tool) {
  return strprintf("%s <%s >>%s", tool.c_str(), kListingAnswerFile, szFwuplog.c_str());
}

// The MAC serves twice, as the tool's argument and as the name of the output file in the current
// directory, so listings of different adapters do not overwrite each other.
std::string cmdDirListing(const std::string& tool, const std::string& mac) {
  return strprintf("%s %s dir >%s", tool.c_str(), mac.c_str(), mac.c_str());
}

// option comes without its dash, which the format adds: tool "t", MAC "M", option "x" and image
// "f", forced without backup, give "t M upgrade -noreset -F -x f" and the log redirection.
std::string cmdUpgrade(const std::string& tool, const std::string& mac, const std::string& option,
                       const std::string& imageFile, bool forced, bool backup) {
  const char* t = tool.c_str();
  const char* m = mac.c_str();
  const char* o = option.c_str();
  const char* f = imageFile.c_str();
  const char* log = szFwuplog.c_str();
  const char* b = kBackupFile;
  // The case with both flags must be tested first; after the plain forced test it would never be
  // reached and the backup argument would be lost.
  if (forced && backup) return strprintf("%s %s upgrade -noreset -F -%s %s %s >>%s", t, m, o, f, b, log);
  if (forced) return strprintf("%s %s upgrade -noreset -F -%s %s >>%s", t, m, o, f, log);
  if (backup) return strprintf("%s %s upgrade -noreset -%s %s %s >>%s", t, m, o, f, b, log);
  return strprintf("%s %s upgrade -noreset -%s %s >>%s", t, m, o, f, log);
}

std::string cmdShowVpdV0(const std::string& tool, const std::string& mac, const std::string& dumpFile) {
  return strprintf("%s %s cfg -show vpdv0 >%s \n", tool.c_str(), mac.c_str(), dumpFile.c_str());
}

std::string cmdWriteVpdV0(const std::string& tool, const std::string& mac, const std::string& buildVersion) {
  return strprintf("%s %s cfg -noreset -vpdv0 %s >>%s", tool.c_str(), mac.c_str(), buildVersion.c_str(),
                   szFwuplog.c_str());
}

// rule must be 1 to 4, as it picks the dump file by rule - 1 (rule 1 takes entry 0). Unlike
// cmdShowVpdV0 this appends, so earlier content stays in front.
std::string cmdShowVpdYb(const std::string& tool, const std::string& mac, int rule) {
  return strprintf("%s %s cfg -show vpdyb >>%s \n", tool.c_str(), mac.c_str(), kVendorVpdDumpFiles[rule - 1]);
}

// The double quotes keep a list with spaces one argument, but the shell still expands "$",
// backquotes and backslashes inside them.
std::string cmdWriteVpdYb(const std::string& tool, const std::string& mac, const char* byteList) {
  return strprintf("%s %s cfg -vpdyb \"%s\" >>%s", tool.c_str(), mac.c_str(), byteList, szFwuplog.c_str());
}

std::string cmdDeleteIscsiCfg(const std::string& tool, const std::string& mac, const char* cfgName) {
  return strprintf("%s %s dir -delete %s >>%s", tool.c_str(), mac.c_str(), cfgName, szFwuplog.c_str());
}

// setting stays unquoted so that the shell splits it: "-ipmi 0" must arrive as two arguments.
std::string cmdConfig(const std::string& tool, const std::string& mac, const std::string& setting) {
  return strprintf("%s %s cfg %s >>%s", tool.c_str(), mac.c_str(), setting.c_str(), szFwuplog.c_str());
}

std::string cmdCrc(const std::string& tool, const std::string& mac) {
  return strprintf("%s %s crc <%s >>%s", tool.c_str(), mac.c_str(), kCrcAnswerFile, szFwuplog.c_str());
}

namespace {
bool isPlainShellWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}
}  // namespace

std::string shellQuoteIfNeeded(const std::string& text) {
  bool plain = true;
  for (char c : text) plain = plain && isPlainShellWord(c);
  if (plain) return text;
  // Inside single quotes nothing is special; a quote itself closes, escapes and reopens.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // For example, a'b becomes 'a'\''b', which the shell joins back into one word.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}
