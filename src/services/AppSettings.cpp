/*
 * Keeps the user's preferences as typed fields in memory, backed by a persistent key-value store.
 * Loading runs once, in the constructor, and turns absent or malformed stored values into
 * defaults. From then on getters need only the fields, while a setter updates its field, writes
 * the store, posts a notification where one exists and emits a Qt signal if the value differed.
 * The helpers that change one tool, model or shortcut go through the whole-collection setters, so
 * they share that path. A process-wide instance is created on first use and can be overridden.
 */
#include "services/AppSettings.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QMutex>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace corvane {

namespace {

// These strings are the stored format: if one is changed, values saved under the old key read as
// absent and fall back to their defaults.
const QString kAppearanceMode = QStringLiteral("appearanceMode");
const QString kTextSizeScale = QStringLiteral("textSizeScale");
const QString kTerminalAppearanceMode = QStringLiteral("terminalAppearanceMode");
const QString kFirstName = QStringLiteral("userFirstName");
const QString kLastName = QStringLiteral("userLastName");
const QString kEnableAllTools = QStringLiteral("enableAllTools");
const QString kDisabledTools = QStringLiteral("disabledTools");
const QString kCustomShortcuts = QStringLiteral("customKeyboardShortcuts");
const QString kEnableSourceControl = QStringLiteral("enableSourceControl");
const QString kRefreshLocalStatusAuto = QStringLiteral("refreshLocalStatusAuto");
const QString kFetchAndRefreshServerStatus = QStringLiteral("fetchAndRefreshServerStatus");
const QString kAddAndRemoveFilesAuto = QStringLiteral("addAndRemoveFilesAuto");
const QString kShowSourceControlChanges = QStringLiteral("showSourceControlChanges");
const QString kShowHiddenFiles = QStringLiteral("showHiddenFilesInInspector");
const QString kHiddenModelIds = QStringLiteral("hiddenModelIds");
const QString kArchivedChatRetention = QStringLiteral("archivedChatRetention");
const QString kArchivedWorkspaceRetention = QStringLiteral("archivedWorkspaceRetention");
const QString kToolOrder = QStringLiteral("toolOrder");

// Guards the override and the lazily made instance below. QMutex is not recursive by default, so
// code that runs while it is held must not call shared() or setShared().
QMutex g_sharedMutex;
AppSettings *g_sharedOverride = nullptr;
std::unique_ptr<AppSettings> g_sharedInstance;
AppSettings::AppearanceApplier g_appearanceApplier;

// Absent keys and stored false differ: only absence gives true.
bool switchValue(const UserDefaults &defaults, const QString &key)
{
    return defaults.contains(key) ? defaults.boolValue(key) : true;
}

// A list whose every element is a string; anything else reads as empty.
QStringList stringArray(const UserDefaults &defaults, const QString &key)
{
    // The stored type is checked before converting, because QVariant would turn a single string
    // into a list of one element.
    const QVariant value = defaults.storedValue(key);
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList();
    if (value.userType() != QMetaType::QVariantList)
        return {};
    QStringList strings;
    for (const QVariant &element : value.toList()) {
        // One element of another type discards the whole list: "a", 5, "b" reads as empty, not as
        // "a", "b".
        if (element.userType() != QMetaType::QString)
            return {};
        strings << element.toString();
    }
    return strings;
}

QString stringValue(const UserDefaults &defaults, const QString &key)
{
    // Without the type check a stored number such as 42 would be converted and read as the text
    // "42".
    const QVariant value = defaults.storedValue(key);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// Only a stored integer of exactly 30, 60 or 90 counts; text, fractions and other numbers do not.
AppSettings::ArchiveRetention retentionValue(const UserDefaults &defaults, const QString &key)
{
    const QVariant value = defaults.storedValue(key);
    // Checked before toLongLong(), which would also accept the text "30".
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        break;
    default:
        return AppSettings::ArchiveRetention::never;
    }
    // An integer that matches no choice, such as 45, falls back to never, the choice that keeps
    // archives.
    return archiveRetentionFromRaw(value.toLongLong()).value_or(AppSettings::ArchiveRetention::never);
}

// QSet has no stable iteration order. Sorting makes equal sets produce the same stored list,
// whatever order their elements were added in.
QStringList sortedList(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

struct SplitName {
    QString first;
    QString last;
};

// Splits at the first space: "A B C" gives first "A" and last "B C", and a single word leaves the
// last name empty. A full name equal to the user name counts as no real name and gives two empty
// strings.
SplitName splitFullName(const AppSettings::AccountNames &names)
{
    if (names.fullName.isEmpty() || names.fullName == names.userName)
        return {};
    QStringList pieces = names.fullName.split(QLatin1Char(' '));
    const QString first = pieces.takeFirst();
    return { first, pieces.join(QLatin1Char(' ')) };
}

} // namespace

AppSettings::AccountNames AppSettings::systemAccountNames()
{
    AccountNames names;
    // sysconf() answers -1 when the system states no limit; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // getpwuid_r() also returns 0 when the user has no entry, leaving `found` null, so both are
    // checked. The entry's strings point into `buffer` and are copied into QStrings while it still
    // exists.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        names.userName = QString::fromLocal8Bit(found->pw_name);
        // The GECOS field: "Full Name,room,phone,...".
        names.fullName = QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0);
    }
    // The fallbacks run in this order because the second copies the result of the first. A full
    // name filled in this way equals the user name, which splitFullName() then rejects, so a login
    // name is not shown as a first name.
    if (names.userName.isEmpty())
        names.userName = QString::fromLocal8Bit(qgetenv("USER"));
    if (names.fullName.isEmpty())
        names.fullName = names.userName;
    return names;
}

