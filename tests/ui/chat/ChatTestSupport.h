/*
 * Drives a real composer with key events and generated files, and records what it asks of its
 * delegate. A test takes a composer from `makeComposer`, types or attaches, waits for the
 * attachments to settle, then reads the fixture's one delegate, which composers made by the same
 * fixture share. The session-driven fixture adds a store holding one saved chat and a session
 * manager over it, both on a manual clock. Set-up runs base first and teardown base last, and a
 * derived fixture has to keep that order.
 */
#pragma once

#include "TestSupport.h"
#include "ui/design/DesignTestSupport.h"

#include "model/Attachment.h"
#include "session/SessionManager.h"
#include "platform/Clock.h"
#include "model/ModelContainer.h"
#include "model/Chat.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatInputViewDelegate.h"
#include "ui/chat/ChatTextView.h"
#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

#include <memory>

namespace corvane::test {

// Records the composer's intents; takes turns unless told to refuse.
class RecordingDelegate : public ChatInputViewDelegate
{
public:
    struct Turn {
        QString text;
        QList<Attachment> attachments;
    };
    bool acceptsTurns = true;
    QList<Turn> turns;
    int stops = 0;
    int dictationToggles = 0;
    QList<PermissionMode> modes;

    bool chatInputDidSubmit(const QString &text, const QList<Attachment> &attachments) override
    {
        // Recorded before the answer is given, so a refused turn is in `turns` too: its size
        // counts submissions, not acceptances.
        turns.append({ text, attachments });
        return acceptsTurns;
    }
    void chatInputDidRequestStop() override { ++stops; }
    void chatInputDidChangePermissionMode(PermissionMode mode) override { modes << mode; }
    void chatInputDidToggleDictation() override { ++dictationToggles; }
};

// The design tests' settings and palette, with composers shown in their own windows.
class ComposerTest : public DesignTest
{
protected:
    void TearDown() override
    {
        // Message boxes are top-level widgets that no test holds, so one left open would show up
        // in the next test's `attachmentAlerts`. Only boxes are deleted here, because composers
        // belong to the `unique_ptr` the test got.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(w))
                delete w;
        }
        DesignTest::TearDown();
    }

    // A composer shown at 600 wide in its own active window, with a recording delegate.
    std::unique_ptr<ChatInputView> makeComposer(bool enabled = true)
    {
        auto composer = std::make_unique<ChatInputView>();
        // The composer gets a bare pointer to a fixture member, so it must not outlive the
        // fixture; one held in the test body goes first.
        composer->setDelegate(&delegate);
        composer->resize(600, ChatInputView::minHeight);
        composer->show();
        QApplication::setActiveWindow(composer.get());
        processEvents(5);
        // With `enabled` false the composer keeps the state it was constructed in; nothing here
        // disables it.
        if (enabled)
            composer->setDisabled(false, std::nullopt);
        return composer;
    }

    static void type(ChatInputView &composer, const QString &text) { QTest::keyClicks(composer.textView(), text); }
    static void key(ChatInputView &composer, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(composer.textView(), Qt::Key(key), modifiers);
    }

    // Files and pasted pictures are built on a worker: waits until every one has joined or failed.
    static bool attachmentsSettle(ChatInputView &composer)
    {
        // True at once when nothing is pending. A failed attachment also leaves the count, so
        // success has to be checked separately.
        return waitUntil([&] { return composer.pendingAttachmentCount() == 0; });
    }

    // The "Cannot attach file" messages open now, their informative texts in order.
    static QStringList attachmentAlerts()
    {
        QStringList texts;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // The visibility check skips boxes already closed but not yet deleted.
            if (box && box->isVisible() && box->text() == QStringLiteral("Cannot attach file"))
                texts << box->informativeText();
        }
        return texts;
    }

    // A file of `size` bytes starting with `head` (the format's leading bytes).
    QUrl makeFile(const QString &name, const QByteArray &head, qint64 size)
    {
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
        // The head is never cut: a `size` at or below its length leaves just the head. Otherwise
        // the file grows with zero bytes, so an 8-byte head with size 1000 is followed by 992
        // zeros.
        if (size > head.size()) {
            file.resize(size);
        }
        file.close();
        return QUrl::fromLocalFile(path);
    }
    QUrl makePng(const QString &name, QSize size = QSize(40, 30))
    {
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so without the fill the picture would differ
        // between runs.
        image.fill(Qt::darkCyan);
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return QUrl::fromLocalFile(path);
    }
    QUrl makePdf(const QString &name, qint64 size = 0)
    {
        const QByteArray minimal = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                   "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                                   "trailer<</Root 1 0 R>>\n%%EOF\n";
        // The default size of 0 becomes the length of the minimal document; a larger one pads with
        // zeros after the end marker.
        return makeFile(name, minimal, std::max<qint64>(size, minimal.size()));
    }

    RecordingDelegate delegate;
};

// A stored chat and a session registry around it, for views that a live session drives.
class SessionDrivenComposerTest : public ComposerTest
{
protected:
    void SetUp() override
    {
        ComposerTest::SetUp();
        store::ContainerOptions options;
        options.clock = &m_clock;
        m_container = openModelContainer(options).container;
        // The chat goes in through a context of its own, so other contexts can find it only once
        // it is saved.
        auto context = m_container->newContext();
        context->insert(store::make<Chat>(m_chatId, QStringLiteral("Fix login"), m_clock.now(), 0, std::nullopt,
                                          std::nullopt, false, std::nullopt, std::nullopt));
        context->save();
        SessionEnvironment environment;
        environment.clock = &m_clock;
        environment.notificationCenter = &m_center;
        m_manager = std::make_unique<SessionManager>(environment);
        m_manager->setModelContainer(m_container);
    }
    void TearDown() override
    {
        // The manager goes before the container it was given, and both before the base teardown.
        m_manager.reset();
        m_container.reset();
        ComposerTest::TearDown();
    }

    // The container and the manager hold pointers to the clock, and the manager to the center as
    // well. Declared first, these two are destroyed last.
    ManualClock m_clock;
    NotificationCenter m_center;
    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<SessionManager> m_manager;
    QUuid m_chatId = QUuid::createUuid();
};

} // namespace corvane::test
