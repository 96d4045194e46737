/*
 * Supplies the schema and the configuration of the persistent store and opens the store with them.
 * openModelContainer() passes both to the platform store together with the caller's options and
 * hands its OpenResult back untouched. The schema is one shared object, whereas the configuration
 * is built anew, folder included, by each call.
 */
#include "model/ModelContainer.h"

#include "model/AgentDefinition.h"
#include "model/AutomationFlow.h"
#include "model/AutomationIteration.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/ChecklistItem.h"
#include "model/GateResult.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Message.h"
#include "model/Milestone.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/QualityGate.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"

namespace corvane {

const store::Schema &modelSchema()
{
    // Built by the first call and kept until the process ends, so callers may hold the reference.
    // A record type becomes part of the schema by being named in this list.
    static const store::Schema schema
        = store::Schema::of<Project, Workspace, Chat, Message, ProjectAction, Skill, SkillVersion, Issue,
                            IssueLabel, Milestone, ChatActivityDay, Profile, AgentDefinition, AutomationFlow,
                            QualityGate, AutomationRun, AutomationIteration, GateResult, ChecklistItem>(
            QStringLiteral("1.0.0"));
    return schema;
}

store::StoreConfiguration modelStoreConfiguration()
{
    store::StoreConfiguration configuration;
    configuration.name = QStringLiteral("Corvane");
    configuration.folder = AppPaths::applicationSupport();
    return configuration;
}

store::ModelContainer::OpenResult openModelContainer(const store::ContainerOptions &options)
{
    return store::ModelContainer::openMovingAsideOnFailure(modelSchema(), modelStoreConfiguration(), options);
}

} // namespace corvane
