/*
 * Defines a stored record holding a numbered copy of a skill's files, with a creation time. The
 * constructor takes the id, number, files and time from its caller. Skill::takeSnapshot then adds
 * the optional label and the link to the skill, and the skill's Cascade relation refers back
 * through that link.
 */
#pragma once

#include "platform/store/Record.h"

namespace corvane {

class Skill;

// A snapshot of a skill's files, taken before they change.
#define CORVANE_SKILLVERSION_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(qint64, versionNumber, setVersionNumber, 0)                                                         \
    ATTR(store::StringMap, files, setFiles, store::StringMap())                                              \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    OPT(QString, label, setLabel, std::nullopt)                                                              \
    TO_ONE(Skill, skill, setSkill)

class SkillVersion : public store::Record
{
    CORVANE_RECORD(SkillVersion, CORVANE_SKILLVERSION_FIELDS)
public:
    SkillVersion(const QUuid &id, qint64 versionNumber, const store::StringMap &files,
                 const QDateTime &createdAt)
        : Record(schemaEntity())
    {
        setId(id);
        setVersionNumber(versionNumber);
        // Skill::takeSnapshot passes a map from bare file name to full text, without folder paths.
        setFiles(files);
        setCreatedAt(createdAt);
    }
};

} // namespace corvane
