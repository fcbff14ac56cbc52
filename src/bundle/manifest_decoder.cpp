#include "bundle/manifest_decoder.hpp"

#include <functional>
#include <limits>
#include <memory>

#include "common/input_bounds.hpp"
#include "util/json_reader.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

using util::JsonValue;

namespace {

// The fields of a listed entry, in the check it is read into.
std::string& nameOf(ArtifactCheck& check) { return check.Name; }
std::string& hashOf(ArtifactCheck& check) { return check.ExpectedHash; }
std::int64_t& sizeOf(ArtifactCheck& check) { return check.ExpectedSize; }

// Decodes manifest.json from the parser's events straight into a Manifest,
// with the rules of the field decoders: two keys of one object that name the
// same field (letter case aside) are an error ("duplicate key \"KEY\"", the
// second key as written), since readers that match keys exactly or keep the
// first value would read another manifest; null leaves a field as it was (and drops the artifact list), another JSON
// type than the field's is an error naming the field, and unknown keys are
// skipped whatever they hold. No document model is built: a manifest of many
// artifacts costs its records and nothing else. The listed entries are read
// into Record records: straight into the checks of them (ArtifactCheck).
template <class Record>
class ManifestDecoder final : public util::JsonEvents {
 public:
  Manifest manifest;                         // the artifact list aside
  std::optional<std::vector<Record>> entries;  // the artifact list

  // Room for entriesHint entries is made when a list starts: a list read
  // into a growing vector would hold it twice while the vector moves. At
  // most maxEntries entries in a list: one more is an error, before it is
  // stored.
  ManifestDecoder(std::size_t entriesHint, std::size_t maxEntries)
      : entriesHint_(entriesHint), maxEntries_(maxEntries) {}

  Result<void> scalar(JsonValue& value) override {
    if (skipDepth_ > 0) return {};
    switch (where_) {
      case Where::Root:
        where_ = Where::Done;
        return value.kind == JsonValue::Kind::Null ? Result<void>() : typeError(value.kind, "manifest", "object");
      case Where::Manifest:
        if (field_ == Field::Artifacts) {
          if (value.kind != JsonValue::Kind::Null) return typeError(value.kind, "artifacts", "array");
          entries.reset();
          return {};
        }
        return decodeField(std::move(value));
      case Where::List:
        // A null entry is an entry with every field empty.
        if (value.kind != JsonValue::Kind::Null) return typeError(value.kind, "artifacts", "object");
        return addEntry();
      case Where::Entry:
        return decodeField(std::move(value));
      case Where::Done:
        return {};
    }
    return {};
  }

  Result<void> key(std::string& key) override {
    if (skipDepth_ > 0) return {};
    field_ = where_ == Where::Manifest ? manifestField(key) : entryField(key);
    return util::noteJsonField(where_ == Where::Manifest ? seenInManifest_ : seenInEntry_, field_, key);
  }

  Result<void> beginObject() override { return open(JsonValue::Kind::Object); }
  Result<void> beginArray() override { return open(JsonValue::Kind::Array); }
  Result<void> endObject() override { return close(); }
  Result<void> endArray() override { return close(); }

 private:
  // Where the next value goes: the whole document, a member of the manifest
  // object, an entry of the artifact list, a member of one entry.
  enum class Where { Root, Manifest, List, Entry, Done };
  // The field the member being read fills, by its key.
  enum class Field { Unknown, Schema, SourceURL, CapturedAt, Artifacts, Name, SHA256, Size };

  static Field manifestField(std::string_view key) {
    if (util::jsonKeyMatches(key, "schema")) return Field::Schema;
    if (util::jsonKeyMatches(key, "sourceUrl")) return Field::SourceURL;
    if (util::jsonKeyMatches(key, "capturedAt")) return Field::CapturedAt;
    if (util::jsonKeyMatches(key, "artifacts")) return Field::Artifacts;
    return Field::Unknown;
  }
  static Field entryField(std::string_view key) {
    if (util::jsonKeyMatches(key, "name")) return Field::Name;
    if (util::jsonKeyMatches(key, "sha256")) return Field::SHA256;
    if (util::jsonKeyMatches(key, "size")) return Field::Size;
    return Field::Unknown;
  }

  static Unexpected typeError(JsonValue::Kind kind, std::string_view field, std::string_view want) {
    return util::jsonTypeError(kind, field, want);
  }

  // An entry's text is kept for the whole check: without the spare room the
  // parser's growing buffer left it (a digest's 64 digits sat in 120 bytes).
  static Result<void> keepText(JsonValue&& value, std::string_view field, std::string& text) {
    Result<void> decoded = util::decodeString(std::move(value), field, text);
    text.shrink_to_fit();
    return decoded;
  }

