#pragma once

#include "library/LibraryFiles.h"
#include "platform/FileStamp.h"
#include "platform/FollowedFile.h"
#include "platform/UnsavedTexts.h"
#include "platform/store/ModelContainer.h"

#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Where a new library file goes: the user's folder of its kind, or a project's.
struct LibraryLocation {
    std::optional<QUrl> project; // none: the user's folder

    static LibraryLocation user() { return {}; }
    static LibraryLocation inProject(const QUrl &folder) { return { folder }; }
    bool isUser() const { return !project; }
    friend bool operator==(const LibraryLocation &, const LibraryLocation &) = default;
};

// What the Agents and Flows tools have in common: the project folders scanned, the counts, grid or
// one file's editor, the save error, and the create sheet's fields. Main thread only.
class LibraryToolModel : public QObject
{
    Q_OBJECT
public:
    struct Counts {
        int total = 0;
        int user = 0;
        int project = 0;
    };

    QList<QUrl> projectPaths() const { return m_projectPaths; }
    // A different list reloads.
    void setProjectPaths(const QList<QUrl> &paths);
    bool hasReloaded() const { return m_hasReloaded; }
    std::optional<QString> saveError() const { return m_saveError; }

    bool showCreateSheet() const { return m_showCreateSheet; }
    QString createName() const { return m_createName; }
    void setCreateName(const QString &name);
    LibraryLocation createLocation() const { return m_createLocation; }
    void setCreateLocation(const LibraryLocation &location);
    std::optional<QString> createError() const { return m_createError; }
    // Empties and shows the create sheet.
    void openCreate();
    void cancelCreate();

    // The tool's own actions, for the shared page and sheet.
    virtual void reloadAll() = 0;
    virtual bool isLoading() const = 0;
    virtual Counts counts() const = 0;
    virtual void createItem() = 0;
    virtual bool hasDetail() const = 0;
    virtual QString detailTitle() const = 0;
    virtual QString detailIcon() const = 0;
    virtual QString detailColorHex() const = 0;
    virtual QString detailFilePath() const = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual void showGrid() = 0;
    virtual bool saveDetail() = 0;
    virtual void restoreOriginal() = 0;
    virtual bool deleteDetail() = 0;

    // The open file is followed on disk: a change another program makes to it is taken while
    // nothing is typed. Under unsaved edits it is asked about instead: saves wait until the user
    // keeps their text (written over the file) or takes the file's.
    bool changedOnDisk() const { return m_changedOnDisk; }
    // The open file is gone from disk (deleted, or renamed away), said whether or not anything is
    // typed; saves wait until the user saves it again (keepMyText) or closes it.
    bool deletedOnDisk() const { return m_deletedOnDisk; }
    virtual bool keepMyText() = 0;
    virtual void useTheFile() = 0;
    // Leaves the deleted file's editor for the grid, dropping its typing.
    virtual void closeFile() = 0;

Q_SIGNALS:
    void changed();

protected:
    LibraryToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                     QObject *parent);
    ~LibraryToolModel() override;

    void setChangedOnDisk(bool changed);
    void setDeletedOnDisk(bool deleted);
    // Before a save: false, asking, when the open file changed on disk since it was read or written
    // (or is gone).
    bool mayWriteFile();
    // Why a save at quitting wrote nothing, when it was not refused with a save error.
    QString unsavedReason() const;
    // The file's settled change, seen while it is open.
    virtual void fileChangedOnDisk() = 0;

    void markReloaded() { m_hasReloaded = true; }
    // Creates the sheet's file through `create` (the trimmed name, and the project folder or none
    // for the user's) and closes the sheet; false for a blank name, or with the sheet kept open and
    // its error shown when `create` threw.
    bool createFromSheet(const std::function<void(const QString &, const std::optional<QUrl> &)> &create);
    // Records a refused save or delete; always false.
    bool failSave(const QString &error);
    void clearSaveError() { m_saveError.reset(); }
    // Saves the store after a file was written; the file holds the change, so a failure is logged.
    void saveRecords(const char *tag, const char *what);
    // Moves `path` to the trash when it is a direct child of one of `folders`; otherwise, or when
    // the trash refuses, the save error. `notInFolder` has a %1 for the path.
    bool trashLibraryFile(const QString &path, const QStringList &folders, const QString &notInFolder);

    template<class Item> static Counts countScopes(const std::vector<store::Ref<Item>> &items)
    {
        Counts counts;
        counts.total = int(items.size());
        for (const auto &item : items) {
            if (item->scopeRaw() == QLatin1String("project"))
                ++counts.project;
            else
                ++counts.user;
        }
        return counts;
    }

    std::shared_ptr<store::ModelContainer> m_container;
    QList<QUrl> m_projectPaths;

    FollowedFile *m_file;

private:
    bool m_changedOnDisk = false;
    bool m_deletedOnDisk = false;
    std::optional<QString> m_saveError;
    bool m_showCreateSheet = false;
    QString m_createName;
    LibraryLocation m_createLocation;
    std::optional<QString> m_createError;
    bool m_hasReloaded = false;
};

