#pragma once

#include "model/Issue.h"
#include "platform/store/Record.h"

#include <QAbstractListModel>

#include <vector>

namespace corvane {

// The issues of one board column, in the order shown; the last row carries the drop zone below it.
class IssueColumnModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit IssueColumnModel(QObject *parent = nullptr);

    // Replaces the rows; rows whose issue stays in place are kept (only changed rows are redrawn).
    void setIssues(std::vector<store::Ref<Issue>> issues);
    const std::vector<store::Ref<Issue>> &issues() const { return m_issues; }
    store::Ref<Issue> issueAt(int row) const;
    void setTrailingSpace(int points);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static store::Ref<Issue> issueAt(const QModelIndex &index);

private:
    std::vector<store::Ref<Issue>> m_issues;
    int m_trailing = 0;
};

} // namespace corvane
