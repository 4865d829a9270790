// Benchmark helper: times the tool, replays the commands of its log as the floor, and
// sums up the repetitions. bench/run drives it; see bench/README.md.
//
//   bench_helper run-tool <console> plain|peak -- <program> [args...]
//       prints "<wall ns> <exit status> <peak RSS KiB of the program alone, or -1 (plain)>
//       <peak RSS KiB of the program and its waited-for descendants> <CPU ns of the
//       program alone> <ns it waited for a CPU> <CPU ns of the program and descendants>"
//   bench_helper count <log>
//       prints the number of commands the run executed
//   bench_helper commands <log>
//       prints them, one a line
//   bench_helper replay <log> <log path> <scratch log> <console>
//       prints "<wall ns> <commands> <exit codes differing from the log> <CPU ns of the
//       replaying process in the timed loop> <CPU ns of the commands>"
//   bench_helper summary <results> [markdown]
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// How the tool's command runner logs each command before and after running it.
constexpr const char* kAboutLead = "\nAbout to execute: \"";
constexpr const char* kAboutEnd = "\"\n";
constexpr const char* kReturnedLead = "Command \"";
constexpr const char* kReturnedMid = "\" returned code: ";
// The runner cuts its messages at this length; a cut command line cannot be replayed.
constexpr size_t kMessageLimit = 1022;

constexpr const char* kShell = "/bin/sh";

// Targets the benchmark answers to.
constexpr double kRatioTarget = 1.10;
constexpr double kPeakTargetKib = 8 * 1024;
// Marginal cost per adapter between neighbouring sizes may differ this much and still
// count as linear growth.
constexpr double kLinearTolerance = 0.20;

struct LoggedCommand {
  std::string line;
  int code = 0;
};

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_helper: %s\n", message.c_str());
  std::exit(2);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The commands in run order with the exit code the tool logged for each.
std::vector<LoggedCommand> loggedCommands(const std::string& log) {
  const std::string about = kAboutLead;
  std::vector<LoggedCommand> commands;
  size_t pos = 0;
  for (;;) {
    size_t at = log.find(about, pos);
    if (at == std::string::npos) break;
    size_t start = at + about.size();
    // The line may end in a line end of its own ("... \n"): the first quote followed by
    // a line end closes it, as no command line holds that pair inside.
    size_t end = log.find(kAboutEnd, start);
    if (end == std::string::npos) die("unterminated command line in the log");
    if (end + std::strlen(kAboutEnd) - at >= kMessageLimit) die("command line cut in the log");
    LoggedCommand command;
    command.line = log.substr(start, end - start);
    const std::string returned = kReturnedLead + command.line + kReturnedMid;
    size_t result = log.find(returned, end);
    size_t next = log.find(about, end);
    if (result == std::string::npos || (next != std::string::npos && result > next)) {
      die("no exit code logged for: " + command.line);
    }
    command.code = std::atoi(log.c_str() + result + returned.size());
    commands.push_back(command);
    pos = end;
  }
  return commands;
}

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// The exit code as the tool's runner reads a wait status.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status / 256;
}

