#pragma once
// The captured images that the HTML reports show: which artifacts are
// images (by their first bytes, never by their names), the bounds on the
// bytes kept for them, and the collector that keeps an image's bytes while
// the manifest check hashes its member, so that the bytes shown are the
// bytes hashed, from the one reading of the bundle.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morra::verify {

// One image shown in a report. A screenshot of a long page is a few MiB as
// PNG or JPEG; one above this is listed by name instead, since its bytes are
// held until the report is written and grow by a third as base64 in it.
inline constexpr std::uint64_t kMaxFigureBytes = 8ull << 20;
// All images of one report together, in the order the bundles are read: the
// memory that figures may cost a run (about 43 MiB of base64 in the
// document), however many bundles or artifacts it has. An image beyond it
// is listed by name instead.
inline constexpr std::uint64_t kMaxReportFigureBytes = 32ull << 20;

// The file formats shown as images, by their signatures: PNG, JPEG, GIF
// (87a and 89a) and WebP (a RIFF file of form WEBP). Nothing else is shown,
// SVG above all: it may hold script.
enum class ImageKind { None, Png, Jpeg, Gif, WebP };
// The first bytes sniffImage needs to tell every kind (WebP's form).
inline constexpr std::size_t kImageSignatureBytes = 12;
// The kind whose signature the bytes begin with; None when none does.
ImageKind sniffImage(std::string_view head);
// "image/png" and so on; empty for None.
std::string_view imageMediaType(ImageKind kind);

// An image's size in pixels as its header declares it. A browser sizes its
// decoding buffers by it, whatever the file's own size: a PNG of half a MiB
// that declares 23,000 pixels a side costs a browser seconds and gigabytes.
struct ImageSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const ImageSize&) const = default;
};
// The bounds of an image shown: in all (a screenshot of a long page at
// twice the pixel density is some 20 megapixels) and on either side.
inline constexpr std::uint64_t kMaxFigurePixels = 40'000'000;
inline constexpr std::uint64_t kMaxFigureSide = 16'384;
// The size that bytes of the kind declare, read from their header by hand:
// PNG's IHDR; the first start-of-frame segment of a JPEG, past the segments
// before it; GIF's logical screen, grown to its first frame when the blocks
// before that frame are there (as browsers grow it); the VP8, VP8L or VP8X
// chunk that opens a WebP. None when bytes end first or the header does not
// have that form. Reads only the bytes given, each at most once.
std::optional<ImageSize> readImageSize(ImageKind kind, std::string_view bytes);
// Whether a figure of that size would be over either pixel bound.
bool overPixelBounds(ImageSize size);

// Why an image artifact is listed instead of shown.
enum class FigureWithheld { None, TooLarge, TooManyPixels, ReportFull };

// An image artifact that passed its digest check, with its bytes unless
// they were withheld.
struct ArtifactFigure {
  std::string Name;    // as the manifest lists it
  std::int64_t Size = 0;
  std::string SHA256;  // lower-case hex, confirmed by the manifest
  ImageKind Kind = ImageKind::None;
  std::string Bytes;   // empty when withheld
  FigureWithheld Withheld = FigureWithheld::None;
  // Read from the kept bytes; none when they were not kept or their header
  // could not be read (such an image is shown as one within the bounds).
  std::optional<ImageSize> Declared;
};

// The bytes one report's figures may still take, shared by every bundle the
// report reads. Used by one thread: the manifest checks of a report run one
// after another.
class FigureBudget {
 public:
  explicit FigureBudget(std::uint64_t bytes = kMaxReportFigureBytes) : left_(bytes) {}
  // Takes n bytes; false, taking nothing, when fewer are left.
  bool take(std::uint64_t n);
  void giveBack(std::uint64_t n) { left_ += n; }

 private:
  std::uint64_t left_;
};

// Which figures a manifest check keeps.
struct FigureKeeping {
  FigureBudget* budget = nullptr;  // borrowed; none: no figure is kept (the text and JSON reports)
  // At most this many figures per bundle, the first image artifacts in
  // manifest order (a withheld one counts).
  std::size_t perBundle = std::numeric_limits<std::size_t>::max();
};

// Watches one member's bytes as they stream through its hash and keeps them
// when they begin with an image signature, within kMaxFigureBytes, the
// budget and, once the member is whole, the pixel bounds. Bytes taken from the budget and not handed over in a figure are
// given back when the collector ends.
class FigureCollector {
 public:
  explicit FigureCollector(FigureBudget& budget) : budget_(budget) {}
  ~FigureCollector();
  FigureCollector(const FigureCollector&) = delete;
  FigureCollector& operator=(const FigureCollector&) = delete;

  void add(std::string_view chunk);
  // After the member's check: the figure of an image that passed, its bytes
  // kept or withheld; none for a member that failed or is no image. The
  // bytes of an image over the pixel bounds go back to the budget.
  std::shared_ptr<const ArtifactFigure> finish(bool passed, std::string_view name, std::int64_t size,
                                               std::string sha256);

 private:
  enum class State { Sniffing, Keeping, TooLarge, ReportFull, NoImage };
  void decide();
  void withhold(State state);

  FigureBudget& budget_;
  State state_ = State::Sniffing;
  ImageKind kind_ = ImageKind::None;
  std::string bytes_;
  std::uint64_t seen_ = 0;   // bytes of the member so far
  std::uint64_t taken_ = 0;  // from the budget, for bytes_
};

}  // namespace morra::verify