// The provider is moved into place before load() runs, since loading may call it to derive the
// names. Loading assigns the fields directly, so construction emits none of the change signals,
// but it can write derived names to the defaults.
AppSettings::AppSettings(UserDefaults &defaults, NotificationCenter &center,
                         AccountNamesProvider accountNames, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_center(center)
    , m_accountNames(std::move(accountNames))
{
    load();
}

// For the shared instance this runs from the defaults' destroyed signal, which QObject's
// destructor emits once the UserDefaults part is already gone. Teardown must therefore not read or
// write m_defaults.
AppSettings::~AppSettings() = default;

// An override wins over the instance made here. The lock is held through construction, so two
// threads cannot each create one. The returned reference must not be kept past the life of the
// standard defaults or of the override.
AppSettings &AppSettings::shared()
{
    QMutexLocker lock(&g_sharedMutex);
    if (g_sharedOverride)
        return *g_sharedOverride;
    if (!g_sharedInstance) {
        UserDefaults &defaults = UserDefaults::standard();
        g_sharedInstance = std::make_unique<AppSettings>(defaults, NotificationCenter::shared());
        // Never outlive the defaults it writes to (tests replace the standard defaults per test).
        QObject::connect(&defaults, &QObject::destroyed, [] {
            // The connection has no receiver object, so this runs directly in the thread that
            // destroys the defaults. After the reset, the next shared() call builds a fresh
            // instance on the standard defaults of that moment.
            QMutexLocker lock(&g_sharedMutex);
            g_sharedInstance.reset();
        });
    }
    return *g_sharedInstance;
}

// Takes no ownership: the caller keeps `settings` alive while it is set and passes null to return
// to the default instance, which is hidden meanwhile, not destroyed.
void AppSettings::setShared(AppSettings *settings)
{
    QMutexLocker lock(&g_sharedMutex);
    g_sharedOverride = settings;
}

void AppSettings::setAppearanceApplier(AppearanceApplier applier)
{
    g_appearanceApplier = std::move(applier);
}

// Does nothing until an applier is set. load() does not call it, so a stored mode needs this call
// after startup to take effect.
void AppSettings::applyAppearance() const
{
    if (g_appearanceApplier)
        g_appearanceApplier(m_appearanceMode);
}

void AppSettings::load()
{
    const UserDefaults &d = m_defaults;
    // Two fallbacks are needed: the default text covers an absent key, value_or() covers stored
    // text that names no mode.
    m_appearanceMode = appearanceModeFromRaw(d.stringValue(kAppearanceMode, QStringLiteral("system")))
                           .value_or(AppearanceMode::system);
    m_terminalAppearanceMode
        = terminalAppearanceModeFromRaw(d.stringValue(kTerminalAppearanceMode, QStringLiteral("auto")))
              .value_or(TerminalAppearanceMode::automatic);
    // An absent key reads as 0, which the check below turns into 1.0, as it does a stored -2.
    const double scale = d.doubleValue(kTextSizeScale, 0);
    m_textSizeScale = scale > 0 ? scale : 1.0; // also rejects NaN

    loadNames();

    m_enableAllTools = switchValue(d, kEnableAllTools);
    const QStringList disabled = stringArray(d, kDisabledTools);
    // The set drops duplicates. The tool order below stays a list, since its sequence is the
    // setting.
    m_disabledTools = QSet<QString>(disabled.begin(), disabled.end());
    m_toolOrder = stringArray(d, kToolOrder);
    const QStringList hidden = stringArray(d, kHiddenModelIds);
    m_hiddenModelIds = QSet<QString>(hidden.begin(), hidden.end());

    m_archivedChatRetention = retentionValue(d, kArchivedChatRetention);
    m_archivedWorkspaceRetention = retentionValue(d, kArchivedWorkspaceRetention);

    m_enableSourceControl = switchValue(d, kEnableSourceControl);
    m_refreshLocalStatusAuto = switchValue(d, kRefreshLocalStatusAuto);
    m_fetchAndRefreshServerStatus = switchValue(d, kFetchAndRefreshServerStatus);
    m_addAndRemoveFilesAuto = switchValue(d, kAddAndRemoveFilesAuto);
    m_showSourceControlChanges = switchValue(d, kShowSourceControlChanges);
    m_showHiddenFilesInInspector = switchValue(d, kShowHiddenFiles);

    // A dictionary from string to data. One value of another type drops the whole map; data that
    // does not decode drops only its own entry.
    m_customShortcuts.clear();
    const QVariant stored = d.storedValue(kCustomShortcuts);
    if (stored.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        // True for an empty map as well, which then adds nothing. With one byte array and one
        // string, neither entry is loaded. Keys are not checked against the known actions, so an
        // unfamiliar one is kept and written back at the next save.
        const bool allData = std::all_of(map.cbegin(), map.cend(), [](const QVariant &v) {
            return v.userType() == QMetaType::QByteArray;
        });
        if (allData) {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (auto combo = KeyCombo::fromJson(it.value().toByteArray()))
                    m_customShortcuts.insert(it.key(), *combo);
            }
        }
    }
}

