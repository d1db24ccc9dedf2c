// The manifest of an export and its check. SHA-256 comes from OpenSSL, which uses the CPU's
// SHA instructions: several times faster than libavutil's, and an export hashes its sources,
// itself and its pictures. The per-picture lines take the header of libavformat's own
// framehash muxer and its line format, so that the ffmpeg command gives the same lines; JSON
// through nlohmann's library.
#include "manifest.h"

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include "media/av.h"
#include "media/log.h"
#include "media/unique_fd.h"
#include "media/wallclock.h"
#include "qnsign.h"

namespace qn::manifest {
namespace {

// Files are hashed in pieces of 1 MiB (1 << 20 = 1,048,576 bytes), so memory use does not grow
// with the size of an export or a source.
constexpr std::size_t kReadBlock = 1 << 20;
constexpr const char* kCheck = "ffmpeg -i OUT -map 0:v -c copy -f framehash -hash sha256 -";
constexpr const char* kSchema = "orvane-export-manifest";  // docs/manifest.md
// Raise it only when the layout changes in a way an older reader must refuse: parseStrictly turns
// down any number above its own. With 3 here, verifyExport reads versions 2 and 3 and turns down
// what is below 2.
constexpr int kSchemaVersion = 3;
constexpr const char* kCueCheck = "ffmpeg -i OUT -map 0:s -c copy -f framehash -hash sha256 -";
// This text goes into the manifest itself, in text() and stamp(), so it lies under the signature
// it describes.
constexpr const char* kSignatureWhat =
    "Ed25519 over this file's bytes, 64 raw bytes in the file beside it named as this one plus .sig: "
    "openssl pkeyutl -verify -pubin -inkey KEY.pem -rawin -in OUT.manifest.json -sigfile OUT.manifest.json.sig";
constexpr const char* kHashWhat =
    "SHA-256 of each picture's data as stored (the coded picture, not decoded), as FFmpeg's framehash muxer "
    "gives it with -c copy; compare the lines after the ones starting with #";

// unique_ptr calls its deleter only for a non-null pointer, so fclose gets no null when fopen
// fails.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct ShaDeleter {
    void operator()(EVP_MD_CTX* s) const { EVP_MD_CTX_free(s); }
};

// One object makes one digest: hex() finalises the context, and nothing here starts it again, so
// update() must not follow hex().
class Sha256 {
public:
    Sha256() : m_ctx(EVP_MD_CTX_new())
    {
        // A failed start is thrown as lack of memory too. m_ctx is already built at this point, so
        // the context is freed even though the constructor does not finish.
        if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(m_ctx.get(), data, size); }
    std::string hex()
    {
        // The array has room for OpenSSL's largest digest; EVP_DigestFinal_ex tells through size
        // how much it filled, 32 bytes for SHA-256, and only those go into the text.
        std::uint8_t out[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        EVP_DigestFinal_ex(m_ctx.get(), out, &size);
        return sign::toHex(std::string(reinterpret_cast<const char*>(out), size));
    }

private:
    std::unique_ptr<EVP_MD_CTX, ShaDeleter> m_ctx;
};

// A picture's line as framehash gives it (libavformat/hashenc.c, format version 2).
std::string frameLine(const AVPacket* pkt)
{
    // The widths in the format are minimums, not limits. At their longest the two ints take 11
    // characters each, the three 64-bit numbers 20 each and the separators 10: 92 in all, so 128
    // is enough. The hash is added to the std::string afterwards and needs no room here.
    char text[128];
    std::snprintf(text, sizeof text, "%d, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8d, ", pkt->stream_index,
                  pkt->dts, pkt->pts, pkt->duration, pkt->size);
    std::string line = text + sign::sha256(pkt->data, static_cast<std::size_t>(pkt->size));
    // Side data follows the picture's own hash: first the number of items, then the size and hash
    // of each. One item of 10 bytes adds ", S=1, ", the 10 padded to eight places, and its hash. A
    // packet with no side data gets no S= at all.
    if (pkt->side_data_elems > 0) {
        line += ", S=" + std::to_string(pkt->side_data_elems);
        for (int i = 0; i < pkt->side_data_elems; ++i) {
            std::snprintf(text, sizeof text, ", %8zu, ", pkt->side_data[i].size);
            line += text + sign::sha256(pkt->side_data[i].data, pkt->side_data[i].size);
        }
    }
    return line;
}
struct OutputDeleter {
    void operator()(AVFormatContext* f) const
    {
        // pb is still set only when StreamLines::start() left early, after opening the memory
        // buffer and before closing it. avformat_free_context does not free that buffer, so it is
        // closed and freed here first.
        if (f && f->pb) {
            std::uint8_t* data = nullptr;
            avio_close_dyn_buf(f->pb, &data);
            av_free(data);
        }
        avformat_free_context(f);
    }
};

// The framehash lines of the manifest in the form it keeps them.
std::vector<std::string> lines(const Json& list)
{
    // An entry that is not a string makes get() throw; in verifyExport the catch at the end turns
    // that into a failed report.
    std::vector<std::string> out;
    for (const Json& line : list)
        out.push_back(line.get<std::string>());
    return out;
}

// Where two lists of lines part, said in words: a picture (or a cue, `one`, of `many`)
// missing, one too many, or one that differs.
std::string pictureDifference(const std::vector<std::string>& listed, const std::vector<std::string>& found,
                              const std::string& one = "picture", const std::string& many = "pictures")
{
    // k ends as the number of equal lines at the start, which is also the index of the first line
    // that differs; the messages print k + 1 because they count from 1.
    std::size_t k = 0;
    while (k < listed.size() && k < found.size() && listed[k] == found[k])
        ++k;
    // The lengths of the two tails are compared first, so std::equal cannot run past the end of b.
    // Callers check k against the list's size before passing k + 1, which keeps the unsigned
    // subtraction from wrapping.
    auto sameFrom = [](const std::vector<std::string>& a, std::size_t i, const std::vector<std::string>& b,
                       std::size_t j) { return a.size() - i == b.size() - j && std::equal(a.begin() + i, a.end(), b.begin() + j); };
    std::ostringstream text;
    text << many << ": the manifest lists " << listed.size() << ", the file holds " << found.size() << "; ";
    // Example: listed A B C D, found A C D. k is 1, and C D from listed[2] equals C D from
    // found[1], so picture 2 is missing. With more than one line lost at the end, as in A B C
    // against A, no single change explains it and the last branch names only the place.
    if (k < listed.size() && sameFrom(listed, k + 1, found, k))
        text << one << " " << k + 1 << " is missing (manifest: " << listed[k] << ")";
    else if (k < found.size() && sameFrom(listed, k, found, k + 1))
        text << one << " " << k + 1 << " is not in the manifest (file: " << found[k] << ")";
    else if (k < listed.size() && k < found.size())
        text << one << " " << k + 1 << " differs (manifest: " << listed[k] << "; file: " << found[k] << ")";
    else
        text << "the " << many << " after " << one << " " << k << " differ";
    return text.str();
}

} // namespace

// The digest counts only when this returns true. On a failed read or a stop, size holds what was
// read so far and sha256 is left as the caller had it. An empty file is no failure: the loop does
// not run, and the result is size 0 with the hash of no bytes.
bool digestFile(const std::string& path, FileDigest& digest, const std::atomic<bool>* stop)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    Sha256 sha;
    std::vector<std::uint8_t> block(kReadBlock);
    digest.size = 0;
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
        // Asked once a block, so a stop takes effect after at most one more read of 1 MiB. Relaxed
        // order is enough because no other data is passed along with the flag.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        sha.update(block.data(), got);
        digest.size += static_cast<std::int64_t>(got);
    }
    // fread gives 0 both at the end of the file and on an error; without this question a file that
    // breaks off in the middle would get a hash of its first part.
    if (std::ferror(file.get()))
        return false;
    digest.sha256 = sha.hex();
    return true;
}

