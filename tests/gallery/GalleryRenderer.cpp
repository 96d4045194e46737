/*
 * Draws the registered views to PNG files and provides the temporary surroundings they run in.
 * Callers create a PrivateGalleryFiles first: it turns the environment, home, support folder and
 * standard defaults to a temporary folder until it is destroyed. renderGallery() then takes the
 * views in registry order, filters them with matchesPattern() and gives each picture its own
 * GallerySeed, so that what one view changes in its store can't show in the next. A view that
 * throws a standard exception is noted as failed and the run goes on.
 */
#include "GalleryRenderer.h"

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "ui/design/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>

#include <memory>

namespace corvane::gallery {

namespace {
// The position here is also the index into m_oldEnvironment, whose five places must grow with this
// list.
const char *const kPrivateVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" };
} // namespace

PrivateGalleryFiles::PrivateGalleryFiles()
    : m_dir(QDir::temp().filePath(QStringLiteral("corvane-gallery-XXXXXX")))
{
    // The environment too, so that nothing reaching for the standard folders finds the user's.
    const QDir root(m_dir.path());
    int i = 0;
    for (const char *name : kPrivateVariables) {
        // Null means the variable was not set, which is different from set but empty; the
        // destructor depends on it.
        m_oldEnvironment[i++] = qgetenv(name);
        // The lowercased name becomes the folder, as in <root>/xdg_config_home.
        const QString path = root.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    // The same folder HOME was just given, since "HOME" lowercases to "home".
    AppPaths::setHomeOverride(root.filePath(QStringLiteral("home")));
    AppPaths::setApplicationSupportOverride(root.filePath(QStringLiteral("support")));
    m_defaults = std::make_unique<UserDefaults>(root.filePath(QStringLiteral("defaults.json")));
    UserDefaults::setStandard(m_defaults.get());
}

PrivateGalleryFiles::~PrivateGalleryFiles()
{
    // Withdrawn before the object is freed, so that the standard defaults never point at a deleted
    // one.
    UserDefaults::setStandard(nullptr);
    m_defaults.reset();
    AppPaths::setHomeOverride({});
    AppPaths::setApplicationSupportOverride({});
    int i = 0;
    for (const char *name : kPrivateVariables) {
        const QByteArray &old = m_oldEnvironment[i++];
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
}

bool matchesPattern(const QString &name, const QString &pattern)
{
    if (pattern.isEmpty())
        return true;
    // Plain text may match anywhere in the name, while a wildcard has to cover all of it: "grid"
    // finds flows-grid, "grid*" does not, "*grid" does. Case counts in both.
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        return name.contains(pattern);
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch();
}

QStringList renderGallery(const QString &dir, const QString &pattern, QStringList *failures)
{
    QDir().mkpath(dir);
    QStringList rendered;
    for (const auto &view : GalleryRegistry::shared().views()) {
        if (!matchesPattern(view.name, pattern))
            continue;
        // Covers both appearances: a failure in light still lets dark be tried, but the view is
        // then listed as failed.
        bool ok = true;
        for (const auto mode : { AppSettings::AppearanceMode::light, AppSettings::AppearanceMode::dark }) {
            design::applyAppearance(mode);
            const QString path = QDir(dir).filePath(
                view.name + (mode == AppSettings::AppearanceMode::light ? QStringLiteral("-light.png")
                                                                        : QStringLiteral("-dark.png")));
            try {
                // Declared before the widget and so destroyed after it, also when an exception is
                // thrown.
                GallerySeed seed;
                std::unique_ptr<QWidget> widget(view.make(seed, view.size));
                // Lets show() do the real layout and styling without a window appearing.
                widget->setAttribute(Qt::WA_DontShowOnScreen);
                widget->resize(view.size);
                widget->show();
                // Handling events can post new ones, such as a layout after a data change, so a
                // few passes are made before the grab.
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
                if (!widget->grab().save(path)) {
                    clog("Gallery") << "could not save" << path;
                    ok = false;
                }
            } catch (const std::exception &e) {
                clog("Gallery") << "could not render" << view.name << ":" << e.what();
                ok = false;
            }
        }
        if (ok)
            rendered << view.name;
        else if (failures)
            *failures << view.name;
    }
    // The appearance is application-wide; the loop would otherwise leave it dark.
    design::applyAppearance(AppSettings::AppearanceMode::light);
    return rendered;
}

} // namespace corvane::gallery
