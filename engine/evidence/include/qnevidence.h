// Exports that prove themselves: a recording or part of it into a standard container, the
// spans of one channel joined by the recorder's clock with a manifest, and its check.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qnmedia.h"

namespace qn {

class FolderTransaction;

// The head of the catalogue's audit log when an export or a case was made, as its manifest
// names it: the log it came from must hold it ever after (its entry `entries` has `hash`).
struct LogHead {
    std::string catalogue;      // the catalogue, as its audit log names it (no password)
    std::int64_t entries = -1;  // -1: no log named (made without a catalogue, or before manifests named one)
    std::string hash;           // of that entry; 64 zeros for an empty log
};

// Writes the recording, or the part [from, to) of it, into a standard container without
// re-encoding the video: Matroska, or MP4 where its codecs allow (chosen by the output's
// extension: .mkv / .mp4). Timestamps are the ones the engine plays with; the sound goes
// along (G.711 as it is in Matroska; in MP4, which cannot hold it, as AAC); the recorded
// start becomes the file's creation time; a part starts on the keyframe at or before
// `from`. `from`/`to` are seconds of media time; to < 0 means the end. False with a message
// in `error` on failure. The output is written under a temporary name beside it and takes its
// name only when whole; an output that is a folder or one of the inputs (same device and
// inode) is refused before anything is read.
struct ExportOptions {
    bool replace = true;  // false: fail, without writing over it, when the output exists
    // Called on the exporting thread with the media time reached, in seconds.
    std::function<void(double seconds)> progress;
    double* start = nullptr;  // when given, receives the media time of the part's first picture
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: fails soon, writing nothing
};
bool exportRecording(const char* in, const char* out, double from, double to, std::string& error,
                     const ExportOptions& options = {});

// One stretch of a recording for exportSpans: media seconds `from` to `to` of `file` (to < 0:
// its end; a picture at `to` itself is included, also where `to` is `from`), whose media second `from` the recorder's
// clock calls `recordedMs` (milliseconds as recordedTime gives them).
struct ExportSpan {
    std::string file;
    double from = 0;
    double to = -1;
    std::int64_t recordedMs = 0;
    std::vector<std::string> setAside = {};  // other recordings of the same stretch it was chosen over
    // The file's SHA-256 (hex) as its times were read: the export fails when the file's
    // hash is not that one any more. Empty: not compared.
    std::string sha256 = {};
    // In a summary: 1 plays every picture at its time; N > 1 keeps every Nth picture, N times as fast.
    int speed = 1;
};

// A region of the picture, in its pixels, covered in a working copy.
struct MaskRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct SpanExportOptions {
    std::string tool = "qnplay export";  // who made it, for the manifest
    std::string channel;                 // for the manifest and the file's tags; may be empty
    bool force = false;                  // replace an existing output
    bool burnTime = false;               // re-encode (libx264) with the recorder's time drawn in
    std::int64_t clockOffsetMs = 0;      // the spans' times are the recorder's clock plus this
    // The zone of the recorder's clock (an IANA name), whether it was assumed rather than
    // given, and the zone's offset from UTC at the range's start: the creation time is UTC
    // from these. No zone: the clock's times are written as they are, said to be of no zone.
    std::string zone;
    bool zoneAssumed = false;
    std::int64_t utcOffsetMs = 0;
    std::string caseId, note;            // as the user gave them, for the manifest
    LogHead auditLog;                    // the audit log's head as the export is made, for the manifest
    // The manifest is signed with the Ed25519 private key of this PEM file; empty: with the
    // installation's own (made on first use).
    std::string keyPath;
    // A working copy: the video re-encoded with these regions covered. Its manifest names
    // the master export it was made beside, by file name and SHA-256.
    std::vector<MaskRect> masks;
    std::string masterFile, masterSha256;
    // A summary, a working copy by nature: the video re-encoded, each span right after the one
    // before at its speed (a picture before a span's `from` left out), and a cue for every
    // picture with its own recorder time.
    bool summary = false;
    std::string* sha256 = nullptr;       // when given, receives the export's SHA-256 (hex)
    // When given, receives the sources whose SHA-256 is not their span's (the export failed).
    std::vector<std::string>* changedSources = nullptr;
    std::function<void(double)> progress;  // 0..1, called on the exporting thread
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: fails soon ("cancelled"), writing nothing
    FolderTransaction* transaction = nullptr;   // the folder being made that the export and its manifest join
};

// Joins the spans of one channel, in recorder time, into one Matroska or MP4 file (by OUT's
// extension) without re-encoding the video, and writes OUT.manifest.json beside it. The
// first span starts on the keyframe at or before its `from`; every picture is timed by the
// recorder's clock from the first picture on, so a gap between spans stays a gap; a span
// whose clock would start before the previous one ended follows right after it instead. The
// file's creation time is the recorder time of its first picture; tags and the manifest hold
// the exact recorder times asked for; a text track gives the recorder time of every second.
// All spans must share the video's codec, size and parameter sets; the sound goes along
// when the first span has sound (the same for all). Each span is exported as exportRecording
// does, its packets laid straight into the output. The output and its manifest go to fresh
// hidden names and take their names together when both are whole; an existing OUT is kept
// unless `force`; an output that is one of the inputs is refused. False with a message in `error`.
bool exportSpans(const std::vector<ExportSpan>& spans, const char* out, const SpanExportOptions& options,
                 std::string& error);

// Checks an export against OUT.manifest.json: the whole file's size and SHA-256, then every
// picture's line as FFmpeg's framehash muxer gives it with -c copy (the SHA-256 of each coded
// picture as stored, with its timestamps and size), then the sources that are still at their
// paths. `report` gets one line per finding, saying what differs. True only when
// everything checked agrees.
// The manifest's signature is checked against the public key it names, which must be the
// installation's own or one of `trusted` (PEM texts or fingerprints); `report` says who signed. `sha256`,
// when given, receives the export's SHA-256 (hex) as read for the check; empty when the check
// ended before reading it. `auditLog`, when given, receives the head of the audit log the
// manifest names, for the caller to hold against its catalogue.
// The recorder time it states for each picture (its first picture's time plus its timestamp,
// and the time track's cue over it) is checked against the picture's own clock in its source:
// the export keeps none of that clock, so it is read from the index `clocks` keeps of a source
// (a catalogue that holds it unchanged), else from the source file where it still agrees.
struct SourceClocks {
    std::function<std::optional<FileIndex>(const std::string& path)> stored;
    std::string what;  // where they are kept, for the report ("the catalogue /a/b.sqlite")
};
bool verifyExport(const char* out, std::vector<std::string>& report, const std::vector<std::string>& trusted = {},
                  std::string* sha256 = nullptr, LogHead* auditLog = nullptr, const SourceClocks* clocks = nullptr);

} // namespace qn
