#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// The typed texts the app holds that are not on disk yet, other than the editor's open files: the
// editors that hold such a text (a memory file, a library page) list theirs here, so that quitting
// can ask about them. Main thread only.
class UnsavedTexts
{
public:
    struct Text {
        // What the question names, such as the file's name.
        QString name;
        // Writes the text; the reason when it could not.
        std::function<std::optional<QString>()> save;
        // Drops the typing: the editor shows the saved text again.
        std::function<void()> discard;
    };
    // The unsaved texts of one editor, now.
    using Source = std::function<QList<Text>()>;

    static UnsavedTexts &shared();

    // `owner`'s texts are listed through `source` until the owner goes.
    void add(QObject *owner, Source source);
    void remove(QObject *owner);
    QList<Text> texts() const;

private:
    QList<std::pair<QPointer<QObject>, Source>> m_sources;
};

} // namespace corvane
