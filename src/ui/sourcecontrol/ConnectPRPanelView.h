#pragma once

#include "model/PRSummary.h"
#include "platform/store/Record.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace corvane {

class Workspace;
namespace design {
class KestoButton;
class ProgressSpinner;
} // namespace design

// The rows of the connect panel's list: section headers, the suggestion, a gap, "No matches" and
// the open pull requests.
class ConnectPRListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind { header, pullRequest, gap, noMatches };
    struct Row {
        Kind kind;
        QString text;
        PRSummary pr;
    };
    enum Role { kindRole = Qt::UserRole + 1, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Row> rows, std::optional<qint64> selectedNumber);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Row> m_rows;
    std::optional<qint64> m_selectedNumber;
};

// Links an existing pull request to a workspace: loads the repository's open pull requests,
// suggests the one of the workspace's branch (found among them, else asked for in every state),
// filters by a search, keeps one selection, and hands the chosen summary on through
// connectRequested. It changes nothing itself and never closes its window. Main thread only.
class ConnectPRPanelView : public QWidget
{
    Q_OBJECT
public:
    enum class Content { loading, error, list, empty };

    explicit ConnectPRPanelView(store::Ref<Workspace> workspace, QWidget *parent = nullptr);
    ~ConnectPRPanelView() override;

    // Where the GitHub requests go (tests point it at a local server).
    void setPRAPIEndpoint(QString endpoint) { m_prAPIEndpoint = std::move(endpoint); }

    // Reads the open pull requests and the suggestion again.
    QCoro::Task<> load();

    const QList<PRSummary> &prs() const { return m_prs; }
    // The branch the suggestion is for: the one git reports checked out, read by each load.
    const std::optional<QString> &branch() const { return m_branch; }
    const std::optional<PRSummary> &suggestion() const { return m_suggestion; }
    std::optional<qint64> selectedNumber() const { return m_selectedNumber; }
    void setSelectedNumber(std::optional<qint64> number);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    Content content() const;

    // The listed pull requests without the suggestion, narrowed by the search.
    QList<PRSummary> filteredPRs() const;
    static QList<PRSummary> filterPRs(const QList<PRSummary> &prs, const std::optional<PRSummary> &suggestion,
                                      const QString &searchText);
    // The selection resolved against the suggestion, then the list.
    std::optional<PRSummary> selectedPR() const;

    // Test and gallery access.
    void setState(QList<PRSummary> prs, std::optional<PRSummary> suggestion, bool isLoading,
                  std::optional<QString> loadError);
    // As if git had reported `branch` checked out.
    void setBranch(std::optional<QString> branch);
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLineEdit *searchField() const { return m_searchField; }
    QListView *listView() const { return m_list; }
    ConnectPRListModel *listModel() const { return m_model; }
    QLabel *willConnectLabel() const { return m_willConnect; }
    QLabel *errorTextLabel() const { return m_errorText; }
    design::KestoButton *retryButton() const { return m_retry; }
    design::KestoButton *cancelButton() const { return m_cancel; }
    design::KestoButton *connectButton() const { return m_connect; }

Q_SIGNALS:
    void connectRequested(const PRSummary &summary);
    void cancelRequested();
    void loadEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void applyStyle();
    QList<ConnectPRListModel::Row> listRows() const;
    static QCoro::Task<std::optional<QString>> checkedOutBranch(QUrl directory);

    store::Ref<Workspace> m_workspace;
    QString m_prAPIEndpoint;
    std::optional<QString> m_branch;
    QList<PRSummary> m_prs;
    std::optional<PRSummary> m_suggestion;
    std::optional<qint64> m_selectedNumber;
    QString m_searchText;
    bool m_isLoading = true;
    std::optional<QString> m_loadError;
    bool m_loadStarted = false;

    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_searchBox = nullptr;
    QLabel *m_searchSymbol = nullptr;
    QLineEdit *m_searchField = nullptr;
    QStackedWidget *m_content = nullptr;
    design::ProgressSpinner *m_spinner = nullptr;
    QLabel *m_loadingText = nullptr;
    QLabel *m_errorSymbol = nullptr;
    QLabel *m_errorTitle = nullptr;
    QLabel *m_errorText = nullptr;
    design::KestoButton *m_retry = nullptr;
    QListView *m_list = nullptr;
    ConnectPRListModel *m_model = nullptr;
    QLabel *m_emptySymbol = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QLabel *m_willConnect = nullptr;
    design::KestoButton *m_cancel = nullptr;
    design::KestoButton *m_connect = nullptr;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::PRSummary)
