/*
 * Finds a bundle's response.json, decodes it and cleans its text for display. The JSON parser
 * drives ProvenanceDecoder event by event: key() chooses the current field, and the scalar or
 * opening event that follows fills it, refuses it or starts skipping. where_ holds the level
 * reached, and skipDepth_ overrides it inside unknown values. readProvenanceJSON hands back the
 * text as decoded, so a caller that shows it must run sanitizeProvenance first, as
 * readBundleProvenance does.
 */
#include "bundle/provenance.hpp"

#include "bundle/member_index.hpp"
#include "common/input_bounds.hpp"
#include "util/json_reader.hpp"
#include "util/utf8.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

using util::JsonValue;

namespace {

constexpr std::string_view kResponseName = "response.json";

// Provenance text limits, in bytes.
constexpr std::size_t kUserAgentLimit = 512;
constexpr std::size_t kCertNameLimit = 512;
constexpr std::size_t kCertDateLimit = 64;
constexpr std::size_t kFingerprintLimit = 128;

// Decodes response.json from the parser's events into a Provenance, with the
// rules of the manifest's decoder: two keys of one object that name the same
// field (letter case aside) are an error, null leaves a field as it was (and
// drops the certificate), another JSON type than the field's is an error
// naming the field, and unknown keys are skipped whatever they hold.
class ProvenanceDecoder final : public util::JsonEvents {
 public:
  Provenance provenance;

  Result<void> scalar(JsonValue& value) override {
    if (skipDepth_ > 0) return {};
    switch (where_) {
      // A document that is a bare null decodes to an empty provenance; another bare value is a
      // type error.
      case Where::Root:
        where_ = Where::Done;
        return value.kind == JsonValue::Kind::Null ? Result<void>() : util::jsonTypeError(value.kind, "response", "object");
      case Where::Response:
      case Where::Cert:
        // Only responseField yields TLSCert, so inside the certificate this test never holds and
        // both levels can share the branch.
        if (field_ == Field::TLSCert) {
          if (value.kind != JsonValue::Kind::Null) return util::jsonTypeError(value.kind, "tlsCertificate", "object");
          provenance.TLSCert.reset();
          return {};
        }
        return decodeField(std::move(value));
      case Where::Done:
        return {};
    }
    return {};
  }

  Result<void> key(std::string& key) override {
    if (skipDepth_ > 0) return {};
    // The level decides which names count: "subject" beside "userAgent" is unknown, and so is
    // "userAgent" inside the certificate.
    field_ = where_ == Where::Response ? responseField(key) : certField(key);
    // Each level has its own mask, so a field is compared only with the keys of its own object.
    return util::noteJsonField(where_ == Where::Response ? seenInResponse_ : seenInCert_, field_, key);
  }

  Result<void> beginObject() override { return open(JsonValue::Kind::Object); }
  Result<void> beginArray() override { return open(JsonValue::Kind::Array); }
  Result<void> endObject() override { return close(); }
  Result<void> endArray() override { return close(); }

 private:
  enum class Where { Root, Response, Cert, Done };
  enum class Field { Unknown, UserAgent, TLSCert, Subject, Issuer, ValidFrom, ValidTo, Fingerprint, Chain };

  static Field responseField(std::string_view key) {
    if (util::jsonKeyMatches(key, "userAgent")) return Field::UserAgent;
    if (util::jsonKeyMatches(key, "tlsCertificate")) return Field::TLSCert;
    return Field::Unknown;
  }
  static Field certField(std::string_view key) {
    if (util::jsonKeyMatches(key, "subject")) return Field::Subject;
    if (util::jsonKeyMatches(key, "issuer")) return Field::Issuer;
    if (util::jsonKeyMatches(key, "validFrom")) return Field::ValidFrom;
    if (util::jsonKeyMatches(key, "validTo")) return Field::ValidTo;
    if (util::jsonKeyMatches(key, "fingerprintSha256")) return Field::Fingerprint;
    if (util::jsonKeyMatches(key, "chainValidatedAtCapture")) return Field::Chain;
    return Field::Unknown;
  }

  // The field's name and its record field, for the string fields.
  std::pair<std::string_view, std::string*> stringField() {
    // Null until a certificate is open. The cases that use it are reached only with a field from
    // certField, and by then open() has created the certificate.
    TLSCertInfo* cert = provenance.TLSCert ? &*provenance.TLSCert : nullptr;
    switch (field_) {
      case Field::UserAgent: return {"userAgent", &provenance.UserAgent};
      case Field::Subject: return {"subject", &cert->Subject};
      case Field::Issuer: return {"issuer", &cert->Issuer};
      case Field::ValidFrom: return {"validFrom", &cert->ValidFrom};
      case Field::ValidTo: return {"validTo", &cert->ValidTo};
      case Field::Fingerprint: return {"fingerprintSha256", &cert->FingerprintSha256};
      // A null pointer tells the callers that the field is not a string: it is unknown, the
      // certificate itself or the chain flag.
      default: return {"", nullptr};
    }
  }

