// The dossier index decoder.
#include "dossier/index.hpp"

#include "util/json_reader.hpp"

namespace morra::verify {
namespace {

using util::JsonValue;

// dossier-index.json decoded from the parser's events: no document model is
// built, so the index costs its records and nothing else. Two keys of one
// object that name the same field (letter case aside) are an error.
class IndexDecoder final : public util::JsonEvents {
 public:
  dossierIndex index;

  Result<void> scalar(JsonValue& value) override {
    if (skipDepth_ > 0) return {};
    switch (where_) {
      case Where::Root:
        where_ = Where::Done;
        return value.kind == JsonValue::Kind::Null ? Result<void>()
                                                   : util::jsonTypeError(value.kind, "dossierIndex", "object");
      case Where::Index:
        if (field_ == Field::Dossier) {
          if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "dossier", "object");
          return {};
        }
        if (field_ == Field::Exhibits) {
          if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "exhibits", "array");
          index.Exhibits.clear();
          return {};
        }
        return {};
      case Where::List:
        // A null entry is an entry with every field empty.
        if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "exhibits", "object");
        return addEntry();
      case Where::Meta:
      case Where::Entry:
        return decodeField(std::move(value));
      case Where::Done:
        return {};
    }
    return {};
  }

  Result<void> key(std::string& key) override {
    if (skipDepth_ > 0) return {};
    field_ = fieldOf(key);
    return util::noteJsonField(seen_, field_, key);
  }

  Result<void> beginObject() override {
    if (skipDepth_ > 0 || skipsValue()) {
      ++skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Root: where_ = Where::Index; break;
      case Where::Index:
        if (field_ == Field::Exhibits) return util::jsonTypeError(JsonValue::Kind::Object, "exhibits", "array");
        seenIndex_ = seen_;
        where_ = Where::Meta;
        break;
      case Where::List:
        MORRA_TRY(addEntry());
        where_ = Where::Entry;
        break;
      case Where::Meta:
      case Where::Entry:
        return util::jsonTypeError(JsonValue::Kind::Object, fieldName(field_), fieldKind(field_));
      case Where::Done: break;
    }
    seen_ = 0;
    return {};
  }

  Result<void> beginArray() override {
    if (skipDepth_ > 0 || skipsValue()) {
      ++skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Root: return util::jsonTypeError(JsonValue::Kind::Array, "dossierIndex", "object");
      case Where::Index:
        if (field_ == Field::Dossier) return util::jsonTypeError(JsonValue::Kind::Array, "dossier", "object");
        index.Exhibits.clear();
        seenIndex_ = seen_;
        where_ = Where::List;
        return {};
      case Where::List: return util::jsonTypeError(JsonValue::Kind::Array, "exhibits", "object");
      case Where::Meta:
      case Where::Entry: return util::jsonTypeError(JsonValue::Kind::Array, fieldName(field_), fieldKind(field_));
      case Where::Done: return {};
    }
    return {};
  }

  Result<void> endObject() override { return close(); }
  Result<void> endArray() override { return close(); }

 private:
  // Where the next value goes: the whole document, a member of the index
  // object, of the dossier block, an entry of the exhibit list, a member of
  // one entry.
  enum class Where { Root, Index, Meta, List, Entry, Done };
  enum class Field {
    Unknown, Dossier, Exhibits,                               // the index
    ID, Title, Description, Opgesteld,                        // the dossier block
    Number, Ref, Source, CapturedAt, BundleSha256, Note, Package  // an entry
  };

  Field fieldOf(std::string_view key) const {
    struct Named {
      Where where;
      std::string_view name;
      Field field;
    };
    static constexpr Named kFields[] = {
        {Where::Index, "dossier", Field::Dossier},     {Where::Index, "exhibits", Field::Exhibits},
        {Where::Meta, "ID", Field::ID},                {Where::Meta, "Title", Field::Title},
        {Where::Meta, "Description", Field::Description}, {Where::Meta, "Opgesteld", Field::Opgesteld},
        {Where::Entry, "Number", Field::Number},       {Where::Entry, "Ref", Field::Ref},
        {Where::Entry, "Source", Field::Source},       {Where::Entry, "CapturedAt", Field::CapturedAt},
        {Where::Entry, "BundleSha256", Field::BundleSha256}, {Where::Entry, "Note", Field::Note},
        {Where::Entry, "Package", Field::Package},
    };
    for (const Named& named : kFields) {
      if (named.where == where_ && util::jsonKeyMatches(key, named.name)) return named.field;
    }
    return Field::Unknown;
  }

  static std::string_view fieldName(Field field) {
    switch (field) {
      case Field::ID: return "ID";
      case Field::Title: return "Title";
      case Field::Description: return "Description";
      case Field::Opgesteld: return "Opgesteld";
      case Field::Number: return "Number";
      case Field::Ref: return "Ref";
      case Field::Source: return "Source";
      case Field::CapturedAt: return "CapturedAt";
      case Field::BundleSha256: return "BundleSha256";
      case Field::Note: return "Note";
      case Field::Package: return "Package";
      default: return "";
    }
  }
  static std::string_view fieldKind(Field field) { return field == Field::Number ? "int64" : "string"; }

  // An entry of a few bytes ("{}") costs a record of some hundred: the count
  // is bounded so that the records stay small beside the document.
  Result<void> addEntry() {
    if (index.Exhibits.size() >= kMaxIndexEntries) {
      return fail("more than " + std::to_string(kMaxIndexEntries) + " exhibit entries");
    }
    index.Exhibits.emplace_back();
    return {};
  }

  // An unknown member's value is passed over whatever it holds.
  bool skipsValue() const {
    return (where_ == Where::Index || where_ == Where::Meta || where_ == Where::Entry) && field_ == Field::Unknown;
  }

  // The text a field fills; an entry's field is in the entry being read.
  std::string* textField(Field field) {
    switch (field) {
      case Field::ID: return &index.Dossier.ID;
      case Field::Title: return &index.Dossier.Title;
      case Field::Description: return &index.Dossier.Description;
      case Field::Opgesteld: return &index.Dossier.Opgesteld;
      case Field::Ref: return &index.Exhibits.back().Ref;
      case Field::Source: return &index.Exhibits.back().Source;
      case Field::CapturedAt: return &index.Exhibits.back().CapturedAt;
      case Field::BundleSha256: return &index.Exhibits.back().BundleSha256;
      case Field::Note: return &index.Exhibits.back().Note;
      case Field::Package: return &index.Exhibits.back().Package;
      default: return nullptr;
    }
  }

  Result<void> decodeField(JsonValue&& value) {
    if (field_ == Field::Unknown) return {};
    if (field_ == Field::Number) return util::decodeInt64(value, "Number", index.Exhibits.back().Number);
    return util::decodeString(std::move(value), fieldName(field_), *textField(field_));
  }

  Result<void> close() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return {};
    }
    switch (where_) {
      case Where::Index: where_ = Where::Done; break;
      case Where::Meta:
        where_ = Where::Index;
        seen_ = seenIndex_;
        break;
      case Where::List: where_ = Where::Index; seen_ = seenIndex_; break;
      case Where::Entry: where_ = Where::List; break;
      default: break;
    }
    field_ = Field::Unknown;
    return {};
  }

  Where where_ = Where::Root;
  Field field_ = Field::Unknown;
  int skipDepth_ = 0;
  unsigned seen_ = 0;       // the fields met so far in the object being read
  unsigned seenIndex_ = 0;  // the same for the index object, while a member of it is read
};

}  // namespace

Result<dossierIndex> decodeDossierIndex(std::string_view bytes) {
  IndexDecoder decoder;
  auto decoded = util::readJsonEvents(bytes, util::JsonTrailing::Reject, decoder);
  if (!decoded) return fail("parse " + std::string(kDossierIndexName) + ": " + decoded.error().message);
  return std::move(decoder.index);
}

}  // namespace morra::verify
