#pragma once

#include "ui/windows/QuickSearchViewModel.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace corvane {

class Clock;

// The palette's rows: the hits in model order, with "WORKSPACES" and "MESSAGES" headings when
// both kinds are present.
class QuickSearchResultModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, ResultIndexRole, SelectedRole };
    enum class Kind { header, workspace, message };

    struct Row {
        Kind kind = Kind::header;
        QString title; // of a heading
        int resultIndex = -1; // of a hit
    };

    using QAbstractListModel::QAbstractListModel;

    void setResults(const std::vector<SearchResult> &results, const QString &query);
    void setSelectedIndex(int index);
    // The row of the hit at `resultIndex`, or -1.
    int rowOfResult(int resultIndex) const;
    const Row &row(int index) const { return m_rows.at(size_t(index)); }
    const SearchResult &result(int resultIndex) const { return m_results.at(size_t(resultIndex)); }
    const QString &query() const { return m_query; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Row> m_rows;
    std::vector<SearchResult> m_results;
    QString m_query;
    int m_selected = 0;
};

// Paints headings, workspace rows and message rows (the first match of the query in bold).
class QuickSearchDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowInsetH = 16;
    static constexpr int rowInsetV = 10;
    static constexpr int selectionInset = 6;
    static constexpr qreal selectionRadius = 8;
    static constexpr int itemSpacing = 12;
    static constexpr int lineSpacing = 3;
    static constexpr qreal iconSize = 18;
    static constexpr qreal titleFont = 16;
    static constexpr qreal snippetFont = 15;
    static constexpr qreal detailFont = 13;
    static constexpr qreal headerFont = 11;
    static constexpr int headerInsetH = 22;
    static constexpr int headerTop = 10;
    static constexpr int headerBottom = 4;

    QuickSearchDelegate(const QuickSearchResultModel *model, const Clock *clock, QObject *parent = nullptr);

    // The rows' width, for the message rows' two-line measure.
    void setRowWidth(int width) { m_width = width; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "Project · branch · 3 chats" parts, as shown under a workspace's name.
    static QStringList workspaceDetails(const WorkspaceSearchResult &result);
    // The first match of the trimmed, lower-cased query in the snippet: start and length, or none.
    static std::optional<std::pair<int, int>> boldRange(const QString &snippet, const QString &query);

private:
    int snippetWidth() const;

    const QuickSearchResultModel *m_model;
    const Clock *m_clock;
    int m_width = 700;
};

} // namespace corvane
