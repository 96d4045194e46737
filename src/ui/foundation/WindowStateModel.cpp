/*
 * Holds a window's view state and reports changes in two ways, through observable sources and Qt
 * signals. Each getter marks a read on its field's own source, so an observer depends on just the
 * fields it read. Each setter hands the new value to one shared helper, then emits its signal if
 * the helper reports a change. The active profile also passes through the user defaults, read at
 * construction and written by its setter.
 */
#include "ui/foundation/WindowStateModel.h"

#include "platform/UserDefaults.h"

namespace corvane {

namespace {
// Stores before it notifies, so an observer that reads back at once gets the new value. The result
// tells the setter whether to emit its signal.
template<class T> bool assign(T &field, const T &value, ObservableSource &source)
{
    if (field == value)
        return false;
    field = value;
    source.notifyChanged();
    return true;
}
} // namespace

WindowStateModel::WindowStateModel(QObject *parent)
    : QObject(parent)
{
    const QString key = QString::fromLatin1(activeProfileIdKey);
    const QString text = UserDefaults::standard().stringValue(key);
    // A valid id goes through the setter below, so it is also written back in the setter's form:
    // upper case, without braces.
    const QUuid id = QUuid::fromString(text);
    // A text that is not an identifier is left as it is; this window simply has no profile.
    if (!text.isEmpty() && !id.isNull())
        setActiveProfileId(id);
}

bool WindowStateModel::isSidebarCollapsed() const
{
    m_sidebarSource.access();
    return m_sidebarCollapsed;
}

void WindowStateModel::setIsSidebarCollapsed(bool collapsed)
{
    if (assign(m_sidebarCollapsed, collapsed, m_sidebarSource))
        Q_EMIT isSidebarCollapsedChanged();
}

bool WindowStateModel::isInspectorCollapsed() const
{
    m_inspectorSource.access();
    return m_inspectorCollapsed;
}

void WindowStateModel::setIsInspectorCollapsed(bool collapsed)
{
    if (assign(m_inspectorCollapsed, collapsed, m_inspectorSource))
        Q_EMIT isInspectorCollapsedChanged();
}

std::optional<QUuid> WindowStateModel::selectedWorkspaceId() const
{
    m_workspaceSource.access();
    return m_selectedWorkspaceId;
}

void WindowStateModel::setSelectedWorkspaceId(const std::optional<QUuid> &id)
{
    if (assign(m_selectedWorkspaceId, id, m_workspaceSource))
        Q_EMIT selectedWorkspaceIdChanged();
}

std::optional<QUuid> WindowStateModel::selectedChatIdInWorkspace() const
{
    m_chatSource.access();
    return m_selectedChatIdInWorkspace;
}

void WindowStateModel::setSelectedChatIdInWorkspace(const std::optional<QUuid> &id)
{
    if (assign(m_selectedChatIdInWorkspace, id, m_chatSource))
        Q_EMIT selectedChatIdInWorkspaceChanged();
}

std::optional<QUuid> WindowStateModel::activeProfileId() const
{
    m_profileSource.access();
    return m_activeProfileId;
}

void WindowStateModel::setActiveProfileId(const std::optional<QUuid> &id)
{
    const bool changed = assign(m_activeProfileId, id, m_profileSource);
    const QString key = QString::fromLatin1(activeProfileIdKey);
    if (id)
        UserDefaults::standard().set(key, id->toString(QUuid::WithoutBraces).toUpper());
    else
        UserDefaults::standard().remove(key);
    // Emitted after the defaults are written, so a slot that reads them finds the new id.
    if (changed)
        Q_EMIT activeProfileIdChanged();
}

} // namespace corvane
