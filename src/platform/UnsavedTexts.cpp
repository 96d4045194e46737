/*
 * Keeps one callback per living owner and asks them all for their unsaved texts on demand.
 */
#include "platform/UnsavedTexts.h"

#include <algorithm>

namespace corvane {

UnsavedTexts &UnsavedTexts::shared()
{
    static UnsavedTexts texts;
    return texts;
}

void UnsavedTexts::add(QObject *owner, Source source)
{
    // Registering again replaces the owner's earlier source.
    remove(owner);
    m_sources.append({ QPointer<QObject>(owner), std::move(source) });
}

void UnsavedTexts::remove(QObject *owner)
{
    // Entries whose owner was destroyed are swept out here too.
    m_sources.erase(
        std::remove_if(m_sources.begin(), m_sources.end(),
                       [owner](const auto &entry) { return !entry.first || entry.first == owner; }),
        m_sources.end());
}

QList<UnsavedTexts::Text> UnsavedTexts::texts() const
{
    QList<Text> texts;
    for (const auto &[owner, source] : m_sources)
        if (owner)
            texts << source();
    return texts;
}

} // namespace corvane
