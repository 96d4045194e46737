/*
 * Reads days of chat activity from the store in pages and presents them as a flat list with
 * section titles between the entries. The pulse functions fetch, sort and group; PulseCalendar
 * decides which title and date text a day gets; PulseFeedModel appends each batch and continues
 * the last section where it can. The model holds every entry twice, in m_entries and inside
 * m_items with the titles, so changes to archive state or names have to reach both.
 */
#include "ui/tools/PulseFeed.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/store/ModelContainer.h"

#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// Falls back from the workspace to the project the chat belongs to directly, then to a fixed word,
// so an entry has a label even for a chat with neither.
QString workspaceNameOf(const Chat &chat)
{
    if (const auto workspace = chat.workspace())
        return workspace->name();
    if (const auto project = chat.project())
        return project->name();
    return QStringLiteral("Unknown");
}

// The workspace's project wins. The chat's own project is tried when there is no workspace and
// also when the workspace has no project.
std::optional<QString> profileColorOf(const Chat &chat)
{
    store::Ref<Project> project;
    if (const auto workspace = chat.workspace())
        project = workspace->project();
    if (!project)
        project = chat.project();
    if (!project)
        return std::nullopt;
    const auto profile = project->profile();
    if (!profile)
        return std::nullopt;
    return profile->colorHex();
}

// A chat without a status counts as not archived.
bool isArchivedStatus(const std::optional<QString> &status)
{
    return status && *status == QLatin1String("archived");
}

} // namespace

// A snapshot: today stays the day of the call, so a calendar kept past midnight has to be made
// anew.
PulseCalendar PulseCalendar::current(const QDateTime &now)
{
    PulseCalendar calendar;
    calendar.today = now.toLocalTime().date();
    calendar.locale = QLocale();
    calendar.firstWeekday = calendar.locale.firstDayOfWeek();
    return calendar;
}

QDate PulseCalendar::startOfWeek() const
{
    // Adding 7 keeps the difference from going negative before the modulo. On a Wednesday (3) with
    // weeks from Sunday (7) it is (3 - 7 + 7) % 7 = 3 days back; with weeks from Monday (1) it is
    // 9 % 7 = 2.
    const int back = (today.dayOfWeek() - int(firstWeekday) + 7) % 7;
    return today.addDays(-back);
}

// The tests run from newest to oldest and the first match wins. So a day in the future is filed
// under today, and on the first day of a week the day before is still "Yesterday" although it lies
// in last week.
QString PulseCalendar::sectionTitle(const QDate &day) const
{
    if (day >= today)
        return QObject::tr("Today");
    if (day >= today.addDays(-1))
        return QObject::tr("Yesterday");
    if (day >= startOfWeek())
        return QObject::tr("This Week");
    if (day >= startOfLastWeek())
        return QObject::tr("Last Week");
    return locale.toString(day, QStringLiteral("MMMM yyyy"));
}

QString PulseCalendar::dateText(const QDate &day) const
{
    // The stored day has no time of the activity: a row of today says so rather than "12:00 AM".
    if (day == today)
        return QObject::tr("Today");
    if (day == today.addDays(-1))
        return QObject::tr("Yesterday");
    // The weekday alone is clear within the current week. Future days are kept out and get month
    // and day instead.
    if (day >= startOfWeek() && day < today)
        return locale.toString(day, QStringLiteral("ddd"));
    return locale.toString(day, QStringLiteral("MMM d"));
}

