#pragma once

#include "git/GitBranch.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListView;
class QMenu;
class QVBoxLayout;

namespace corvane::ui {

class OverviewBranchRow;
class OverviewBranchListModel;
class OverviewSectionLabel;

// The repository's branches with a filter for long lists; each other branch can be switched to,
// merged into the current one, or deleted after a confirmation. Thousands of branches are
// possible: the rows are one list whose delegate paints them as cards.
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
    QListView *list() const { return m_list; }
    // The pointer moved over a row (-1: over none).
    void setHoveredRow(int row);
    // The row's menu, opened at a global position.
    void openMenu(int row, const QPoint &globalPosition);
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
    QListView *m_list;
    OverviewBranchListModel *m_model;
    QHash<QString, OverviewBranchRow *> m_rows;
    QList<OverviewBranchRow *> m_order;
    int m_hoveredRow = -1;
};

// One branch of the list: what its card shows, its menu and its delete confirmation. Rows follow
// their branch across reloads, so an open confirmation stays with its branch.
class OverviewBranchRow : public QObject
{
    Q_OBJECT
public:
    // `host` parents the menu and the confirmation.
    explicit OverviewBranchRow(QWidget *host);
    ~OverviewBranchRow() override;
    void setBranch(const GitBranch &branch, bool isCurrent);
    const GitBranch &branch() const { return m_branch; }
    bool isCurrent() const { return m_isCurrent; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered) { m_hovered = hovered; }
    QMenu *menu();
    // Texts of the menu's items; a divider reads as empty text.
    QStringList menuItems();
    void triggerMenuItem(const QString &text);
    QMessageBox *deleteConfirmation() const { return m_confirm; }

Q_SIGNALS:
    void switchRequested();
    void mergeRequested();
    void deleteRequested();

private:
    void rebuildMenu();
    void askToDelete();

    QWidget *m_host;
    GitBranch m_branch;
    bool m_isCurrent = false;
    bool m_hovered = false;
    QMenu *m_menu = nullptr;
    bool m_menuIsCurrent = false;
    QPointer<QMessageBox> m_confirm;
};

} // namespace corvane::ui
