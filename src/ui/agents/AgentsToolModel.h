#pragma once

#include "library/AgentDefinitionsService.h"
#include "ui/agents/LibraryToolModel.h"

#include <memory>
#include <optional>

namespace corvane {

// Where a new definition file goes: the user's agents folder, or a project's.
using AgentLocation = LibraryLocation;

// The eight editable values of a definition, as the editor holds them.
struct AgentEditorValues {
    QString name;
    QString displayName;
    QString description;
    QString systemPrompt;
    QString toolsText;
    QString model;
    QString icon = QStringLiteral("person.crop.circle");
    QString colorHex = QStringLiteral("#7B61FF");
    friend bool operator==(const AgentEditorValues &, const AgentEditorValues &) = default;
};

// The Agents tool's state and actions: the service's list and counts, grid or one definition's
// editor, the create sheet's fields, and the file operations. Main thread only.
class AgentsToolModel : public LibraryEditorModel<AgentDefinition, AgentEditorValues>
{
    Q_OBJECT
public:
    AgentsToolModel(std::shared_ptr<store::ModelContainer> container, QList<QUrl> projectPaths,
                    QObject *parent = nullptr);

    AgentDefinitionsService &service() { return *m_service; }
    const std::vector<store::Ref<AgentDefinition>> &agents() const { return m_service->agents(); }
    bool isLoading() const override { return m_service->isLoading(); }
    void reload();

    void loadEditor(const AgentDefinition &agent);
    // Writes the shown definition; false (and saveError) when the service refused.
    bool save();
    // Moves the definition's file to the trash; false (and saveError) when it stays.
    bool deleteAgent(const store::Ref<AgentDefinition> &agent);

    void startCreate() { openCreate(); }
    void createAgent();

    // "Read, Edit" <-> list: blank text gives none; only commas and blanks give an empty list.
    static std::optional<QStringList> parseToolsText(const QString &text);
    static QString toolsText(const std::optional<QStringList> &tools);
    // The front-matter keys of the values that differ between `from` and `to`.
    static QStringList changedKeys(const AgentEditorValues &from, const AgentEditorValues &to);
    static QString displayTitle(const AgentDefinition &agent);

    // The shared page and sheet act through these.
    void reloadAll() override { reload(); }
    void createItem() override { createAgent(); }
    QString detailTitle() const override { return m_detail ? displayTitle(*m_detail) : QString(); }
    bool saveDetail() override { return save(); }
    const std::vector<store::Ref<AgentDefinition>> &items() const override { return agents(); }
    bool deleteItem(const store::Ref<AgentDefinition> &agent) override { return deleteAgent(agent); }

protected:
    void loadValues(const AgentDefinition &agent) override { loadEditor(agent); }
    AgentEditorValues valuesOfText(const QString &text, const QString &path) const override;

private:
    std::unique_ptr<AgentDefinitionsService> m_service;
};

} // namespace corvane