namespace {

// One stream's lines as they are made: the framehash muxer of that stream alone gives its
// header lines and the time base the ffmpeg command writes its packets in.
struct StreamLines {
    // A slot is in use once start() has set out; streamHashes skips a slot whose out is still
    // null. `from` points into the input context and `out` at the caller's object, so both must
    // outlive this struct.
    int index = -1;
    const AVStream* from = nullptr;
    std::unique_ptr<AVFormatContext, OutputDeleter> muxer;
    AVStream* st = nullptr;
    FrameHashes* out = nullptr;

    // Writes the muxer's header into memory and splits it into lines. Failures to set the muxer up
    // are thrown as bad_alloc; only a header that cannot be written comes back as false with a
    // text. The muxer is kept afterwards for its stream's time base, which add() needs.
    bool start(const AVStream* stream, FrameHashes& hashes, std::string& error)
    {
        index = stream->index;
        from = stream;
        out = &hashes;
        AVFormatContext* oc = nullptr;
        if (avformat_alloc_output_context2(&oc, nullptr, "framehash", nullptr) < 0)
            throw std::bad_alloc();
        muxer.reset(oc);
        st = avformat_new_stream(oc, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, from->codecpar) < 0 || avio_open_dyn_buf(&oc->pb) < 0)
            throw std::bad_alloc();
        // The codec tag belongs to the container the stream came from; zero leaves the choice to
        // the muxer.
        st->codecpar->codec_tag = 0;
        // This is only a proposal: avformat_write_header may put another time base in its place.
        // That is why add() reads st->time_base again instead of assuming that it equals the
        // input's.
        st->time_base = from->time_base;
        // As the ffmpeg command copies it: the stream's aspect where it tells one, else the codec's.
        if (from->sample_aspect_ratio.num)
            st->codecpar->sample_aspect_ratio = from->sample_aspect_ratio;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "hash", "sha256", 0);
        const int err = avformat_write_header(oc, &options);
        // avformat_write_header leaves the options it did not use in the dictionary, so it is
        // freed before the result is looked at, on success and failure alike.
        av_dict_free(&options);
        if (err < 0)
            return (error = "the framehash muxer does not start", false);
        std::uint8_t* data = nullptr;
        const int size = avio_close_dyn_buf(oc->pb, &data);
        // Closing the buffer freed the AVIOContext. Without the null, OutputDeleter would close it
        // a second time.
        oc->pb = nullptr;
        // The size is held at 0 or above because a negative int would become a huge size_t.
        std::istringstream text(std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(std::max(size, 0))));
        av_free(data);
        // Clears what a reused object held before, so add() appends to an empty list. `out` points
        // at this same object and stays valid.
        hashes = {};
        // The "#software" line names the libavformat that wrote it. Kept, it would make a manifest
        // disagree with its file as soon as another FFmpeg build checks it.
        for (std::string line; std::getline(text, line);)
            if (line.rfind("#software", 0) != 0)
                hashes.header.push_back(line);
        return true;
    }

    // The muxer's own path would hash with libavutil; the line is made here as it makes it,
    // from the packet as it would get it.
    void add(AVPacket* pkt)
    {
        // The muxer holds this one stream only, so its number there is 0 whatever it was in the
        // file. The packet no longer tells where it came from after this line; see the break in
        // streamHashes.
        pkt->stream_index = 0;
        // From the input's time base to the muxer's: 40 in 1/1000 becomes 3600 in 1/90000, and
        // with equal bases nothing changes. Times that are not set stay not set.
        av_packet_rescale_ts(pkt, from->time_base, st->time_base);
        // Without this, a packet that has no dts would print AV_NOPTS_VALUE, a huge negative
        // number, in the line.
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = pkt->pts;
        out->pictures.push_back(frameLine(pkt));
    }
};

