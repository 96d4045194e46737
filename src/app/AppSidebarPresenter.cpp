#include "app/AppSidebarPresenter.h"

#include "app/AppDelegate.h"
#include "app/AppLinks.h"
#include "app/FormWindowController.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QHash>

namespace corvane {

QUrl AppSidebarPresenter::helpAddress(const QString &item) const
{
    static const QHash<QString, QString> keys {
        { QStringLiteral("Website"), QString::fromLatin1(AppLinks::websiteKey) },
        { QStringLiteral("Roadmap"), QString::fromLatin1(AppLinks::roadmapKey) },
        { QStringLiteral("Donate"), QString::fromLatin1(AppLinks::donateKey) },
        { QStringLiteral("Blog"), QString::fromLatin1(AppLinks::blogKey) },
    };
    const auto key = keys.constFind(item);
    return key == keys.constEnd() ? QUrl() : AppLinks::current().webLink(*key);
}

void AppSidebarPresenter::showFeedback(const QString &ticketType, QWidget *parent)
{
    if (!AppDelegate::canShowFeedback()) {
        SidebarPresenter::showFeedback(ticketType, parent);
        return;
    }
    FormWindowController::show(ticketType);
}

void AppSidebarPresenter::showSettings(QWidget *)
{
    PreferencesWindowController::show();
}

} // namespace corvane
