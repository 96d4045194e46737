#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Where a new, cloned or imported skill goes: the home folder's library, or a project's.
struct SkillLocation {
    std::optional<QUrl> project; // none: the home folder

    static SkillLocation global() { return {}; }
    static SkillLocation inProject(const QUrl &root) { return { root }; }
    bool isGlobal() const { return !project.has_value(); }

    // Projects are told apart by their URL's full text.
    bool operator==(const SkillLocation &other) const
    {
        if (isGlobal() || other.isGlobal())
            return isGlobal() == other.isGlobal();
        return project->toString(QUrl::FullyEncoded) == other.project->toString(QUrl::FullyEncoded);
    }
};

inline size_t qHash(const SkillLocation &location, size_t seed = 0)
{
    return location.isGlobal() ? ::qHash(0, uint(seed))
                               : ::qHash(location.project->toString(QUrl::FullyEncoded), uint(seed));
}

} // namespace corvane
