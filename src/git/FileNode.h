#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane {

class FileNode;
using FileNodePtr = std::shared_ptr<FileNode>;

// One listed item of a file tree. Nodes are created, read and changed on the main thread only;
// identity is the object's own.
class FileNode
{
public:
    FileNode(QUrl url, QString name, bool isDirectory,
             std::optional<QList<FileNodePtr>> children = std::nullopt);

    const QUrl url;
    const QString name;
    const bool isDirectory;
    // Absent until the folder has been listed.
    std::optional<QList<FileNodePtr>> children;
    bool isLoaded;
};

} // namespace corvane
