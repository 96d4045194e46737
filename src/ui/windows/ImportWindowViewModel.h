#pragma once

#include "platform/ObservedValue.h"
#include "session/ImportableSession.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class Clock;

namespace store {
class ModelContainer;
}

// The list's date sections, in the order they are shown.
enum class DateGroup { today, yesterday, thisWeek, thisMonth, older };
enum class DateFilter { all, today, thisWeek, thisMonth };

QString rawValue(DateGroup group);
QString rawValue(DateFilter filter);
const std::vector<DateGroup> &allDateGroups();
const std::vector<DateFilter> &allDateFilters();
// The section of a date, seen at `now`: today, the day before, the last seven days, the last month.
DateGroup dateGroup(const QDateTime &date, const QDateTime &now);

// What one import run created and what went wrong, handed to whoever opened the window.
struct ImportWindowResult {
    std::vector<QUuid> workspaceIds; // in import order
    int failures = 0;
    QStringList notices; // the service's notes on sessions that were imported
};

// The import window's state: the project's earlier sessions, the search, filters and selection,
// and the import run. Main thread only; discovery and import run on the service's worker.
class ImportWindowViewModel : public QObject
{
    Q_OBJECT
public:
    struct ImportProgress {
        int current = 0;
        int total = 0;
        bool operator==(const ImportProgress &other) const = default;
    };

    ImportWindowViewModel(QUuid projectId, QString projectPath,
                          std::shared_ptr<store::ModelContainer> container, QObject *parent = nullptr);
    ~ImportWindowViewModel() override;

    // Filters and groups read the time from here (the system clock by default).
    void setClock(Clock *clock);
    Clock &clock() const { return *m_clock; }

    QUuid projectId() const { return m_projectId; }
    const std::shared_ptr<store::ModelContainer> &modelContainer() const { return m_container; }

    const QList<ImportableSession> &sessions() const { return m_sessions.get(); }
    const QSet<QString> &selectedIds() const { return m_selectedIds.get(); }
    void setSelectedIds(QSet<QString> ids) { m_selectedIds.set(std::move(ids)); }
    // Adds the id to the selection, or takes it out when it is there.
    void toggleSelection(const QString &id);
    const QString &searchText() const { return m_searchText.get(); }
    void setSearchText(const QString &text) { m_searchText.set(text); }
    DateFilter dateFilter() const { return m_dateFilter.get(); }
    void setDateFilter(DateFilter filter) { m_dateFilter.set(filter); }
    const std::optional<QString> &modelFilter() const { return m_modelFilter.get(); }
    void setModelFilter(std::optional<QString> model) { m_modelFilter.set(std::move(model)); }
    bool isLoading() const { return m_isLoading.get(); }
    bool isImporting() const { return m_isImporting.get(); }
    const std::optional<ImportProgress> &importProgress() const { return m_importProgress.get(); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage.get(); }
    void setErrorMessage(std::optional<QString> message) { m_errorMessage.set(std::move(message)); }

    // Lists the project's sessions on the worker; the list arrives later.
    void loadSessions();
    // Puts a list in place as discovery does (for the gallery and benchmarks).
    void setSessions(QList<ImportableSession> sessions);
    // Shows a run's position without running one (for the gallery).
    void showImportState(bool importing, std::optional<ImportProgress> progress);
    QList<ImportableSession> filteredSessions() const;
    std::vector<std::pair<DateGroup, QList<ImportableSession>>> groupedSessions() const;
    QStringList availableModels() const;
    void selectAll();
    void deselectAll();
    // Imports the selected sessions (hidden ones too) on the worker, newest first.
    void importSelected();
    // Asks for the preview window of one session.
    void preview(const ImportableSession &session) { emit onPreview(session); }

    // The text of a run in which `count` sessions failed.
    static QString failureText(int count);

signals:
    void onImport(const corvane::ImportWindowResult &result);
    void onPreview(const corvane::ImportableSession &session);

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runImport(QList<ImportableSession> sessions);
    QDateTime now() const;

    const QUuid m_projectId;
    const QString m_projectPath;
    const std::shared_ptr<store::ModelContainer> m_container;
    Clock *m_clock;
    ObservedValue<QList<ImportableSession>> m_sessions;
    ObservedValue<QSet<QString>> m_selectedIds;
    ObservedValue<QString> m_searchText;
    ObservedValue<DateFilter> m_dateFilter { DateFilter::all };
    ObservedValue<std::optional<QString>> m_modelFilter;
    ObservedValue<bool> m_isLoading { true };
    ObservedValue<bool> m_isImporting { false };
    ObservedValue<std::optional<ImportProgress>> m_importProgress;
    ObservedValue<std::optional<QString>> m_errorMessage;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::ImportWindowResult)
Q_DECLARE_METATYPE(corvane::ImportableSession)
