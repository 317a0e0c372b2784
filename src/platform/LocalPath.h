#pragma once
// Paths stored by Windows programs (in data files, projects, settings: "\" as the
// separator, drive letters, UNC shares) turned into paths of this machine. This is
// the one place that does it, so every reader resolves stored paths alike.
//
// Rules: "\" becomes "/"; a drive letter is dropped ("C:\data\a.shp" is
// "/data/a.shp", "C:a.shp" is "a.shp"); a UNC share "\\server\share\x" is
// "/server/share/x"; a relative path is taken against baseFolder when one is
// given; "." and ".." are resolved. Last, a path whose case does not match the
// disk is resolved case-insensitively, component by component (Windows names
// ignore case); a component that matches nothing ends the resolution and the rest
// is kept as given. Reads directories only; thread-safe.

#include <QString>

namespace platform {

QString localPathFromStored(const QString& stored, const QString& baseFolder = QString());

// The existing path that equals path without regard to case, or path itself when
// there is none. An exact match is always preferred.
QString resolvePathCase(const QString& path);

// Why a name that is there may not be opened as a file: it is a pipe, a socket
// or a device (planted in a shared folder in place of a data file, or named by
// a project), which a reader would wait on for ever. Empty for a plain file, a
// folder or a name that is not there. Links are followed.
QString whyNotAPlainFile(const QString& path);

} // namespace platform
