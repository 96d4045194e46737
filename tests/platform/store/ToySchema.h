/*
 * Declares five record classes that refer to one another, plus a function that gathers them into
 * one schema. Each class keeps its fields in a macro that receives other macros as parameters, and
 * hands that list to CORVANE_RECORD, so one list can be expanded in several ways. Relationships
 * name their counterpart by field: Owner.folders pairs with Folder.owner, Folder.notes with
 * Note.folder, Folder.tags with Tag.folder, and Note.tags with Tag.notes. Both ends of a pair must
 * therefore be changed together.
 */
#pragma once

#include "platform/store/ModelContainer.h"

// A small schema exercising every kind of field and relationship.
namespace toy {

// Relationships run in both directions, so no class order would let each list mention only classes
// already defined; Owner, for one, refers to Folder.
class Owner;
class Folder;
class Note;
class Tag;
class Pin;

// Keep // comments out of these lists: lines ending in a backslash are joined first, so such a
// comment would swallow every entry after it.
#define TOY_OWNER_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                           \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(QString, name, setName, QString())                                                                  \
    TO_MANY(Folder, folders, setFolders, owner, Nullify)

class Owner : public corvane::store::Record
{
    CORVANE_RECORD(Owner, TOY_OWNER_FIELDS)
public:
    // The schemaEntity() call runs before the Record base exists, so it must not depend on the
    // state of the object being built.
    explicit Owner(const QString &name = {})
        : Record(schemaEntity())
    {
        setName(name);
    }
};

#define TOY_FOLDER_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                          \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(QString, title, setTitle, QString())                                                                \
    OPT(QString, statusRaw, setStatusRaw, std::nullopt)                                                      \
    ATTR(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())                                \
    ATTR(bool, pinned, setPinned, false)                                                                     \
    TO_ONE(Owner, owner, setOwner)                                                                           \
    TO_MANY(Note, notes, setNotes, folder, Cascade)                                                          \
    TO_MANY(Tag, tags, setTags, folder, Cascade)

class Folder : public corvane::store::Record
{
    // The preprocessor does not group by braces, so the comma between the two names splits them
    // into separate macro arguments. The strings repeat field names from the list above, and
    // renaming a field there does not update them.
    CORVANE_RECORD(Folder, TOY_FOLDER_FIELDS, { "statusRaw", "createdAt" })
public:
    explicit Folder(const QString &title = {})
        : Record(schemaEntity())
    {
        setTitle(title);
    }
};

#define TOY_NOTE_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                            \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(QString, text, setText, QString())                                                                  \
    ATTR(qint64, rank, setRank, 0)                                                                           \
    ATTR(double, weight, setWeight, 1.5)                                                                     \
    ATTR(QDateTime, timestamp, setTimestamp, QDateTime::currentDateTimeUtc())                                \
    OPT(QDateTime, dueAt, setDueAt, std::nullopt)                                                            \
    OPT(QUrl, link, setLink, std::nullopt)                                                                   \
    OPT(QByteArray, blob, setBlob, std::nullopt)                                                             \
    OPT(QStringList, words, setWords, std::nullopt)                                                          \
    ATTR(corvane::store::StringMap, files, setFiles, corvane::store::StringMap())                            \
    OPT(qint64, score, setScore, std::nullopt)                                                               \
    TO_ONE(Folder, folder, setFolder)                                                                        \
    TO_ONE(Pin, pin, setPin)                                                                                 \
    MANY_TO_MANY(Tag, tags, setTags, notes, Nullify)

class Note : public corvane::store::Record
{
    CORVANE_RECORD(Note, TOY_NOTE_FIELDS, { "timestamp" })
public:
    explicit Note(const QString &text = {})
        : Record(schemaEntity())
    {
        setText(text);
    }
    // Binds the field to text, so callers pass only the piece to add.
    void appendToText(const QString &piece) { appendText(Fields::text, piece); }
    void compactTheText() { compactText(Fields::text); }
};

// The many-to-many link is declared on both sides, each naming the other's field: notes here gives
// tags, and tags in Note gives notes.
#define TOY_TAG_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                             \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(QString, label, setLabel, QString())                                                                \
    TO_ONE(Folder, folder, setFolder)                                                                        \
    MANY_TO_MANY(Note, notes, setNotes, tags, Nullify)

class Tag : public corvane::store::Record
{
    CORVANE_RECORD(Tag, TOY_TAG_FIELDS)
public:
    explicit Tag(const QString &label = {})
        : Record(schemaEntity())
    {
        setLabel(label);
    }
};

// A to-one without inverse points here (Note.pin).
#define TOY_PIN_FIELDS(ATTR, OPT, TO_ONE, TO_MANY, MANY_TO_MANY)                                             \
    ATTR(QUuid, id, setId, QUuid::createUuid())                                                              \
    ATTR(QString, label, setLabel, QString())

// Has no field leading back to Note, so a Pin alone does not tell which notes refer to it.
class Pin : public corvane::store::Record
{
    CORVANE_RECORD(Pin, TOY_PIN_FIELDS)
public:
    explicit Pin(const QString &label = {})
        : Record(schemaEntity())
    {
        setLabel(label);
    }
};

// Being inline lets several source files include this header without duplicate definitions. A new
// record class has to be added to the type list by hand, as declaring it above does not put it
// there.
inline corvane::store::Schema schema()
{
    return corvane::store::Schema::of<Owner, Folder, Note, Tag, Pin>(QStringLiteral("1.0.0"));
}

} // namespace toy
