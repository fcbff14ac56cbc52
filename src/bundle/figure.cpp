/*
 * Recognises an image by its first bytes and holds a copy while its member streams past, within a
 * bound per image and a budget shared by the report. A collector buffers until 12 bytes are in,
 * decides once, then either goes on appending or drops its bytes and only counts. finish() comes
 * after the last add() and moves kept bytes into the figure.
 */
#include "bundle/figure.hpp"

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
  // A member shorter than 12 bytes is still undecided here.
  if (state_ == State::Sniffing) decide();
  // Bytes kept for a failed member stay with the collector, whose destructor returns their budget.
  if (!passed || state_ == State::NoImage) return nullptr;
  auto figure = std::make_shared<ArtifactFigure>();
  figure->Name = std::string(name);
  figure->Size = size;
  figure->SHA256 = std::move(sha256);
  figure->Kind = kind_;
  if (state_ == State::Keeping) {
    figure->Bytes = std::move(bytes_);
    taken_ = 0;  // spent for as long as the report holds the figure
  } else {
    figure->Withheld = state_ == State::TooLarge ? FigureWithheld::TooLarge : FigureWithheld::ReportFull;
  }
  return figure;
}

}  // namespace morra::verify
