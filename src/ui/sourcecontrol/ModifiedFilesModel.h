#pragma once

#include "git/GitFileStatus.h"

#include <QAbstractListModel>
#include <QList>

namespace corvane {

// The changed files as list rows keyed by path. A new listing is applied as removals, moves,
// insertions and in-place changes, so a refresh keeps the view's scroll position and hover.
class ModifiedFilesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, statusRole, folderRole };

    explicit ModifiedFilesModel(QObject *parent = nullptr);

    void setFiles(const QList<GitFileStatus> &files);
    const QList<GitFileStatus> &files() const { return m_files; }
    GitFileStatus fileAt(int row) const { return m_files.value(row); }
    int rowOf(const QString &path) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<GitFileStatus> m_files;
};

} // namespace corvane
