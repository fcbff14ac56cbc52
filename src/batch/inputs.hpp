#pragma once
// The inputs of a batch run, one at a time and in a fixed order: each PATH
// given (a folder is walked, anything else is one input), then the entries
// of a list. Nothing is held for the whole run: a walk holds the names of
// the folders it is in, a list is read in pieces.
//
// In a folder, the inputs are the files whose names end in ".zip" (in any
// letter case), in byte order of their paths. A sidecar of "X.zip" is named
// "X.zip" and then ".tsr" or ".ots" in any letter case; such a file without
// its "X.zip" is an input of its own (an orphan). Symbolic links met in the
// walk are not followed and are no inputs; a linked sidecar beside its zip
// fails the zip (Input::sidecarError). A PATH given or a list entry is used
// as it is, links followed, and a sidecar given whose "X.zip" exists stands
// for "X.zip".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morra::batch {

enum class InputKind {
  Zip,      // a zip to verify (a package, a bundle, or something else)
  Sidecar,  // "X.zip.tsr" or "X.zip.ots" with no "X.zip" beside it
  Unusable  // no file can be checked: a folder that cannot be read, a path that is not UTF-8
};

struct Input {
  // As reported: the PATH given joined by "/" with the path the walk found
  // below it, or the PATH or list entry as given.
  std::string path;
  // What a Shard hashes (Shard::keeps): the path found below the PATH
  // walked (relative to it), or the PATH or list entry as given.
  std::string shardKey;
  InputKind kind = InputKind::Zip;
  // A zip's sidecars, path + ".tsr" and path + ".ots" (either in any letter
  // case), when they exist.
  std::string tsrPath;
  std::string otsPath;
  // Zip: a sidecar found that cannot be checked with it, and why: "sidecar
  // PATH: a symbolic link, not followed", "sidecars A and B: two tokens for
  // one zip" (or "two proofs"). Its line fails with this text.
  std::string sidecarError;
  // Unusable: why, e.g. "open DIR: permission denied".
  std::string error;
};

// A list entry longer than this is no path (Linux's PATH_MAX is 4096); it
// is reported and skipped.
inline constexpr std::size_t kMaxListEntryBytes = 64 * 1024;

struct InputOptions {
  std::vector<std::string> paths;  // the PATH arguments, in order
  std::string listPath;            // --from; "-" is standard input; empty: none
  bool nulSeparated = false;       // --null: the list's entries end in NUL, not a line feed
  // Problems that make no input: an empty entry in the list, an overlong
  // one. Each gets one text ("LIST: entry N: ..."); the run goes on.
  std::function<void(const std::string&)> warn;
};

class InputSource {
 public:
  // Error: "open LIST: reason" when the list cannot be opened.
  static Result<InputSource> open(InputOptions options);
  InputSource(InputSource&&) noexcept;
  InputSource& operator=(InputSource&&) noexcept;
  ~InputSource();

  // The next input; none after the last. A list that fails while it is
  // read ends with an Unusable input naming the list ("read LIST: ...").
  std::optional<Input> next();
  // An entry was skipped that might have named a file (an overlong one).
  bool skippedEntries() const;

  struct State;

 private:
  explicit InputSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morra::batch
