#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // The zip reader converts every member's DOS date with mktime, and glibc
  // looks at /etc/localtime again on each call while TZ is unset. Naming the
  // same zone file explicitly (what an unset TZ means) lets it read the file
  // once: a bundle of 100,000 members saves 100,000 stat calls. No output
  // depends on the local zone.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  // The last guard: no input may end the process with a core dump. What the
  // commands miss becomes an error line and exit code 2.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return morra::cli::dispatch(args, morra::cli::Io{std::cout, std::cerr});
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "error: out of memory\n";
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "error: " << e.what() << "\n";
  } catch (...) {
    std::cout.flush();
    std::cerr << "error: unexpected failure\n";
  }
  return morra::cli::kExitError;
}
