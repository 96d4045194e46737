#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

class QWidget;

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Readable QString / QByteArray values in gtest failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '"' << b.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace corvane::test {

// Spins the event loop until `predicate` holds; returns whether it held. Only a hang ends the
// wait: it lasts at least two minutes whatever `timeoutMs` says (see TestSupport.cpp).
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);

// Lets queued events run for a short while (for "nothing happens" checks).
void processEvents(int ms = 50);

// Runs the events already posted (layouts, queued checks, repaints asked for while painting) and
// paints the window now, so that a count of paints started next sees only what follows.
void paintPendingNow(QWidget *window);

// Counts the paint events of the objects it is installed on as an event filter.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Folder with the test fixtures' built programs (the fake agent tools).
QString fixturesDir();

// Base fixture: a private HOME, XDG folders, application-support folder and user defaults for
// every test, removed afterwards.
class CorvaneTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString tempPath(const QString &relative = {}) const;
    QString homePath() const;
    QString supportPath() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_oldHome;
    std::shared_ptr<void> m_defaults;
};

} // namespace corvane::test