  // A scalar for the current field of the manifest or of an entry.
  Result<void> decodeField(JsonValue&& value) {
    switch (field_) {
      case Field::Schema: return util::decodeString(std::move(value), "schema", manifest.Schema);
      case Field::SourceURL: return util::decodeString(std::move(value), "sourceUrl", manifest.SourceURL);
      case Field::CapturedAt: return util::decodeString(std::move(value), "capturedAt", manifest.CapturedAt);
      case Field::Name: return keepText(std::move(value), "name", nameOf(list_.back()));
      case Field::SHA256: return keepText(std::move(value), "sha256", hashOf(list_.back()));
      case Field::Size: return util::decodeInt64(value, "size", sizeOf(list_.back()));
      case Field::Artifacts:
      case Field::Unknown: return {};
    }
    return {};
  }

  // The type error of an object or array given to a field of scalar type.
  Result<void> containerForField(JsonValue::Kind kind) {
    switch (field_) {
      case Field::Schema: return typeError(kind, "schema", "string");
      case Field::SourceURL: return typeError(kind, "sourceUrl", "string");
      case Field::CapturedAt: return typeError(kind, "capturedAt", "string");
      case Field::Name: return typeError(kind, "name", "string");
      case Field::SHA256: return typeError(kind, "sha256", "string");
      case Field::Size: return typeError(kind, "size", "int64");
      case Field::Artifacts:
      case Field::Unknown: return {};
    }
    return {};
  }

  Result<void> open(JsonValue::Kind kind) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return {};
    }
    const bool object = kind == JsonValue::Kind::Object;
    switch (where_) {
      case Where::Root:
        if (!object) return typeError(kind, "manifest", "object");
        where_ = Where::Manifest;
        return {};
      case Where::Manifest:
        if (field_ == Field::Artifacts) {
          if (object) return typeError(kind, "artifacts", "array");
          list_.clear();
          list_.reserve(entriesHint_);
          where_ = Where::List;
          return {};
        }
        break;
      case Where::List:
        if (!object) return typeError(kind, "artifacts", "object");
        MORRA_TRY(addEntry());
        where_ = Where::Entry;
        seenInEntry_ = 0;
        return {};
      case Where::Entry:
        break;
      case Where::Done:
        return {};
    }
    if (field_ == Field::Unknown) {
      skipDepth_ = 1;
      return {};
    }
    return containerForField(kind);
  }

  Result<void> close() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Manifest:
        where_ = Where::Done;
        break;
      case Where::List:
        // A repeated artifacts key replaces the list read before. No
        // shrinking: a copy would briefly hold the list twice, and a large
        // list's spare capacity is never touched.
        entries = std::move(list_);
        list_ = {};
        where_ = Where::Manifest;
        break;
      case Where::Entry:
        where_ = Where::List;
        break;
      case Where::Root:
      case Where::Done:
        break;
    }
    return {};
  }

  Result<void> addEntry() {
    if (list_.size() >= maxEntries_) return fail("more than " + std::to_string(maxEntries_) + " artifacts");
    list_.emplace_back();
    return {};
  }

  Where where_ = Where::Root;
  Field field_ = Field::Unknown;
  int skipDepth_ = 0;  // > 0 inside the value of an unknown key
  unsigned seenInManifest_ = 0, seenInEntry_ = 0;  // the fields met so far, one bit each
  std::vector<Record> list_;
  std::size_t entriesHint_ = 0;
  std::size_t maxEntries_ = std::numeric_limits<std::size_t>::max();
};

// The member is read to its end (its CRC-32 is checked there), and a read
// error, anywhere in it, is the error rather than what the decoder made of
// the bytes before it: as when the member is read whole first.
Result<void> decodeMember(const util::ZipArchive& zip, std::size_t index, ManifestDecoder<ArtifactCheck>& decoder) {
  auto reader = zip.open(index);
  if (!reader) return Unexpected(std::move(reader).error());
  constexpr std::size_t kPiece = 64 << 10;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  std::uint64_t total = 0;
  bool failed = false;
  const std::function<std::string_view()> next = [&]() -> std::string_view {
    if (failed) return {};
    auto n = reader->read(piece.get(), kPiece);
    total += n ? *n : 0;
    if (!n || total > kMaxManifestBytes) {
      failed = true;
      return {};
    }
    return {piece.get(), *n};
  };
  auto decoded = util::readJsonEvents(next, util::JsonTrailing::Ignore, decoder);
  while (!next().empty()) {
  }
  if (failed) {
    // The error of reading the member whole, word for word.
    auto whole = zip.read(index, kMaxManifestBytes);
    return Unexpected(whole ? Error{"zip: member unreadable"} : std::move(whole).error());
  }
  return decoded;
}

}  // namespace

Result<DecodedManifest> readManifestMember(const util::ZipArchive& zip, std::size_t index) {
  // A manifest lists about as many entries as the zip has members, and at
  // most kMaxManifestEntriesBeyondMembers more.
  const std::size_t memberCount = zip.members().size();
  ManifestDecoder<ArtifactCheck> decoder(memberCount, memberCount + kMaxManifestEntriesBeyondMembers);
  MORRA_TRY(decodeMember(zip, index, decoder));
  return DecodedManifest{std::move(decoder.manifest), std::move(decoder.entries)};
}

}  // namespace morra::verify
