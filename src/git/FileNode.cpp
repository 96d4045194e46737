/*
 * Builds a tree node, deriving its loaded state from the child list.
 */
#include "git/FileNode.h"

namespace corvane {

// An empty list counts as loaded; `children` must stay declared before `isLoaded`, which reads it.
FileNode::FileNode(QUrl url, QString name, bool isDirectory, std::optional<QList<FileNodePtr>> children)
    : url(std::move(url))
    , name(std::move(name))
    , isDirectory(isDirectory)
    , children(std::move(children))
    , isLoaded(this->children.has_value())
{
}

} // namespace corvane