// The editor state of a tool over records of `Item`, edited as `Values`.
template<class Item, class Values> class LibraryEditorModel : public LibraryToolModel
{
public:
    // Grid (none) or the editor of one record.
    store::Ref<Item> detail() const { return m_detail; }
    void openEditor(const store::Ref<Item> &item)
    {
        if (!item)
            return;
        m_detail = item;
        loadValues(*item);
    }
    // Fills the editor from the file at `path` as it is on disk now, or with `fallback` (the
    // record's values) when it cannot be read, and follows the file from that version. A file that
    // is there but cannot be read is said to be so at once: the page shows other values than its
    // own, and a save will not write over it.
    void loadFile(const QString &path, const Values &fallback)
    {
        QString reason;
        auto [read, stamp] = readWithStamp(path, [&]() -> std::optional<libraryfiles::FileText> {
            bool byteOrderMark = false;
            std::optional<QString> text = libraryfiles::readUtf8(path, &reason, &byteOrderMark);
            if (!text)
                return std::nullopt;
            return libraryfiles::FileText { std::move(*text), byteOrderMark };
        });
        m_file->follow(path, stamp);
        m_loadedText = read;
        setChangedOnDisk(false);
        setDeletedOnDisk(!stamp);
        if (!read && stamp)
            failSave(libraryfiles::notSavedOverText(reason));
        else
            clearSaveError();
        setLoaded(read ? valuesOfText(read->text, path) : fallback);
    }

    // The records the grid shows, in the service's order.
    virtual const std::vector<store::Ref<Item>> &items() const = 0;
    // Moves the record's file to the trash; false (and saveError) when it stays.
    virtual bool deleteItem(const store::Ref<Item> &item) = 0;

    Values edit() const { return m_edit; }
    Values saved() const { return m_saved; }
    void setEdit(const Values &values)
    {
        if (m_edit == values)
            return;
        m_edit = values;
        Q_EMIT changed();
    }

    Counts counts() const override { return countScopes(items()); }
    bool hasDetail() const override { return bool(m_detail); }
    QString detailIcon() const override { return m_detail ? m_detail->icon() : QString(); }
    QString detailColorHex() const override { return m_detail ? m_detail->colorHex() : QString(); }
    QString detailFilePath() const override { return m_detail ? m_detail->filePath() : QString(); }
    bool hasUnsavedChanges() const override { return m_edit != m_saved; }
    void showGrid() override
    {
        closeDetail();
        Q_EMIT changed();
    }
    bool deleteDetail() override { return deleteItem(m_detail); }
    void restoreOriginal() override
    {
        if (!m_detail)
            return;
        clearSaveError();
        loadValues(*m_detail);
    }
    bool keepMyText() override
    {
        if (!m_detail)
            return false;
        // Chosen with the change in view: this save writes over it, or where the file was.
        m_file->takeVersionOnDisk();
        setChangedOnDisk(false);
        setDeletedOnDisk(false);
        return saveDetail();
    }
    void closeFile() override
    {
        closeDetail();
        // The card of the file that went goes too.
        reloadAll();
        Q_EMIT changed();
    }
    void useTheFile() override
    {
        if (!m_detail)
            return;
        clearSaveError();
        loadValues(*m_detail);
        // The record and its card follow the file too.
        reloadAll();
    }
    // The typing is dropped: the editor shows the text last read or saved.
    void discardEdits()
    {
        m_edit = m_saved;
        Q_EMIT changed();
    }

protected:
    LibraryEditorModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                       QObject *parent)
        : LibraryToolModel(std::move(container), std::move(projectPaths), parent)
    {
        listUnsavedText();
    }

    // Fills the editor from `item` (edit and saved alike), through loadFile.
    virtual void loadValues(const Item &item) = 0;
    // The values of a file's text; `path` names the file.
    virtual Values valuesOfText(const QString &text, const QString &path) const = 0;
    // The text the editor was filled from or last saved (none: no file could be read), which a save
    // changes where the file is no longer on disk.
    const std::optional<libraryfiles::FileText> &loadedText() const { return m_loadedText; }
    // The values of the open file as a save finds it: its text on disk, or the text read when it is
    // gone; none when neither can be read. A save writes only the keys whose values the editor
    // changed from these, so what it cannot show stays as written.
    std::optional<Values> valuesOnDisk() const
    {
        if (!m_detail)
            return std::nullopt;
        const QString path = m_detail->filePath();
        if (const std::optional<QString> text = libraryfiles::readUtf8(path))
            return valuesOfText(*text, path);
        if (m_loadedText && !libraryfiles::itemExists(path))
            return valuesOfText(m_loadedText->text, path);
        return std::nullopt;
    }
    // After a save: follows the file written, from the version on disk now.
    void followSavedFile(const QString &path)
    {
        auto [read, stamp] = readWithStamp(path, [&] { return libraryfiles::readFileText(path); });
        m_file->follow(path, stamp);
        m_loadedText = read;
    }

    void closeDetail()
    {
        m_detail.reset();
        m_file->stop();
        m_loadedText.reset();
        setChangedOnDisk(false);
        setDeletedOnDisk(false);
    }
    void fileChangedOnDisk() override
    {
        if (!m_detail)
            return;
        if (m_file->missingOnDisk()) {
            setChangedOnDisk(false);
            setDeletedOnDisk(true);
            return;
        }
        setDeletedOnDisk(false);
        if (hasUnsavedChanges()) {
            setChangedOnDisk(true);
            return;
        }
        useTheFile();
    }
    // Quitting asks about the typing of the open file.
    void listUnsavedText()
    {
        UnsavedTexts::shared().add(this, [this] {
            QList<UnsavedTexts::Text> texts;
            if (!m_detail || !hasUnsavedChanges())
                return texts;
            const QString name = QFileInfo(m_detail->filePath()).fileName();
            texts.append({ name,
                           [this]() -> std::optional<QString> {
                               if (saveDetail())
                                   return std::nullopt;
                               return saveError().value_or(unsavedReason());
                           },
                           [this] { discardEdits(); } });
            return texts;
        });
    }
    void setLoaded(const Values &values)
    {
        m_edit = values;
        m_saved = values;
        Q_EMIT changed();
    }

    store::Ref<Item> m_detail;
    Values m_edit;
    Values m_saved;

private:
    std::optional<libraryfiles::FileText> m_loadedText;
};

} // namespace corvane
