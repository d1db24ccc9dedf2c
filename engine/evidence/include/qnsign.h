// Signatures that anyone can check with the openssl command: Ed25519 keys in PEM files, the
// signature of a file being its 64 raw bytes in a file beside it. OpenSSL's EVP inside.
#pragma once

#include <memory>
#include <cstddef>
#include <string>

namespace qn::sign {

// The installation's own key: $XDG_DATA_HOME/orvane/signing-key.pem (~/.local/share by default).
std::string defaultKeyPath();

// An Ed25519 key: private, to sign, or public only, to check.
class Key {
public:
    Key();
    ~Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;

    // The private key in the PEM file `path`; when `create` and there is none, a new one is
    // made there, readable by its owner only. False with `error`.
    bool loadPrivate(const std::string& path, bool create, std::string& error);
    // A public key in PEM text; false when it is none or no Ed25519 key.
    bool loadPublic(const std::string& pem);

    explicit operator bool() const;
    std::string publicPem() const;
    // SHA-256 (hex) of the public key in DER, as
    // `openssl pkey -pubin -in KEY.pem -outform DER | sha256sum` gives it.
    std::string fingerprint() const;

    // The 64 bytes of the signature of `data`; empty when this is no private key.
    std::string sign(const std::string& data) const;
    bool verify(const std::string& data, const std::string& signature) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The private key of `path` or, when it is empty, of the installation (made on first use).
bool signingKey(const std::string& path, Key& key, std::string& error);

// The whole of a file; false when it cannot be read.
bool readFile(const std::string& path, std::string& bytes);

// SHA-256 (hex) of the bytes.
std::string sha256(const void* data, std::size_t size);
std::string sha256(const std::string& bytes);

// SHA-256 (hex) of a whole file, read in blocks; empty when it cannot be read.
std::string fileSha256(const std::string& path);

// Bytes as lower-case hex, and back (empty for what is not hex).
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& text);

// The name of the user running this, and of the machine: who signs, and where.
std::string userName();
std::string hostName();

} // namespace qn::sign
