#include "ui/design/Appearance.h"

#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QStyle>

namespace corvane::design {

void applyAppearance(AppSettings::AppearanceMode mode)
{
    switch (mode) {
    case AppSettings::AppearanceMode::light:
        QApplication::setPalette(lightPalette());
        break;
    case AppSettings::AppearanceMode::dark:
        QApplication::setPalette(darkPalette());
        break;
    case AppSettings::AppearanceMode::system:
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    }
}

void installAppearanceApplier()
{
    AppSettings::setAppearanceApplier(&applyAppearance);
}

} // namespace corvane::design
