#include "GalleryRenderer.h"

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "platform/Log.h"
#include "ui/design/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QWidget>

#include <memory>

namespace corvane::gallery {

bool matchesPattern(const QString &name, const QString &pattern)
{
    if (pattern.isEmpty())
        return true;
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
        bool ok = true;
        for (const auto mode : { AppSettings::AppearanceMode::light, AppSettings::AppearanceMode::dark }) {
            design::applyAppearance(mode);
            const QString path = QDir(dir).filePath(
                view.name + (mode == AppSettings::AppearanceMode::light ? QStringLiteral("-light.png")
                                                                        : QStringLiteral("-dark.png")));
            try {
                GallerySeed seed;
                std::unique_ptr<QWidget> widget(view.make(seed, view.size));
                widget->setAttribute(Qt::WA_DontShowOnScreen);
                widget->resize(view.size);
                widget->show();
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
    design::applyAppearance(AppSettings::AppearanceMode::light);
    return rendered;
}

} // namespace corvane::gallery