// The first name's key alone decides. Once it exists, even with an empty or wrongly typed value,
// both names come from the store and a missing last name stays empty.
void AppSettings::loadNames()
{
    if (m_defaults.contains(kFirstName)) {
        m_firstName = stringValue(m_defaults, kFirstName);
        m_lastName = stringValue(m_defaults, kLastName);
        return;
    }
    const SplitName names = splitFullName(m_accountNames ? m_accountNames() : AccountNames {});
    m_firstName = names.first;
    m_lastName = names.last;
    // Written also when empty, so the derivation runs once.
    m_defaults.set(kFirstName, m_firstName);
    m_defaults.set(kLastName, m_lastName);
}

void AppSettings::post(const QString &name) const
{
    m_center.post(name);
}

// The field and the store are updated before anyone is told, so observers that read back see the
// new mode. Writing, posting and applying also happen when the mode is the same; only the signal
// depends on a difference, which has to be computed before the assignment.
void AppSettings::setAppearanceMode(AppearanceMode mode)
{
    const bool changed = mode != m_appearanceMode;
    m_appearanceMode = mode;
    m_defaults.set(kAppearanceMode, rawValue(mode));
    post(settingsNotifications::appearanceModeChanged);
    applyAppearance();
    if (changed)
        Q_EMIT appearanceModeChanged();
}

void AppSettings::setTextSizeScale(double scale)
{
    const bool changed = scale != m_textSizeScale;
    m_textSizeScale = scale;
    m_defaults.set(kTextSizeScale, scale);
    post(settingsNotifications::textSizeScaleChanged);
    // Both kinds of observers are told after the assignment and only on a real difference, whereas
    // the notification above goes out on each call.
    if (changed) {
        m_textSizeScaleSource.notifyChanged();
        Q_EMIT textSizeScaleChanged();
    }
}

