#pragma once
// Runs the built morra-verify binary and captures exit code, stdout and
// stderr; plus a scratch folder for the files a test writes.
#include <filesystem>
#include <string>
#include <vector>

namespace morra::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the binary with args (no shell), standard input closed.
RunResult runMorra(const std::vector<std::string>& args);

// One run of the binary and what it must print, for tables of cases.
struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};
// Runs every case and compares its exit code, standard output and standard
// error exactly.
void expectRuns(const std::vector<CliCase>& cases);
// Runs argv[0], looked up in PATH, with the rest of argv, the same way.
RunResult runCommand(const std::vector<std::string>& argv);

// Where the binary's standard output goes when it is not captured.
enum class Stdout {
  DevFull,     // /dev/full: every write fails with ENOSPC
  ClosedPipe,  // a pipe whose reading end is closed: EPIPE (or SIGPIPE)
};
// The same with standard output sent to target; RunResult::out stays empty.
RunResult runMorra(const std::vector<std::string>& args, Stdout target);

// A fresh folder removed at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes data to name inside the folder and returns the full path.
  std::string write(const std::string& name, const std::string& data) const;

 private:
  std::filesystem::path path_;
};

std::string readTestFile(const std::string& path);
// Path of a file under tests/data.
std::string testData(const std::string& relative);

}  // namespace morra::testing
