#pragma once

#include <QString>

namespace corvane {

// The application's own files hold transcripts, settings and sign-in folders: they are for their
// owner alone (folders 0700, files 0600), whatever the umask.
class PrivateFiles
{
public:
    // Creates the folder and any missing parent owner-only, and makes the folder itself
    // owner-only when it already exists. Parents that exist are left as they are.
    static bool makeFolder(const QString &path);
    // Creates an empty file owner-only when it does not exist (createIfMissing), and makes an
    // existing one owner-only. False when the file cannot be made or changed.
    static bool restrictFile(const QString &path, bool createIfMissing = false);
};

} // namespace corvane