// The lines of the video and, when `cues` is given, of the text track (none when there is
// none), in one reading of the file; through `pb` when given (the context then takes it).
bool streamHashes(const std::string& path, FrameHashes& video, FrameHashes* cues, std::string& error,
                  AVIOContext* pb = nullptr, bool headersOnly = false)
{
    log::install();
    // Allocated by hand, not by avformat_open_input, because pb has to be in place before the file
    // is opened.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw std::bad_alloc();
    if (pb) {
        raw->pb = pb;
        // The flag tells libavformat that pb is not its own to close; in frameHashesGrowing a
        // unique_ptr frees it after this function has returned.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // A file that fails to open frees its context, not a reader given to it.
    if (avformat_open_input(&raw, path.c_str(), pb ? av_find_input_format("matroska") : nullptr, nullptr) < 0)
        return (error = "cannot open " + path, false);
    // Taken over only now: avformat_open_input frees the context itself when it fails, so an owner
    // set up earlier would free it twice.
    av::FormatPtr in(raw);
    // Reads ahead to complete the codec parameters that start() copies. The packets read for it
    // are kept by libavformat and come out of av_read_frame again, so no picture is missing from
    // the lines.
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return (error = "cannot read the streams of " + path, false);
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0)
        return (error = "no video in " + path, false);
    // Slot 0 is the video, slot 1 the text track. Slot 1 stays unused when no cues are asked for
    // or the file has no such track; in the second case *cues is left empty, which is no error.
    StreamLines streams[2];
    if (!streams[0].start(in->streams[v], video, error))
        return false;
    if (cues) {
        *cues = {};
        const int s = av_find_best_stream(in.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
        if (s >= 0 && !streams[1].start(in->streams[s], *cues, error))
            return false;
    }
    av::PacketPtr pkt = av::makePacket();
    // headersOnly is asked first, so with it no packet is read and the lists hold only header
    // lines.
    while (!headersOnly && av_read_frame(in.get(), pkt.get()) >= 0) {
        for (StreamLines& lines : streams)
            if (lines.out && pkt->stream_index == lines.index) {
                lines.add(pkt.get());
                // Needed for more than speed: add() has just set the packet's stream_index to 0.
                // With the video at index 1 and the text track at 0, going on to the second slot
                // would add the same packet to the cues as well.
                break;
            }
        av_packet_unref(pkt.get());
    }
    return true;
}

// Reads a file as it grows, for libavformat: at the end of what is there, waits for more until
// the writer has finished.
struct GrowingReader {
    // The descriptor is borrowed; frameHashesGrowing closes it. pread takes its place from pos and
    // leaves the descriptor's own offset alone, so pos is the only record of where the reading
    // stands.
    int fd = -1;
    std::int64_t pos = 0;
    GrowingFile* growing = nullptr;
    const std::atomic<bool>* stop = nullptr;

    // libavformat's read callback: it gives the number of bytes, AVERROR_EOF or an error, and does
    // not return 0. Instead of reporting an empty read, it waits and tries again.
    static int read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* r = static_cast<GrowingReader*>(opaque);
        for (std::uint64_t seen = 0;;) {
            // Must be asked before the read. The other way round, the writer could add its last
            // bytes and finish between an empty read and the question, and the reader would report
            // the end with those bytes unread. In this order an empty read after finished() was
            // true really is the end.
            const bool finished = r->growing->finished();
            const ssize_t n = ::pread(r->fd, buf, static_cast<std::size_t>(size), r->pos);
            if (n > 0) {
                r->pos += n;
                return static_cast<int>(n);
            }
            if (n < 0 && errno != EINTR)
                return AVERROR(errno);
            // A stop looks like the end of the file to libavformat, which then winds up in the
            // usual way; frameHashesGrowing asks the flag again to tell the two apart.
            if (finished || r->stop->load(std::memory_order_relaxed))
                return AVERROR_EOF;
            if (n == 0)
                seen = r->growing->waitPast(seen);
        }
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* r = static_cast<GrowingReader*>(opaque);
        // Only pos moves; the next pread starts there. Other requests, such as AVSEEK_SIZE or
        // SEEK_END, need a known size and are refused below.
        if (whence == SEEK_SET)
            return r->pos = offset;
        if (whence == SEEK_CUR)
            return r->pos += offset;
        return AVERROR(ENOSYS);  // no size while it grows
    }
};

