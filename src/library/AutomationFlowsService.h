#pragma once

#include "library/FlowFiles.h"
#include "library/LibraryService.h"
#include "model/AutomationFlow.h"

#include <vector>

namespace corvane {

// Mirrors the flow files (the user's ".claude/flows", each project's ".corvane/flows") into
// AutomationFlow records, writes the default flows when missing and edits the files. Main thread only.
class AutomationFlowsService : public LibraryService
{
    Q_OBJECT
public:
    using ScannedFlow = corvane::ScannedFlow;

    explicit AutomationFlowsService(QObject *parent = nullptr);

    // Every stored flow, by name (case-insensitive, digits as numbers).
    const std::vector<store::Ref<AutomationFlow>> &flows() const { return m_flows; }

    // File operations; the caller reloads afterwards.
    QString createUserFlow(const QString &name);
    QString createProjectFlow(const QString &name, const QUrl &projectURL);
    // Rewrites the file (moving it when the name changes), then updates the record; the caller saves.
    void saveFlow(AutomationFlow &flow, const QString &name, const QString &description, const QString &icon,
                  const QString &colorHex, const QString &coordinatorPrompt,
                  const QStringList &availableAgentNames, const std::optional<QStringList> &enabledGateNames,
                  bool skipImplementationPhase, bool skipReviewPhase, bool requiresExistingDiff,
                  const QString &permissionModeRaw, bool defaultOpenWorkspace,
                  const std::optional<libraryfiles::FileText> &textWhenMissing = std::nullopt,
                  const std::optional<QStringList> &keysToWrite = std::nullopt);
    void deleteFlowFile(const AutomationFlow &flow);
    std::optional<QString> loadCoordinatorPrompt(const AutomationFlow &flow) const;

    // One mirror pass on `context`, saved at the end. Throws store::StoreError when the save fails.
    static void syncFlows(store::ModelContext &context, const QList<QUrl> &projectPaths);

Q_SIGNALS:
    void flowsChanged();

protected:
    void prepareReload() override;
    void sync(store::ModelContext &context, const QList<QUrl> &projectPaths) override;
    void publish(store::ModelContext &modelContext) override;

private:
    std::vector<store::Ref<AutomationFlow>> m_flows;
};

} // namespace corvane
