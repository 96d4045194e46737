#pragma once

#include <QString>
#include <QStringList>

namespace corvane::gallery {

// Renders every registered view whose name matches `pattern` (a wildcard; empty: all) offscreen,
// with the application's appearance light and then dark, into <dir>/<name>-light.png and
// <name>-dark.png, each from a fresh seeded store. Returns the views rendered; failures are logged
// and listed in `failures`.
QStringList renderGallery(const QString &dir, const QString &pattern, QStringList *failures = nullptr);

// Whether a view's name matches a --only pattern (a wildcard, or a part of the name).
bool matchesPattern(const QString &name, const QString &pattern);

} // namespace corvane::gallery
