#pragma once

#include "git/GitBranch.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace corvane::test {

// Holds an asynchronous step until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    void close() { m_open = false; }

Q_SIGNALS:
    void opened();

private:
    bool m_open = true;
};

inline QCoro::Task<> passGate(Gate *gate)
{
    if (gate && !gate->isOpen())
        co_await qCoro(gate, &Gate::opened);
}

// A branch loader the test steers: counts its calls, waits at its gate, then answers or fails with
// what it holds when the gate opens.
struct FakeBranchLoader {
    int calls = 0;
    QList<GitBranch> result;
    bool fails = false;
    Gate gate;
    QStringList *order = nullptr;
    QString name;
};

inline QCoro::Task<QList<GitBranch>> fakeLoad(FakeBranchLoader *loader)
{
    ++loader->calls;
    if (loader->order)
        loader->order->append(loader->name);
    co_await passGate(&loader->gate);
    if (loader->fails)
        throw std::runtime_error("offline");
    co_return loader->result;
}

inline GitBranch localBranch(const QString &name)
{
    return GitBranch { name, name, false, std::nullopt, false };
}
inline GitBranch remoteBranch(const QString &name)
{
    return GitBranch { name, name, false, std::nullopt, true };
}

} // namespace corvane::test
