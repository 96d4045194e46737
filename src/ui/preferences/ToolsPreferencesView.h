#pragma once

#include "ui/tools/PinnedTool.h"

#include <QMap>
#include <QWidget>

namespace corvane {

namespace design {
class SwitchToggle;
}

// One pinned tool with its picture, its description and its switch.
class ToolSettingsRow : public QWidget
{
    Q_OBJECT
public:
    ToolSettingsRow(const PinnedTool &tool, QWidget *parent = nullptr);

    const PinnedTool &tool() const { return m_tool; }
    design::SwitchToggle *enabledSwitch() const { return m_switch; }
    // Shows `enabled`; a disabled row's switch cannot be operated.
    void setState(bool enabled, bool isDisabled);

signals:
    // The user turned the switch.
    void enabledChanged(bool enabled);

private:
    PinnedTool m_tool;
    design::SwitchToggle *m_switch = nullptr;
};

// The pinned tools the sidebar offers: one master switch for all of them, else one per tool. It reads
// the settings once when built; the master switch and the per-tool states are independent.
class ToolsPreferencesView : public QWidget
{
    Q_OBJECT
public:
    explicit ToolsPreferencesView(QWidget *parent = nullptr);

    // Each catalogue tool's enabled state as the settings hold it now.
    static QMap<QString, bool> initialToolStates();

    bool enableAllTools() const { return m_enableAllTools; }
    QMap<QString, bool> toolStates() const { return m_toolStates; }
    design::SwitchToggle *enableAllSwitch() const { return m_enableAll; }
    // In catalogue order.
    const QList<ToolSettingsRow *> &rows() const { return m_rows; }

private:
    bool isEnabled(const QString &toolId) const;
    void refreshRows();
    void setToolState(const QString &toolId, bool enabled);

    bool m_enableAllTools = true;
    QMap<QString, bool> m_toolStates;
    design::SwitchToggle *m_enableAll = nullptr;
    QList<ToolSettingsRow *> m_rows;
};

} // namespace corvane
