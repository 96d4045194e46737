#pragma once

#include "model/AgentModelDescriptor.h"

#include <QSet>
#include <QWidget>

class QLabel;

namespace corvane {

namespace design {
class SwitchToggle;
}

// One model of the catalogue with the switch that shows or hides it in the composer's picker.
class ModelSettingsRow : public QWidget
{
    Q_OBJECT
public:
    ModelSettingsRow(const AgentModelDescriptor &descriptor, bool isVisible, QWidget *parent = nullptr);

    const AgentModelDescriptor &descriptor() const { return m_descriptor; }
    design::SwitchToggle *visibleSwitch() const { return m_switch; }
    // Null for a model of the current generation.
    QLabel *previousBadge() const { return m_badge; }

signals:
    // The user turned the switch.
    void visibilityChanged(bool visible);

private:
    AgentModelDescriptor m_descriptor;
    design::SwitchToggle *m_switch = nullptr;
    QLabel *m_badge = nullptr;
};

// Which models the composer's model picker offers, one section per agent tool. It reads the hidden
// set once when built and writes each switch through at once.
class ModelsPreferencesView : public QWidget
{
    Q_OBJECT
public:
    explicit ModelsPreferencesView(QWidget *parent = nullptr);

    QSet<QString> hiddenIds() const { return m_hiddenIds; }
    // In catalogue order: the claude models, then the codex models.
    const QList<ModelSettingsRow *> &rows() const { return m_rows; }

private:
    QWidget *makeSection(AgentType agentType, const QString &title, const QString &subtitle);

    QSet<QString> m_hiddenIds;
    QList<ModelSettingsRow *> m_rows;
};

} // namespace corvane
