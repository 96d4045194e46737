/*
 * Turns the URLs of a drop into moves and copies on a FileTreeViewModel; the two delegates differ
 * in the folder they name and share handleDrop() for the work.
 */
#include "ui/files/FileDropDelegates.h"

#include "ui/files/FileTreeViewModel.h"

#include <QMimeData>

namespace corvane {

namespace {
// The highlight goes at once; each local file is then moved or copied into `folder`.
void handleDrop(FileTreeViewModel &tree, const QUrl &folder, const QMimeData *data)
{
    tree.setDropTargetURL(std::nullopt);
    if (!data)
        return;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // The test resolves symbolic links, so an item reached through a link from elsewhere still
        // counts as inside.
        if (tree.isInsideRoot(url))
            tree.moveItem(url, folder);
        else
            tree.copyItem(url, folder);
    }
}
} // namespace

bool acceptsFileDrop(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

void RootDropDelegate::dropEntered()
{
    m_tree.setDropTargetURL(m_tree.rootURL());
}

void RootDropDelegate::dropExited()
{
    if (m_tree.dropTargetURL() == m_tree.rootURL())
        m_tree.setDropTargetURL(std::nullopt);
}

bool RootDropDelegate::performDrop(const QMimeData *data)
{
    const auto root = m_tree.rootURL();
    if (!root)
        return false;
    handleDrop(m_tree, *root, data);
    return true;
}

void FolderDropDelegate::dropEntered()
{
    m_tree.setDropTargetURL(m_folderURL);
}

void FolderDropDelegate::dropExited()
{
    if (m_tree.dropTargetURL() == m_folderURL)
        m_tree.setDropTargetURL(std::nullopt);
}

bool FolderDropDelegate::performDrop(const QMimeData *data)
{
    handleDrop(m_tree, m_folderURL, data);
    // True even for null data or URLs that are all remote: the moves and copies run on in the
    // tree's coroutines, so their outcome is not known here.
    return true;
}

} // namespace corvane
