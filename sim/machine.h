// The machine description that the simulated flash tool and library both read,
// and the journal of changes the tool has made to it (see sim/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One row of an adapter's NVRAM directory.
struct Image {
  std::string type;  // the type code as the listing prints it: BC1, MFW1, isb_cfg ...
  std::string version;
  std::string description;
};

// One "on" line: what a command does besides its normal work.
struct Behaviour {
  std::string event;     // list, dir, upgrade, cfg-show-vpdv0, ...
  std::string sub;       // upgrade option or dir-delete entry; "*" for any; empty otherwise
  int forced = -1;       // upgrade only: -1 either way, 0 only without -F, 1 only with -F
  bool current = false;  // upgrade only: only when the file holds the installed version
  std::string action;    // exit, signal, sleep, quiet, say, stderr, replace
  int number = 0;        // exit code, signal number or milliseconds
  std::string text;      // say / stderr: output text with its line end; replace: the new content
  std::string file;      // replace: the file of the current directory that is replaced
};

struct Adapter {
  int position = 0;  // 1-based order in the description; names the journal file
  std::string index;
  std::string deviceId;
  std::string mac;
  std::string name;
  bool listed = true;
  bool library = true;
  uint32_t vid = 0, did = 0, svid = 0, ssid = 0;
  uint32_t bus = 0, dev = 0, func = 0;
  uint32_t driverState = 1;
  std::string driverVersion = "2.1.4";
  std::string libMac;
  uint32_t handle = 0;
  uint32_t getPhyNicFail = 0;
  uint32_t partMacValue = 0;
  uint32_t partMacResult = 0;
  bool partMacOnce = false;
  bool partMacDone = false;
  std::string board;
  std::vector<Image> images;
  std::string dirLines;  // raw rows after the generated ones
  bool hasDirRaw = false;
  std::string dirRaw;
  std::string vpdv0;
  bool hasVpdv0Raw = false;
  std::string vpdv0Raw;
  std::string vpdybLabel = "VPD (YB):";
  std::string vpdyb;
  bool hasVpdybRaw = false;
  std::string vpdybRaw;
  std::vector<std::pair<std::string, std::string>> settings;  // ipmi, ump, mgmt, mfw_wol_speed
  std::vector<Behaviour> behaviours;
};

struct LibraryFailure {
  std::string call;  // function name without the ZVmapi prefix
  uint32_t status = 0;
};

struct Machine {
  std::vector<Adapter> adapters;
  bool hasListingRaw = false;
  std::string listingRaw;
  std::vector<Behaviour> listBehaviours;
  std::vector<LibraryFailure> libraryFailures;
  bool hasLibraryCount = false;  // the counts report libraryCount instead of the adapters
  uint32_t libraryCount = 0;
  // The upgrade command takes any image file it can read, without a version line, and
  // changes nothing: the file is offered, not written.
  bool preview = false;
};

// NICFLASH_SIM_MACHINE, else "./machine.txt".
std::string machinePath();
// NICFLASH_SIM_STATE, else "./.sim-state".
std::string stateDir();

// Parses the description; false with a message naming the line on error.
bool parseMachine(const std::string& text, Machine* machine, std::string* err);
bool loadMachine(const std::string& path, Machine* machine, std::string* err);

// Replays the journal of every adapter found in the state directory.
bool applyState(Machine* machine, const std::string& dir, std::string* err);
// Appends one change to the adapter's journal and applies it to the adapter.
bool recordChange(Adapter* adapter, const std::string& dir, const std::string& line, std::string* err);

// Text values: "\t", "\n", "\r", "\\", "\xHH" (any byte) and a final "\c" (no line end).
// The result ends in a line end unless "\c" ended the value.
std::string outputText(const std::string& value);
// Escapes a value for one journal or description line: "\\", "\n", "\t", "\r" and "\xHH"
// for every other control byte.
std::string escapeValue(const std::string& value);

// The first adapter whose MAC equals mac, ignoring case; null when none.
Adapter* findAdapter(Machine* machine, const std::string& mac);

// Image row of an upgrade option: bc -> BC1, ib/ib_ipv4n6 -> ISCSI, ... Empty when unknown.
std::string imageTypeOfOption(const std::string& option);
// Description printed in the directory row of a type without one of its own.
std::string defaultDescription(const std::string& type);

}  // namespace sim
