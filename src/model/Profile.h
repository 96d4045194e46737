#pragma once

#include "model/RawEnum.h"
#include "platform/store/Record.h"

#include <QColor>

namespace corvane {

class Project;

// The colours a user can give a profile.
enum class ProfileColor { blue, purple, pink, red, orange, yellow, green, teal, indigo, gray };

template<> struct EnumTexts<ProfileColor> {
    static constexpr std::array<const char *, 10> raw { "blue",   "purple", "pink", "red",    "orange",
                                                        "yellow", "green",  "teal", "indigo", "gray" };
};

namespace profile_color {
// "#" and six upper-case digits, e.g. "#0A84FF".
QString hex(ProfileColor color);
QString displayName(ProfileColor color);
// The colour whose hex equals the text, ignoring letter case; whole text, so "0A84FF" without
// the number sign matches nothing.
std::optional<ProfileColor> fromHex(const std::optional<QString> &hex);
} // namespace profile_color

// One agent account: configuration folders of both tools, sign-in facts, colour and projects.
#define CORVANE_PROFILE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                     \
    ATTR(QUuid, id, setId, QUuid())                                                                          \
    ATTR(QString, name, setName, QString())                                                                  \
    ATTR(QString, configDirPath, setConfigDirPath, QString())                                                \
    OPT(QString, iconName, setIconName, std::nullopt)                                                        \
    OPT(QString, colorHex, setColorHex, std::nullopt)                                                        \
    ATTR(qint64, sortOrder, setSortOrder, 0)                                                                 \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime())                                                    \
    OPT(QDateTime, lastLoginAt, setLastLoginAt, std::nullopt)                                                \
    OPT(QString, accountEmail, setAccountEmail, std::nullopt)                                                \
    OPT(QString, codexHomeDir, setCodexHomeDir, std::nullopt)                                                \
    OPT(QString, codexAccountEmail, setCodexAccountEmail, std::nullopt)                                      \
    OPT(QDateTime, codexLastLoginAt, setCodexLastLoginAt, std::nullopt)                                      \
    OPT(QString, defaultModelId, setDefaultModelId, std::nullopt)                                            \
    OPT(QString, commitMessageModelId, setCommitMessageModelId, std::nullopt)                                \
    ATTR(bool, isDefault, setIsDefault, false)                                                               \
    OPT(QUuid, lastActiveWorkspaceId, setLastActiveWorkspaceId, std::nullopt)                                \
    TO_MANY(Project, projects, setProjects, profile, Nullify)

class Profile : public store::Record
{
    CORVANE_RECORD(Profile, CORVANE_PROFILE_FIELDS)
public:
    Profile(const QUuid &id, const QString &name, const QString &configDirPath,
            const std::optional<QString> &iconName, const std::optional<QString> &colorHex, qint64 sortOrder,
            const QDateTime &createdAt, const std::optional<QDateTime> &lastLoginAt,
            const std::optional<QString> &accountEmail, bool isDefault,
            const std::optional<QUuid> &lastActiveWorkspaceId);

    // The profile's colour; that of `blue` when colorHex is absent or unreadable.
    QColor color() const;
    // The first character of the name in upper case ("?" for an empty name); not trimmed.
    QString initial() const;
    // Signed in to either tool.
    bool isSignedIn() const;
};

} // namespace corvane
