#pragma once

#include "library/LibraryFiles.h"
#include "model/Project.h"
#include "platform/store/ModelContainer.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The reload state shared by the library services: a loading flag, the last reload's error and a
// reload that mirrors files into records on the caller's context. Main thread only.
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
    // so files made during a pass are listed.
    void reload(store::ModelContext &modelContext, const QList<QUrl> &projectPaths);

Q_SIGNALS:
    void isLoadingChanged(bool isLoading);
    void lastErrorChanged();

protected:
    explicit LibraryService(QObject *parent = nullptr);

    // Before the mirror pass (built-in files); never fails.
    virtual void prepareReload() { }
    // The mirror pass; throws store::StoreError when its save fails.
    virtual void sync(store::ModelContext &context, const QList<QUrl> &projectPaths) = 0;
    // Fetches and stores the sorted list through the caller's context.
    virtual void publish(store::ModelContext &modelContext) = 0;

private:
    void runReload(store::ModelContext &modelContext, const QList<QUrl> &projectPaths);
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
