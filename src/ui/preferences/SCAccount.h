#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// A git hosting service. The raw value is also the name shown.
enum class SCAccountProvider { github, githubEnterprise, gitlab, gitlabSelfHosted, bitbucket };

inline constexpr SCAccountProvider allSCAccountProviders[]
    = { SCAccountProvider::github, SCAccountProvider::githubEnterprise, SCAccountProvider::gitlab,
        SCAccountProvider::gitlabSelfHosted, SCAccountProvider::bitbucket };

QString rawValue(SCAccountProvider provider);
// Exactly one of the raw values, case and spaces as written; none otherwise.
std::optional<SCAccountProvider> scAccountProviderFromRaw(const QString &raw);
QString symbolName(SCAccountProvider provider);

// One hosting account, never stored: rebuilt from git's credential store. Equal by `id` alone.
struct SCAccount {
    QUuid id;
    SCAccountProvider provider = SCAccountProvider::github;
    QString host;
    QString username;
    std::optional<QString> displayName;

    QString title() const { return displayName ? *displayName : username; }
    bool operator==(const SCAccount &other) const { return id == other.id; }
};

// The host of GitHub's web site, as credential queries name it.
QString gitHubHost();

} // namespace corvane

Q_DECLARE_METATYPE(corvane::SCAccount)