struct AvioFree {
    void operator()(AVIOContext* pb) const
    {
        // libavformat may have replaced the buffer it was given, so the one to free is the one pb
        // holds now. avio_context_free frees only the context and would leave the buffer behind.
        if (pb)
            av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
};

} // namespace

// To be called once the new bytes can be read from the file. A count is kept, not a flag, so that
// a write between the reader's empty read and its wait still shows as a changed number.
void GrowingFile::wrote()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_writes;
    }
    m_changed.notify_all();
}

// To be called after the last byte is in the file, since a reader takes an empty read after this
// as the end. Without this call the reader goes on waiting until its stop flag is set.
void GrowingFile::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
    }
    m_changed.notify_all();
}

// Returns the count to pass in next time. With seen 3 and 5 writes made, it returns 5 at once;
// with seen 5, it sleeps until a write, the finish or the time limit. Setting the reader's stop
// flag wakes nobody, so the limit also decides how soon a sleeping reader notices it: about 20 ms.
std::uint64_t GrowingFile::waitPast(std::uint64_t seen)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A writer that writes again soon wakes it; the time limit only bounds a missed wake.
    m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_finished || m_writes != seen; });
    return m_writes;
}

bool GrowingFile::finished() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_finished;
}

// Hashes an export while it is still being written, so it needs a writer on another thread that
// calls wrote() and finish(). The locals are destroyed in reverse order: pb goes before the reader
// and the descriptor that its callbacks use.
bool frameHashesGrowing(const std::string& path, GrowingFile& growing, FrameHashes& hashes, FrameHashes* cues,
                        const std::atomic<bool>& stop, std::string& error)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return (error = "cannot read " + path, false);
    GrowingReader reader{fd.get(), 0, &growing, &stop};
    constexpr int kBuffer = 1 << 16;
    // It has to come from av_malloc, because libavformat may free or replace the buffer by its own
    // means.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    std::unique_ptr<AVIOContext, AvioFree> pb(
        buffer ? avio_alloc_context(buffer, kBuffer, 0, &reader, &GrowingReader::read, nullptr, &GrowingReader::seek)
               : nullptr);
    if (!pb) {
        // Without a context the buffer has no owner yet, so it is freed by hand; av_free accepts
        // null, for the case that the buffer itself was not given.
        av_free(buffer);
        throw std::bad_alloc();
    }
    // Read straight on: nothing is looked for past what was written.
    pb->seekable = 0;
    // After a stop the lists may be cut short although streamHashes returned true, so the flag
    // decides as well. A stop alone puts no text in error.
    return streamHashes(path, hashes, cues, error, pb.get()) && !stop.load();
}

bool frameHashes(const std::string& path, FrameHashes& hashes, std::string& error, FrameHashes* cues)
{
    return streamHashes(path, hashes, cues, error);
}

// For a caller that needs the header lines without reading the pictures; the picture lists come
// back empty.
bool frameHeaders(const std::string& path, FrameHashes& hashes, FrameHashes* cues, std::string& error)
{
    return streamHashes(path, hashes, cues, error, nullptr, true);
}

std::string recorderTime(std::int64_t ms, bool millis)
{
    // Counts on a fixed layout from wallclock::format: 10 characters of date, one separator and 8
    // of time make 19; the point and three digits of milliseconds make 23. The separator at index
    // 10 becomes a space.
    std::string text = wallclock::format(ms).substr(0, millis ? 23 : 19);
    text[10] = ' ';
    return text;
}

