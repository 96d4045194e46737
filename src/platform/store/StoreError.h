#pragma once

#include <QString>

#include <stdexcept>

namespace corvane::store {

// A failure of the store, with a description for the console or the user.
class StoreError : public std::runtime_error
{
public:
    enum class Kind {
        Locked, // another instance of the program has the store open
        Corrupt, // the file is not a usable store
        NewerSchema, // written by a newer version of the program
        Io, // the file or its folder cannot be read or written
        Failed, // a statement failed (constraint, full disk, ...)
        Interrupted, // a read stopped by its thread's StatementInterrupt
        Busy, // another connection held the store's write lock for longer than the wait
    };

    StoreError(Kind kind, const QString &description)
        : std::runtime_error(description.toStdString())
        , m_kind(kind)
        , m_description(description)
    {
    }

    Kind kind() const { return m_kind; }
    QString description() const { return m_description; }

private:
    Kind m_kind;
    QString m_description;
};

} // namespace corvane::store
