#include "ui/preferences/SCAccount.h"

#include "git/GitHub.h"

namespace corvane {

QString rawValue(SCAccountProvider provider)
{
    switch (provider) {
    case SCAccountProvider::github:
        return QStringLiteral("GitHub");
    case SCAccountProvider::githubEnterprise:
        return QStringLiteral("GitHub Enterprise");
    case SCAccountProvider::gitlab:
        return QStringLiteral("GitLab");
    case SCAccountProvider::gitlabSelfHosted:
        return QStringLiteral("GitLab Self-Hosted");
    case SCAccountProvider::bitbucket:
        return QStringLiteral("Bitbucket Cloud");
    }
    return {};
}

std::optional<SCAccountProvider> scAccountProviderFromRaw(const QString &raw)
{
    for (SCAccountProvider provider : allSCAccountProviders) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString symbolName(SCAccountProvider provider)
{
    switch (provider) {
    case SCAccountProvider::github:
    case SCAccountProvider::githubEnterprise:
        return QStringLiteral("arrow.triangle.branch");
    case SCAccountProvider::gitlab:
    case SCAccountProvider::gitlabSelfHosted:
        return QStringLiteral("shield.lefthalf.filled");
    case SCAccountProvider::bitbucket:
        return QStringLiteral("bucket.fill");
    }
    return {};
}

QString gitHubHost()
{
    return QString::fromLatin1(GitHub::host);
}

} // namespace corvane
