#pragma once

#include <QString>
#include <QStringList>

// A file-sync tool that finds a file changed on two computers before they heard from
// each other does not merge: it keeps one version under the name and puts the other
// beside it under a name of its own making. These are those names, as the common tools
// document them, for one log's name exactly: Syncthing's "NAME.sync-conflict-DATE-TIME-
// DEVICE.EXT", Nextcloud's and ownCloud's "NAME (conflicted copy DATE TIME).EXT" and the
// older "NAME_conflict-DATE-TIME.EXT", Dropbox's "NAME (WHO's conflicted copy DATE).EXT";
// a copy of a copy has several.
bool isSyncCopyName(const QString& logName, const QString& name);

// The copies beside a log (its file, links followed), in name order.
QStringList syncCopiesBeside(const QString& target);

// A name of that kind, free now, for a version of the log kept beside it.
QString keptCopyName(const QString& logFileName);
