// Ed25519 through OpenSSL's EVP: signing over the whole message (no digest first), as
// `openssl pkeyutl -rawin` does, so that the openssl command checks what is signed here.
#include "qnsign.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "media/unique_fd.h"
#include "qnmedia.h"

namespace qn::sign {
namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// BIO_get_mem_data only points `data` into the BIO's own buffer, so the text is copied out here,
// while the caller still holds the BIO. An empty BIO gives an empty string.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string hex(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 63 (0x3f) gives 63 >> 4 = 3 and 63 & 15 = 15, so "3f".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted call is
// tried again; a return of 0 counts as failure, or the loop could spin for ever.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the folders of `folder` that are missing, readable by their owner only whatever the
// umask; the folder itself, when it is ours and others may write in it (as a umask of 000 once
// made it), is made so too: whoever may write there may put their key in place of ours.
void makePrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        // For /a/b this tries /, /a and /a/b in turn. mkdir fails on a folder that is already
        // there, so chmod touches just those made here.
        if (::mkdir(made.c_str(), 0700) == 0)
            ::chmod(made.c_str(), 0700);
    }
    struct stat st {};
    // 022 is the write bit of group and others: a folder of mode 0777 becomes 0700, while one of
    // 0755 is left as it is.
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 022))
        ::chmod(folder.c_str(), st.st_mode & 0700);
}

} // namespace

// Owns the one key a Key holds. `isPrivate` is what lets sign() refuse a key that came from
// loadPublic.
struct Key::Impl {
    EVP_PKEY* key = nullptr;
    bool isPrivate = false;
    ~Impl() { EVP_PKEY_free(key); }
    // Takes ownership of `k` and frees the key held before; EVP_PKEY_free accepts null, so the
    // first call needs no special case.
    void reset(EVP_PKEY* k, bool priv)
    {
        EVP_PKEY_free(key);
        key = k;
        isPrivate = priv;
    }
};

Key::Key() : m_impl(std::make_unique<Impl>()) {}
Key::~Key() = default;
// A move leaves the source without an Impl, so afterwards it may only be assigned to or destroyed.
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

Key::operator bool() const { return m_impl->key != nullptr; }

std::string defaultKeyPath()
{
    return (std::filesystem::path(userDataFolder()) / "signing-key.pem").string();
}

// The held key is replaced only at the very end, so a failed load leaves the earlier one in place,
// with the reason in `error`. A new key is made only when nothing exists at `path`; it is then
// read back like any other.
bool Key::loadPrivate(const std::string& path, bool create, std::string& error)
{
    namespace fs = std::filesystem;
    struct stat st {};
    if (create && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        // Made under a fresh name, readable by its owner only, and linked to its name: two
        // first uses at once end with one key, which both then read.
        makePrivateFolder(fs::path(path).parent_path());
        EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        BioPtr pem(BIO_new(BIO_s_mem()));
        const bool written = made && pem && PEM_write_bio_PrivateKey(pem.get(), made, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        EVP_PKEY_free(made);
        std::string temp = path + ".XXXXXX";
        // mkostemp writes the name it chose over the X's in `temp`, which the later link and
        // unlink rely on. If no key could be made or encoded, the -1 leads into the same failure
        // branch.
        const UniqueFd fd(written ? mkostemp(temp.data(), O_CLOEXEC) : -1);
        if (fd.get() < 0 || fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), bioText(pem.get())) || fsync(fd.get()) != 0) {
            if (fd.get() >= 0)
                unlink(temp.c_str());
            return (error = "cannot make the signing key " + path + ": " + std::strerror(errno), false);
        }
        // link, unlike rename, never replaces an existing file. EEXIST means another process was
        // first: its key stays, and this one goes with the temporary name. The content was synced
        // before, so `path` never names a half-written key.
        if (link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            error = "cannot make the signing key " + path + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
        unlink(temp.c_str());
    }
    if (create)
        makePrivateFolder(fs::path(path).parent_path());
    // A key others can read signs for anyone who read it: refused, with what to do.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 007)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return (error = "the signing key " + path + " can be read by anyone on this machine (mode " + mode +
                        "): whoever read it can sign as you. Make it private (chmod 600 '" + path +
                        "') if no one else can have read it, else make a new key and hand its public key over again",
                false);
    }
    std::string text;
    if (!readFile(path, text))
        return (error = "cannot read the signing key " + path, false);
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // A PEM file may hold another kind of key, such as RSA; sign() and verify() count on Ed25519's
    // 64-byte signatures.
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return (error = path + " holds no Ed25519 private key (make one with: openssl genpkey -algorithm ed25519)", false);
    }
    m_impl->reset(key, true);
    return true;
}

bool Key::loadPublic(const std::string& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return false;
    }
    m_impl->reset(key, false);
    return true;
}

// Works for a private key too: only its public half is written. Empty when no key is loaded.
std::string Key::publicPem() const
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!m_impl->key || !bio || PEM_write_bio_PUBKEY(bio.get(), m_impl->key) != 1)
        return {};
    return bioText(bio.get());
}

std::string Key::fingerprint() const
{
    unsigned char* der = nullptr;
    // With `der` null, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free below. The
    // hash is over the encoded public key, so a private key and its public half share one
    // fingerprint.
    const int size = m_impl->key ? i2d_PUBKEY(m_impl->key, &der) : -1;
    if (size <= 0)
        return {};
    std::string fingerprint = sha256(der, static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return fingerprint;
}

// Returns the 64 raw bytes, not hex, or an empty string on failure. `isPrivate` is set only
// together with a key, so it also rules out a null one.
std::string Key::sign(const std::string& data) const
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    if (!m_impl->isPrivate || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_impl->key) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return {};
    return std::string(reinterpret_cast<char*>(signature), size);
}

bool Key::verify(const std::string& data, const std::string& signature) const
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // The checks stop at the first that fails. EVP_DigestVerify gives 1 only for a match, so a
    // mismatch and an error both end as false.
    return m_impl->key && ctx && signature.size() == 64 &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, m_impl->key) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// Only the default key is made on first use; a path the caller names must exist, so a mistyped one
// gives an error, not a new key.
bool signingKey(const std::string& path, Key& key, std::string& error)
{
    return path.empty() ? key.loadPrivate(defaultKeyPath(), true, error) : key.loadPrivate(path, false, error);
}

bool readFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), {});
    return !file.bad();
}

std::string sha256(const void* data, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // SHA-256 fills 32 bytes, so the result is 64 hex digits.
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return hex(digest, length);
}

std::string sha256(const std::string& bytes) { return sha256(bytes.data(), bytes.size()); }

std::string toHex(const std::string& bytes)
{
    return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Reads what toHex writes, lower case only: "3f" gives 3 * 16 + 15 = 63. An odd length or another
// character gives an empty string, as empty input does.
std::string fromHex(const std::string& text)
{
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out += static_cast<char>(hi * 16 + lo);
    }
    return text.size() % 2 ? std::string() : out;
}

std::string userName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : std::to_string(geteuid());
}

std::string hostName()
{
    // gethostname need not end a cut name with a zero; the zeroed array and the byte held back
    // make sure of one.
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "unknown";
}

} // namespace qn::sign