namespace pulse {

PulsePage fetchPage(store::ModelContainer &container, int offset, int limit)
{
    PulsePage page;
    try {
        const auto context = container.newContext();
        const auto days = context->fetch(store::FetchDescriptor<ChatActivityDay>(
            {}, { ChatActivityDay::Keys::day.descending() }, limit, offset));
        // Counts the rows read, including those skipped below for having no chat. With 50 rows of
        // which 2 have no chat, this is 50 while entries holds 48, so an offset for the next page
        // must build on this count.
        page.fetchedCount = int(days.size());
        for (const auto &day : days) {
            const auto chat = day->chat();
            if (!chat)
                continue;
            PulseEntry entry;
            entry.chatId = chat->id();
            entry.chatName = chat->name();
            entry.workspaceName = workspaceNameOf(*chat);
            entry.date = day->day();
            entry.isArchived = isArchivedStatus(chat->statusRaw());
            entry.profileColorHex = profileColorOf(*chat);
            page.entries << entry;
        }
    } catch (const store::StoreError &error) {
        clog("Pulse") << "Activity days could not be read:" << error.description();
        // Drops whatever was gathered before the error, so a failed page has no entries and a
        // count of 0; the flag tells it from the end of the feed.
        page = {};
        page.failed = true;
    }
    return page;
}

// Newest first, then by workspace name. The sort is stable, so entries equal in both keep the
// order they came in.
void sortEntries(QList<PulseEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const PulseEntry &a, const PulseEntry &b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.workspaceName < b.workspaceName;
    });
}

// Sections appear in the order their titles are first met. The hash maps a title to its position,
// so a later entry with a known title joins that section even if others lie between.
QList<PulseSection> makeSections(const QList<PulseEntry> &entries, const PulseCalendar &calendar)
{
    QList<PulseSection> sections;
    QHash<QString, int> index;
    for (const PulseEntry &entry : entries) {
        const QString title = calendar.sectionTitle(entry.date.toLocalTime().date());
        auto found = index.constFind(title);
        if (found == index.constEnd()) {
            found = index.insert(title, int(sections.size()));
            sections.append({ title, {} });
        }
        sections[*found].entries << entry;
    }
    return sections;
}

// Ids without a chat in the store are missing from the result, and a failed read gives an empty
// one. applyArchiveStates leaves entries without a state alone, so neither case changes the feed.
QHash<QUuid, bool> fetchArchiveStates(store::ModelContainer &container, const QList<QUuid> &chatIds)
{
    QHash<QUuid, bool> states;
    try {
        const auto context = container.newContext();
        for (const auto &chat : context->fetch(store::FetchDescriptor<Chat>(Chat::Keys::id.in(chatIds))))
            states.insert(chat->id(), isArchivedStatus(chat->statusRaw()));
    } catch (const store::StoreError &error) {
        clog("Pulse") << "Archive states could not be read:" << error.description();
        return {};
    }
    return states;
}

// No value stands for both a chat that is not there and a read that failed; the log tells them
// apart.
std::optional<ChatNames> fetchChatNames(store::ModelContainer &container, const QUuid &chatId)
{
    try {
        const auto context = container.newContext();
        const auto chat = context->fetchFirst<Chat>(Chat::Keys::id == chatId);
        if (!chat)
            return std::nullopt;
        return ChatNames { chat->name(), workspaceNameOf(*chat) };
    } catch (const store::StoreError &error) {
        clog("Pulse") << "A chat's name could not be read:" << error.description();
        return std::nullopt;
    }
}

} // namespace pulse

PulseFeedModel::PulseFeedModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int PulseFeedModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children of its own.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PulseFeedModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const PulseTableItem &item = m_items.at(index.row());
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case Qt::DisplayRole:
        return item.isEntry() ? item.entry.chatName : item.title;
    case Qt::AccessibleTextRole:
        return item.isEntry() ? item.entry.chatName + QStringLiteral(", ") + item.entry.workspaceName
                              : item.title;
    default:
        return {};
    }
}

Qt::ItemFlags PulseFeedModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Section titles are never selected.
    return m_items.at(index.row()).isEntry() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

