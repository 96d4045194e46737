/*
 * Sets up the Agents page and moves values between its editor fields and the tool model. The
 * constructor passes the page's names, texts and metrics to build(). buildEditorFields() ties each
 * input to a member of AgentEditorValues and keeps the field pointers, which renderEditor() later
 * uses to show the model's current values. The fields must therefore exist before the first
 * render.
 */
#include "ui/agents/AgentsOverviewToolView.h"

#include "ui/transcript/LiveMarkdownEditor.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kSectionSpacing = 8;
} // namespace

AgentsOverviewToolView::AgentsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                                               std::shared_ptr<store::ModelContainer> container,
                                               QWidget *parent)
    : LibraryToolPageOf(windowState, std::move(projectPaths), std::move(container), parent)
{
    const QString icon = QStringLiteral("person.crop.rectangle.stack.fill");
    // Called in this constructor's body because a virtual call made in a base constructor would
    // not yet reach the overrides of this class.
    build(m_model,
          { .pageName = QStringLiteral("toolPage-agents"),
            .headerName = QStringLiteral("agentsHeader"),
            .newName = QStringLiteral("newAgent"),
            .newHelp = tr("New agent"),
            .deleteTitle = tr("Delete Agent"),
            .gridName = QStringLiteral("agentGrid"),
            .editorName = QStringLiteral("agentEditor"),
            .title = tr("Agents"),
            .icon = icon,
            .tint = &purpleOf,
            .loading = tr("Scanning agents…"),
            .emptyTitle = tr("No Agents Found"),
            .emptyText = tr("Create a subagent to reuse a system prompt and toolset."),
            .metrics = { { tr("Total"), icon, &purpleOf },
                         { tr("User"), QStringLiteral("globe"), &purpleOf },
                         { tr("Project"), QStringLiteral("folder.fill"), &blueOf } } });
}

// The first text given to each line field is an example of its value, and the member pointer says
// which value it edits.
void AgentsOverviewToolView::buildEditorFields()
{
    QVBoxLayout *identity = section(tr("Identity"));
    // The name field is handed to the base first, since the next lines fetch it back through
    // nameField().
    setNameField(lineField(m_model, QStringLiteral("implementer"), &AgentEditorValues::name));
    nameField()->setObjectName(QStringLiteral("editName"));
    m_displayNameField = lineField(m_model, QStringLiteral("Implementer"), &AgentEditorValues::displayName);
    identity->addWidget(labelled(tr("Name (file stem)"), nameField()));
    identity->addWidget(labelled(tr("Display name"), m_displayNameField));
    identity->addWidget(labelled(tr("Description"), makeDescriptionField(m_model)));

    QVBoxLayout *routing = section(tr("Routing"));
    // The tools are edited as one string. AgentsToolModel::save() splits it at the commas, and
    // blank text becomes no list at all, which is the "inherit" of the label.
    m_toolsField = lineField(m_model, QStringLiteral("Read, Edit, Bash"), &AgentEditorValues::toolsText);
    // A blank model is likewise saved as no value rather than as an empty one.
    m_modelField = lineField(m_model, QStringLiteral("claude-opus-4-6"), &AgentEditorValues::model);
    routing->addWidget(labelled(tr("Allowed tools (comma-separated, blank = inherit)"), m_toolsField));
    routing->addWidget(labelled(tr("Model (blank = inherit)"), m_modelField));

    QVBoxLayout *appearance = section(tr("Appearance"));
    auto *appearanceRow = new QHBoxLayout;
    appearanceRow->setSpacing(kSectionSpacing);
    m_iconField = lineField(m_model, QStringLiteral("person.crop.circle"), &AgentEditorValues::icon);
    m_colorField = lineField(m_model, QStringLiteral("#7B61FF"), &AgentEditorValues::colorHex);
    appearanceRow->addWidget(labelled(tr("Icon (SF Symbol)"), m_iconField));
    appearanceRow->addWidget(labelled(tr("Color (hex)"), m_colorField));
    appearance->addLayout(appearanceRow);

    QVBoxLayout *prompt = section(tr("System prompt"));
    prompt->addWidget(makePromptField(m_model, &AgentEditorValues::systemPrompt));
}

// The argument is ignored, so the fields are filled whether or not the grid is showing.
void AgentsOverviewToolView::renderEditor(bool)
{
    // Kept in step with the model on the grid page too.
    const AgentEditorValues edit = m_model->edit();
    renderEditorFrame();
    // Each pair joins a field to its value. A new field needs an entry here as well as in
    // buildEditorFields(), or it would not follow the model.
    renderFields({ { nameField(), edit.name },
                   { m_displayNameField, edit.displayName },
                   { m_toolsField, edit.toolsText },
                   { m_modelField, edit.model },
                   { m_iconField, edit.icon },
                   { m_colorField, edit.colorHex } },
                 edit.description);
    renderPrompt(edit.systemPrompt);
}

} // namespace corvane
