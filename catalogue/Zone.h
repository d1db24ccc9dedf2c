// Recorders keep their wall clock without a zone; a channel's zone, given by the user or
// assumed to be the machine's, turns its times into UTC. The zones come from ICU.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::catalogue {

// The machine's zone, as an IANA name ("Europe/Berlin"; "Etc/UTC").
std::string machineZone();

// True when `zone` is an IANA zone name ICU knows.
bool knownZone(const std::string& zone);

// The UTC milliseconds of wall-clock milliseconds `localMs` (counted as if they were UTC) in
// `zone`; none for an unknown zone. A wall time that occurs twice (the hour the clocks go
// back) is taken at its first occurrence.
std::optional<std::int64_t> utcOf(const std::string& zone, std::int64_t localMs);

} // namespace orvane::catalogue
