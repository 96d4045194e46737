#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

// One entry of the onboarding checklist: what the application needs before the user can work.
struct OnboardingChecklistItem {
    struct Kind {
        enum class Type {
            dependency,
            claudeLogin,
            codexLogin,
            permissionNotifications,
            permissionMicrophone
        };
        // Where a dependency's install command runs: in the background with its output in the row's
        // log, or in the visible terminal sheet (it may ask for a password or download an installer).
        enum class Route { shell, terminal };

        Type type = Type::dependency;
        QStringList checkPaths; // dependency: tried in order; a folder counts
        QString installCommand; // dependency: one shell command line; empty: nothing can be run
        Route route = Route::shell;

        static Kind dependency(QStringList checkPaths, QString installCommand, Route route = Route::shell);
        static Kind of(Type type) { return Kind { type, {}, {}, Route::shell }; }
        bool operator==(const Kind &) const = default;
    };

    struct Status {
        enum class Case { unknown, checking, ok, missing, installing, failed };
        Case value = Case::unknown;
        QString message; // failed only

        static Status failed(const QString &message) { return Status { Case::failed, message }; }
        bool is(Case c) const { return value == c; }
        bool operator==(const Status &other) const
        {
            return value == other.value && (value != Case::failed || message == other.message);
        }
    };

    QString id;
    QString title;
    QString subtitle;
    QString iconSymbol;
    Kind kind;
    bool isRequired = false;
    std::optional<QString> dependsOn;
    Status status;
    QString failureLog;

    bool operator==(const OnboardingChecklistItem &) const = default;

    // The eight entries every onboarding starts from, all unknown. Paths follow `home` (the user's
    // home folder) as it is at the call; `aptAvailable` says whether git can be installed with apt-get.
    static std::vector<OnboardingChecklistItem> defaultItems(const QString &home, const QString &userName,
                                                             bool aptAvailable);
    static std::vector<OnboardingChecklistItem> defaultItems();

    // The npm command that installs `package` globally: into npm's own global folder when the user
    // may write there, else into ~/.npm-global (never with sudo).
    static QString npmInstallCommand(const QString &package);
    // The published installer of the Node version manager that the node item downloads and runs.
    static const QString nvmInstallerAddress;
};

} // namespace corvane