void AppSettings::setTerminalAppearanceMode(TerminalAppearanceMode mode)
{
    const bool changed = mode != m_terminalAppearanceMode;
    m_terminalAppearanceMode = mode;
    m_defaults.set(kTerminalAppearanceMode, rawValue(mode));
    post(settingsNotifications::terminalAppearanceModeChanged);
    if (changed)
        Q_EMIT terminalAppearanceModeChanged();
}

// Names have no notification, only the Qt signal. Storing an empty name keeps the key, so the next
// load does not derive the names again.
void AppSettings::setFirstName(const QString &name)
{
    const bool changed = name != m_firstName;
    m_firstName = name;
    m_defaults.set(kFirstName, name);
    if (changed)
        Q_EMIT firstNameChanged();
}

void AppSettings::setLastName(const QString &name)
{
    const bool changed = name != m_lastName;
    m_lastName = name;
    m_defaults.set(kLastName, name);
    if (changed)
        Q_EMIT lastNameChanged();
}

// Leaves the set of disabled tools untouched, so individual choices survive switching this off and
// on. The notification is shared with the disabled tools and the tool order, so its receivers
// cannot tell from the name which one changed.
void AppSettings::setEnableAllTools(bool enabled)
{
    const bool changed = enabled != m_enableAllTools;
    m_enableAllTools = enabled;
    m_defaults.set(kEnableAllTools, enabled);
    post(settingsNotifications::toolSettingsChanged);
    if (changed)
        Q_EMIT enableAllToolsChanged();
}

void AppSettings::setDisabledTools(const QSet<QString> &tools)
{
    const bool changed = tools != m_disabledTools;
    m_disabledTools = tools;
    m_defaults.set(kDisabledTools, sortedList(tools));
    post(settingsNotifications::toolSettingsChanged);
    if (changed)
        Q_EMIT disabledToolsChanged();
}

void AppSettings::setCustomShortcuts(const QMap<QString, KeyCombo> &shortcuts)
{
    const bool changed = shortcuts != m_customShortcuts;
    m_customShortcuts = shortcuts;
    // Serializes m_customShortcuts, so it has to follow the assignment.
    saveCustomShortcuts();
    if (changed)
        Q_EMIT customShortcutsChanged();
}

void AppSettings::setCustomShortcut(KeyboardShortcutAction action, const KeyCombo &combo)
{
    // Edits a copy because setCustomShortcuts() compares its argument with the field. Changing the
    // field in place would make the two equal and suppress the signal.
    auto shortcuts = m_customShortcuts;
    shortcuts.insert(rawValue(action), combo);
    setCustomShortcuts(shortcuts);
}

// Brings the action back to its default combination. Removing one that was not customized still
// writes and posts, but emits no signal.
void AppSettings::removeCustomShortcut(KeyboardShortcutAction action)
{
    auto shortcuts = m_customShortcuts;
    shortcuts.remove(rawValue(action));
    setCustomShortcuts(shortcuts);
}

void AppSettings::saveCustomShortcuts()
{
    QVariantMap stored;
    for (auto it = m_customShortcuts.cbegin(); it != m_customShortcuts.cend(); ++it)
        stored.insert(it.key(), it.value().toJson());
    // An empty map is written as an empty dictionary; the key stays.
    m_defaults.set(kCustomShortcuts, stored);
    post(settingsNotifications::shortcutSettingsChanged);
}

namespace {
// The common path of the boolean setters below, in the same order as the other setters. `field`
// refers to the member itself, so assigning it updates the object. An empty notification name
// means only the signal is sent; the template parameter accepts the member pointer of whichever
// signal belongs to the switch.
template<typename Signal>
void assignSwitch(AppSettings *self, UserDefaults &defaults, bool &field, bool value, const QString &key,
                  const QString &notification, NotificationCenter &center, Signal signal)
{
    const bool changed = value != field;
    field = value;
    defaults.set(key, value);
    if (!notification.isEmpty())
        center.post(notification);
    if (changed)
        Q_EMIT(self->*signal)();
}
} // namespace

void AppSettings::setEnableSourceControl(bool value)
{
    // The empty braces become an empty notification name, so this switch is announced by its
    // signal alone.
    assignSwitch(this, m_defaults, m_enableSourceControl, value, kEnableSourceControl, {}, m_center,
                 &AppSettings::enableSourceControlChanged);
}

