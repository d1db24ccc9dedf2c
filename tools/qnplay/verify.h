// qnplay verify, key and audit: the checks of what qnplay signs and logs.
#pragma once

namespace qnplay {

// verify EXPORT|CASE_FOLDER [--trust KEY.pem]... [--db FILE]: prints what was checked and what
// differs; 0 only when everything agrees. The check goes into the catalogue's audit log.
int verify(int argc, char** argv);

// key [--key FILE.pem] [--public OUT.pem]: the signing key's fingerprint (the installation's,
// made on first use, or the one given), its public key written to OUT.pem (an existing one
// replaced only when `force`).
int keyCommand(int argc, char** argv, bool force);

// audit DB [--verify]: the audit log, one entry a line; --verify checks its chain.
int auditCommand(int argc, char** argv);

} // namespace qnplay
