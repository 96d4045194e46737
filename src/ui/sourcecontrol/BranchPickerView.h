#pragma once

#include "git/GitBranch.h"
#include "ui/sourcecontrol/BranchTab.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace corvane::sheets {
class SegmentedPicker;
}
namespace corvane::design {
class KestoButton;
class ProgressSpinner;
} // namespace corvane::design

namespace corvane {

// The rows of the branch picker: the filtered branches and which one is checked out.
class BranchPickerListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { isRemoteRole = Qt::UserRole + 1, isCurrentRole };

    using QAbstractListModel::QAbstractListModel;

    void setBranches(const QList<GitBranch> &branches, const std::optional<QString> &currentBranch);
    const QList<GitBranch> &branches() const { return m_branches; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<GitBranch> m_branches;
    std::optional<QString> m_currentBranch;
};

// A compact branch chooser for a popover: local and remote tabs, a search field, a refresh that
// fetches and reloads, the list with the checked-out branch marked, and "New Branch...". It runs no
// git itself: its host gives the first local list, the current branch and the two loaders, and
// hears the choices through signals. It never closes itself. Main thread only.
class BranchPickerView : public QWidget
{
    Q_OBJECT
public:
    using BranchLoader = std::function<QCoro::Task<QList<GitBranch>>()>;

    BranchPickerView(QList<GitBranch> initialBranches, std::optional<QString> currentBranch,
                     QWidget *parent = nullptr);
    ~BranchPickerView() override;

    // Fetches and returns the local branches (the refresh button).
    void setRefreshAction(BranchLoader loader) { m_refreshAction = std::move(loader); }
    // Returns the remote branches (the first visit of the remote tab, and a refresh there).
    void setFetchRemoteAction(BranchLoader loader) { m_fetchRemoteAction = std::move(loader); }

    const QList<GitBranch> &initialBranches() const { return m_initialBranches; }
    const std::optional<QString> &currentBranch() const { return m_currentBranch; }
    const QList<GitBranch> &branches() const { return m_branches; }
    const QList<GitBranch> &remoteBranches() const { return m_remoteBranches; }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool isRefreshing() const { return m_isRefreshing; }
    BranchTab selectedTab() const { return m_selectedTab; }
    // A change to the remote tab loads it the first time (and again after a failed load).
    void setSelectedTab(BranchTab tab);
    bool hasLoadedRemote() const { return m_hasLoadedRemote; }

    // What the rows show: the selected tab's list, narrowed by the search text.
    QList<GitBranch> filteredBranches() const;
    // Keeps, in order, the names containing `searchText` ignoring case; an empty text keeps all.
    static QList<GitBranch> filterBranches(const QList<GitBranch> &branches, const QString &searchText);

    // The refresh button: reloads the list of the tab it starts on.
    void refresh();

    sheets::SegmentedPicker *tabPicker() const { return m_tabPicker; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    design::ProgressSpinner *spinner() const { return m_spinner; }
    QListView *listView() const { return m_list; }
    BranchPickerListModel *listModel() const { return m_model; }
    design::KestoButton *newBranchButton() const { return m_newBranchButton; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void branchSelected(const GitBranch &branch);
    void newBranchRequested();
    // A load ended (either way); tests wait on it.
    void loadEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> loadRemote();
    QCoro::Task<> runRefresh(BranchTab tab);
    void setRefreshing(bool refreshing);
    void render();
    void applyFonts();

    QList<GitBranch> m_initialBranches;
    std::optional<QString> m_currentBranch;
    BranchLoader m_refreshAction;
    BranchLoader m_fetchRemoteAction;

    QList<GitBranch> m_branches;
    QList<GitBranch> m_remoteBranches;
    QString m_searchText;
    bool m_isRefreshing = false;
    BranchTab m_selectedTab = BranchTab::local;
    bool m_hasLoadedRemote = false;

    sheets::SegmentedPicker *m_tabPicker = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_refreshButton = nullptr;
    design::ProgressSpinner *m_spinner = nullptr;
    QStackedWidget *m_refreshStack = nullptr;
    QListView *m_list = nullptr;
    BranchPickerListModel *m_model = nullptr;
    design::KestoButton *m_newBranchButton = nullptr;
};

} // namespace corvane
Q_DECLARE_METATYPE(corvane::GitBranch)