void AppSettings::setRefreshLocalStatusAuto(bool value)
{
    assignSwitch(this, m_defaults, m_refreshLocalStatusAuto, value, kRefreshLocalStatusAuto, {}, m_center,
                 &AppSettings::refreshLocalStatusAutoChanged);
}

void AppSettings::setFetchAndRefreshServerStatus(bool value)
{
    assignSwitch(this, m_defaults, m_fetchAndRefreshServerStatus, value, kFetchAndRefreshServerStatus, {},
                 m_center, &AppSettings::fetchAndRefreshServerStatusChanged);
}

void AppSettings::setAddAndRemoveFilesAuto(bool value)
{
    assignSwitch(this, m_defaults, m_addAndRemoveFilesAuto, value, kAddAndRemoveFilesAuto, {}, m_center,
                 &AppSettings::addAndRemoveFilesAutoChanged);
}

void AppSettings::setShowSourceControlChanges(bool value)
{
    assignSwitch(this, m_defaults, m_showSourceControlChanges, value, kShowSourceControlChanges, {}, m_center,
                 &AppSettings::showSourceControlChangesChanged);
}

void AppSettings::setShowHiddenFilesInInspector(bool value)
{
    // Unlike the other switches that use this helper, this one also posts a notification, on each
    // call.
    assignSwitch(this, m_defaults, m_showHiddenFilesInInspector, value, kShowHiddenFiles,
                 settingsNotifications::showHiddenFilesChanged, m_center,
                 &AppSettings::showHiddenFilesInInspectorChanged);
}

// Stores the ids that are hidden, so a model not listed here counts as visible.
void AppSettings::setHiddenModelIdsSet(const QSet<QString> &ids)
{
    const bool changed = ids != m_hiddenModelIds;
    m_hiddenModelIds = ids;
    m_defaults.set(kHiddenModelIds, sortedList(ids));
    post(settingsNotifications::modelVisibilityChanged);
    if (changed) {
        m_hiddenModelIdsSource.notifyChanged();
        Q_EMIT hiddenModelIdsSetChanged();
    }
}

void AppSettings::setArchivedChatRetention(ArchiveRetention retention)
{
    const bool changed = retention != m_archivedChatRetention;
    m_archivedChatRetention = retention;
    // Stored as a number, because retentionValue() accepts only integer types when loading.
    m_defaults.set(kArchivedChatRetention, rawValue(retention));
    post(settingsNotifications::archiveRetentionChanged);
    if (changed)
        Q_EMIT archivedChatRetentionChanged();
}

// Posts the same notification as the chat retention, so receivers have to look at both values.
void AppSettings::setArchivedWorkspaceRetention(ArchiveRetention retention)
{
    const bool changed = retention != m_archivedWorkspaceRetention;
    m_archivedWorkspaceRetention = retention;
    m_defaults.set(kArchivedWorkspaceRetention, rawValue(retention));
    post(settingsNotifications::archiveRetentionChanged);
    if (changed)
        Q_EMIT archivedWorkspaceRetentionChanged();
}

// Compared and stored as a sequence: the same tools in another order count as a change, and the
// list is not sorted on its way to the store.
void AppSettings::setToolOrder(const QStringList &order)
{
    const bool changed = order != m_toolOrder;
    m_toolOrder = order;
    m_defaults.set(kToolOrder, order);
    post(settingsNotifications::toolSettingsChanged);
    if (changed)
        Q_EMIT toolOrderChanged();
}

// While the stored name is empty, the account name is derived anew at each call and not saved. The
// result can still be empty if the account offers no real name.
QString AppSettings::displayFirstName() const
{
    if (!m_firstName.isEmpty())
        return m_firstName;
    return splitFullName(m_accountNames ? m_accountNames() : AccountNames {}).first;
}

// The set holds exceptions, so enabling removes: with "x" and "y" disabled, enabling "x" leaves
// "y". It works on a copy so that setDisabledTools() can detect the difference.
void AppSettings::setTool(const QString &toolId, bool enabled)
{
    auto tools = m_disabledTools;
    if (enabled)
        tools.remove(toolId);
    else
        tools.insert(toolId);
    setDisabledTools(tools);
}

