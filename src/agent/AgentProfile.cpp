#include "agent/AgentProfile.h"

#include "model/Profile.h"

namespace corvane {

AgentProfile AgentProfile::from(const std::shared_ptr<const Profile> &profile)
{
    AgentProfile result;
    if (!profile)
        return result;
    result.id = profile->id();
    result.name = profile->name();
    result.isDefault = profile->isDefault();
    result.configDirPath = profile->configDirPath();
    result.codexHomeDir = profile->codexHomeDir();
    result.accountEmail = profile->accountEmail();
    result.record = profile;
    result.hasRecord = true;
    return result;
}

} // namespace corvane
