#include <cstdlib>
#include <iostream>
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
  return morra::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
