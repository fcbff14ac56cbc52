#pragma once
// The bounds of every kind of input that is read into memory or that costs
// work per item, one number per kind wherever the input comes from: a file
// named on the command line, a member of a package or a dossier, or a member
// of a bundle. Real inputs stay far below each one; each bound keeps a small
// hostile input (a zip bomb, a file of repeats) from costing gigabytes or
// minutes. A member above its bound is unreadable, as one that fails its
// CRC-32 is; a file above it is an error naming the bound.
#include <cstddef>
#include <cstdint>

namespace morra::verify {

// An RFC 3161 time-stamp response (--tsr, timestamp.tsr). A real one is a
// few KiB: the signed TSTInfo and a chain of a handful of certificates.
inline constexpr std::uint64_t kMaxTokenBytes = 16ull << 20;
// A trust anchor file (--tsa-root): one or a few PEM or DER certificates.
inline constexpr std::uint64_t kMaxAnchorBytes = 16ull << 20;
// An OpenTimestamps proof (--ots, bundle.zip.ots). A real one is a few KiB:
// tens of operations on messages of tens of bytes.
inline constexpr std::uint64_t kMaxProofBytes = 64ull << 20;
// A bundle's manifest.json, decoded as it streams and never held whole: a
// manifest of 100,000 entries is about 15 MiB.
inline constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;
// A bundle's response.json, held whole to decode: a real one is a few KiB.
inline constexpr std::uint64_t kMaxResponseBytes = 64ull << 20;
// A dossier's dossier-index.json: an index of a thousand exhibits is a few
// hundred KiB.
inline constexpr std::uint64_t kMaxDossierIndexBytes = 64ull << 20;
// A capture's page text (a bundle's text.txt). The timeline holds two at a
// time, each beside its normalised copy while their lines are compared, so
// four of them must fit well within a few hundred MiB; a page whose text
// runs to tens of MiB is no page a reader compares line by line.
inline constexpr std::uint64_t kMaxPageTextBytes = 32ull << 20;

// Certificates embedded in one time-stamp token. A real token carries the
// authority's certificate and at most a few of its chain; each one is parsed
// and indexed for the signer lookup.
inline constexpr std::size_t kMaxCertificatesPerToken = 64;
// SignerInfos in one token. A real token has one; every signer costs a
// digest of the content and a signature check.
inline constexpr std::size_t kMaxSignersPerToken = 16;

// Entries a manifest may list beyond the zip's member count. A listed entry
// without a member is reported as missing, so a bundle that lost members
// still names every one it lost; a manifest listing more names than that can
// only repeat names or list missing ones by the thousand, and is refused
// before its entries grow the result and the report without bound.
inline constexpr std::size_t kMaxManifestEntriesBeyondMembers = 4096;

}  // namespace morra::verify
