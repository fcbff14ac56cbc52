#include "bundle/figure.hpp"

#include <algorithm>

namespace morra::verify {

ImageKind sniffImage(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return ImageKind::Png;
  if (head.starts_with("\xff\xd8\xff")) return ImageKind::Jpeg;
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return ImageKind::Gif;
  // Bytes 4 to 7 hold the RIFF length and are skipped. The size test comes first, since substr(8,
  // 4) throws on fewer than 8 bytes.
  if (head.size() >= kImageSignatureBytes && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
    return ImageKind::WebP;
  }
  return ImageKind::None;
}

std::string_view imageMediaType(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "image/png";
    case ImageKind::Jpeg: return "image/jpeg";
    case ImageKind::Gif: return "image/gif";
    case ImageKind::WebP: return "image/webp";
    case ImageKind::None: break;
  }
  return "";
}

namespace {

// The unsigned integer of n bytes at pos, big- or little-endian; the
// caller has checked that they are there.
std::uint64_t bigEndian(std::string_view bytes, std::size_t pos, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
  return value;
}
std::uint64_t littleEndian(std::string_view bytes, std::size_t pos, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = n; i > 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[pos + i - 1]);
  return value;
}
unsigned char byteAt(std::string_view bytes, std::size_t pos) { return static_cast<unsigned char>(bytes[pos]); }

// The signature, then the IHDR chunk, which must come first: its length,
// its type, the width and the height.
std::optional<ImageSize> pngSize(std::string_view bytes) {
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return ImageSize{bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

// The segments after the start of image, up to the first start of frame:
// its precision, then the height and the width. As a decoder does, bytes
// before a marker's FF are passed over, FF fill bytes too, and FF 00 is no
// marker.
std::optional<ImageSize> jpegSize(std::string_view bytes) {
  std::size_t pos = 2;
  for (;;) {
    while (pos < bytes.size() && byteAt(bytes, pos) != 0xFF) ++pos;
    while (pos < bytes.size() && byteAt(bytes, pos) == 0xFF) ++pos;
    if (pos >= bytes.size()) return std::nullopt;
    const unsigned char code = byteAt(bytes, pos++);
    // No marker, and the markers without a length.
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    // Another start of image, the end of image, or a scan: no frame before it.
    if (code == 0xD8 || code == 0xD9 || code == 0xDA) return std::nullopt;
    if (pos + 2 > bytes.size()) return std::nullopt;
    const std::uint64_t length = bigEndian(bytes, pos, 2);  // itself included
    if (length < 2) return std::nullopt;
    // C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning) are the starts of frame.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      if (length < 7 || pos + 7 > bytes.size()) return std::nullopt;
      return ImageSize{bigEndian(bytes, pos + 5, 2), bigEndian(bytes, pos + 3, 2)};
    }
    pos += length;
  }
}

// The logical screen, then, past the global colour table and the
// extensions, the first image descriptor: a browser grows the screen to
// hold the first frame at its offset.
std::optional<ImageSize> gifSize(std::string_view bytes) {
  if (bytes.size() < 13) return std::nullopt;
  ImageSize size{littleEndian(bytes, 6, 2), littleEndian(bytes, 8, 2)};
  const unsigned char flags = byteAt(bytes, 10);
  std::size_t pos = 13 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0);
  while (pos < bytes.size()) {
    const unsigned char block = byteAt(bytes, pos);
    if (block == 0x2C) {
      if (pos + 9 > bytes.size()) break;
      size.width = std::max(size.width, littleEndian(bytes, pos + 1, 2) + littleEndian(bytes, pos + 5, 2));
      size.height = std::max(size.height, littleEndian(bytes, pos + 3, 2) + littleEndian(bytes, pos + 7, 2));
      break;
    }
    if (block != 0x21) break;  // the trailer, or no block at all
    // An extension: its label, then sub-blocks up to an empty one.
    pos += 2;
    while (pos < bytes.size() && byteAt(bytes, pos) != 0) pos += 1 + byteAt(bytes, pos);
    ++pos;
  }
  return size;
}

