/*
 * Hands only absolute http or https addresses to the desktop: openWebAddress asks isWebAddress
 * first and logs either kind of refusal.
 */
#include "platform/WebLinks.h"

#include "platform/Log.h"

#include <QDesktopServices>

namespace corvane {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: "https:" with nothing after it has no host and is refused.
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool openWebAddress(const QUrl &url)
{
    if (!isWebAddress(url)) {
        clog("Links") << "Not opening an address that is not a web page, scheme:" << url.scheme();
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        clog("Links") << "The desktop could not open a web page on" << url.host();
        return false;
    }
    return true;
}

} // namespace corvane