void redirect(int fd, const char* path, int flags) {
  int opened = open(path, flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
  close(opened);
}

// Time on a CPU and time waiting for one, in ns, from the scheduler's statistics.
std::pair<long long, long long> cpuTimes(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/schedstat");
  long long onCpu = -1;
  long long waiting = -1;
  stat >> onCpu >> waiting;
  return {onCpu, waiting};
}

long long cpuNs(const rusage& usage) {
  return (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL +
         (static_cast<long long>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
}

long peakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// With `peak`, the child stops at its exit under ptrace so that its own high-water mark
// can be read before its memory is gone; wait4 alone would also count its descendants.
// Its CPU times are read from the zombie, before it is reaped.
int runTool(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0)
    die("usage: run-tool <console> plain|peak -- <program> ...");
  const char* console = argv[2];
  const bool peak = std::strcmp(argv[3], "peak") == 0;
  char** programArgv = argv + 5;

  const int64_t start = nowNs();
  pid_t pid = fork();
  if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (peak) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, console, O_WRONLY | O_CREAT | O_TRUNC);
    dup2(1, 2);
    execv(programArgv[0], programArgv);
    _exit(127);
  }

  long ownPeak = -1;
  bool traced = false;
  siginfo_t info{};
  for (;;) {
    info = siginfo_t{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (peak ? WSTOPPED : 0)) < 0) {
      die(std::string("waitid: ") + std::strerror(errno));
    }
    if (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED) break;
    int status = 0;
    waitpid(pid, &status, 0);  // takes the stop that waitid only looked at
    int signal = WSTOPSIG(status);
    if (!traced && signal == SIGTRAP) {
      // Stopped at the exec: from here on only its exit and its signals stop it.
      traced = true;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
      signal = 0;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      ownPeak = peakRssKib(pid);
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  const int64_t wall = nowNs() - start;
  auto [ownCpu, ownWait] = cpuTimes(std::to_string(pid));
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) die(std::string("wait4: ") + std::strerror(errno));
  std::printf("%" PRId64 " %d %ld %ld %lld %lld %lld\n", wall, exitCodeOf(status), ownPeak, usage.ru_maxrss,
              ownCpu, ownWait, cpuNs(usage));
  return 0;
}

int countCommands(int argc, char** argv) {
  if (argc != 3) die("usage: count <log>");
  std::printf("%zu\n", loggedCommands(readFile(argv[2])).size());
  return 0;
}

// One command line a line, its own line ends written as "\n", for comparing runs.
int listCommands(int argc, char** argv) {
  if (argc != 3) die("usage: commands <log>");
  for (LoggedCommand& command : loggedCommands(readFile(argv[2]))) {
    replaceAll(&command.line, "\\", "\\\\");
    replaceAll(&command.line, "\n", "\\n");
    std::printf("%s\n", command.line.c_str());
  }
  return 0;
}

// One shell per command, one after another, as the tool's runner does it.
int replay(int argc, char** argv) {
  if (argc != 6) die("usage: replay <log> <log path> <scratch log> <console>");
  std::vector<LoggedCommand> commands = loggedCommands(readFile(argv[2]));
  for (LoggedCommand& command : commands) replaceAll(&command.line, argv[3], argv[4]);
  // The result line goes to the caller; the commands write to the replay's console.
  FILE* result = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
  int console = open(argv[5], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int nullInput = open("/dev/null", O_RDONLY);
  if (result == nullptr || console < 0 || nullInput < 0 || dup2(console, 1) < 0 || dup2(console, 2) < 0 ||
      dup2(nullInput, 0) < 0) {
    die("cannot set up the console of the replay");
  }
  std::vector<int> codes(commands.size());

  // Only the loop counts: reading the log is not part of the floor.
  const long long cpuBefore = cpuTimes("self").first;
  const int64_t start = nowNs();
  for (size_t i = 0; i < commands.size(); ++i) {
    char* shellArgv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), commands[i].line.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, kShell, nullptr, nullptr, shellArgv, environ) != 0) die("cannot start /bin/sh");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) die(std::string("waitpid: ") + std::strerror(errno));
    }
    codes[i] = exitCodeOf(status);
  }
  const int64_t wall = nowNs() - start;
  const long long loopCpu = cpuTimes("self").first - cpuBefore;

  size_t differing = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (codes[i] != commands[i].code) {
      ++differing;
      std::fprintf(stderr, "replay: exit code %d, logged %d: %s\n", codes[i], commands[i].code,
                   commands[i].line.c_str());
    }
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::fprintf(result, "%" PRId64 " %zu %zu %lld %lld\n", wall, commands.size(), differing, loopCpu,
               cpuNs(children));
  return std::fclose(result) == 0 ? 0 : 2;
}

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Spread of the runs: (slowest - fastest) / median.
double spread(const std::vector<double>& values) {
  if (values.empty()) return NAN;
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return (*hi - *lo) / median(values);
}

