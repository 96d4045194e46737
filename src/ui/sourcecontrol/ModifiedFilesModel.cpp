/*
 * Holds the changed files as flat list rows and turns a new listing into the smallest kinds of
 * change a view can follow. setFiles() removes vanished paths first, then walks the new order and
 * keeps, moves or inserts a row at each position. Matching is by path, so a file whose status
 * changed keeps its row.
 */
#include "ui/sourcecontrol/ModifiedFilesModel.h"

#include "ui/sourcecontrol/SourceControlRules.h"

#include <QSet>

namespace corvane {

ModifiedFilesModel::ModifiedFilesModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int ModifiedFilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant ModifiedFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const GitFileStatus &file = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return sourcecontrol::fileName(file.path);
    case Qt::ToolTipRole:
    case pathRole:
        return file.path;
    case statusRole:
        return int(file.status);
    case folderRole:
        return sourcecontrol::folderName(file.path);
    default:
        return {};
    }
}

// A linear search that gives the first match, or -1 when the path is not listed.
int ModifiedFilesModel::rowOf(const QString &path) const
{
    for (int row = 0; row < m_files.size(); ++row) {
        if (m_files.at(row).path == path)
            return row;
    }
    return -1;
}

void ModifiedFilesModel::setFiles(const QList<GitFileStatus> &files)
{
    // An unchanged listing sends no signals, so repeated renders cost the view nothing.
    if (files == m_files)
        return;
    QSet<QString> wanted;
    wanted.reserve(files.size());
    for (const GitFileStatus &file : files)
        wanted.insert(file.path);

    // Rows that went away, as contiguous runs from the end.
    for (int row = int(m_files.size()) - 1; row >= 0;) {
        if (wanted.contains(m_files.at(row).path)) {
            --row;
            continue;
        }
        // Example: old A B C and new C A D. B is removed, C moves from row 1 to row 0, A stays at
        // row 1 and D is inserted at row 2.
        int first = row;
        while (first > 0 && !wanted.contains(m_files.at(first - 1).path))
            --first;
        beginRemoveRows({}, first, row);
        m_files.erase(m_files.begin() + first, m_files.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Then, position by position: keep, move up from below, or insert. Rows above `row` are final.
    QSet<QString> present;
    present.reserve(m_files.size());
    for (const GitFileStatus &file : std::as_const(m_files))
        present.insert(file.path);
    for (int row = 0; row < files.size(); ++row) {
        const GitFileStatus &file = files.at(row);
        if (row < m_files.size() && m_files.at(row).path == file.path) {
            if (!(m_files.at(row) == file)) {
                m_files[row] = file;
                emit dataChanged(index(row), index(row));
            }
            continue;
        }
        // Stays -1 for a new path, and also for a path the new listing repeats, whose earlier row
        // is already final; both cases insert.
        int from = -1;
        if (present.contains(file.path)) {
            for (int below = row + 1; below < m_files.size() && from < 0; ++below) {
                if (m_files.at(below).path == file.path)
                    from = below;
            }
        }
        if (from > row) {
            // The destination is the row to place the item before. As `from` lies below `row`, it
            // is the final position too.
            beginMoveRows({}, from, from, {}, row);
            m_files.move(from, row);
            endMoveRows();
            if (!(m_files.at(row) == file)) {
                m_files[row] = file;
                emit dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_files.insert(row, file);
        endInsertRows();
    }
    // A path listed twice in the old listing leaves its extra row at the end.
    if (m_files.size() > files.size()) {
        // Old A A with new A keeps the first row and drops the second here.
        beginRemoveRows({}, int(files.size()), int(m_files.size()) - 1);
        m_files.erase(m_files.begin() + files.size(), m_files.end());
        endRemoveRows();
    }
}

} // namespace corvane
