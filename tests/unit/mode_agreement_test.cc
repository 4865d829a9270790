// The run mode table is the source: the Ansible role's table of mode arguments, the
// preview's update modes, the history's mode words and the results schema document name
// the same modes with the same command lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "history/history.h"
#include "main/command_line.h"
#include "main/run_modes.h"
#include "preview/options.h"

namespace {

namespace fs = std::filesystem;

constexpr int kModeForcedAlias = 14;  // the name of mode 7 under another option

// A file that cannot be opened reads as an empty string, so callers check for emptiness or fail to
// find their text instead of getting an error here.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The modes a results file names with a command line of their own: every row but the
// usage, the refused command line and the alias of mode 7.
std::vector<const RunMode*> namedRows() {
  std::vector<const RunMode*> rows;
  // The first null row ends the walk, so the table must number its modes from 0 without a gap;
  // rows after a gap would go unchecked.
  for (int mode = 0; const RunMode* row = runModeOf(mode); ++mode) {
    if (mode != kModeUsage && mode != kModeRefused && mode != kModeForcedAlias) rows.push_back(row);
  }
  return rows;
}

// Puts a program name in front, as in a real argv, and returns the mode number the program's own
// parser chooses. The pointers borrow from `arguments`, which outlives the call.
int modeOfArguments(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"nicflash"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return processCmdLine(static_cast<int>(argv.size()), argv.data());
}

// The role's variables file, wherever the role lives under deploy/.
fs::path findRoleVars() {
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(fs::path(NICFLASH_SOURCE_DIR) / "deploy")) {
    if (entry.path().filename() != "main.yml" || entry.path().parent_path().filename() != "vars") continue;
    // The leading newline ties the key to the start of a line, so an indented or longer name
    // ending in the same text does not count.
    if (readText(entry.path()).find("\n__nicflash_mode_arguments:") != std::string::npos) return entry.path();
  }
  return {};
}

// A YAML string: plain, or in single or double quotes.
std::string scalar(std::string text) {
  // One call trims both ends, because regex_replace replaces every match of the alternation.
  text = std::regex_replace(text, std::regex(R"(^\s+|\s+$)"), "");
  // The size check keeps a lone quote, which is its own front and back, from being taken for an
  // empty quoted string. Escapes inside quotes are left as they are.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// __nicflash_mode_arguments as name -> arguments, each value a flow list ("[a, b]") or a
// block list ("- a" lines below the name). A name given twice is a failure.
std::map<std::string, std::vector<std::string>> readModeArguments(const fs::path& vars) {
  std::map<std::string, std::vector<std::string>> table;
  std::istringstream in(readText(vars));
  std::string line;
  // Without an exact header line this loop uses up the stream, the next one reads nothing, and the
  // table comes back empty.
  while (std::getline(in, line) && line != "__nicflash_mode_arguments:") {
  }
  // Names sit at exactly two spaces and list items at three or more, which keeps the two patterns
  // apart. An item indented by only two spaces matches neither and ends the table.
  const std::regex entry(R"(^  ([a-z0-9-]+):\s*(.*)$)");
  const std::regex item(R"(^\s{3,}-\s*(.*)$)");
  std::string current;
  while (std::getline(in, line)) {
    std::smatch match;
    // A comment in the first column is skipped but a blank line ends the table, so entries below a
    // blank line count as absent.
    if (line.empty() || line[0] == '#') {
      if (line.empty()) break;
      continue;
    }
    if (std::regex_match(line, match, entry)) {
      current = match[1];
      EXPECT_EQ(table.count(current), 0u) << current << " is named twice in " << vars;
      table[current].clear();
      std::string value = match[2];
      // A bare name starts a block list; if no items follow, the mode keeps an empty argument
      // list.
      if (value.empty()) continue;
      if (value.front() != '[' || value.back() != ']') {
        ADD_FAILURE() << "not a list of arguments: " << line;
        continue;
      }
      std::istringstream items(value.substr(1, value.size() - 2));
      // Splits at every comma, even one inside quotes. "[a, 'b c']" gives "a" and "b c"; "[]"
      // gives no arguments, and a trailing comma adds none.
      for (std::string piece; std::getline(items, piece, ',');) {
        if (!scalar(piece).empty()) table[current].push_back(scalar(piece));
      }
    } else if (std::regex_match(line, match, item) && !current.empty()) {
      table[current].push_back(scalar(match[1]));
    } else {
      break;
    }
  }
  return table;
}

// Checks both directions: each named mode needs an entry whose arguments parse back to its number,
// and each entry needs a mode.
TEST(ModeAgreementTest, RoleHasOneEntryPerNamedModeWithItsCommandLine) {
  const fs::path vars = findRoleVars();
  ASSERT_FALSE(vars.empty()) << "no vars/main.yml with __nicflash_mode_arguments under deploy/";
  std::map<std::string, std::vector<std::string>> role = readModeArguments(vars);
  std::set<std::string> expected;
  for (const RunMode* row : namedRows()) {
    // Recorded before the lookup, so the loop over the role's names below compares against the
    // full list of modes.
    expected.insert(row->name);
    auto found = role.find(row->name);
    if (found == role.end()) {
      ADD_FAILURE() << "the role has no arguments for mode " << row->mode << " (" << row->name << ")";
      continue;
    }
    EXPECT_EQ(modeOfArguments(found->second), row->mode) << "the role's arguments for " << row->name;
  }
  for (const auto& [name, arguments] : role) {
    EXPECT_EQ(expected.count(name), 1u) << "the role names " << name << ", which is no mode of the table";
  }
}

TEST(ModeAgreementTest, PreviewRunsTheUpdateModesWithTheirCommandLines) {
  std::set<std::string> expected;
  for (const RunMode* row : namedRows()) {
    if (row->operation == RunOperation::kUpdate) expected.insert(row->name);
  }
  std::set<std::string> previewed;
  for (const preview::ModeArguments& mode : preview::kModes) {
    // A repeated name would vanish in the set and pass the final comparison, so the insertion
    // result is checked here.
    EXPECT_TRUE(previewed.insert(mode.name).second) << mode.name << " is listed twice";
    const RunMode* row = runModeOf(modeOfArguments(mode.arguments));
    // Fatal because the next line dereferences the row.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->name), mode.name) << "the preview's arguments for " << mode.name;
  }
  EXPECT_EQ(previewed, expected);
}

TEST(ModeAgreementTest, HistoryKnowsEveryModeWordAndTheUpdateModes) {
  std::set<std::string> words, updates;
  for (int mode = 0; const RunMode* row = runModeOf(mode); ++mode) {
    // Unlike namedRows(), this keeps the refused command line and the alias; only the usage has no
    // word in the history.
    if (mode != kModeUsage) words.insert(row->name);
    if (row->operation == RunOperation::kUpdate) updates.insert(row->name);
  }
  EXPECT_EQ(std::set<std::string>(std::begin(history::kModeWords), std::end(history::kModeWords)), words);
  EXPECT_EQ(std::size(history::kModeWords), words.size()) << "a mode word listed twice";
  EXPECT_EQ(std::set<std::string>(std::begin(history::kUpdateModeWords), std::end(history::kUpdateModeWords)),
            updates);
}

// The "Mode names" table of the schema document: number -> (command line column, name).
std::map<int, std::pair<std::string, std::string>> readSchemaModes(const std::string& doc) {
  std::map<int, std::pair<std::string, std::string>> rows;
  // Matches a whole three-column row with a number first and a backquoted name last, which passes
  // over the heading and separator rows.
  const std::regex row(R"(^\| (\d+) \| (.*) \| `([a-z0-9-]+)` \|$)");
  std::istringstream in(doc);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, row)) {
      const int number = std::stoi(match[1]);
      EXPECT_EQ(rows.count(number), 0u) << "mode " << number << " is listed twice";
      rows[number] = {match[2], match[3]};
    }
  }
  return rows;
}