// The lines bench/run writes, one per run:
//   m <size> <peak KiB> <tree peak KiB>            the untimed first run
//   a <size> <rep> <wall ns> <commands> <CPU ns>   a timed run of the tool
//   b <size> <rep> <wall ns> <CPU ns>              a timed run of the floor
// CPU: time on a CPU of the tool alone, or of the replaying process in its timed loop.
struct SizeResults {
  std::vector<double> toolMs;   // (a)
  std::vector<double> floorMs;  // (b)
  std::vector<double> toolCpuMs;
  std::vector<double> replayCpuMs;
  long children = -1;
  long peakKib = -1;  // the tool alone
  long treeKib = -1;  // the tool and its descendants
  bool childrenAgree = true;
};

std::map<int, SizeResults> readResults(const std::string& path) {
  std::map<int, SizeResults> sizes;
  std::istringstream in(readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    int size = 0;
    int rep = 0;
    double ns = 0;
    fields >> kind >> size;
    SizeResults& r = sizes[size];
    if (kind == "a") {
      long children = 0;
      double cpuNs = 0;
      fields >> rep >> ns >> children >> cpuNs;
      r.toolMs.push_back(ns / 1e6);
      r.toolCpuMs.push_back(cpuNs / 1e6);
      if (r.children >= 0 && r.children != children) r.childrenAgree = false;
      r.children = children;
    } else if (kind == "b") {
      double cpuNs = 0;
      fields >> rep >> ns >> cpuNs;
      r.floorMs.push_back(ns / 1e6);
      r.replayCpuMs.push_back(cpuNs / 1e6);
    } else if (kind == "m") {
      fields >> r.peakKib >> r.treeKib;
    }
  }
  return sizes;
}