// Builds the whole manifest as text. The signer, user and host must already be in the record, as
// writeSigned puts them there. The current time goes in, so two calls for one record need not give
// the same bytes: sign and write the result of a single call.
std::string text(const Record& r)
{
    using namespace std::chrono;
    Json sources = Json::array(), spans = Json::array(), tags = Json::object();
    for (const SourceRecord& s : r.sources)
        sources.push_back(Json{{"path", s.path}, {"size", s.digest.size}, {"sha256", s.digest.sha256}});
    for (const SpanRecord& s : r.spans) {
        Json j{{"source", s.source}, {"media_from", s.mediaFrom}, {"media_to", s.mediaTo},
               {"keyframe", s.keyframe}, {"recorded_from", recorderTime(s.recordedFrom)}};
        // A negative end stands for one that is not known and is written as null, so that no
        // reader takes it for a time.
        j["recorded_to"] = s.recordedTo >= 0 ? Json(recorderTime(s.recordedTo)) : Json(nullptr);
        j["output_ms"] = s.outputMs;
        if (!s.setAside.empty())
            j["chosen_over"] = s.setAside;
        // Only a span with a speed above 0 gets a summary; for the others the key is absent, not
        // null or zero.
        if (s.speed > 0)
            j["summary"] = Json{{"speed", s.speed}, {"source_pictures", s.sourcePictures}, {"pictures_kept", s.keptPictures}};
        spans.push_back(j);
    }
    for (const auto& [key, value] : r.tags)
        tags[key] = value;
    const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string video = r.burnedTime ? "re-encoded with libx264, the recorder's time drawn in its top left corner"
                                     : "the recorded pictures, copied without re-encoding";
    // The later cases replace the earlier ones: masks replace the text about the burned time and
    // take it up in their own, and a summary replaces both.
    if (!r.masks.empty())
        video = std::string("a working copy re-encoded with libx264, the regions of working_copy.masks covered") +
                (r.burnedTime ? " and the recorder's time drawn in its top left corner" : "");
    if (r.summary)
        video = "a summary, a working copy re-encoded with libx264: the spans follow each other, each at "
                "spans[].summary.speed (1: every picture at its time; N: every Nth picture, N times as fast), "
                "every picture's recorder time in the time track";
    Json zone = Json(nullptr);
    if (!r.zone.empty())
        zone = Json{{"name", r.zone}, {"assumed", r.zoneAssumed}, {"utc_offset_ms", r.utcOffsetMs}};
    // "kind" is master only without masks and without a summary. "recorded_from" stands here and
    // again in the first span; verifyExport compares the two, so both must go through recorderTime
    // in the same form.
    Json m{{"schema", kSchema},
           {"schema_version", kSchemaVersion},
           {"tool", r.tool},
           {"version", ORVANE_VERSION},
           {"made_utc", wallclock::format(now)},
           {"made_by", {{"user", r.user}, {"host", r.host}}},
           {"signer", {{"fingerprint", r.signerFingerprint}, {"public_key", r.signerPublicKey}, {"signature", kSignatureWhat}}},
           {"case", {{"id", r.caseId}, {"note", r.note}}},
           {"audit_log", logHeadJson(r.auditLog)},
           {"channel", r.channel},
           {"export",
            {{"file", r.file},
             {"kind", r.masks.empty() && !r.summary ? "master" : "working copy"},
             {"size", r.digest.size},
             {"sha256", r.digest.sha256},
             {"first_picture", recorderTime(r.firstPictureMs)},
             {"recorded_from", recorderTime(r.recordedFrom)},
             {"recorded_to", r.recordedTo >= 0 ? Json(recorderTime(r.recordedTo)) : Json(nullptr)},
             {"clock", r.clockOffsetMs == 0 ? "the recorder's own wall clock, in the zone named"
                                            : "the recorder's own wall clock plus clock_offset_ms, in the zone named"},
             {"clock_offset_ms", r.clockOffsetMs},
             {"zone", zone},
             {"tags", tags},
             {"video", video}}},
           {"sources", sources},
           {"spans", spans},
           {"pictures",
            {{"count", r.frames.pictures.size()},
             {"hash", kHashWhat},
             {"check", kCheck},
             {"header", r.frames.header},
             {"lines", r.frames.pictures}}},
           {"time_track", {{"check", kCueCheck}, {"header", r.cues.header}, {"lines", r.cues.pictures}}}};
    // Only masks bring this object. A summary is called a working copy in "kind" but has no
    // "working_copy" entry, so verifyExport looks for no master beside it.
    if (!r.masks.empty()) {
        Json masks = Json::array();
        for (const MaskRect& k : r.masks)
            masks.push_back(Json{{"x", k.x}, {"y", k.y}, {"width", k.width}, {"height", k.height}});
        m["working_copy"] = Json{{"master_file", r.masterFile}, {"master_sha256", r.masterSha256}, {"masks", masks}};
    }
    // The newline is part of what gets signed. Reformatting the file later, even by a space,
    // breaks the signature.
    return m.dump(1) + '\n';
}

// Identity first, then the text, then the signature over that same string, then the two files.
// Nothing is written before a signature exists. The record keeps the names and key filled in here.
bool writeSigned(Record& record, const std::string& keyPath, OutputFile& manifest, OutputFile& signature,
                 std::string& error)
{
    sign::Key key;
    if (!sign::signingKey(keyPath, key, error))
        return false;
    record.signerFingerprint = key.fingerprint();
    record.signerPublicKey = key.publicPem();
    record.user = sign::userName();
    record.host = sign::hostName();
    const std::string json = text(record);
    const std::string sig = key.sign(json);
    // An Ed25519 signature has exactly 64 bytes; any other length means that signing failed.
    if (sig.size() != 64)
        return (error = "the manifest cannot be signed", false);
    if (!manifest.write(json.data(), json.size()))
        return (error = manifest.failure(), false);
    if (!signature.write(sig.data(), sig.size()))
        return (error = signature.failure(), false);
    return true;
}

} // namespace qn::manifest

