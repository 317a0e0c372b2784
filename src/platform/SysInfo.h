#pragma once
// The names that identify the user and the machine. They are taken as the system
// gives them (no upper-casing): the per-user settings folder is named
// "<computer>_<user>" from them, so they must stay stable from run to run.

#include <QString>

namespace platform {

// The login name of the effective user (the password database entry of
// geteuid()); $USER or $LOGNAME when the database has no entry; empty when
// nothing is known.
QString networkUserName();

// The host name (gethostname), as it is, possibly with its domain.
QString computerName();

} // namespace platform
