#pragma once

#include "library/LibraryFiles.h"
#include "model/Project.h"
#include "platform/store/ModelContainer.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The reload state shared by the library services: a loading flag, the last reload's error and a
// reload that reads the files on a thread of its own and mirrors them into records on the caller's
// context. Main thread only.
class LibraryService : public QObject
{
    Q_OBJECT
public:
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> lastError() const { return m_lastError; }

    // Mirrors the files into `modelContext` (normally the main context), saves it and publishes the
    // records as it sees them. Every service of every kind mirrors into the context it is given,
    // so a record made by one pass is found by the next, even while its save waits behind another
    // program that holds the store; and the list does not wait for that save either. Returns at
    // once; a reload asked for while one runs runs once more after it, with the latest arguments,
    // so files made during a pass are listed. The folders are read off the main thread; a read
    // during which this process changed a library file is read again, so that a save made
    // meanwhile is never undone by what the read found before it.
    void reload(store::ModelContext &modelContext, const QList<QUrl> &projectPaths);

Q_SIGNALS:
    void isLoadingChanged(bool isLoading);
    void lastErrorChanged();

protected:
    explicit LibraryService(QObject *parent = nullptr);

    // What a pass found in the folders, mirrored into the caller's context on the main thread and
    // saved there; throws store::StoreError when the save fails.
    using Mirror = std::function<void(store::ModelContext &)>;
    // The file work of a pass, made here and run on another thread: `prepare` writes the missing
    // built-in files, `read` reads the folders and hands back their mirror. It holds nothing of
    // the service.
    struct Scanner {
        std::function<void()> prepare;
        std::function<Mirror()> read;
    };
    virtual Scanner scanner(const QList<QUrl> &projectPaths) const = 0;
    // Fetches and stores the sorted list through the caller's context.
    virtual void publish(store::ModelContext &modelContext) = 0;

private:
    void scan(store::ModelContext &modelContext, const QList<QUrl> &projectPaths, int attempt);
    void mirror(store::ModelContext &modelContext, const Mirror &found);
    void setLoading(bool loading);
    void setLastError(const std::optional<QString> &error);
    void finishReload();

    struct PendingReload {
        store::ModelContext *modelContext;
        std::weak_ptr<void> alive; // the context's
        QList<QUrl> projectPaths;
    };
    bool m_isLoading = false;
    std::optional<PendingReload> m_pending;
    quint64 m_passes = 0;
    std::optional<QString> m_lastError;
};

namespace librarymirror {

// A fetch whose failure counts as no records.
template<class R>
std::vector<store::Ref<R>> fetchOrNone(store::ModelContext &context,
                                       const store::FetchDescriptor<R> &descriptor = {})
{
    try {
        return context.fetch(descriptor);
    } catch (const store::StoreError &) {
        return {};
    }
}

// Records by file path; of several records with one path the first is indexed, so the others are
// not seen in the pass and get deleted.
template<class R> QHash<QString, store::Ref<R>> indexByFilePath(const std::vector<store::Ref<R>> &records)
{
    QHash<QString, store::Ref<R>> index;
    for (const auto &record : records) {
        if (!index.contains(record->filePath()))
            index.insert(record->filePath(), record);
    }
    return index;
}

// Stored projects by folder path; the first of several with one folder wins.
QHash<QString, store::Ref<Project>> projectsByFolder(store::ModelContext &context);

// Sorted by name as file browsers sort.
template<class R> void sortByName(std::vector<store::Ref<R>> &records)
{
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return libraryfiles::localizedStandardLess(a->name(), b->name());
    });
}

} // namespace librarymirror
} // namespace corvane
