#pragma once
// Builds bundle zips whose manifest lists the given artifacts with their true
// digests and sizes.
#include <string>
#include <utility>
#include <vector>

namespace morra::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

// The manifest.json text for files (schema, source, capture time, artifacts).
std::string manifestFor(const Files& files, const std::string& sourceUrl = "https://example.org/page",
                         const std::string& capturedAt = "2026-11-01T10:00:00Z");

// A bundle zip: manifest.json first, then files as stored members.
std::string buildBundle(const Files& files, const std::string& sourceUrl = "https://example.org/page",
                        const std::string& capturedAt = "2026-11-01T10:00:00Z");

// SHA-256 of data as lower-case hex.
std::string sha256HexOf(const std::string& data);

}  // namespace morra::testing
