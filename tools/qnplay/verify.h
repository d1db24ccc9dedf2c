// qnplay verify, key and audit: the checks of what qnplay signs and logs.
#pragma once

#include "cli.h"

namespace qnplay {

// verify EXPORT|CASE_FOLDER [--trust KEY.pem]... [--db FILE]: prints what was checked and what
// differs; 0 only when everything agrees. The check goes into the catalogue's audit log.
// key [--key FILE.pem] [--public OUT.pem] [--force]: the signing key's fingerprint (the
// installation's, made on first use, or the one given), its public key written to OUT.pem (an
// existing one replaced only with --force).
// audit DIR_OR_DB [--verify] [--db DB]: the audit log, one entry a line; --verify checks its chain.
void addCheckCommands(Commands& commands);

} // namespace qnplay
