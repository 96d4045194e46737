/*
 * Serves a list of issues to Qt views as a flat, read-only list model. setIssues brings in the
 * rows, data answers title and trailing-space queries by looking the issue up through issueAt, and
 * the last row alone reports the space given to setTrailingSpace.
 */
#include "ui/planner/IssueColumnModel.h"

#include "ui/planner/IssueCardView.h"

namespace corvane {

IssueColumnModel::IssueColumnModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void IssueColumnModel::setIssues(std::vector<store::Ref<Issue>> issues)
{
    const bool same = issues.size() == m_issues.size()
        && std::equal(issues.begin(), issues.end(), m_issues.begin(),
                      [](const auto &a, const auto &b) { return a.get() == b.get(); });
    if (same) {
        // The pointers match, but the contents of the issues may have changed, so every row is
        // announced. An empty list has no last row to name and is skipped.
        if (!m_issues.empty())
            Q_EMIT dataChanged(index(0), index(int(m_issues.size()) - 1));
        return;
    }
    beginResetModel();
    m_issues = std::move(issues);
    endResetModel();
}

store::Ref<Issue> IssueColumnModel::issueAt(int row) const
{
    return row >= 0 && row < int(m_issues.size()) ? m_issues[size_t(row)] : nullptr;
}

// Null for an invalid index, whose model is null, and for an index of another model class.
store::Ref<Issue> IssueColumnModel::issueAt(const QModelIndex &index)
{
    const auto *model = qobject_cast<const IssueColumnModel *>(index.model());
    return model ? model->issueAt(index.row()) : nullptr;
}

void IssueColumnModel::setTrailingSpace(int points)
{
    if (m_trailing == points)
        return;
    m_trailing = points;
    // Only the last row reports the space, so no other row needs a refresh.
    if (!m_issues.empty())
        Q_EMIT dataChanged(index(int(m_issues.size()) - 1), index(int(m_issues.size()) - 1));
}

int IssueColumnModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_issues.size());
}

QVariant IssueColumnModel::data(const QModelIndex &index, int role) const
{
    const auto issue = issueAt(index.row());
    if (!issue)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return issue->title();
    case IssueCardView::TrailingSpaceRole:
        return index.row() == int(m_issues.size()) - 1 ? m_trailing : 0;
    default:
        return {};
    }
}

Qt::ItemFlags IssueColumnModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace corvane
