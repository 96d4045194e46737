#pragma once

#include "agent/InlineAgentRunner.h"
#include "platform/store/Record.h"
#include "ui/foundation/ObservableValue.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class GitService;
class Profile;
class Workspace;

// The state of one create-pull-request form for one workspace: the title and body being written,
// the agent's fill-in of both, and the creation (push when needed, the request to GitHub, the link
// on the workspace record). Every field notifies only when it changes. Held through a shared
// pointer: a running creation keeps the model alive after its window has gone, a running fill-in
// does not. Main thread only.
class CreatePRViewModel
    : public QObject
    , public std::enable_shared_from_this<CreatePRViewModel>
{
    Q_OBJECT
public:
    CreatePRViewModel(store::Ref<Workspace> workspace, QUrl workingDirectory, bool isDraftPR,
                      store::Ref<Profile> profile, std::optional<QString> preferredUsername);
    ~CreatePRViewModel() override;

    const store::Ref<Workspace> &workspace() const { return m_workspace; }
    const QUrl &workingDirectory() const { return m_workingDirectory; }
    bool isDraftPR() const { return m_isDraftPR; }
    const store::Ref<Profile> &profile() const { return m_profile; }
    const std::optional<QString> &preferredUsername() const { return m_preferredUsername; }

    const QString &prTitle() const { return m_prTitle.get(); }
    void setPrTitle(QString title) { m_prTitle.set(std::move(title)); }
    const QString &prBody() const { return m_prBody.get(); }
    void setPrBody(QString body) { m_prBody.set(std::move(body)); }
    const std::optional<QString> &prError() const { return m_prError.get(); }
    bool isGeneratingPRContent() const { return m_isGeneratingPRContent.get(); }
    bool isCreatingPR() const { return m_isCreatingPR.get(); }
    bool didCreate() const { return m_didCreate.get(); }
    // A fill-in runs (it may have been asked to stop).
    bool hasGenerationTask() const { return m_generationTask.get() != nullptr; }

    // Where the GitHub requests go (tests point it at a local server).
    void setPRAPIEndpoint(QString endpoint) { m_prAPIEndpoint = std::move(endpoint); }
    // How the fill-in's agent tool is found (tests use their own locator).
    void setGenerationOptions(InlineRunOptions options) { m_generationOptions = std::move(options); }

    // Starts the agent's fill-in of title and body, or asks the running one to stop.
    void toggleGeneration();
    // Validates, pushes the branch when needed, creates the pull request and links it.
    QCoro::Task<> createPR();

Q_SIGNALS:
    // A field the form shows changed (the window watches didCreate through it).
    void changed();
    // The usage signal "git.prCreated" went out (tests count it).
    void prCreatedSignalSent();

private:
    struct Generation;
    static QCoro::Task<> runGeneration(std::weak_ptr<CreatePRViewModel> weak,
                                       std::shared_ptr<Generation> generation);
    void setPrError(std::optional<QString> error) { m_prError.set(std::move(error)); }
    void failCreation(const QString &description);
    bool workspaceIsGone() const;

    const store::Ref<Workspace> m_workspace;
    const QUrl m_workingDirectory;
    const bool m_isDraftPR;
    const store::Ref<Profile> m_profile;
    const std::optional<QString> m_preferredUsername;
    const std::shared_ptr<GitService> m_gitService;

    ObservableValue<QString> m_prTitle;
    ObservableValue<QString> m_prBody;
    ObservableValue<std::optional<QString>> m_prError;
    ObservableValue<bool> m_isGeneratingPRContent { false };
    ObservableValue<bool> m_isCreatingPR { false };
    ObservableValue<bool> m_didCreate { false };
    ObservableValue<std::shared_ptr<Generation>> m_generationTask;
    std::vector<store::ObservationToken> m_observers;

    QString m_prAPIEndpoint;
    InlineRunOptions m_generationOptions;
};

} // namespace corvane