namespace qn {

// An unreadable file gives an empty string, which cannot be mistaken for a digest, since that has
// 64 hex digits.
std::string sign::fileSha256(const std::string& path)
{
    manifest::FileDigest d;
    return manifest::digestFile(path, d) ? d.sha256 : std::string();
}

namespace manifest {

// Adds exactly one line to the report, whichever way it ends. Two questions are kept apart:
// whether the key in the manifest signed these bytes, and whether that key is known here. The
// first alone says little, because anyone can put a key of their own in a manifest. The bytes are
// read raw, not taken from parsed JSON, because spacing counts too.
bool checkSignature(const std::string& path, const Signer& signer, const std::vector<std::string>& trusted,
                    std::vector<std::string>& report)
{
    std::string bytes, signature;
    sign::Key key;
    if (!sign::readFile(path + ".sig", signature))
        return (report.push_back("signature: " + path + ".sig is missing: the manifest is not signed"), false);
    if (!sign::readFile(path, bytes) || !key.loadPublic(signer.publicKey) || key.fingerprint() != signer.fingerprint)
        return (report.push_back("signature: the manifest names no signer's key that matches its fingerprint"), false);
    const std::string who = signer.fingerprint + " (" + signer.user + "@" + signer.host + ")";
    if (!key.verify(bytes, signature))
        return (report.push_back("signature: DOES NOT AGREE: the manifest or its signature was changed after " + who +
                                 " signed it"),
                false);
    sign::Key own;
    std::string ignored;
    // The key of this machine counts as known without being listed, so one's own exports pass
    // without --trust. If it is absent or cannot be loaded, that is no finding; only the list
    // below is left.
    bool known = std::filesystem::exists(sign::defaultKeyPath()) &&
                 own.loadPrivate(sign::defaultKeyPath(), false, ignored) && own.fingerprint() == signer.fingerprint;
    // Each trusted key in PEM, or its fingerprint.
    for (const std::string& pem : trusted) {
        sign::Key k;
        known = known || pem == signer.fingerprint || (k.loadPublic(pem) && k.fingerprint() == signer.fingerprint);
    }
    if (!known)
        return (report.push_back("signature: valid, but by a key not trusted here: " + who +
                                 "; give --trust KEY.pem with that signer's public key"),
                false);
    report.push_back("signature: valid, signed by " + who);
    return true;
}

// Puts the present user, host and key in place of any that m had. It must come before m is turned
// into text and signed, since both entries are part of the signed bytes.
void stamp(Json& m, const sign::Key& key)
{
    m["made_by"] = Json{{"user", sign::userName()}, {"host", sign::hostName()}};
    m["signer"] = Json{{"fingerprint", key.fingerprint()}, {"public_key", key.publicPem()}, {"signature", kSignatureWhat}};
}

// Missing fields become empty strings or "?" and are left to checkSignature to judge. A field of
// the wrong type throws. value() returns a copy, which the const references keep alive until the
// end of the function.
Signer signerOf(const Json& m)
{
    const Json& signer = m.value("signer", Json::object());
    const Json& by = m.value("made_by", Json::object());
    return {signer.value("fingerprint", std::string()), signer.value("public_key", std::string()),
            by.value("user", std::string("?")), by.value("host", std::string("?"))};
}

// The file's container tags of `keys`, as they are in it.
bool parseStrictly(const std::string& path, const char* schema, int version, Json& manifest, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return (error = "cannot read " + path, false);
    // Of a key given twice, a reader keeps one or the other: which one is signed is not clear.
    std::vector<std::set<std::string>> keys;
    std::string twice;
    const Json::parser_callback_t noKeyTwice = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == Json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
                 twice.empty())
            twice = parsed.get<std::string>();
        // True keeps the parsed value; false would make the parser drop it from the result.
        return true;
    };
    try {
        // manifest is filled before the checks that follow and stays filled when one of them
        // fails. verifyExport relies on this to recognise a version 1 manifest after a false
        // result.
        manifest = Json::parse(file, noKeyTwice);
    } catch (const std::exception& e) {
        return (error = path + " is not JSON: " + e.what(), false);
    }
    if (!twice.empty())
        return (error = path + " gives the key \"" + twice + "\" twice", false);
    if (!manifest.is_object() || manifest.value("schema", std::string()) != schema)
        return (error = path + " is not an " + std::string(schema), false);
    const auto v = manifest.find("schema_version");
    if (v == manifest.end() || !v->is_number_integer())
        return (error = path + " has no schema_version", false);
    // Only newer versions are refused here; what to do with older ones is left to the caller.
    if (v->get<int>() > version)
        return (error = path + " is of version " + std::to_string(v->get<int>()) + ", newer than this program reads (" +
                        std::to_string(version) + "): check it with a newer Orvane",
                false);
    return true;
}

