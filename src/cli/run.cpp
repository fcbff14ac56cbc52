#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <ostream>

#include "cli/commands.hpp"
#include "util/fd_output.hpp"
#include "util/file.hpp"

namespace morra::cli {

int run(std::span<const std::string> args) {
  // A closed pipe on standard output is a failed write (EPIPE), reported
  // like any other, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  util::FdOutputBuffer outBuffer(STDOUT_FILENO);
  std::ostream out(&outBuffer);
  int exitCode = kExitError;
  // The last guard: no input may end the process with a core dump. What the
  // commands miss becomes an error line and exit code 2.
  try {
    exitCode = dispatch(args, Io{out, std::cerr});
  } catch (const std::bad_alloc&) {
    outBuffer.finish();
    std::cerr << "error: out of memory\n";
  } catch (const std::exception& e) {
    outBuffer.finish();
    std::cerr << "error: " << e.what() << "\n";
  } catch (...) {
    outBuffer.finish();
    std::cerr << "error: unexpected failure\n";
  }
  // A report that did not reach standard output is no outcome.
  if (int error = outBuffer.finish(); error != 0) {
    std::cerr << "error: write: " << util::systemReason(error) << "\n";
    return kExitError;
  }
  return exitCode;
}

}  // namespace morra::cli
