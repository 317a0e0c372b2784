#pragma once
// File-system helpers of the updater that must not follow links planted in the
// program folder: the folders the updater clears are its own work folders, and
// a symbolic link in their place must never make it delete or write elsewhere.

#include <QString>

namespace updater {

// Removes a file, a symbolic link (the link only) or a folder tree (links inside
// it are removed, never followed). true when nothing is left at the path.
bool removeTree(const QString& path);

// true when the path itself is a symbolic link (dangling links included).
bool isSymLink(const QString& path);

// true when a file or link exists at the path (lstat; dangling links included).
bool pathExists(const QString& path);

// Folder joined with a relative path using "/".
QString joinPath(const QString& folder, const QString& relative);

// Creates the folders of the relative path below base, one level at a time,
// refusing when an existing level is a symbolic link or not a folder. Created
// levels are appended to *created (outermost first) when it is given.
bool makeDirsNoFollow(const QString& base, const QString& relativeDir, QStringList* created = nullptr);

// The mode an installed file gets: 0755 for a program (runnable), else 0644,
// less what the process's umask takes away. The modes stored in a package are
// not used as they are: a package made with 0600 would leave the program
// unreadable for the other users of a shared install.
unsigned installedFileMode(bool runnable);

// The process's file-creation mask.
unsigned processUmask();

} // namespace updater