// A negative count of entries means there is no log to name and becomes null, which logHead reads
// back as an empty head. Zero entries is a real head and is written.
Json logHeadJson(const LogHead& head)
{
    if (head.entries < 0)
        return Json(nullptr);
    return Json{{"catalogue", head.catalogue}, {"entries", head.entries}, {"hash", head.hash}};
}

// False only for an entry that is there but malformed; one that is missing or null is fine and
// leaves the default head. head is reset first, so after a failure it holds nothing of the faulty
// entry.
bool logHead(const Json& manifest, LogHead& head, std::string& error)
{
    head = {};
    const auto found = manifest.find("audit_log");
    if (found == manifest.end() || found->is_null())
        return true;
    const Json& h = *found;
    const auto entries = h.is_object() ? h.find("entries") : h.end();
    // The order matters: is_object() comes first, and each contains() before its at(), so at()
    // cannot throw. A size of exactly 3 refuses extra keys, and the hash must be 64 lowercase hex
    // digits.
    const bool whole = h.is_object() && h.size() == 3 && entries != h.end() && entries->is_number_integer() &&
                       entries->get<std::int64_t>() >= 0 && h.contains("catalogue") && h.at("catalogue").is_string() &&
                       h.contains("hash") && h.at("hash").is_string() && h.at("hash").get<std::string>().size() == 64 &&
                       h.at("hash").get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!whole)
        return (error = "audit_log is not a catalogue, a count of entries and a hash: " + h.dump(), false);
    head = {h.at("catalogue").get<std::string>(), entries->get<std::int64_t>(), h.at("hash").get<std::string>()};
    return true;
}

// Keeps a name taken from a manifest within the export's own directory. Joined to a path, "../x"
// would lead out of it and "/x" would replace it altogether. A NUL would cut the name short in C
// calls such as fopen.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Looks up only the names in `keys`; their values are not used. A tag the container lacks is left
// out, so the result differs from the manifest's object, and a file that does not open gives an
// empty one.
Json containerTags(const std::string& path, const Json& keys)
{
    Json found = Json::object();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return found;
    av::FormatPtr in(raw);
    for (const auto& [key, value] : keys.items()) {
        (void)value;
        if (const AVDictionaryEntry* e = av_dict_get(in->metadata, key.c_str(), nullptr, 0))
            found[key] = e->value;
    }
    return found;
}

} // namespace manifest