// The first chunk after the form: the lossy frame header (after its frame
// tag, a start code, then 14 bits each of width and height), the lossless
// header (a signature byte, then 14 bits each of width and height less
// one), or the extended header's canvas (24 bits each, less one).
std::optional<ImageSize> webpSize(std::string_view bytes) {
  if (bytes.size() < 20) return std::nullopt;
  const std::string_view chunk = bytes.substr(12, 4);
  if (chunk == "VP8 ") {
    if (bytes.size() < 30 || bytes.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
    return ImageSize{littleEndian(bytes, 26, 2) & 0x3FFF, littleEndian(bytes, 28, 2) & 0x3FFF};
  }
  if (chunk == "VP8L") {
    if (bytes.size() < 25 || byteAt(bytes, 20) != 0x2F) return std::nullopt;
    const std::uint64_t bits = littleEndian(bytes, 21, 4);
    return ImageSize{(bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") {
    if (bytes.size() < 30) return std::nullopt;
    return ImageSize{littleEndian(bytes, 24, 3) + 1, littleEndian(bytes, 27, 3) + 1};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> readImageSize(ImageKind kind, std::string_view bytes) {
  if (sniffImage(bytes) != kind) return std::nullopt;
  switch (kind) {
    case ImageKind::Png: return pngSize(bytes);
    case ImageKind::Jpeg: return jpegSize(bytes);
    case ImageKind::Gif: return gifSize(bytes);
    case ImageKind::WebP: return webpSize(bytes);
    case ImageKind::None: break;
  }
  return std::nullopt;
}

bool overPixelBounds(ImageSize size) {
  return size.width > kMaxFigureSide || size.height > kMaxFigureSide || size.width * size.height > kMaxFigurePixels;
}

bool FigureBudget::take(std::uint64_t n) {
  // Compared before subtracting, because the unsigned left_ would wrap round.
  if (n > left_) return false;
  left_ -= n;
  return true;
}

FigureCollector::~FigureCollector() { budget_.giveBack(taken_); }

void FigureCollector::withhold(State state) {
  state_ = state;
  budget_.giveBack(taken_);
  taken_ = 0;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

// Once the signature's bytes are in (or the member ended): an image is kept
// while it fits both bounds.
void FigureCollector::decide() {
  kind_ = sniffImage(bytes_);
  if (kind_ == ImageKind::None) return withhold(State::NoImage);
  if (seen_ > kMaxFigureBytes) return withhold(State::TooLarge);
  if (!budget_.take(bytes_.size())) return withhold(State::ReportFull);
  taken_ = bytes_.size();
  state_ = State::Keeping;
}

void FigureCollector::add(std::string_view chunk) {
  seen_ += chunk.size();
  switch (state_) {
    case State::Sniffing:
      bytes_.append(chunk);
      if (bytes_.size() >= kImageSignatureBytes) decide();
      return;
    case State::Keeping:
      if (seen_ > kMaxFigureBytes) return withhold(State::TooLarge);
      // With 5 MiB left, a 6 MiB image in 1 MiB chunks takes five, fails on the sixth and gives
      // all five back, so a smaller image later can still fit.
      if (!budget_.take(chunk.size())) return withhold(State::ReportFull);
      taken_ += chunk.size();
      bytes_.append(chunk);
      return;
    case State::ReportFull:
      // Its own size is the first reason an image is not shown.
      if (seen_ > kMaxFigureBytes) state_ = State::TooLarge;
      return;
    case State::TooLarge:
    case State::NoImage:
      return;
  }
}

std::shared_ptr<const ArtifactFigure> FigureCollector::finish(bool passed, std::string_view name, std::int64_t size,
                                                              std::string sha256) {
  if (state_ == State::Sniffing) decide();
  if (!passed || state_ == State::NoImage) return nullptr;
  auto figure = std::make_shared<ArtifactFigure>();
  figure->Name = std::string(name);
  figure->Size = size;
  figure->SHA256 = std::move(sha256);
  figure->Kind = kind_;
  if (state_ == State::Keeping) {
    figure->Declared = readImageSize(kind_, bytes_);
    if (figure->Declared && overPixelBounds(*figure->Declared)) {
      figure->Withheld = FigureWithheld::TooManyPixels;  // its bytes go back as the collector ends
      return figure;
    }
    figure->Bytes = std::move(bytes_);
    taken_ = 0;  // spent for as long as the report holds the figure
  } else {
    figure->Withheld = state_ == State::TooLarge ? FigureWithheld::TooLarge : FigureWithheld::ReportFull;
  }
  return figure;
}

}  // namespace morra::verify
