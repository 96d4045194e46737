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

    // What one pass reads of the folders: the user's files, and each project folder's (only those
    // with files), on any thread.
    struct Found {
        QList<ScannedFlow> user;
        QList<QPair<QString, QList<ScannedFlow>>> projects;
    };
    static Found scanFlows(const QList<QUrl> &projectPaths);
    // Mirrors what a pass read into `context` and saves it. Throws store::StoreError when the save
    // fails.
    static void mirrorFlows(store::ModelContext &context, const Found &found);
    // Both at once, on the context's thread.
    static void syncFlows(store::ModelContext &context, const QList<QUrl> &projectPaths);

Q_SIGNALS:
    void flowsChanged();

protected:
    Scanner scanner(const QList<QUrl> &projectPaths) const override;
    void publish(store::ModelContext &modelContext) override;

private:
    std::vector<store::Ref<AutomationFlow>> m_flows;
};

} // namespace corvane