  Result<void> decodeField(JsonValue&& value) {
    if (field_ == Field::Chain) {
      // The certificate can be dereferenced unchecked, because Chain is set only by a key inside
      // it.
      return util::decodeBool(value, "chainValidatedAtCapture", provenance.TLSCert->ChainValidatedAtCapture);
    }
    auto [name, out] = stringField();
    // An unknown key's scalar ends here. It needs no skipDepth_, having no inner events to pass
    // over.
    if (out == nullptr) return {};
    return util::decodeString(std::move(value), name, *out);
  }

  Result<void> open(JsonValue::Kind kind) {
    // For an unknown key holding {"y":[1]}, the object sets the depth to 1 and the array raises it
    // to 2; the two closing events bring it back to 0, and the next key is decoded again. Keys and
    // scalars in between are ignored.
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return {};
    }
    const bool object = kind == JsonValue::Kind::Object;
    switch (where_) {
      case Where::Root:
        if (!object) return util::jsonTypeError(kind, "response", "object");
        where_ = Where::Response;
        return {};
      case Where::Response:
        if (field_ == Field::TLSCert) {
          if (!object) return util::jsonTypeError(kind, "tlsCertificate", "object");
          // The certificate exists from its opening brace, so an empty object still counts as one,
          // with empty fields and the chain flag false.
          if (!provenance.TLSCert) provenance.TLSCert.emplace();
          where_ = Where::Cert;
          seenInCert_ = 0;
          return {};
        }
        break;
      case Where::Cert:
        break;
      case Where::Done:
        return {};
    }
    // Reached with an object or array where a scalar belongs. A known field is refused by name;
    // only an unknown one gets as far as the skipping below.
    if (field_ == Field::Chain) return util::jsonTypeError(kind, "chainValidatedAtCapture", "bool");
    if (auto [name, out] = stringField(); out != nullptr) return util::jsonTypeError(kind, name, "string");
    skipDepth_ = 1;
    return {};
  }

  Result<void> close() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return {};
    }
    // Leaving the certificate returns to the response's own keys; leaving the response ends
    // decoding, and Done ignores further values.
    if (where_ == Where::Cert) {
      where_ = Where::Response;
    } else if (where_ == Where::Response) {
      where_ = Where::Done;
    }
    return {};
  }

  Where where_ = Where::Root;
  Field field_ = Field::Unknown;
  int skipDepth_ = 0;  // > 0 inside the value of an unknown key
  unsigned seenInResponse_ = 0, seenInCert_ = 0;  // the fields met so far, one bit each
};

}  // namespace

Result<Provenance> readProvenanceJSON(std::string_view bytes) {
  ProvenanceDecoder decoder;
  MORRA_TRY(util::readJsonEvents(bytes, util::JsonTrailing::Ignore, decoder));
  return std::move(decoder.provenance);
}

std::string cleanText(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    // Advances by the bytes the decoder consumed, not by the bytes written, since a replacement
    // character may differ in length from what it replaces.
    util::DecodedRune r = util::decodeRune(text, pos);
    pos += r.size;
    char32_t rune = r.rune;
    // Must come before the control test, which would otherwise drop the tab as a character below
    // 0x20.
    if (rune == '\t') rune = ' ';
    if (rune < 0x20 || (rune >= 0x7F && rune <= 0x9F)) continue;
    // Tested before appending, so a character is never cut: at 511 bytes with a limit of 512, a
    // three-byte character is still written and the result is 514 bytes. Dropped controls do not
    // count towards the limit.
    if (out.size() >= limit) break;
    util::appendUtf8(out, rune);
  }
  return out;
}

void sanitizeProvenance(Provenance& provenance) {
  provenance.UserAgent = cleanText(provenance.UserAgent, kUserAgentLimit);
  if (provenance.TLSCert) {
    TLSCertInfo& cert = *provenance.TLSCert;
    cert.Subject = cleanText(cert.Subject, kCertNameLimit);
    cert.Issuer = cleanText(cert.Issuer, kCertNameLimit);
    cert.ValidFrom = cleanText(cert.ValidFrom, kCertDateLimit);
    cert.ValidTo = cleanText(cert.ValidTo, kCertDateLimit);
    cert.FingerprintSha256 = cleanText(cert.FingerprintSha256, kFingerprintLimit);
  }
}

std::optional<Provenance> readBundleProvenance(const util::ZipArchive& zip, const MemberIndex& members) {
  // Looked up by full name, so a response.json inside a folder is not found.
  auto found = members.find(kResponseName);
  if (!found) return std::nullopt;
  auto bytes = zip.read(*found, kMaxResponseBytes);
  if (!bytes) return std::nullopt;
  auto provenance = readProvenanceJSON(*bytes);
  // Either part is enough: a certificate without a user agent is returned, even when all its
  // fields are empty.
  if (!provenance || (provenance->UserAgent.empty() && !provenance->TLSCert)) return std::nullopt;
  sanitizeProvenance(*provenance);
  return std::move(*provenance);
}

}  // namespace morra::verify
