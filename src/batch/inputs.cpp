#include "batch/inputs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/file.hpp"
#include "util/utf8.hpp"

namespace morra::batch {

namespace {

// Folds the letters A to Z of name but leaves suffix as it is, so suffix must be passed in lower
// case.
bool endsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

bool isZipName(std::string_view name) { return endsWithNoCase(name, ".zip"); }
bool isSidecarName(std::string_view name) {
  return endsWithNoCase(name, ".zip.tsr") || endsWithNoCase(name, ".zip.ots");
}

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// A path that exists and is no folder (links followed), for the sidecars of
// a PATH given or a list entry.
bool existsAsFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The two kinds of sidecar: the suffix after "X.zip" and what two of them are.
struct SidecarKind {
  std::string_view suffix;  // lower case, without its dot
  std::string_view plural;
};
constexpr SidecarKind kToken{"tsr", "tokens"};
constexpr SidecarKind kProof{"ots", "proofs"};

// "." and the suffix in each of its 8 letter cases: the names a sidecar may
// end in.
std::vector<std::string> spellingsOf(std::string_view suffix) {
  std::vector<std::string> spellings;
  for (unsigned mask = 0; mask < (1u << suffix.size()); ++mask) {
    std::string spelling = ".";
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      const char c = suffix[i];
      spelling += (mask >> i & 1u) != 0 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    spellings.push_back(std::move(spelling));
  }
  return spellings;
}

// Sets the zip's sidecar of one kind from the paths found for it, in byte
// order, or says why none is used. linked: the one found is a symbolic link.
void takeSidecar(Input& input, std::string& slot, const std::vector<std::string>& found, bool linked,
                 const SidecarKind& kind) {
  if (found.empty() || !input.sidecarError.empty()) return;
  if (found.size() > 1) {
    input.sidecarError = "sidecars " + found[0] + " and " + found[1] + ": two " + std::string(kind.plural) +
                         " for one zip";
  } else if (linked) {
    input.sidecarError = "sidecar " + found[0] + ": a symbolic link, not followed";
  } else {
    slot = found[0];
  }
}

// The sidecars of a zip given (links followed): every spelling that names a
// file, one per file (a file system that ignores letter case finds one file
// under every spelling). A link to nothing is taken too: its check fails.
void findGivenSidecars(Input& input) {
  for (const SidecarKind* kind : {&kToken, &kProof}) {
    std::vector<std::string> found;
    std::vector<std::pair<dev_t, ino_t>> files;
    for (const std::string& spelling : spellingsOf(kind->suffix)) {
      const std::string path = input.path + spelling;
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0 && ::lstat(path.c_str(), &status) != 0) continue;
      if (S_ISDIR(status.st_mode)) continue;
      const std::pair<dev_t, ino_t> file{status.st_dev, status.st_ino};
      if (std::find(files.begin(), files.end(), file) != files.end()) continue;
      files.push_back(file);
      found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    takeSidecar(input, kind == &kToken ? input.tsrPath : input.otsPath, found, false, *kind);
  }
}

Input unusable(std::string path, std::string key, std::string error) {
  Input input;
  input.path = std::move(path);
  input.shardKey = std::move(key);
  input.kind = InputKind::Unusable;
  input.error = std::move(error);
  return input;
}

// A PATH given or a list entry that is not walked: a zip with the sidecars
// that exist beside it, or an orphan sidecar. A sidecar whose bundle exists
// stands for that bundle, checked with its sidecars: a list of the files
// that changed may name only the token.
Input givenInput(std::string path) {
  if (!util::isValidUtf8(path)) {
    std::string key = path;
    return unusable(std::move(path), std::move(key), "path is not valid UTF-8");
  }
  if (isSidecarName(path) && existsAsFile(path.substr(0, path.size() - 4))) path.resize(path.size() - 4);
  Input input;
  input.shardKey = path;
  input.path = std::move(path);
  if (isSidecarName(input.path)) {
    input.kind = InputKind::Sidecar;
  } else {
    findGivenSidecars(input);
  }
  return input;
}

enum class EntryType { Folder, File, Link };

// With the slash in the key, the file "a.zip" sorts before the folder "a/", because '.' is 0x2E
// and '/' is 0x2F, just as "a.zip" sorts before "a/b.zip".
struct Entry {
  std::string key;  // the name, and "/" after a folder's: byte order of keys is byte order of paths
  EntryType type;
  std::string_view name() const {
    return type == EntryType::Folder ? std::string_view(key).substr(0, key.size() - 1) : std::string_view(key);
  }
};

// Whether a folder of the walk is opened through a symbolic link: the PATH
// given may be a link to a folder, a folder found inside it may not.
enum class FolderLink { Follow, Refuse };

// One folder of the walk: its path as reported, its path below the PATH
// walked, and its entries in byte order, listed when the walk reaches it.
struct Frame {
  Frame(std::string folderPath, std::string relativePath, FolderLink link)
      : path(std::move(folderPath)), relative(std::move(relativePath)), followLink(link == FolderLink::Follow) {}

