/*
 * Drives the transcript's row widgets and checks what they show, how tall they are and what a
 * click or key press does. Where a MessageView is used, it picks the row widget from the message's
 * role and content type, and the test reaches that widget through row() with a cast to the class
 * expected for that kind. Other tests configure a widget such as SystemMessageView or
 * UserBubbleView directly. The clipboard, the text-size scale and the URL handlers are shared by
 * the whole process, and edits to a message or to the scale are read back after processEvents.
 */
#include "RowsTestSupport.h"

#include "model/MessageMetadata.h"
#include "ui/design/KestoButton.h"
#include "ui/transcript/CopyableMessageWrapper.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/SystemMessageView.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ThinkingDotsView.h"
#include "ui/transcript/ToolMessageView.h"
#include "ui/transcript/UserBubbleView.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class MessageRowsTest : public test::RowsTest
{
};

TEST_F(MessageRowsTest, TheRoleDecidesTheRowAndTheKindOnlyForSystemMessages)
{
    // One role and content type with the row they must give. A null rowClass stands for no row
    // widget at all, and the loop below then expects a height of 0 as well.
    struct Case {
        MessageRole role;
        MessageContentType kind;
        MessageRowKind row;
        const char *rowClass;
    };
    const Case cases[] = {
        { MessageRole::user, MessageContentType::text, MessageRowKind::userBubble, "corvane::transcript::CopyableMessageWrapper" },
        { MessageRole::user, MessageContentType::error, MessageRowKind::userBubble, "corvane::transcript::CopyableMessageWrapper" },
        { MessageRole::assistant, MessageContentType::text, MessageRowKind::none, nullptr },
        { MessageRole::assistant, MessageContentType::authError, MessageRowKind::none, nullptr },
        { MessageRole::system, MessageContentType::authError, MessageRowKind::authError, "corvane::transcript::AuthErrorMessageView" },
        { MessageRole::system, MessageContentType::error, MessageRowKind::systemError, "corvane::transcript::SystemMessageView" },
        { MessageRole::system, MessageContentType::text, MessageRowKind::systemLine, "corvane::transcript::SystemMessageView" },
        { MessageRole::system, MessageContentType::permissionDenied, MessageRowKind::systemLine, "corvane::transcript::SystemMessageView" },
        { MessageRole::thinking, MessageContentType::text, MessageRowKind::thinkingDots, "corvane::transcript::ThinkingDotsView" },
        { MessageRole::tool, MessageContentType::text, MessageRowKind::toolCall, "corvane::transcript::ToolMessageView" },
        { MessageRole::tool, MessageContentType::toolComplete, MessageRowKind::toolCall, "corvane::transcript::ToolMessageView" },
    };
    for (const Case &c : cases) {
        // Names the failing pair, since every case runs through the same expectations.
        SCOPED_TRACE((rawValue(c.role) + QLatin1Char('/') + rawValue(c.kind)).toStdString());
        MessageView view;
        view.setMessage(message(c.role, c.kind, QStringLiteral("Something went wrong")));
        EXPECT_EQ(view.rowKind(), c.row);
        if (c.rowClass) {
            // The assertion ends the test on a missing row, with a clearer message than a class
            // name compared with null would give.
            ASSERT_TRUE(view.row()) << "no row";
        }
        // EXPECT_STREQ counts two null pointers as equal, so this one check also covers the
        // assistant cases: no row gives nullptr, and their rowClass is nullptr.
        EXPECT_STREQ(view.row() ? view.row()->metaObject()->className() : nullptr, c.rowClass);
        if (!c.rowClass) {
            EXPECT_EQ(view.heightForWidth(600), 0);
        }
    }
    // An error line is red, any other system line secondary.
    MessageView error;
    error.setMessage(message(MessageRole::system, MessageContentType::error, QStringLiteral("x")));
    // The static_cast is unchecked; it holds because the table above has already shown that a
    // system error gets a SystemMessageView.
    EXPECT_TRUE(static_cast<SystemMessageView *>(error.row())->isError());
}

