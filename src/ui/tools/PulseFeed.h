#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

namespace store {
class ModelContainer;
}

// One row of the activity feed: a chat on one day of activity.
struct PulseEntry {
    QUuid chatId;
    QString chatName;
    QString workspaceName; // the workspace's, else the project's name, else "Unknown"
    QDateTime date; // the start of the activity day
    bool isArchived = false;
    std::optional<QString> profileColorHex;
    bool operator==(const PulseEntry &) const = default;
};

// One row of the feed's list: a section title or an entry.
struct PulseTableItem {
    enum class Kind { sectionHeader, entry };
    Kind kind = Kind::entry;
    QString title;
    PulseEntry entry;

    static PulseTableItem sectionHeader(const QString &title) { return { Kind::sectionHeader, title, {} }; }
    static PulseTableItem of(const PulseEntry &entry) { return { Kind::entry, {}, entry }; }
    bool isEntry() const { return kind == Kind::entry; }
};

struct PulseSection {
    QString title;
    QList<PulseEntry> entries;
};

enum class PulseChatStatus { active, archived, running };

// The feed's calendar: today and the first day of the week, which the sections and the rows'
// date texts count from. Month and weekday names follow the locale.
struct PulseCalendar {
    QDate today;
    Qt::DayOfWeek firstWeekday = Qt::Monday;
    QLocale locale;

    static PulseCalendar current(const QDateTime &now);
    QDate startOfWeek() const;
    QDate startOfLastWeek() const { return startOfWeek().addDays(-7); }
    // "Today", "Yesterday", "This Week", "Last Week", else the month ("March 2026").
    QString sectionTitle(const QDate &day) const;
    // "Today", "Yesterday", the weekday within this week ("Tue"), else month and day ("Mar 4").
    QString dateText(const QDate &day) const;
};

// A page of the feed as fetched: entries, and how many records were read (skipped ones included).
struct PulsePage {
    QList<PulseEntry> entries;
    int fetchedCount = 0;
    bool failed = false;
};

namespace pulse {
// Reads one page of activity days, newest first, with a context of its own made and destroyed
// on the calling thread. Days without a chat are counted but not returned. Blocking.
PulsePage fetchPage(store::ModelContainer &container, int offset, int limit);
// Newest day first; equal days by workspace name, then in the given order.
void sortEntries(QList<PulseEntry> &entries);
// Groups a page under its titles, in the order the titles first occur.
QList<PulseSection> makeSections(const QList<PulseEntry> &entries, const PulseCalendar &calendar);
// Whether each chat's stored status is "archived"; chats not found are left out. Blocking.
QHash<QUuid, bool> fetchArchiveStates(store::ModelContainer &container, const QList<QUuid> &chatIds);
struct ChatNames {
    QString chatName;
    QString workspaceName;
};
std::optional<ChatNames> fetchChatNames(store::ModelContainer &container, const QUuid &chatId);
} // namespace pulse

// The feed's rows: exactly the list's rows, appended page by page and patched in place.
class PulseFeedModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1 };

    explicit PulseFeedModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<PulseTableItem> &flatItems() const { return m_items; }
    const QList<PulseEntry> &loadedEntries() const { return m_entries; }
    const std::optional<QString> &lastSectionTitle() const { return m_lastSectionTitle; }
    const PulseTableItem &item(int row) const { return m_items.at(row); }

    // Appends a page; a first section with the last title continues that section. Only inserts.
    void appendEntries(const QList<PulseEntry> &entries, const PulseCalendar &calendar);
    void clear();
    // Redraws the rows of a chat; returns their rows.
    QList<int> reloadRows(const QUuid &chatId);
    // Patches the archive flags that changed; returns the rows redrawn.
    QList<int> applyArchiveStates(const QHash<QUuid, bool> &states);
    QList<int> applyRename(const QUuid &chatId, const QString &chatName, const QString &workspaceName);
    QList<QUuid> loadedChatIds() const;
    bool hasChat(const QUuid &chatId) const;

private:
    void redraw(const QList<int> &rows);

    QList<PulseTableItem> m_items;
    QList<PulseEntry> m_entries;
    std::optional<QString> m_lastSectionTitle;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::PulseTableItem)
