// What proves an export: SHA-256 of whole files, the per-picture lines of FFmpeg's framehash
// muxer, and the manifest that holds them beside the export.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/output_file.h"
#include "qnevidence.h"
#include "qnsign.h"

namespace qn::manifest {

using Json = nlohmann::ordered_json;

struct FileDigest {
    std::int64_t size = 0;
    std::string sha256;  // lower-case hex
};

// False when the file cannot be read to its end, or `stop` was set on the way.
bool digestFile(const std::string& path, FileDigest& digest, const std::atomic<bool>* stop = nullptr);

// The lines `ffmpeg -i FILE -map 0:v -c copy -f framehash -hash sha256 -` prints: the
// stream's header lines (without the "#software" line, which names the library's version)
// and one line per picture as stored, its data hashed, not decoded.
struct FrameHashes {
    std::vector<std::string> header;
    std::vector<std::string> pictures;
};
// With `cues`, the same lines of the file's text track too (none when it has none), from the
// same reading of the file.
bool frameHashes(const std::string& path, FrameHashes& hashes, std::string& error, FrameHashes* cues = nullptr);

// Only the header lines of frameHashes, without reading the pictures.
bool frameHeaders(const std::string& path, FrameHashes& hashes, FrameHashes* cues, std::string& error);

// A file one thread writes by appending and another reads as it grows: the reader, at the
// end of what is there, waits until the writer says it wrote more or finished.
class GrowingFile {
public:
    void wrote();
    void finish();
    // Until something was written since `seen` (a count of wrote() calls), or the writing
    // finished; the count now.
    std::uint64_t waitPast(std::uint64_t seen);
    bool finished() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_writes = 0;  // under m_lock
    bool m_finished = false;     // under m_lock
};

// frameHashes of a Matroska file while it is being written, read as it grows (its writer
// appends every cluster once whole, and patches only its head at the end): false, with
// `error`, when it cannot be read so; `stop` ends it early.
bool frameHashesGrowing(const std::string& path, GrowingFile& growing, FrameHashes& hashes, FrameHashes* cues,
                        const std::atomic<bool>& stop, std::string& error);

// The recorder's clock as "YYYY-MM-DD HH:MM:SS.mmm" (`millis`) or to the second.
std::string recorderTime(std::int64_t ms, bool millis = true);

// The path of an export's manifest.
inline std::string pathFor(const std::string& out) { return out + ".manifest.json"; }
// The path of its signature.
inline std::string signaturePathFor(const std::string& out) { return pathFor(out) + ".sig"; }

struct SourceRecord {
    std::string path;  // absolute
    FileDigest digest;
};

struct SpanRecord {
    std::size_t source = 0;  // index into the sources
    double mediaFrom = 0, mediaTo = -1;
    double keyframe = 0;             // media time the span's pictures start at
    std::int64_t recordedFrom = 0;   // recorder ms of mediaFrom
    std::int64_t recordedTo = -1;    // recorder ms of mediaTo; below 0: the span's end
    std::int64_t outputMs = 0;       // where its first picture stands in the export
    std::vector<std::string> setAside;  // recordings of the same stretch not taken
    int speed = 0;                   // a summary's: 1, or N for every Nth picture; 0: no summary
    std::int64_t sourcePictures = 0, keptPictures = 0;  // a summary's: read of the span, and kept
};

struct Record {
    std::string tool;
    std::string channel;
    std::string file;                // the export's name, beside the manifest
    FileDigest digest;
    bool burnedTime = false;         // the video re-encoded with the recorder's time drawn in
    std::int64_t clockOffsetMs = 0;  // the times are the recorder's clock plus this
    std::string zone;                // of the recorder's clock; empty: none known
    bool zoneAssumed = false;
    std::int64_t utcOffsetMs = 0;
    std::string caseId, note;
    LogHead auditLog;
    std::string user, host;          // who made it, where
    std::string signerFingerprint, signerPublicKey;
    std::vector<MaskRect> masks;     // a working copy's covered regions
    std::string masterFile, masterSha256;
    bool summary = false;            // a condensed working copy: the spans list their speeds
    std::vector<std::pair<std::string, std::string>> tags;  // the container's, as written
    FrameHashes cues;                // of the text track
    std::int64_t firstPictureMs = 0; // recorder ms of the export's first picture
    std::int64_t recordedFrom = 0, recordedTo = -1;
    std::vector<SourceRecord> sources;
    std::vector<SpanRecord> spans;
    FrameHashes frames;
};

// A manifest's JSON read strictly: text that is no JSON, an object with a key twice, a schema
// other than `schema` or a version newer than `version` is refused, `error` saying why.
bool parseStrictly(const std::string& path, const char* schema, int version, Json& manifest, std::string& error);

// A manifest's "audit_log": null where no log is named, else the catalogue, its count of
// entries and the last one's hash. `logHead` reads it back (entries -1 when none is named),
// false with `error` when it is malformed.
Json logHeadJson(const LogHead& head);
bool logHead(const Json& manifest, LogHead& head, std::string& error);

// Whether `name` is a plain file name, which can only mean a file in the manifest's own folder:
// no folder part, no "." or "..".
bool plainName(const std::string& name);

// The manifest's JSON text.
std::string text(const Record& record);

// The JSON text of `record`, signed with `key`, written into `manifest` and `signature`
// (both open output files); false with `error`.
// Who a manifest says signed it.
struct Signer {
    std::string fingerprint, publicKey, user, host;
};
// Checks the signature beside the manifest at `path` (its .sig) against the signer's key,
// which must be the installation's own or one of `trusted` (PEM texts); one line to `report`.
bool checkSignature(const std::string& path, const Signer& signer, const std::vector<std::string>& trusted,
                    std::vector<std::string>& report);
// The signer a manifest's JSON names (its "signer" and "made_by").
Signer signerOf(const Json& manifest);
// `key`'s fingerprint and public key, the user and the machine, as a manifest's "signer" and
// "made_by" hold them.
void stamp(Json& manifest, const sign::Key& key);

bool writeSigned(Record& record, const std::string& keyPath, OutputFile& manifest, OutputFile& signature,
                 std::string& error);

// The recorder times the export at `path` states for its pictures against their own clock in
// the sources (`sourceAgrees`: each source of the manifest is at its path as it says); one
// line to `report`. None when nothing could be checked.
std::optional<bool> checkRecorderTimes(const std::string& path, const Json& manifest, const std::vector<bool>& sourceAgrees,
                                       const SourceClocks* clocks, std::vector<std::string>& report);

} // namespace qn::manifest