std::string peakText(const SizeResults& r) {
  char text[64];
  if (r.peakKib >= 0) {
    std::snprintf(text, sizeof text, "%.2f MiB", r.peakKib / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.2f MiB*", r.treeKib / 1024.0);
  }
  return text;
}

// The ratio that the tool's own CPU time predicts: the floor plus what the tool does
// beyond starting the commands (which the replaying process does too). Far less noisy
// than the ratio of wall times on a machine whose speed drifts.
double cpuRatio(const SizeResults& r) {
  double b = median(r.floorMs);
  return (b + median(r.toolCpuMs) - median(r.replayCpuMs)) / b;
}

void printTable(const std::map<int, SizeResults>& sizes, bool markdown) {
  if (markdown) {
    std::printf(
        "| adapters | median (a) nicflash | median (b) floor | (a)/(b) | children | peak RSS | tool CPU "
        "| (a)/(b) by CPU | runs | spread (a) / (b) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  } else {
    std::printf("%8s  %12s  %12s  %7s  %8s  %10s  %10s  %7s  %4s  %12s\n", "adapters", "median (a)",
                "median (b)", "(a)/(b)", "children", "peak RSS", "tool CPU", "by CPU", "runs",
                "spread a / b");
  }
  bool starred = false;
  for (const auto& [size, r] : sizes) {
    double a = median(r.toolMs);
    double b = median(r.floorMs);
    double cpu = median(r.toolCpuMs);
    starred = starred || r.peakKib < 0;
    const char* row =
        markdown ? "| %d | %.1f ms | %.1f ms | %.3f | %ld | %s | %.1f ms | %.3f | %zu | %.0f%% / %.0f%% |\n"
                 : "%8d  %9.1f ms  %9.1f ms  %7.3f  %8ld  %10s  %7.1f ms  %7.3f  %4zu  %5.0f%% / %2.0f%%\n";
    std::printf(row, size, a, b, a / b, r.children, peakText(r).c_str(), cpu, cpuRatio(r), r.toolMs.size(),
                spread(r.toolMs) * 100, spread(r.floorMs) * 100);
    if (!r.childrenAgree) std::printf("warning: the number of commands differed between runs of %d\n", size);
  }
  if (starred) std::printf("* ptrace unavailable: peak of the tool and its children (wait4)\n");
}

// Cost of one more adapter between neighbouring sizes, so that fixed costs drop out.
std::vector<double> marginalCosts(const std::map<int, SizeResults>& sizes,
                                  std::vector<double> SizeResults::*what) {
  std::vector<double> marginal;
  int previous = 0;
  double previousValue = 0;
  for (const auto& [size, r] : sizes) {
    double value = median(r.*what);
    if (previous != 0) marginal.push_back((value - previousValue) / (size - previous));
    previous = size;
    previousValue = value;
  }
  return marginal;
}

// Linear when the marginal costs from the second size on agree within the tolerance; the
// step from the first size is shown but not judged, its few commands make it noisy.
bool withinTolerance(const std::vector<double>& marginal) {
  if (marginal.size() < 2) return true;
  auto [lo, hi] = std::minmax_element(marginal.begin() + 1, marginal.end());
  return *lo > 0 && *hi <= *lo * (1 + kLinearTolerance);
}

void printGrowth(const std::map<int, SizeResults>& sizes) {
  std::vector<double> ma = marginalCosts(sizes, &SizeResults::toolMs);
  std::vector<double> mb = marginalCosts(sizes, &SizeResults::floorMs);
  std::vector<double> mc = marginalCosts(sizes, &SizeResults::toolCpuMs);
  std::printf(
      "\nper adapter, ms (median / adapters; marginal: cost of one more adapter from the size before)\n");
  std::printf("%8s  %8s  %8s  %8s  %12s  %12s  %12s  %14s\n", "adapters", "(a)", "(b)", "tool CPU",
              "(a) marginal", "(b) marginal", "CPU marginal", "(b) / command");
  size_t i = 0;
  for (const auto& [size, r] : sizes) {
    std::printf("%8d  %8.3f  %8.3f  %8.3f", size, median(r.toolMs) / size, median(r.floorMs) / size,
                median(r.toolCpuMs) / size);
    if (i > 0) {
      std::printf("  %12.3f  %12.3f  %12.3f", ma[i - 1], mb[i - 1], mc[i - 1]);
    } else {
      std::printf("  %12s  %12s  %12s", "", "", "");
    }
    std::printf("  %14.3f\n", median(r.floorMs) / static_cast<double>(r.children));
    ++i;
  }
  std::printf(
      "\nlinear growth (marginal costs from the second size on within %.0f%%): (a) %s, (b) %s, tool CPU %s\n",
      kLinearTolerance * 100, withinTolerance(ma) ? "yes" : "no", withinTolerance(mb) ? "yes" : "no",
      withinTolerance(mc) ? "yes" : "no");
}

int summary(int argc, char** argv) {
  if (argc < 3) die("usage: summary <results> [markdown]");
  const bool markdown = argc > 3 && std::strcmp(argv[3], "markdown") == 0;
  std::map<int, SizeResults> sizes = readResults(argv[2]);
  printTable(sizes, markdown);
  if (markdown) return 0;
  printGrowth(sizes);

  bool ratioMet = true;
  bool cpuRatioMet = true;
  bool peakMet = true;
  for (const auto& [size, r] : sizes) {
    ratioMet = ratioMet && median(r.toolMs) / median(r.floorMs) < kRatioTarget;
    cpuRatioMet = cpuRatioMet && cpuRatio(r) < kRatioTarget;
    long peak = r.peakKib >= 0 ? r.peakKib : r.treeKib;
    peakMet = peakMet && peak >= 0 && peak < kPeakTargetKib;
  }
  std::printf("target (a)/(b) < %.2f at every size: %s (wall times), %s (by CPU)\n", kRatioTarget,
              ratioMet ? "met" : "MISSED", cpuRatioMet ? "met" : "MISSED");
  std::printf("target peak RSS < %.0f MiB: %s\n", kPeakTargetKib / 1024, peakMet ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    std::string mode = argv[1];
    if (mode == "run-tool") return runTool(argc, argv);
    if (mode == "count") return countCommands(argc, argv);
    if (mode == "commands") return listCommands(argc, argv);
    if (mode == "replay") return replay(argc, argv);
    if (mode == "summary") return summary(argc, argv);
  }
  die("usage: bench_helper run-tool|count|replay|summary ...");
}