void PulseFeedModel::appendEntries(const QList<PulseEntry> &entries, const PulseCalendar &calendar)
{
    // An empty batch must stop here, as beginInsertRows would otherwise get a last row before its
    // first.
    if (entries.isEmpty())
        return;
    m_entries << entries;
    QList<PulseTableItem> added;
    const QList<PulseSection> sections = pulse::makeSections(entries, calendar);
    for (int i = 0; i < int(sections.size()); ++i) {
        const PulseSection &section = sections.at(i);
        // Only the first section of a batch can continue the one at the end of the list, so
        // batches have to arrive in feed order. With "Today" last and a batch of two entries for
        // today and one for yesterday, the added items are two entries, a title and an entry; in a
        // list of 5 they become rows 5 to 8.
        if (!(i == 0 && m_lastSectionTitle == section.title)) {
            added << PulseTableItem::sectionHeader(section.title);
            m_lastSectionTitle = section.title;
        }
        for (const PulseEntry &entry : section.entries)
            added << PulseTableItem::of(entry);
    }
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    m_items << added;
    endInsertRows();
}

void PulseFeedModel::clear()
{
    beginResetModel();
    m_items.clear();
    m_entries.clear();
    // Without this the first batch after a clear could lose its title.
    m_lastSectionTitle.reset();
    endResetModel();
}

void PulseFeedModel::redraw(const QList<int> &rows)
{
    for (int row : rows)
        Q_EMIT dataChanged(index(row), index(row));
}

// Announces the rows of a chat without changing any data. A chat may have several rows, one for
// each activity day loaded.
QList<int> PulseFeedModel::reloadRows(const QUuid &chatId)
{
    QList<int> rows;
    for (int row = 0; row < int(m_items.size()); ++row)
        if (m_items.at(row).isEntry() && m_items.at(row).entry.chatId == chatId)
            rows << row;
    redraw(rows);
    return rows;
}

// Updates the entries first and notes which chats differ, then carries the new state to their
// rows. When nothing differs the rows are not searched and no signal is sent. The returned rows
// are the ones changed.
QList<int> PulseFeedModel::applyArchiveStates(const QHash<QUuid, bool> &states)
{
    QSet<QUuid> changed;
    for (PulseEntry &entry : m_entries) {
        const auto found = states.constFind(entry.chatId);
        if (found != states.constEnd() && *found != entry.isArchived) {
            entry.isArchived = *found;
            changed.insert(entry.chatId);
        }
    }
    QList<int> rows;
    if (changed.isEmpty())
        return rows;
    for (int row = 0; row < int(m_items.size()); ++row) {
        PulseTableItem &item = m_items[row];
        if (item.isEntry() && changed.contains(item.entry.chatId)) {
            item.entry.isArchived = states.value(item.entry.chatId);
            rows << row;
        }
    }
    redraw(rows);
    return rows;
}

// Compares before writing, so repeating the same names returns no rows and repaints nothing. The
// signals go out after both copies are up to date.
QList<int> PulseFeedModel::applyRename(const QUuid &chatId, const QString &chatName,
                                       const QString &workspaceName)
{
    for (PulseEntry &entry : m_entries) {
        if (entry.chatId == chatId && (entry.chatName != chatName || entry.workspaceName != workspaceName)) {
            entry.chatName = chatName;
            entry.workspaceName = workspaceName;
        }
    }
    QList<int> rows;
    for (int row = 0; row < int(m_items.size()); ++row) {
        PulseTableItem &item = m_items[row];
        if (item.isEntry() && item.entry.chatId == chatId
            && (item.entry.chatName != chatName || item.entry.workspaceName != workspaceName)) {
            item.entry.chatName = chatName;
            item.entry.workspaceName = workspaceName;
            rows << row;
        }
    }
    redraw(rows);
    return rows;
}

// Each chat once, in the order it first appears in the loaded entries, though it may have entries
// on several days.
QList<QUuid> PulseFeedModel::loadedChatIds() const
{
    QList<QUuid> ids;
    QSet<QUuid> seen;
    for (const PulseEntry &entry : m_entries)
        if (!seen.contains(entry.chatId)) {
            seen.insert(entry.chatId);
            ids << entry.chatId;
        }
    return ids;
}

bool PulseFeedModel::hasChat(const QUuid &chatId) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const PulseEntry &entry) { return entry.chatId == chatId; });
}

} // namespace corvane
