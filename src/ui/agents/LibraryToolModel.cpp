/*
 * Holds what a library tool needs whatever its record type: the check before a save, the create
 * sheet's fields and the record of refused saves and deletes. The setters compare first and report
 * through changed only when a value differs. Refusals are kept as state for the page to show
 * instead of being thrown at the caller.
 */
#include "ui/agents/LibraryToolModel.h"

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "platform/Log.h"
#include "platform/Trash.h"
#include "platform/store/StoreError.h"

namespace corvane {

LibraryToolModel::LibraryToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                                   QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_projectPaths(std::move(projectPaths))
    , m_file(new FollowedFile(this))
{
    connect(m_file, &FollowedFile::changedOnDisk, this, [this] { fileChangedOnDisk(); });
}

LibraryToolModel::~LibraryToolModel()
{
    // The entry added by listUnsavedText holds callbacks on this object, so it must not outlive
    // it.
    UnsavedTexts::shared().remove(this);
}

void LibraryToolModel::setChangedOnDisk(bool changed)
{
    if (m_changedOnDisk == changed)
        return;
    m_changedOnDisk = changed;
    // The parameter hides the signal's name here, so the signal is reached through this.
    Q_EMIT this->changed();
}

void LibraryToolModel::setDeletedOnDisk(bool deleted)
{
    if (m_deletedOnDisk == deleted)
        return;
    m_deletedOnDisk = deleted;
    Q_EMIT this->changed();
}

bool LibraryToolModel::mayWriteFile()
{
    // An unanswered question blocks later saves too; keepMyText clears both flags before it saves.
    if (m_changedOnDisk || m_deletedOnDisk)
        return false;
    if (m_file->changedElsewhere()) {
        // Seen before its writes have settled: asked about now rather than written over.
        clog("LibraryTool") << "the open file changed on disk; the save waits for the user";
        if (m_file->missingOnDisk())
            setDeletedOnDisk(true);
        else
            setChangedOnDisk(true);
        return false;
    }
    return true;
}

QString LibraryToolModel::unsavedReason() const
{
    // A deletion is named first, so it wins should both flags be set.
    return m_deletedOnDisk ? tr("The file was deleted on disk.")
                           : tr("This file was changed on disk since it was opened.");
}

void LibraryToolModel::setProjectPaths(const QList<QUrl> &paths)
{
    if (m_projectPaths == paths)
        return;
    m_projectPaths = paths;
    reloadAll();
}

void LibraryToolModel::setCreateName(const QString &name)
{
    if (m_createName == name)
        return;
    m_createName = name;
    Q_EMIT changed();
}

void LibraryToolModel::setCreateLocation(const LibraryLocation &location)
{
    if (m_createLocation == location)
        return;
    m_createLocation = location;
    Q_EMIT changed();
}

void LibraryToolModel::openCreate()
{
    m_createName.clear();
    m_createLocation = LibraryLocation::user();
    m_createError.reset();
    m_showCreateSheet = true;
    Q_EMIT changed();
}

void LibraryToolModel::cancelCreate()
{
    m_showCreateSheet = false;
    Q_EMIT changed();
}

bool LibraryToolModel::createFromSheet(
    const std::function<void(const QString &, const std::optional<QUrl> &)> &create)
{
    const QString name = trimSpaces(m_createName);
    if (name.isEmpty())
        return false;
    try {
        // Only a LibraryError becomes the sheet's error text; another exception passes on to the
        // caller.
        create(name, m_createLocation.project);
    } catch (const LibraryError &error) {
        m_createError = error.description();
        Q_EMIT changed();
        return false;
    }
    // Success emits nothing, unlike the error path: the caller has to emit changed, or the page
    // does not learn that the sheet should close.
    m_showCreateSheet = false;
    return true;
}

bool LibraryToolModel::failSave(const QString &error)
{
    m_saveError = error;
    Q_EMIT changed();
    return false;
}

void LibraryToolModel::saveRecords(const char *tag, const char *what)
{
    try {
        m_container->mainContext().save();
    } catch (const store::StoreError &error) {
        // The file holds the change; the next scan brings the record in line.
        clog(tag) << what << error.description();
    }
}

bool LibraryToolModel::trashLibraryFile(const QString &path, const QStringList &folders,
                                        const QString &notInFolder)
{
    // Checked before anything is moved, so a path outside the tool's own folders, or deeper inside
    // them, never reaches the trash.
    if (!libraryfiles::isDirectChildOfLibraryFolder(path, folders))
        return failSave(notInFolder.arg(path));
    if (!Trash::moveToTrash(path))
        return failSave(tr("Could not move %1 to the trash").arg(path));
    return true;
}

} // namespace corvane
