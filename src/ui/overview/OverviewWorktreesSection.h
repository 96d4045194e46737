#pragma once

#include "git/GitWorktree.h"
#include "platform/store/Record.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QMessageBox;
class QVBoxLayout;

namespace corvane {
class Workspace;
namespace design {
class KestoButton;
}
} // namespace corvane

namespace corvane::ui {

class OverviewCard;
class OverviewSectionLabel;

// One worktree: its lock or branch symbol, branch, folder and the workspace living in it, with
// buttons (shown under the pointer, keeping their place) to create a workspace there, show the
// folder and remove the worktree.
class OverviewWorktreeCard : public QWidget
{
    Q_OBJECT
public:
    OverviewWorktreeCard(const GitWorktree &worktree, const store::Ref<Workspace> &linkedWorkspace,
                         QWidget *parent = nullptr);

    const GitWorktree &worktree() const { return m_worktree; }
    bool isHovered() const;
    qreal actionsOpacity() const;
    design::KestoButton *createButton() const { return m_create; }
    design::KestoButton *revealButton() const { return m_reveal; }
    design::KestoButton *removeButton() const { return m_remove; }
    // The texts shown, top to bottom (branch, path, workspace).
    QStringList lines() const { return m_lines; }
    QString symbol() const { return m_symbol; }

Q_SIGNALS:
    void removeRequested();
    void revealRequested();
    void createWorkspaceRequested();

private:
    GitWorktree m_worktree;
    QWidget *m_actions;
    design::KestoButton *m_create = nullptr;
    design::KestoButton *m_reveal;
    design::KestoButton *m_remove;
    QStringList m_lines;
    QString m_symbol;
    OverviewCard *m_card;
};

// The project's git worktrees, each linked to the first workspace living in it; removal asks first.
class OverviewWorktreesSection : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewWorktreesSection(QWidget *parent = nullptr);

    void setWorktrees(const QList<GitWorktree> &worktrees,
                      const std::vector<store::Ref<Workspace>> &workspaces);
    // The first workspace whose worktree path is the worktree's folder, as text.
    static store::Ref<Workspace> linkedWorkspace(const GitWorktree &worktree,
                                                 const std::vector<store::Ref<Workspace>> &workspaces);
    static QString removalMessage(const GitWorktree &worktree);

    QList<OverviewWorktreeCard *> cards() const;
    OverviewSectionLabel *heading() const { return m_heading; }
    const std::optional<GitWorktree> &pendingRemoval() const { return m_pending; }
    QMessageBox *removalConfirmation() const { return m_confirm; }
    void askToRemove(const GitWorktree &worktree);

Q_SIGNALS:
    void removeWorktree(const QString &path);
    void revealInFileManager(const QUrl &folder);
    void createWorkspace(const corvane::GitWorktree &worktree);

private:
    void rebuild();

    QList<GitWorktree> m_worktrees;
    std::vector<store::Ref<Workspace>> m_workspaces;
    OverviewSectionLabel *m_heading;
    QVBoxLayout *m_cardsLayout;
    std::optional<GitWorktree> m_pending;
    QPointer<QMessageBox> m_confirm;
};

} // namespace corvane::ui
