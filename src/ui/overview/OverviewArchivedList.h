#pragma once

#include "platform/store/Record.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {
class ProjectOverviewViewModel;
class Workspace;
} // namespace corvane

namespace corvane::ui {

// One archived workspace: its name, chats and messages, how long ago it was archived, and the
// "Restore" and "Delete" buttons, which only report the click.
class OverviewArchivedWorkspaceRow : public QWidget
{
    Q_OBJECT
public:
    OverviewArchivedWorkspaceRow(const QString &name, qint64 chats, qint64 messages,
                                 const std::optional<QDateTime> &archivedAt, const QDateTime &now,
                                 QWidget *parent = nullptr);
    // "2 chats, 5 messages": only the chat word has a singular.
    static QString summaryText(qint64 chats, qint64 messages);
    QString summary() const;
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *deleteButton() const { return m_delete; }

Q_SIGNALS:
    void restore();
    void remove();

private:
    QLabel *m_summary;
    QLabel *m_archived = nullptr;
    QPushButton *m_restore;
    QPushButton *m_delete;
};

// The project's archived workspaces on one card, each restorable or deletable after a
// confirmation, and the confirmation that deletes them all.
class OverviewArchivedList : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewArchivedList(ProjectOverviewViewModel *model, QWidget *parent = nullptr);
    void setWorkspaces(const std::vector<store::Ref<Workspace>> &workspaces, const QDateTime &now);
    QList<OverviewArchivedWorkspaceRow *> rows() const;
    int dividerCount() const;
    bool showsEmptyState() const;
    static QString deleteAllMessage(qint64 count);
    // The confirmations; what the user chose is acted on through the model.
    void confirmDelete(const store::Ref<Workspace> &workspace);
    void confirmDeleteAll();

private:
    ProjectOverviewViewModel *m_model;
    QWidget *m_card;
    QVBoxLayout *m_layout;
    store::Ref<Workspace> m_pendingDeletion;
};

} // namespace corvane::ui
