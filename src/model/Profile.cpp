/*
 * Holds the fixed colour palette and the values derived from a profile's stored fields. Palette
 * lookups go both ways through one table, by index from colour to hex and by search back, while
 * color() parses the stored hex text directly and so isn't limited to the palette.
 */
#include "model/Profile.h"

#include "model/HexColor.h"

#include <QTextBoundaryFinder>

namespace corvane {

namespace profile_color {

namespace {

struct ColorRow {
    const char *hex;
    const char *displayName;
};

// Rows are indexed by the enumerator's value, so their order must be that of ProfileColor: blue is
// 0 and red is 3. A colour added there needs a row at the same position.
constexpr ColorRow rows[] = {
    { "#0A84FF", "Blue" },   { "#BF5AF2", "Purple" }, { "#FF375F", "Pink" },  { "#FF453A", "Red" },
    { "#FF9F0A", "Orange" }, { "#FFD60A", "Yellow" }, { "#30D158", "Green" }, { "#64D2FF", "Teal" },
    { "#5E5CE6", "Indigo" }, { "#8E8E93", "Gray" },
};

} // namespace

QString hex(ProfileColor color)
{
    return QLatin1String(rows[int(color)].hex);
}

QString displayName(ProfileColor color)
{
    return QLatin1String(rows[int(color)].displayName);
}

std::optional<ProfileColor> fromHex(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString upper = text->toUpper();
    for (const ProfileColor color : allCases<ProfileColor>()) {
        if (hex(color).toUpper() == upper)
            return color;
    }
    return std::nullopt;
}

} // namespace profile_color

Profile::Profile(const QUuid &id, const QString &name, const QString &configDirPath,
                 const std::optional<QString> &iconName, const std::optional<QString> &colorHex,
                 qint64 sortOrder, const QDateTime &createdAt, const std::optional<QDateTime> &lastLoginAt,
                 const std::optional<QString> &accountEmail, bool isDefault,
                 const std::optional<QUuid> &lastActiveWorkspaceId)
    : Record(schemaEntity())
{
    setId(id);
    setName(name);
    setConfigDirPath(configDirPath);
    setIconName(iconName);
    setColorHex(colorHex);
    setSortOrder(sortOrder);
    setCreatedAt(createdAt);
    setLastLoginAt(lastLoginAt);
    setAccountEmail(accountEmail);
    setIsDefault(isDefault);
    setLastActiveWorkspaceId(lastActiveWorkspaceId);
}

QColor Profile::color() const
{
    if (const auto hexText = colorHex()) {
        if (const auto parsed = colorFromHex(*hexText))
            return *parsed;
    }
    // Dereferenced unchecked, so the blue row must stay text that colorFromHex() can read.
    return *colorFromHex(profile_color::hex(ProfileColor::blue));
}

QString Profile::initial() const
{
    const QString text = name();
    if (text.isEmpty())
        return QStringLiteral("?");
    // A grapheme can span several UTF-16 units, so an e followed by a combining accent stays
    // together: the boundary is 2 and left(2) keeps both. Upper-casing can lengthen the result, as
    // ß becomes SS.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const int end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1).toUpper();
}

bool Profile::isSignedIn() const
{
    return lastLoginAt().has_value() || codexLastLoginAt().has_value();
}

} // namespace corvane
