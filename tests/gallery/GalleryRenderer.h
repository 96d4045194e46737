#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace corvane {
class UserDefaults;
}

namespace corvane::gallery {

// The gallery's own settings, support folder and home, in a temporary folder: the preferences
// views it shows write names and shortcuts, and none of that may reach the user's real files.
// Lives as long as the gallery runs.
class PrivateGalleryFiles
{
public:
    PrivateGalleryFiles();
    ~PrivateGalleryFiles();
    PrivateGalleryFiles(const PrivateGalleryFiles &) = delete;
    PrivateGalleryFiles &operator=(const PrivateGalleryFiles &) = delete;

    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    QByteArray m_oldEnvironment[5];
};

// Renders every registered view whose name matches `pattern` (a wildcard; empty: all) offscreen,
// with the application's appearance light and then dark, into <dir>/<name>-light.png and
// <name>-dark.png, each from a fresh seeded store. Returns the views rendered; failures are logged
// and listed in `failures`.
QStringList renderGallery(const QString &dir, const QString &pattern, QStringList *failures = nullptr);

// Whether a view's name matches a --only pattern (a wildcard, or a part of the name).
bool matchesPattern(const QString &name, const QString &pattern);

} // namespace corvane::gallery