// A tool's failure can run to several lines: it reads from the left, and all of it can be copied
// with the keyboard. Other system lines stay centred.
TEST_F(MessageRowsTest, AnErrorReadsFromTheLeftAndCopiesWhole)
{
    // The text has two lines, so the clipboard check below fails if copying stops at the first
    // line or drops the line break.
    const QString reason = QStringLiteral("Error: ERROR codex_exec: failed to connect to the service\n"
                                          "error sending request for url (https://api.example/v1/responses)");
    MessageView error;
    error.setMessage(message(MessageRole::system, MessageContentType::error, reason));
    // The view gets the height it asks for at 600, so the row is laid out at full size before the
    // mouse and key events reach it.
    error.resize(600, error.heightForWidth(600));
    error.show();
    auto *line = static_cast<SystemMessageView *>(error.row());
    test::processEvents(5);
    // alignment() can carry vertical flags too; the mask leaves just the horizontal part for the
    // comparison.
    EXPECT_EQ(line->textView()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    line->textView()->setFocus();
    QTest::mouseClick(line->textView(), Qt::LeftButton, {}, QPoint(5, 5));
    // Select all and then copy go through real key events, so this covers the widget's focus and
    // shortcut handling and not just a copy method.
    QTest::keyClick(line->textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(line->textView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), reason);

    MessageView notice;
    notice.setMessage(
        message(MessageRole::system, MessageContentType::text, QStringLiteral("Reconnecting... 2/5")));
    EXPECT_EQ(static_cast<SystemMessageView *>(notice.row())->textView()->alignment()
                  & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
}

TEST_F(MessageRowsTest, ARowFollowsItsMessageLive)
{
    auto m = live(message(MessageRole::system, MessageContentType::text, QStringLiteral("Connecting")));
    MessageView view;
    view.setMessage(m);
    // The pointer is taken once and read again after the edit, so the test needs a content change
    // to update this same row widget and not swap it for a new one.
    auto *line = static_cast<SystemMessageView *>(view.row());
    m->setContent(QStringLiteral("Connected"));
    test::processEvents(5);
    EXPECT_EQ(line->textView()->plainText(), QStringLiteral("Connected"));
    // The kind is part of what the view follows: the same message moves from a plain system line
    // to a sign-in error without another setMessage. The old line pointer is not used after this,
    // since the row may have been replaced.
    m->setContentType(MessageContentType::authError);
    test::processEvents(5);
    EXPECT_EQ(view.rowKind(), MessageRowKind::authError);
}

TEST_F(MessageRowsTest, LoginAgainCallsTheHostOnlyWhenConnected)
{
    MessageView view;
    view.setMessage(message(MessageRole::system, MessageContentType::authError, QStringLiteral("Session expired")));
    auto *auth = static_cast<AuthErrorMessageView *>(view.row());
    EXPECT_EQ(auth->loginButton()->title(), QStringLiteral("Login Again"));
    auth->loginButton()->click(); // nobody listens: nothing happens
    // The spy is connected after the first click, so a count of 1 is the second click alone.
    QSignalSpy login(&view, &MessageView::onLoginRequested);
    auth->loginButton()->click();
    EXPECT_EQ(login.count(), 1);
}

TEST_F(MessageRowsTest, AnEmptySystemLineKeepsItsInsets)
{
    SystemMessageView empty;
    empty.configure(QString(), false);
    SystemMessageView one;
    one.configure(QStringLiteral("x"), false);
    // An empty string must still take the height of one line of text, the same as "x".
    EXPECT_EQ(empty.heightForWidth(500), one.heightForWidth(500));
    // The insets of a system line come to 8, so a height above 8 shows that room for the text is
    // counted as well.
    EXPECT_GT(empty.heightForWidth(500), 8);
}

TEST_F(MessageRowsTest, TheBubbleShowsMetadataAttachmentsAndCopiesTheTextAlone)
{
    MessageMetadata metadata;
    AttachmentReference image;
    image.id = QUuid::createUuid();
    image.fileName = QStringLiteral("shot.png");
    AttachmentReference pasted;
    pasted.id = QUuid::createUuid();
    pasted.type = AttachmentType::tempFile;
    pasted.fileName = QStringLiteral("Pasted text (5 chars)");
    metadata.attachments = QList<AttachmentReference> { image, pasted };
    metadata.taskContext = TaskContextReference { QStringLiteral("Fix login"), QStringLiteral("Bug"), QStringLiteral("High") };
    // The content carries one bracketed marker line per attachment after the typed text. The
    // bubble must leave the markers out of its text and take the attachments from the metadata.
    auto m = message(MessageRole::user, MessageContentType::text,
                     QStringLiteral("Look at this\n[Image: shot.png]\n[File: Pasted text (5 chars)]"), std::nullopt, json(metadata.toJson()));
    MessageView view;
    view.setMessage(m);
    auto *wrapper = static_cast<CopyableMessageWrapper *>(view.row());
    // Two casts follow the nesting of a user row: the MessageView's row is the copy wrapper, and
    // the wrapper's content is the bubble.
    auto *bubble = static_cast<UserBubbleView *>(wrapper->messageContent());
    EXPECT_EQ(bubble->displayText(), QStringLiteral("Look at this"));
    EXPECT_EQ(bubble->issueTitle(), QStringLiteral("Fix login"));
    // An assertion and not an expectation, because the next line reads index 1 and must not run on
    // a shorter list.
    ASSERT_EQ(bubble->attachments().size(), 2);
    EXPECT_EQ(bubble->attachments()[1].fileName, QStringLiteral("Pasted text (5 chars)"));

    place(&view, 900);
    EXPECT_LE(bubble->bubbleRect().width(), 400);
    // right() is the last pixel column inside the rectangle, so adding 1 gives its outer edge: 900
    // - 16 = 884, which keeps the bubble 16 from the right side.
    EXPECT_EQ(bubble->bubbleRect().right() + 1, 900 - 16);

    // The copy line is always there; the button shows only under the pointer.
    EXPECT_EQ(wrapper->heightForWidth(900), bubble->heightForWidth(900) + 6 + 24);
    EXPECT_FALSE(isFadedIn(wrapper->copyButton()));
    enter(wrapper);
    EXPECT_TRUE(isFadedIn(wrapper->copyButton()));
    leave(wrapper);
    EXPECT_FALSE(isFadedIn(wrapper->copyButton()));

    // click() works without the pointer over the button. The clipboard must get the displayed
    // text, without the marker lines that the message content still holds.
    wrapper->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Look at this"));
    EXPECT_EQ(wrapper->copyButton()->iconName(), QStringLiteral("checkmark"));
}

TEST_F(MessageRowsTest, UnreadableMetadataShowsTheTextAlone)
{
    UserBubbleView bubble;
    // Metadata that does not parse counts as no metadata: no title and no attachments. The marker
    // line is still removed, so that step depends on the text alone.
    bubble.configure(QStringLiteral("Hello\n[PDF: a.pdf]"), QByteArray("{not json"));
    EXPECT_FALSE(bubble.issueTitle());
    EXPECT_TRUE(bubble.attachments().isEmpty());
    EXPECT_EQ(bubble.displayText(), QStringLiteral("Hello"));
    // Only attachment lines and no metadata: an empty accent bubble of its insets.
    UserBubbleView empty;
    empty.configure(QStringLiteral("[Image: a.png]"), std::nullopt);
    EXPECT_EQ(empty.heightForWidth(600), 16);
}

TEST_F(MessageRowsTest, EachCopyOfTheWrapperSchedulesItsOwnReset)
{
    auto *content = new SystemMessageView;
    CopyableMessageWrapper wrapper(content, Qt::AlignLeft);
    wrapper.setContent(QStringLiteral("text"));
    wrapper.copyButton()->click();
    // The clock is the test's own, so no real time passes. The first copy is at 0 with its reset
    // due at 1500, and the second at 1000 with a reset of its own due at 2500. A second copy does
    // not cancel or push back the first reset.
    clock.advance(1000);
    wrapper.copyButton()->click();
    EXPECT_TRUE(wrapper.copyFeedback()->isCopied());
    // The first reset ends the state early, half a second after the second copy.
    clock.advance(500);
    EXPECT_FALSE(wrapper.copyFeedback()->isCopied());
    EXPECT_EQ(wrapper.copyButton()->iconName(), QStringLiteral("doc.on.doc"));
}

TEST_F(MessageRowsTest, TheThinkingWaveRunsWhileShownAndEachDotFollows150Later)
{
    // The second argument of dotOffset is the elapsed time in milliseconds, and each dot repeats
    // the first one's curve 150 later. For t = 250, dot 1 at 400 and dot 2 at 550 must both equal
    // dot 0 at 250.
    for (qint64 t : { 0, 100, 250, 420, 800, 1234 }) {
        EXPECT_DOUBLE_EQ(ThinkingDotsView::dotOffset(1, t + 150), ThinkingDotsView::dotOffset(0, t)) << t;
        EXPECT_DOUBLE_EQ(ThinkingDotsView::dotOffset(2, t + 300), ThinkingDotsView::dotOffset(0, t)) << t;
    }
    EXPECT_DOUBLE_EQ(ThinkingDotsView::dotOffset(0, 400), 4.0);
    // At 100 the second dot has not reached its start at 150, so it rests at 0 and takes no value
    // from a negative time.
    EXPECT_DOUBLE_EQ(ThinkingDotsView::dotOffset(1, 100), 0.0);

    // The wave needs animations switched on. With that set, isAnimating follows visibility alone:
    // off before show, on while shown, off again after hide.
    design::Timing::setAnimationsEnabled(true);
    ThinkingDotsView dots;
    EXPECT_FALSE(dots.isAnimating());
    dots.show();
    EXPECT_TRUE(dots.isAnimating());
    dots.hide();
    EXPECT_FALSE(dots.isAnimating());
    EXPECT_EQ(dots.heightForWidth(300), 28);
}

TEST_F(MessageRowsTest, TextFollowsTheTextSizeScale)
{
    SystemMessageView line;
    line.configure(QStringLiteral("Resumed"), false);
    const int small = line.heightForWidth(600);
    // The scale belongs to a shared object. The line is not configured again, so it has to pick up
    // the change by itself.
    design::DesignScale::shared().setTextSizeScale(2.0);
    test::processEvents(5);
    const int large = line.heightForWidth(600);
    EXPECT_GT(large, small + 10);
    // The text is measured at 520, which is 80 less than the row's 600. What remains of the row's
    // height is the vertical insets, 8 even at scale 2.
    EXPECT_EQ(large - line.textView()->heightForWidth(520), 8); // insets do not scale
}

TEST_F(MessageRowsTest, OnlyWebAndMailLinksOpen)
{
    // The sink takes over all five schemes, including the refused ones. If openLink let a file or
    // ssh link through, it would show up in the sink's list and not start a program on the
    // machine.
    test::LinkSink sink;
    for (const char *scheme : { "http", "https", "mailto", "file", "ssh" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
    for (const char *link : { "https://example.com", "mailto:a@example.com", "file:///etc/passwd", "ssh://host" })
        TextBlockWidget::openLink(QUrl(QString::fromLatin1(link)));
    // The handlers are registered for the whole process while the sink lives only in this test, so
    // they are removed before it goes out of scope.
    for (const char *scheme : { "http", "https", "mailto", "file", "ssh" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_EQ(sink.opened, (QList<QUrl> { QUrl(QStringLiteral("https://example.com")), QUrl(QStringLiteral("mailto:a@example.com")) }));
}

TEST_F(MessageRowsTest, ClickingALinkInTheTextActivatesIt)
{
    TextBlockWidget text;
    // Two runs in the same font: "see " without a link and "docs" with one. The link's target is
    // the last field of the format, and the sameness of the fonts lets one QFontMetrics measure
    // across both.
    StyledText styled(QStringLiteral("see "), TextFormat { design::designFont(14, QFont::Normal), {}, std::nullopt, false, {} });
    styled.append(QStringLiteral("docs"), TextFormat { design::designFont(14, QFont::Normal), StyleColor::of(ColorRole::link),
                                                      std::nullopt, true, QStringLiteral("file:///etc/passwd") });
    text.setStyledText(styled);
    place(&text, 300);
    QSignalSpy activated(&text, &TextBlockWidget::linkActivated);
    // The width of "see d" puts the click at the end of the first letter of "docs", inside the
    // link and past the plain run.
    const int x = QFontMetrics(design::designFont(14, QFont::Normal)).horizontalAdvance(QStringLiteral("see d"));
    click(&text, QPoint(x, text.height() / 2));
    ASSERT_EQ(activated.count(), 1);
    // A file link is reported by the signal too. The choice of which schemes may open is made in
    // openLink, not here.
    EXPECT_EQ(activated.first().first().toUrl(), QUrl(QStringLiteral("file:///etc/passwd")));
    // Selecting and Ctrl+C copies the selection.
    text.select(0, 3);
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("see"));
}

} // namespace
