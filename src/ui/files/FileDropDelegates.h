#pragma once

#include <QUrl>

class QMimeData;

namespace corvane {

class FileTreeViewModel;

// The rules of a drop onto the Files tab, apart from the events that carry them. A drop takes
// local file URLs only; an item already inside the workspace folder is moved into the target
// folder, anything else is copied there. While a drag hovers, the model's dropTargetURL names the
// target folder; an exit clears it only if it still names this target, so the next target's
// entry is never lost whichever order the two arrive in.

// Whether the drag carries at least one local file.
bool acceptsFileDrop(const QMimeData *data);

// A drop onto the workspace folder itself (the empty area, or the tab as a whole).
class RootDropDelegate
{
public:
    explicit RootDropDelegate(FileTreeViewModel &tree)
        : m_tree(tree)
    {
    }
    bool validateDrop(const QMimeData *data) const { return acceptsFileDrop(data); }
    void dropEntered();
    void dropExited();
    // False (nothing done) without a workspace folder.
    bool performDrop(const QMimeData *data);

private:
    FileTreeViewModel &m_tree;
};

// A drop onto one folder (a folder row, or the folder of a file row).
class FolderDropDelegate
{
public:
    FolderDropDelegate(QUrl folderURL, FileTreeViewModel &tree)
        : m_folderURL(std::move(folderURL))
        , m_tree(tree)
    {
    }
    const QUrl &folderURL() const { return m_folderURL; }
    bool validateDrop(const QMimeData *data) const { return acceptsFileDrop(data); }
    void dropEntered();
    void dropExited();
    bool performDrop(const QMimeData *data);

private:
    QUrl m_folderURL;
    FileTreeViewModel &m_tree;
};

} // namespace corvane
