/*
 * Turns the build's compile-time settings into one AppLinks value and answers link lookups from
 * it. Callers go through current(), which prefers an installed override to the build's values.
 */
#include "app/AppLinks.h"

#include "app/BuildConfig.h"
#include "platform/WebLinks.h"

namespace corvane {

namespace {
// Not owned: the object must outlive its time as the override, since current() returns a reference
// to it.
const AppLinks *g_override = nullptr;

QUrl address(const char *text)
{
    // Strict parsing turns a malformed address into an invalid, empty QUrl instead of a repaired
    // guess.
    return QUrl(QString::fromUtf8(text), QUrl::StrictMode);
}
} // namespace

AppLinks AppLinks::fromBuild()
{
    AppLinks links;
    links.version = QStringLiteral(CORVANE_BUILD_VERSION);
    links.buildNumber = QStringLiteral(CORVANE_BUILD_NUMBER);
    links.website = address(CORVANE_WEBSITE_URL);
    links.roadmap = address(CORVANE_ROADMAP_URL);
    links.donate = address(CORVANE_DONATE_URL);
    links.feedbackForm = address(CORVANE_FEEDBACK_FORM_URL);
    links.updateFeed = address(CORVANE_UPDATE_FEED_URL);
    links.usageReports = address(CORVANE_USAGE_REPORT_URL);
    links.usageApplicationId = QStringLiteral(CORVANE_USAGE_APP_ID);
    return links;
}

const AppLinks &AppLinks::current()
{
    static const AppLinks build = fromBuild();
    return g_override ? *g_override : build;
}

void AppLinks::setCurrent(const AppLinks *links)
{
    g_override = links;
}

QUrl AppLinks::webLink(const QString &key) const
{
    QUrl url;
    if (key == QLatin1String(websiteKey))
        url = website;
    else if (key == QLatin1String(roadmapKey))
        url = roadmap;
    else if (key == QLatin1String(donateKey))
        url = donate;
    else if (key == QLatin1String(blogKey) && isWebAddress(website)) {
        url = website;
        QString path = url.path();
        // One trailing slash is removed so that the join has a single one: "/en/" becomes
        // "/en/blog", and "/" becomes "/blog" rather than "//blog".
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        url.setPath(path + QStringLiteral("/blog"));
    }
    return isWebAddress(url) ? url : QUrl();
}

QString AppLinks::versionText() const
{
    const QString shortVersion = version.isEmpty() ? QStringLiteral("1.0") : version;
    const QString build = buildNumber.isEmpty() ? QStringLiteral("1") : buildNumber;
    return QStringLiteral("%1 (%2)").arg(shortVersion, build);
}

} // namespace corvane
