#pragma once

#include "git/GitBranch.h"
#include "platform/ObservableSource.h"
#include "platform/store/Record.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class Project;

namespace store {
class ModelContext;
}

// The logic of the project settings sheet: symbol and colour choice, the project folder, the base
// branch for new workspaces and the address of "origin". Writes the project through the given
// context. Made through create() so that a remote change under way finishes after the sheet has
// gone. Main thread only; every state read is observable.
class ProjectSettingsModel : public QObject, public std::enable_shared_from_this<ProjectSettingsModel>
{
    Q_OBJECT
public:
    static inline const QString defaultIconName = QStringLiteral("folder.fill");
    static inline const QString defaultColorHex = QStringLiteral("007AFF");

    struct ColorOption {
        QString name;
        QString hex;
    };
    static const QList<ColorOption> &colorOptions(); // twelve, in display order
    static const QStringList &iconOptions(); // forty, in display order

    static std::shared_ptr<ProjectSettingsModel> create(store::Ref<Project> project, store::ModelContext &context);
    ~ProjectSettingsModel() override;

    const store::Ref<Project> &project() const { return m_project; }

    QList<GitBranch> branches() const;
    QString remoteOriginURL() const;
    void setRemoteOriginURL(const QString &url);
    QString originalRemoteURL() const;
    QString selectedBranch() const;
    void setSelectedBranch(const QString &branch);
    bool isLoading() const;
    bool isSavingRemote() const;
    std::optional<QString> errorMessage() const;
    QString selectedIconName() const;
    void setSelectedIconName(const QString &name);
    QString selectedColorHex() const;
    void setSelectedColorHex(const QString &hex);
    // The selected colour; blue when its text gives none.
    QColor effectiveColor() const;
    // "Done" waits for the branches and remotes, so an early save cannot clear a stored base branch.
    bool isDoneDisabled() const;

    // Fills the selections from the record, then reads branches and remotes (once).
    void loadSettings();
    // "Change...": the project points at the chosen folder and is saved at once.
    void applyChosenFolder(const QUrl &folder);
    // "Done".
    void saveSettings();

Q_SIGNALS:
    void onDismiss();

private:
    ProjectSettingsModel(store::Ref<Project> project, store::ModelContext &context);

    static QCoro::Task<> loadGitInfo(std::weak_ptr<ProjectSettingsModel> weak, QUrl folder);
    static QCoro::Task<> updateRemote(std::shared_ptr<ProjectSettingsModel> self, QUrl folder, QString address);
    void save(const char *what);
    void changed() { m_source.notifyChanged(); }

    store::Ref<Project> m_project;
    store::ModelContext &m_context;
    QList<GitBranch> m_branches;
    QString m_remoteOriginURL;
    QString m_originalRemoteURL;
    QString m_selectedBranch;
    bool m_isLoading = true;
    bool m_isSavingRemote = false;
    std::optional<QString> m_errorMessage;
    QString m_selectedIconName = defaultIconName;
    QString m_selectedColorHex = defaultColorHex;
    bool m_loadStarted = false;
    ObservableSource m_source;
};

} // namespace corvane
