/*
 * Starts a child process, waits for it and returns its exit code and output, with scratch folders
 * as the only storage. The runMorra overloads and runCommand all end in spawn, which redirects the
 * child's three standard streams before it starts and reads the captured files back after it has
 * ended. Output goes through files and not pipes, so a child that prints a lot can't block on a
 * full pipe while the parent waits.
 */
#include "support/e2e.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace morra::testing {
namespace {

std::string slurp(const std::string& path) {
  // Binary mode keeps bytes unchanged; a file that can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

namespace {

// target: none captures standard output in a file.
RunResult spawn(const std::vector<std::string>& command, std::optional<Stdout> target) {
  // Removed when spawn returns, so both streams have to be read into the result before then.
  ScratchDir capture;
  std::string outPath = (capture.path() / "stdout").string();
  std::string errPath = (capture.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipeEnds[2] = {-1, -1};
  if (!target) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (*target == Stdout::DevFull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    // The reading end is closed before the child starts; a copy inherited by the child would keep
    // the pipe readable and its writes would not fail.
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    ::close(pipeEnds[0]);  // nobody reads
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A modifiable copy, because posix_spawnp wants char* pointers; it must outlive argv, which
  // points into it.
  std::vector<std::string> argv0 = command;
  std::vector<char*> argv;
  for (auto& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv0[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv0[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's writing end isn't needed once the child has its own.
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // A child killed by a signal is reported the way shells do it: SIGPIPE, number 13 on Linux,
  // becomes 141.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!target) result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

std::vector<std::string> morraCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {MORRA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

RunResult runMorra(const std::vector<std::string>& args) { return spawn(morraCommand(args), std::nullopt); }

RunResult runMorra(const std::vector<std::string>& args, Stdout target) { return spawn(morraCommand(args), target); }

void expectRuns(const std::vector<CliCase>& cases) {
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = runMorra(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

RunResult runCommand(const std::vector<std::string>& command) { return spawn(command, std::nullopt); }

ScratchDir::ScratchDir() {
  std::random_device rd;
  // The random number and the process id together keep test processes that run at the same time in
  // separate folders.
  path_ = std::filesystem::temp_directory_path() / ("morra-test-" + std::to_string(rd()) + std::to_string(getpid()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The overload with an error code doesn't throw, as a destructor must not; a failed removal is
  // ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& data) const {
  std::filesystem::path full = path_ / name;
  // Lets name contain folders, such as "a/b.zip".
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return full.string();
}

std::string readTestFile(const std::string& path) { return slurp(path); }

std::string testData(const std::string& relative) { return std::string(MORRA_TESTDATA) + "/" + relative; }

}  // namespace morra::testing