// Goes on after most disagreements, so that the report names all it can find. It returns early
// only where the later checks have nothing to work on, such as an unreadable manifest or export.
// The result is true only if no check that was made disagreed; things not found beside the export
// or at a source's path are reported as not checked.
bool verifyExport(const char* out, std::vector<std::string>& report, const std::vector<std::string>& trusted,
                  std::string* sha256, LogHead* auditLog, const SourceClocks* clocks)
{
    namespace fs = std::filesystem;
    using manifest::FileDigest;
    const std::string path = out ? out : "";
    const std::string manifestPath = manifest::pathFor(path);
    manifest::Json m;
    // The at() and get() calls below throw on a missing or mistyped field, and the catch at the
    // end makes that a failed check, so they carry no tests of their own.
    try {
        std::string why;
        // Version 1 had no schema name: said to be of an older version below.
        if (!manifest::parseStrictly(manifestPath, manifest::kSchema, manifest::kSchemaVersion, m, why) &&
            !(m.is_object() && !m.contains("schema") && m.value("schema_version", 1) == 1))
            return (report.push_back("manifest: " + why), false);
        if (m.value("schema_version", 1) < 2)
            return (report.push_back("manifest: of an older version, unsigned: anyone who changes the export can "
                                     "recompute it, so it proves nothing; export the footage again"),
                    false);
        bool ok = true;
        // ok can only go from true to false here: a later agreement does not undo an earlier
        // disagreement.
        auto finding = [&](bool agrees, const std::string& line) {
            ok = ok && agrees;
            report.push_back(line);
        };
        ok = manifest::checkSignature(manifestPath, manifest::signerOf(m), trusted, report);
        LogHead head;
        if (!manifest::logHead(m, head, why))
            finding(false, "manifest: " + why);
        // Handed over even when the entry was malformed; it is then the empty head that logHead
        // left.
        if (auditLog)
            *auditLog = head;

        const manifest::Json& e = m.at("export");
        // A renamed export is not the one the manifest speaks of, though its bytes are.
        const std::string listedName = e.at("file").get<std::string>(), name = fs::path(path).filename().string();
        if (!manifest::plainName(listedName) || listedName != name)
            finding(false, "file: the manifest is of \"" + listedName + "\", this file is \"" + name + "\"");
        // A working copy stands for its master: where the master lies beside it, it must be the one named.
        if (m.contains("working_copy")) {
            const manifest::Json& w = m.at("working_copy");
            const std::string master = w.at("master_file").get<std::string>();
            const fs::path masterPath = fs::path(path).parent_path() / master;
            FileDigest d;
            // The name is tested before anything is opened under it.
            if (!manifest::plainName(master))
                finding(false, "master: the manifest names \"" + master + "\", which is no file beside it");
            else if (!fs::exists(masterPath))
                report.push_back("master: " + master + " is not beside it, not checked");
            else if (!manifest::digestFile(masterPath.string(), d) || d.sha256 != w.at("master_sha256").get<std::string>())
                finding(false, "master: " + master + " is not the master this copy was made from (SHA-256 " + d.sha256 +
                                   ", the manifest says " + w.at("master_sha256").get<std::string>() + ")");
            else
                finding(true, "master: " + master + " agrees");
        }
        FileDigest digest;
        if (!manifest::digestFile(path, digest))
            return (report.push_back("file: cannot read " + path), false);
        // Given to the caller as soon as the file is read, whether or not it agrees with the
        // manifest.
        if (sha256)
            *sha256 = digest.sha256;
        const std::string listedSha = e.at("sha256").get<std::string>();
        const std::int64_t listedSize = e.at("size").get<std::int64_t>();
        if (digest.sha256 == listedSha && digest.size == listedSize)
            finding(true, "file: size and SHA-256 agree (" + digest.sha256 + ")");
        else
            finding(false, "file: " +
                               (digest.size != listedSize ? "size differs (manifest " + std::to_string(listedSize) +
                                                                " bytes, file " + std::to_string(digest.size) + "), "
                                                          : std::string()) +
                               "SHA-256 differs (manifest " + listedSha + ", file " + digest.sha256 + ")");

        const manifest::Json& p = m.at("pictures");
        manifest::FrameHashes found, cues;
        std::string error;
        if (!manifest::frameHashes(path, found, error, &cues))
            return (report.push_back("pictures: " + error), false);
        const std::vector<std::string> listed = manifest::lines(p.at("lines"));
        const std::vector<std::string> header = manifest::lines(p.at("header"));
        // The count is a separate number in the manifest, so it is held against the manifest's own
        // lines before those are compared with the file.
        if (p.at("count").get<std::size_t>() != listed.size())
            finding(false, "pictures: the manifest's count (" + std::to_string(p.at("count").get<std::size_t>()) +
                               ") is not the number of its lines (" + std::to_string(listed.size()) + ")");
        if (header != found.header)
            finding(false, "pictures: the stream's header lines differ (codec, size, time base or parameter sets)");
        if (listed == found.pictures)
            finding(true, "pictures: all " + std::to_string(listed.size()) + " agree");
        else
            finding(false, manifest::pictureDifference(listed, found.pictures));

        // What the manifest says of the file, against the file itself.
        const manifest::Json& tags = e.at("tags");
        // containerTags asks for exactly the names in the manifest, so the two objects are equal
        // only if each listed tag is in the file with the same text.
        if (manifest::containerTags(path, tags) == tags)
            finding(true, "tags: the container's recorded times, channel and creation time agree");
        else
            finding(false, "tags: the container's tags differ from the manifest's (" +
                               manifest::containerTags(path, tags).dump() + ")");
        // The start stands in three places: the export entry, its first span and the container's
        // tag; all three must be the same text. A manifest without spans makes at(0) throw and so
        // fails.
        if (e.at("recorded_from") != m.at("spans").at(0).at("recorded_from") ||
            tags.value("recorded_from", std::string()) != e.at("recorded_from").get<std::string>())
            finding(false, "times: the recorded start the manifest states is not its first span's");
        const manifest::Json& cueList = m.at("time_track");
        if (manifest::lines(cueList.at("lines")) == cues.pictures && manifest::lines(cueList.at("header")) == cues.header)
            finding(true, "time track: all " + std::to_string(cues.pictures.size()) + " cues agree");
        else
            finding(false, "time track: " + manifest::pictureDifference(manifest::lines(cueList.at("lines")), cues.pictures,
                                                                        "cue", "cues"));

        const manifest::Json& sources = m.at("sources");
        // An entry becomes true only when that source was found and its size and hash agree.
        // checkRecorderTimes gets the list, so it can tell such sources from those that differ or
        // were not found.
        std::vector<bool> sourceAgrees(sources.size(), false);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const std::string source = sources[i].at("path").get<std::string>();
            const std::string name = "source " + std::to_string(i + 1) + " (" + source + ")";
            FileDigest d;
            // A source that is gone or unreadable is reported but does not lower ok: the export
            // can be checked without it. One that is there and differs does count against it.
            if (!fs::exists(source) || !manifest::digestFile(source, d))
                report.push_back(name + ": not found, not checked");
            else if (d.size == sources[i].at("size").get<std::int64_t>() &&
                     d.sha256 == sources[i].at("sha256").get<std::string>())
                finding(sourceAgrees[i] = true, name + ": agrees");
            else
                finding(false, name + ": differs from the manifest (file " + d.sha256 + ")");
        }
        // No value means that the times gave no verdict, and ok stays as it is; only a returned
        // false lowers it.
        if (const std::optional<bool> times = manifest::checkRecorderTimes(path, m, sourceAgrees, clocks, report))
            ok = ok && *times;
        return ok;
    } catch (const std::exception& e) {
        report.push_back(std::string("manifest: not a manifest of an export: ") + e.what());
        return false;
    }
}

} // namespace qn