// The command line column of a row: "none", the options one by one, or the pair in both orders.
std::string documentedCommandLine(const RunMode& row) {
  if (row.mode == kModeRefused) return "anything not accepted";
  std::vector<std::string> forms;
  for (const char* option : row.options) {
    if (option != nullptr) forms.push_back(std::string("`") + option + "`");
  }
  // The parser's pair is documented in both orders: a pair of a and b adds "`a b`" and "`b a`"
  // after the single options.
  if (row.pair[0] != nullptr) {
    forms.push_back(std::string("`") + row.pair[0] + " " + row.pair[1] + "`");
    forms.push_back(std::string("`") + row.pair[1] + " " + row.pair[0] + "`");
  }
  if (forms.empty()) return "none";
  std::string text = forms[0];
  for (size_t i = 1; i < forms.size(); ++i) text += ", " + forms[i];
  return text;
}

TEST(ModeAgreementTest, SchemaDocumentListsEveryModeButUsageWithItsCommandLine) {
  const std::string doc = readText(fs::path(NICFLASH_SOURCE_DIR) / "docs" / "results-schema.md");
  ASSERT_FALSE(doc.empty());
  std::map<int, std::pair<std::string, std::string>> documented = readSchemaModes(doc);
  std::string updateModes;
  for (int mode = 0; const RunMode* row = runModeOf(mode); ++mode) {
    // Collected in ascending order, so modes 3 and 5 would give "3, 5", the form the sentence
    // searched for at the end must have.
    if (row->operation == RunOperation::kUpdate)
      updateModes += (updateModes.empty() ? "" : ", ") + std::to_string(mode);
    auto found = documented.find(mode);
    if (mode == kModeUsage) {
      EXPECT_EQ(found, documented.end()) << "the usage writes no results file";
      continue;
    }
    if (found == documented.end()) {
      ADD_FAILURE() << "the schema document does not list mode " << mode;
      continue;
    }
    EXPECT_EQ(found->second.second, row->name) << "the name of mode " << mode;
    EXPECT_EQ(found->second.first, documentedCommandLine(*row)) << "the command line of mode " << mode;
    // Removing each matched row leaves only the numbers the run mode table does not account for,
    // which the loop below reports.
    documented.erase(found);
  }
  for (const auto& [number, columns] : documented)
    ADD_FAILURE() << "the schema document lists mode " << number;
  const bool updateModesListed =
      doc.find("the runs that update firmware (modes " + updateModes + ")") != std::string::npos;
  EXPECT_TRUE(updateModesListed) << "the update modes are " << updateModes;
}

}  // namespace