  std::string path;
  std::string relative;  // "" for the PATH itself, else ending in "/"
  std::vector<Entry> entries;
  std::size_t next = 0;
  bool listed = false;
  bool followLink = false;

  // The entry that is no folder named name; none when there is none.
  const Entry* fileOrLink(const std::string& name) const {
    auto hit = std::lower_bound(entries.begin(), entries.end(), name,
                                [](const Entry& entry, const std::string& key) { return entry.key < key; });
    if (hit == entries.end() || hit->key != name || hit->type == EntryType::Folder) return nullptr;
    return &*hit;
  }
  bool hasFile(const std::string& name) const {
    const Entry* entry = fileOrLink(name);
    return entry != nullptr && entry->type == EntryType::File;
  }

  // The sidecars of the zip input named name in this folder.
  void findSidecars(std::string_view name, Input& input) const {
    for (const SidecarKind* kind : {&kToken, &kProof}) {
      std::vector<std::string> found;
      bool linked = false;
      for (const std::string& spelling : spellingsOf(kind->suffix)) {
        const Entry* entry = fileOrLink(std::string(name) + spelling);
        if (entry == nullptr) continue;
        found.push_back(input.path + spelling);
        linked = entry->type == EntryType::Link;
      }
      std::sort(found.begin(), found.end());
      takeSidecar(input, kind == &kToken ? input.tsrPath : input.otsPath, found, linked, *kind);
    }
  }
};

// The entries of the folder at path, sorted; the error reads "open PATH:
// reason" or "read PATH: reason".
Result<std::vector<Entry>> listFolder(const std::string& path, bool followLink) {
  // Below the PATH given, O_NOFOLLOW makes the open fail if a folder was replaced by a link after
  // its parent was listed.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return fail("open " + path + ": " + util::systemReason(errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // fdopendir takes over fd only on success, so it is closed by hand here; the code is saved
    // first because close may change errno.
    const int code = errno;
    ::close(fd);
    return fail("open " + path + ": " + util::systemReason(code));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
  std::vector<Entry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and errno tells them apart only if it
    // was zero before the call.
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (found == nullptr) {
      if (errno != 0) return fail("read " + path + ": " + util::systemReason(errno));
      break;
    }
    const std::string_view name(found->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = found->d_type;
    // Some file systems give no type in the entry. The stat must not follow links, or a link would
    // pass for its target.
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(::dirfd(dir), found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      entries.push_back(Entry{std::string(name) + "/", EntryType::Folder});
    } else {
      entries.push_back(Entry{std::string(name), type == DT_LNK ? EntryType::Link : EntryType::File});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

// Reads the list in pieces and yields its entries.
class ListReader {
 public:
  ListReader(int fd, bool ownsFd, std::string name, char separator)
      : fd_(fd), ownsFd_(ownsFd), name_(std::move(name)), separator_(separator) {}
  ~ListReader() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  struct Item {
    std::string entry;
    std::size_t number = 0;      // 1-based
    bool overlong = false;
    std::optional<std::string> error;  // the list could not be read further
  };
  // The next entry, including empty and overlong ones; none at the end.
  std::optional<Item> next() {
    if (ended_) return std::nullopt;
    Item item;
    item.number = ++count_;
    // Each turn takes one stretch of the buffer, up to a separator or the buffer's end, so an
    // entry may span several reads. With line feeds, "a\n\nb" gives "a", "" and "b" as numbers 1,
    // 2 and 3.
    for (;;) {
      if (pos_ == size_) {
        ssize_t got;
        do {
          got = ::read(fd_, buffer_.data(), buffer_.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
          ended_ = true;
          item.error = "read " + name_ + ": " + util::systemReason(errno);
          return item;
        }
        if (got == 0) {
          ended_ = true;
          // A last entry without its separator still counts; nothing after
          // the last separator is no entry.
          if (item.entry.empty() && !item.overlong) return std::nullopt;
          return item;
        }
        pos_ = 0;
        size_ = static_cast<std::size_t>(got);
      }
      const char* start = buffer_.data() + pos_;
      const void* stop = std::memchr(start, separator_, size_ - pos_);
      const std::size_t take =
          stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - start) : size_ - pos_;
      // An entry of exactly kMaxListEntryBytes still passes. Beyond that its text is dropped and
      // the flag stays set, so the remaining pieces are passed over up to the separator without
      // being stored.
      if (item.entry.size() + take > kMaxListEntryBytes) {
        item.overlong = true;
        item.entry.clear();
      } else if (!item.overlong) {
        item.entry.append(start, take);
      }
      pos_ += take;
      if (stop != nullptr) {
        ++pos_;
        return item;
      }
    }
  }

 private:
  int fd_;
  bool ownsFd_;
  std::string name_;
  char separator_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;
};

}  // namespace

struct InputSource::State {
  InputOptions options;
  std::size_t nextPath = 0;
  std::vector<Frame> walk;  // the folders being walked, outermost first
  std::unique_ptr<ListReader> list;
  // Set for an overlong entry and for a list that broke off, as either may hide a file; an empty
  // entry leaves it alone.
  bool skipped = false;

  std::optional<Input> next() {
    for (;;) {
      if (!walk.empty()) {
        if (auto input = nextInWalk()) return input;
        continue;
      }
      if (nextPath < options.paths.size()) {
        std::string path = options.paths[nextPath++];
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
          walk.emplace_back(path, "", FolderLink::Follow);
          continue;
        }
        return givenInput(std::move(path));
      }
      if (!list) return std::nullopt;
      auto item = list->next();
      if (!item) {
        list.reset();
        return std::nullopt;
      }
      if (item->error) {
        const std::string name = options.listPath;
        list.reset();
        skipped = true;
        return unusable(name, name, *item->error);
      }
      const std::string where = options.listPath + ": entry " + std::to_string(item->number);
      if (item->overlong) {
        skipped = true;
        if (options.warn) {
          options.warn(where + ": longer than " + std::to_string(kMaxListEntryBytes) + " bytes, skipped");
        }
        continue;
      }
      if (item->entry.empty()) {
        if (options.warn) options.warn(where + ": empty, skipped");
        continue;
      }
      return givenInput(std::move(item->entry));
    }
  }

  // The next input of the innermost folder; none when that folder ended
  // (it is left) or a folder was entered.
  std::optional<Input> nextInWalk() {
    Frame& frame = walk.back();
    if (!frame.listed) {
      frame.listed = true;
      auto entries = listFolder(frame.path, frame.followLink);
      if (!entries) {
        Input input = unusable(frame.path, frame.relative.empty() ? frame.path : frame.relative,
                               entries.error().message);
        walk.pop_back();
        return input;
      }
      frame.entries = std::move(*entries);
    }
    while (frame.next < frame.entries.size()) {
      const Entry& entry = frame.entries[frame.next++];
      const std::string_view name = entry.name();
      if (entry.type == EntryType::Folder) {
        Frame inner(joinPath(frame.path, name), frame.relative + std::string(name) + "/", FolderLink::Refuse);
        walk.push_back(std::move(inner));  // frame is no longer valid
        return std::nullopt;
      }
      const bool zip = isZipName(name);
      const bool sidecar = !zip && isSidecarName(name);
      // A linked zip is not followed; a linked sidecar is reported, with its
      // zip or as an orphan.
      if (zip ? entry.type != EntryType::File : !sidecar) continue;
      if (sidecar && frame.hasFile(std::string(name.substr(0, name.size() - 4)))) continue;
      Input input;
      input.path = joinPath(frame.path, name);
      input.shardKey = frame.relative + std::string(name);
      if (!util::isValidUtf8(input.path)) {
        return unusable(std::move(input.path), std::move(input.shardKey), "path is not valid UTF-8");
      }
      if (sidecar) {
        input.kind = InputKind::Sidecar;
      } else {
        frame.findSidecars(name, input);
      }
      return input;
    }
    walk.pop_back();
    return std::nullopt;
  }
};

// A list that cannot be opened fails here, before a PATH is touched. ListReader closes the
// descriptor opened here but leaves standard input open. The options move into State last, since
// listPath is read until then.
Result<InputSource> InputSource::open(InputOptions options) {
  auto state = std::make_unique<State>();
  if (!options.listPath.empty()) {
    const char separator = options.nulSeparated ? '\0' : '\n';
    if (options.listPath == "-") {
      state->list = std::make_unique<ListReader>(STDIN_FILENO, false, "-", separator);
    } else {
      const int fd = ::open(options.listPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return fail("open " + options.listPath + ": " + util::systemReason(errno));
      state->list = std::make_unique<ListReader>(fd, true, options.listPath, separator);
    }
  }
  state->options = std::move(options);
  return InputSource(std::move(state));
}

// This and the members below are defined where State is complete, because unique_ptr needs the
// full type to destroy it. A moved-from source holds no State, so next() and skippedEntries() must
// not be called on it.
InputSource::InputSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
InputSource::InputSource(InputSource&&) noexcept = default;
InputSource& InputSource::operator=(InputSource&&) noexcept = default;
InputSource::~InputSource() = default;

std::optional<Input> InputSource::next() { return state_->next(); }

bool InputSource::skippedEntries() const { return state_->skipped; }

}  // namespace morra::batch
