#pragma once

#include "git/GitBranch.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QMenu;
#include <QMessageBox>
class QVBoxLayout;

namespace corvane::ui {

class OverviewBranchRow;
class OverviewSectionLabel;

// The repository's branches with a filter for long lists; each other branch can be switched to,
// merged into the current one, or deleted after a confirmation.
class OverviewBranchesSection : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewBranchesSection(QWidget *parent = nullptr);

    void setBranches(const QList<GitBranch> &branches, const QString &currentBranch, bool isLoading);
    QString searchText() const;
    void setSearchText(const QString &text);
    QLineEdit *filterField() const { return m_filter; }
    OverviewSectionLabel *heading() const { return m_heading; }
    // Rows in display order.
    QList<OverviewBranchRow *> rows() const;
    // The text of the loading or empty line, or empty text when rows are shown.
    QString placeholderText() const;

Q_SIGNALS:
    void switchBranch(const QString &name);
    void mergeBranch(const QString &name);
    void deleteBranch(const QString &name);

private:
    void rebuild();

    QList<GitBranch> m_branches;
    QString m_currentBranch;
    bool m_isLoading = false;
    OverviewSectionLabel *m_heading;
    QLineEdit *m_filter;
    QWidget *m_placeholder = nullptr;
    QVBoxLayout *m_rowsLayout;
    QHash<QString, OverviewBranchRow *> m_rows;
    QList<OverviewBranchRow *> m_order;
};

class OverviewBranchRow : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewBranchRow(QWidget *parent = nullptr);
    void setBranch(const GitBranch &branch, bool isCurrent);
    const GitBranch &branch() const { return m_branch; }
    bool isCurrent() const { return m_isCurrent; }
    bool isHovered() const;
    QMenu *menu() const;
    // Texts of the menu's items; a divider reads as empty text.
    QStringList menuItems() const;
    void triggerMenuItem(const QString &text);
    QMessageBox *deleteConfirmation() const { return m_confirm; }

Q_SIGNALS:
    void switchRequested();
    void mergeRequested();
    void deleteRequested();

private:
    void rebuildMenu();
    void askToDelete();

    GitBranch m_branch;
    bool m_isCurrent = false;
    class Impl;
    Impl *m_impl;
    QPointer<QMessageBox> m_confirm;
};

} // namespace corvane::ui