void AppSettings::setModel(const QString &modelId, bool visible)
{
    auto ids = m_hiddenModelIds;
    if (visible)
        ids.remove(modelId);
    else
        ids.insert(modelId);
    setHiddenModelIdsSet(ids);
}

// A custom combination replaces the default outright; without one the default applies.
KeyCombo AppSettings::effectiveKeyCombo(KeyboardShortcutAction action) const
{
    const auto it = m_customShortcuts.constFind(rawValue(action));
    return it != m_customShortcuts.cend() ? it.value() : defaultKeyCombo(action);
}

// Compares the combinations in effect, not the defaults. If an action was moved from X to Y, X is
// free for others and Y is taken. `excluding` is the action being edited, which would otherwise
// conflict with itself. With several matches, the first in the order of
// allKeyboardShortcutActions() is returned.
std::optional<KeyboardShortcutAction> AppSettings::conflictingAction(const KeyCombo &combo,
                                                                     KeyboardShortcutAction excluding) const
{
    for (KeyboardShortcutAction action : allKeyboardShortcutActions()) {
        if (action != excluding && effectiveKeyCombo(action) == combo)
            return action;
    }
    return std::nullopt;
}

// These texts are what gets stored, so they must stay as they are for saved modes to load. Having
// no default branch lets compilers warn about an enumerator that is not handled.
QString rawValue(AppSettings::AppearanceMode mode)
{
    switch (mode) {
    case AppSettings::AppearanceMode::system:
        return QStringLiteral("system");
    case AppSettings::AppearanceMode::light:
        return QStringLiteral("light");
    case AppSettings::AppearanceMode::dark:
        return QStringLiteral("dark");
    }
    return {};
}

// Searches through rawValue(), so both directions share one set of texts. A new mode must also be
// added to this list or its stored text will not load. Matching is case-sensitive: "Dark" gives no
// mode.
std::optional<AppSettings::AppearanceMode> appearanceModeFromRaw(const QString &raw)
{
    for (auto mode : { AppSettings::AppearanceMode::system, AppSettings::AppearanceMode::light,
                       AppSettings::AppearanceMode::dark }) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString rawValue(AppSettings::TerminalAppearanceMode mode)
{
    switch (mode) {
    case AppSettings::TerminalAppearanceMode::automatic:
        // The stored text differs from the enumerator's name.
        return QStringLiteral("auto");
    case AppSettings::TerminalAppearanceMode::light:
        return QStringLiteral("light");
    case AppSettings::TerminalAppearanceMode::dark:
        return QStringLiteral("dark");
    }
    return {};
}

std::optional<AppSettings::TerminalAppearanceMode> terminalAppearanceModeFromRaw(const QString &raw)
{
    for (auto mode :
         { AppSettings::TerminalAppearanceMode::automatic, AppSettings::TerminalAppearanceMode::light,
           AppSettings::TerminalAppearanceMode::dark }) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// The enumerator's own number is the stored form, so renumbering one changes what saved values
// mean.
int rawValue(AppSettings::ArchiveRetention retention)
{
    return static_cast<int>(retention);
}

// Takes 64 bits so that a large stored number is not cut down to a valid one: 4294967326 narrowed
// to 32 bits would be 30.
std::optional<AppSettings::ArchiveRetention> archiveRetentionFromRaw(qint64 days)
{
    for (auto retention : allArchiveRetentions()) {
        if (rawValue(retention) == days)
            return retention;
    }
    return std::nullopt;
}

// Also the list archiveRetentionFromRaw() searches, so a new period has to be added here, with the
// array size raised, before its stored value can load.
std::array<AppSettings::ArchiveRetention, 4> allArchiveRetentions()
{
    return { AppSettings::ArchiveRetention::never, AppSettings::ArchiveRetention::thirtyDays,
             AppSettings::ArchiveRetention::sixtyDays, AppSettings::ArchiveRetention::ninetyDays };
}

QString displayLabel(AppSettings::ArchiveRetention retention)
{
    if (retention == AppSettings::ArchiveRetention::never)
        return QStringLiteral("Never");
    // The number of days comes from the enumerator's value, so sixtyDays gives "After 60 days".
    return QStringLiteral("After %1 days").arg(rawValue(retention));
}

} // namespace corvane
