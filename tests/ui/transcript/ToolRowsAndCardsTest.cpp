/*
 * Builds the transcript's widgets for tool calls, tool groups, permission requests and subagents
 * from messages, then reads back their child views, texts, symbols and sizes. The fixture makes
 * the messages and groups; a test hands one to a view, places or resizes it where geometry
 * matters, clicks or toggles it and checks the result. Expansion of a tool call lives outside its
 * widget, in expandedToolMessageIds(), keyed by message id, so tests look there as well as at the
 * row. A message that changes after a view has it goes through live() first, and events run before
 * the view is read again.
 */
#include "RowsTestSupport.h"

#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/transcript/DiffPreviewView.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/SubagentCardView.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolGroupView.h"
#include "ui/transcript/ToolMessageView.h"

#include <QAction>
#include <QShortcut>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class ToolRowsAndCardsTest : public test::RowsTest
{
protected:
    // The input is serialised to JSON bytes only when it is given, so a call without input carries
    // none at all rather than an empty object. The two differ: a Write or an Edit can expand on
    // its input alone.
    static store::Ref<Message> call(const QString &name, const QString &content, bool complete = true,
                                    std::optional<QJsonObject> input = std::nullopt)
    {
        auto m = toolCall(name, content, input ? std::optional<QByteArray>(json(*input)) : std::nullopt);
        m->setIsComplete(complete);
        return m;
    }
    // The group takes its id from its first message, so the list must not be empty: front() on an
    // empty vector is undefined. The id is read from g.messages, after the move, because the
    // parameter no longer holds the messages by then.
    static ToolGroup group(std::vector<store::Ref<Message>> messages)
    {
        ToolGroup g;
        g.messages = std::move(messages);
        g.id = g.messages.front()->id();
        return g;
    }
    // Aims at the header and not at the middle of the whole row, which in an expanded row can lie
    // on the output or the preview below it.
    static void clickHeader(ToolCallView &row) { click(&row, row.headerRect().center()); }
};

TEST_F(ToolRowsAndCardsTest, TheDisclosureShowsOnlyWhenTheCallCanExpand)
{
    ToolMessageView single;
    // One line of content and no input leave nothing to open, so the disclosure stays hidden, and
    // the click on the header must neither expand the row nor emit the signal.
    single.setMessage(call(QStringLiteral("Bash"), QStringLiteral("Bash: ls")));
    place(&single, 600);
    EXPECT_FALSE(single.disclosureView()->isVisibleTo(&single));
    QSignalSpy toggled(&single, &ToolCallView::onToggleExpand);
    clickHeader(single);
    EXPECT_FALSE(single.isExpanded());
    EXPECT_EQ(toggled.count(), 0);

    // A Write with input expands before any output, to its preview.
    ToolMessageView write;
    // Nine content lines are one more than the Write preview shows, so the cut is tested too. The
    // call is not complete, which gives the title its "..." in place of a tick.
    write.setMessage(call(QStringLiteral("Write"), QStringLiteral("Write: a.txt"), false,
                          QJsonObject { { QStringLiteral("content"), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9") } }));
    place(&write, 600);
    EXPECT_TRUE(write.disclosureView()->isVisibleTo(&write));
    EXPECT_EQ(write.titleView()->plainText(), QStringLiteral("... Write"));
    // Taken before the click, so the later comparison shows that the open preview adds to the
    // height at the same width.
    const int collapsed = write.heightForWidth(600);
    QSignalSpy writeToggled(&write, &ToolCallView::onToggleExpand);
    clickHeader(write);
    EXPECT_TRUE(write.isExpanded());
    EXPECT_EQ(writeToggled.count(), 1);
    ASSERT_TRUE(write.previewPanel());
    ASSERT_EQ(write.previewPanel()->sections().size(), 1u);
    EXPECT_EQ(write.previewPanel()->sections()[0]->lines().size(), 9u); // 8 and the note
    EXPECT_GT(write.heightForWidth(600), collapsed);
    // The row records its expansion under the message's id, which is what lets a row built later
    // for the same message open again.
    EXPECT_TRUE(expandedToolMessageIds().contains(write.message()->id()));

    // An Edit with only new_string: one green block. A lower-case name: a symbol, no preview.
    ToolMessageView edit;
    // Without old_string there is no red section, so the single section starts with an added line.
    // The call also has output, "ok", and the preview is there all the same.
    edit.setMessage(call(QStringLiteral("Edit"), QStringLiteral("Edit: b\nok"), true,
                         QJsonObject { { QStringLiteral("new_string"), QStringLiteral("x") } }));
    edit.toggle();
    ASSERT_TRUE(edit.previewPanel());
    EXPECT_EQ(edit.previewPanel()->sections().size(), 1u);
    EXPECT_TRUE(edit.previewPanel()->sections()[0]->lines()[0].isAddition);
    EXPECT_EQ(edit.titleView()->plainText(), QStringLiteral("\u2713 Edit"));
    ToolMessageView lower;
    // The symbol is looked up by the lower-cased name, but the preview needs exactly "Write". So
    // "write" gets the symbol doc.badge.plus and no preview, and it can expand only because its
    // second content line, "out", is output.
    lower.setMessage(call(QStringLiteral("write"), QStringLiteral("write: c\nout"), true,
                          QJsonObject { { QStringLiteral("content"), QStringLiteral("x") } }));
    lower.toggle();
    EXPECT_EQ(lower.symbolView()->symbol(), QStringLiteral("doc.badge.plus"));
    EXPECT_FALSE(lower.previewPanel());
    EXPECT_EQ(lower.outputView()->plainText(), QStringLiteral("out"));
}

// A call the session refused (an imported "No such tool available") did not run: it reads as
// failed, in red, with the reason under it, never as done.
TEST_F(ToolRowsAndCardsTest, ARefusedCallReadsAsFailed)
{
    auto refused = call(QStringLiteral("WebFetch"),
                        QStringLiteral("WebFetch\nError: No such tool available: WebFetch"));
    // The call is complete, which by itself would give a tick; the error content type makes it a
    // cross in red. It is set before setMessage(), so the row is built from it and needs no
    // update.
    refused->setContentType(MessageContentType::error);
    ToolMessageView row;
    row.setMessage(refused);
    place(&row, 600);
    EXPECT_EQ(row.titleView()->plainText(), QStringLiteral("\u2717 WebFetch"));
    EXPECT_EQ(row.symbolView()->color(), StyleColor::of(ColorRole::systemRed));
    row.toggle();
    EXPECT_EQ(row.outputView()->plainText(), QStringLiteral("Error: No such tool available: WebFetch"));
}

// Expanded output is text to read: as dark against a light window as the row's secondary texts.
TEST_F(ToolRowsAndCardsTest, ExpandedOutputIsReadableOnALightWindow)
{
    ToolMessageView row;
    // Broad letters such as M have strokes wide enough to reach the full text colour, while thin
    // strokes are blended with the background at their edges and come out paler.
    row.setMessage(call(QStringLiteral("Bash"), QStringLiteral("Bash: ls\nREADME.md MMMMMMMM"), true));
    // Expanded before it is placed, so the layout at 600 wide already includes the output that is
    // drawn below.
    row.toggle();
    place(&row, 600);
    ASSERT_TRUE(row.outputView()->isVisibleTo(&row));
    QImage image(row.outputView()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // DrawChildren without DrawWindowBackground keeps the white fill as the ground, so the dark
    // pixels come from the text and not from a window background the widget would paint first.
    row.outputView()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts at the grey value of white. If nothing were drawn it would stay 255 and fail the
    // limit of 150, so the check also proves that there is text.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    EXPECT_LT(darkest, 150) << "the output's darkest ink";
}

TEST_F(ToolRowsAndCardsTest, ExpansionSurvivesRecreatingTheRow)
{
    // Both rows get this one message, and the first is destroyed before the second is made. The
    // second can therefore know of the expansion only through the shared set of ids.
    auto m = call(QStringLiteral("Bash"), QStringLiteral("Bash: ls\na\nb"));
    {
        ToolMessageView row;
        row.setMessage(m);
        row.toggle();
    }
    ToolMessageView again;
    again.setMessage(m);
    EXPECT_TRUE(again.isExpanded());
    // Closing the row must take its id out of the set again, or the next row for this message
    // would open by itself.
    again.toggle();
    EXPECT_FALSE(expandedToolMessageIds().contains(m->id()));

    // Only the first call has a second content line. That makes it the one that can expand:
    // toggle() on a one-line Read would change nothing, and there would be no expansion to find
    // again.
    ToolGroup g = group({ call(QStringLiteral("Read"), QStringLiteral("Read: a\nx")), call(QStringLiteral("Read"), QStringLiteral("Read: b")) });
    {
        ToolGroupView view;
        view.setGroup(g);
        view.toggle();
        ASSERT_EQ(view.items().size(), 2u);
        view.items()[0]->toggle();
    }
    ToolGroupView view;
    view.setGroup(g);
    // The group's own expansion outlives its view as well. Both views get the same g, so they
    // share the group id and the messages.
    EXPECT_TRUE(view.isGroupExpanded());
    ASSERT_EQ(view.items().size(), 2u);
    EXPECT_TRUE(view.items()[0]->isExpanded());
    // Collapsing the group keeps its items' expansion.
    view.toggle();
    // A collapsed group holds no item views that could be asked, so the kept expansion is read
    // from the shared set.
    EXPECT_TRUE(view.items().empty());
    EXPECT_TRUE(expandedToolMessageIds().contains(g.messages[0]->id()));
}

TEST_F(ToolRowsAndCardsTest, TheGroupHeaderShowsSixSymbolsAndTheCallCount)
{
    // Eight tools with eight different symbols. The header takes the first six in call order, so
    // Task's and WebFetch's are left out, while the count still covers all eight calls.
    const char *names[] = { "Read", "Edit", "Write", "Bash", "Glob", "Grep", "Task", "WebFetch" };
    std::vector<store::Ref<Message>> calls;
    for (const char *name : names)
        calls.push_back(call(QString::fromLatin1(name), QStringLiteral("x")));
    ToolGroupView view;
    view.setGroup(group(calls));
    EXPECT_EQ(ToolGroupView::toolSymbols(view.group()),
              (QStringList { QStringLiteral("doc.text"), QStringLiteral("pencil"), QStringLiteral("doc.badge.plus"),
                             QStringLiteral("terminal"), QStringLiteral("magnifyingglass"), QStringLiteral("text.magnifyingglass") }));
    EXPECT_EQ(view.toolSymbolViews().size(), 6);
    EXPECT_EQ(view.countView()->plainText(), QStringLiteral("8 tools called"));

    ToolGroupView mixed;
    // Equal symbols are not merged: both spellings of the web search map to
    // magnifyingglass.circle, which appears twice. A name the lookup does not know gives the gear.
    mixed.setGroup(group({ call(QStringLiteral("WebSearch"), QStringLiteral("x")), call(QStringLiteral("websearch"), QStringLiteral("y")),
                           call(QStringLiteral("Mystery"), QStringLiteral("z")) }));
    EXPECT_EQ(ToolGroupView::toolSymbols(mixed.group()),
              (QStringList { QStringLiteral("magnifyingglass.circle"), QStringLiteral("magnifyingglass.circle"), QStringLiteral("gear") }));
}

TEST_F(ToolRowsAndCardsTest, TheGroupSpinsUntilItsLastCallCompletesAndItemsToggleThroughIt)
{
    // The running call is the last in the group, which is the one the spinner waits for; the Read
    // before it is already complete. Its second content line is there so that it can be toggled
    // further down.
    auto running = live(call(QStringLiteral("Bash"), QStringLiteral("Bash: make\nbuilding"), false));
    ToolGroupView view;
    view.setGroup(group({ call(QStringLiteral("Read"), QStringLiteral("Read: a")), running }));
    place(&view, 600);
    EXPECT_TRUE(view.spinner()->isVisibleTo(&view));
    EXPECT_FALSE(view.statusSymbol()->isVisibleTo(&view));
    running->setIsComplete(true);
    // The view takes up the changed message in a later turn of the event loop, so its spinner and
    // status are read only after events have run.
    test::processEvents(5);
    EXPECT_FALSE(view.spinner()->isVisibleTo(&view));
    EXPECT_EQ(view.statusSymbol()->symbol(), QStringLiteral("checkmark.circle.fill"));

    // One signal reports both the group's own toggle and those of its items. The header click
    // makes the count 1 and the second item makes it 2; the first item cannot open and must add
    // nothing.
    QSignalSpy toggled(&view, &ToolGroupView::onToggleExpand);
    click(&view, view.headerRect().center());
    EXPECT_TRUE(view.isGroupExpanded());
    ASSERT_EQ(view.items().size(), 2u);
    view.items()[1]->toggle();
    EXPECT_EQ(toggled.count(), 2);
    view.items()[0]->toggle(); // a single line: cannot expand
    EXPECT_EQ(toggled.count(), 2);
}

TEST_F(ToolRowsAndCardsTest, PermissionCardsFollowTheStateTable)
{
    // A null status stands for a request that is still open, where the card offers its buttons and
    // no status text.
    struct Case {
        MessageContentType kind;
        bool complete;
        PermissionCardView::State state;
        const char *status;
    };
    const Case cases[] = {
        { MessageContentType::permissionRequest, false, PermissionCardView::State::pending, nullptr },
        // Completed without an answer: its request went away, nobody denied it.
        { MessageContentType::permissionRequest, true, PermissionCardView::State::expired, "Expired" },
        { MessageContentType::permissionGranted, true, PermissionCardView::State::allowed, "Allowed" },
        { MessageContentType::permissionDenied, true, PermissionCardView::State::denied, "Denied" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.kind).toStdString());
        auto m = message(MessageRole::system, c.kind, QString(), QStringLiteral("Bash"));
        // Completion alone separates the first two cases: the same kind is pending while
        // incomplete and expired once complete.
        m->setIsComplete(c.complete);
        PermissionCardView card;
        card.setMessage(m);
        EXPECT_EQ(card.state(), c.state);
        // The buttons and the status exclude each other: for the pending case Deny is visible and
        // the status hidden, for the other three it is the reverse.
        EXPECT_EQ(card.denyButton()->isVisibleTo(&card), c.status == nullptr);
        EXPECT_EQ(card.statusView()->isVisibleTo(&card), c.status != nullptr);
        if (c.status) {
            EXPECT_EQ(card.statusView()->plainText(), QString::fromLatin1(c.status));
        }
    }

    // The session answers: the same card redraws.
    auto m = live(message(MessageRole::system, MessageContentType::permissionRequest, QString(), QStringLiteral("Bash")));
    m->setIsComplete(false);
    PermissionCardView card;
    card.setMessage(m);
    card.denyButton()->click(); // nobody listens: nothing happens
    std::vector<PermissionScope> approved;
    QObject::connect(&card, &PermissionCardView::onApprove, &card, [&](PermissionScope scope) { approved.push_back(scope); });
    // Both listeners are attached after the first click on Deny, so that click is not counted and
    // the expected total is 1, not 2.
    QSignalSpy denied(&card, &PermissionCardView::onDeny);
    card.allowSessionButton()->click();
    card.allowOnceButton()->click();
    card.denyButton()->click();
    // Session was clicked before once, so the order shows that each button sends its own scope.
    // That all three clicks arrive also shows that an answer does not disable the buttons: the
    // card moves on when its message changes, as it does below.
    EXPECT_EQ(approved, (std::vector<PermissionScope> { PermissionScope::session, PermissionScope::once }));
    EXPECT_EQ(denied.count(), 1);
    m->setContentType(MessageContentType::permissionGranted);
    m->setIsComplete(true);
    test::processEvents(5);
    EXPECT_EQ(card.state(), PermissionCardView::State::allowed);
    EXPECT_FALSE(card.allowOnceButton()->isVisibleTo(&card));
}

// What the card shows reads: every text of the card, in light and dark, stands out at 4.5:1 from
// the card's own tint (measured on the drawn pixels).
TEST_F(ToolRowsAndCardsTest, PermissionCardTextsReadOnTheirTint)
{
    // Returns the highest contrast that any pixel of the area has with the ground. It starts at 1,
    // the ratio of a colour to itself, so an area with nothing drawn in it gives 1. QRect's
    // bottom() and right() are the last row and column inside the rectangle, hence the <= in both
    // loops.
    const auto contrastIn = [](const QImage &image, const QRect &area, const QColor &ground) {
        qreal best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, design::contrastRatio(image.pixelColor(x, y), ground));
        return best;
    };
    const std::pair<const char *, QPalette> appearances[]
        = { { "light", design::lightPalette() }, { "dark", design::darkPalette() } };
    for (const auto &[name, palette] : appearances) {
        for (const MessageContentType kind :
             { MessageContentType::permissionRequest, MessageContentType::permissionGranted,
               MessageContentType::permissionDenied }) {
            SCOPED_TRACE(std::string(name) + " " + rawValue(kind).toStdString());
            auto m = message(MessageRole::system, kind, QString(), QStringLiteral("Bash"),
                             json(QJsonObject { { QStringLiteral("command"), QStringLiteral("ls -la") } }));
            // Only the request stays incomplete, because a complete one would count as expired and
            // not as pending.
            m->setIsComplete(kind != MessageContentType::permissionRequest);
            QWidget host;
            // The card inherits this palette from its parent, and the host fills itself with the
            // palette's window colour, so the card is drawn on a light or a dark window as in use.
            host.setPalette(palette);
            host.setAutoFillBackground(true);
            // The host owns the card as its parent and deletes it at the end of each pass.
            auto *card = new PermissionCardView(&host);
            card->setMessage(m);
            host.resize(520, card->heightForWidth(520));
            // At the host's origin the card's coordinates are also those of the grabbed image, so
            // positions in the card can be used as pixel positions without a shift.
            card->setGeometry(0, 0, 520, card->heightForWidth(520));
            test::processEvents(5);
            const QImage image = host.grab().toImage();
            // The tint just inside the card's left edge, beside the symbol.
            const QColor ground = image.pixelColor(RowMetrics::rowInsetH + 3, card->height() / 2);
            QList<TextBlockWidget *> texts { card->nameView(), card->requestView() };
            // The status is hidden while a request is pending, so the detail is checked there, and
            // the status on the two answered cards. A hidden text would stop the test at the
            // visibility check.
            texts << (kind == MessageContentType::permissionRequest ? card->detailView()
                                                                    : card->statusView());
            for (TextBlockWidget *text : texts) {
                ASSERT_TRUE(text->isVisibleTo(card));
                // With no format ranges the loop below would run zero times and pass without
                // having compared a colour.
                ASSERT_FALSE(text->styledText().ranges().isEmpty()) << text->plainText().toStdString();
                // The colour each part is drawn in, against the tint drawn around it: the pixels
                // of the glyphs themselves depend on the fonts the machine has.
                const design::DesignColors colors = design::DesignColors::resolve(palette);
                for (const FormatRange &range : text->styledText().ranges()) {
                    const QColor drawn = range.format.color.resolve(colors);
                    // A text colour may be translucent, so it is blended with the ground before it
                    // is measured. Black at alpha 0.5 on white gives 0.5 * 0 + 0.5 * 1 = 0.5 in
                    // each channel, a mid grey with about 4:1 by the WCAG formula, which fails.
                    // The unblended black would have scored 21:1.
                    const qreal a = drawn.alphaF();
                    const QColor over = QColor::fromRgbF(a * drawn.redF() + (1 - a) * ground.redF(),
                                                         a * drawn.greenF() + (1 - a) * ground.greenF(),
                                                         a * drawn.blueF() + (1 - a) * ground.blueF());
                    EXPECT_GE(design::contrastRatio(over, ground), 4.5) << text->plainText().toStdString();
                }
                // The check above works on colours only and would pass for a text that never
                // reached the screen. This one looks at the pixels, with a low bar because thin
                // glyphs seldom show their full colour.
                EXPECT_GT(contrastIn(image, text->geometry(), ground), 1.5) << "the text is drawn";
            }
        }
    }
}

TEST_F(ToolRowsAndCardsTest, PermissionTextsAndDetail)
{
    struct Case {
        const char *tool;
        QJsonObject input;
        const char *icon;
        const char *request;
        const char *detail;
    };
    // The detail comes from an input field that suits the tool, such as the file_path of Read. It
    // is empty for Task's prompt, for NotebookEdit's path and for a command that is the number 42
    // and not a string. Without a tool name the card says "Tool" and shows the gear.
    const Case cases[] = {
        { "Read", { { QStringLiteral("file_path"), QStringLiteral("/etc/hosts") } }, "doc.text", "Claude wants to use Read:", "/etc/hosts" },
        { "Task", { { QStringLiteral("prompt"), QStringLiteral("go") } }, "checklist", "Claude wants to use Task:", "" },
        { "NotebookEdit", { { QStringLiteral("file_path"), QStringLiteral("a.ipynb") } }, "doc.text", "Claude wants to edit a notebook:", "" },
        { "Bash", { { QStringLiteral("command"), 42 } }, "terminal", "Claude wants to run a command:", "" },
        { nullptr, {}, "gear", "Claude wants to use Tool:", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool ? c.tool : "none");
        auto m = message(MessageRole::system, MessageContentType::permissionRequest, QString(),
                         c.tool ? std::optional<QString>(QString::fromLatin1(c.tool)) : std::nullopt, json(c.input));
        m->setIsComplete(false);
        PermissionCardView card;
        card.setMessage(m);
        EXPECT_EQ(card.symbolView()->symbol(), QString::fromLatin1(c.icon));
        EXPECT_EQ(card.requestView()->plainText(), QString::fromLatin1(c.request));
        EXPECT_EQ(card.detail(), QString::fromLatin1(c.detail));
        // The first character of an empty C string is the terminating zero, so this expects the
        // detail view to be hidden exactly when there is no detail.
        EXPECT_EQ(card.detailView()->isVisibleTo(&card), *c.detail != 0);
        EXPECT_EQ(card.nameView()->plainText(), c.tool ? QString::fromLatin1(c.tool) : QStringLiteral("Tool"));
    }

    // A long command is cut after three lines.
    auto m = message(MessageRole::system, MessageContentType::permissionRequest, QString(), QStringLiteral("Bash"),
                     json({ { QStringLiteral("command"), QStringLiteral("a\nb\nc\nd\ne") } }));
    m->setIsComplete(false);
    PermissionCardView card;
    card.setMessage(m);
    TextBlockWidget threeLines;
    // A block that really has three lines, in the detail's own font, gives the height to expect,
    // so no pixel number depends on the machine's fonts. The font comes from formatAt(0), which is
    // dereferenced, so the detail must hold text.
    threeLines.setText(QStringLiteral("a\nb\nc"), card.detailView()->styledText().formatAt(0)->font, {});
    EXPECT_EQ(card.detailView()->heightForWidth(500), threeLines.heightForWidth(500));
    // The cut shows: the third line ends with an ellipsis.
    card.resize(600, card.heightForWidth(600));
    test::processEvents(2);
    EXPECT_EQ(card.detailView()->displayedText(), QStringLiteral("a\nb\nc\u2026"));

    // One long line wraps and is cut the same way.
    const QString longCommand = QStringLiteral("echo ").repeated(200);
    // The command is 200 times 5, or 1000, characters without a line break, so here the three
    // lines come from wrapping at the card's width.
    auto wide = message(MessageRole::system, MessageContentType::permissionRequest, QString(),
                        QStringLiteral("Bash"), json({ { QStringLiteral("command"), longCommand } }));
    wide->setIsComplete(false);
    PermissionCardView wideCard;
    wideCard.setMessage(wide);
    wideCard.resize(600, wideCard.heightForWidth(600));
    test::processEvents(2);
    const QString shown = wideCard.detailView()->displayedText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Where the cut falls depends on the font, so no exact text is expected. Without its ellipsis,
    // and without white space left at the cut, the shown text must be an unaltered beginning of
    // the command.
    EXPECT_TRUE(longCommand.startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
    EXPECT_LT(shown.size(), longCommand.size());
}

TEST_F(ToolRowsAndCardsTest, BadgesShowTheConfiguredCombinationAndTheCardRegistersNoShortcut)
{
    // Set before the card exists, so the badge picks it up when it is built. The badge names the
    // keys as on this keyboard: command becomes Ctrl, option becomes Alt and the letter is
    // upper-cased.
    settings->setCustomShortcut(KeyboardShortcutAction::deny, KeyCombo { QStringLiteral("k"), KeyCombo::command | KeyCombo::option });
    auto m = message(MessageRole::system, MessageContentType::permissionRequest, QString(), QStringLiteral("Bash"));
    m->setIsComplete(false);
    PermissionCardView card;
    card.setMessage(m);
    place(&card, 600);
    ASSERT_TRUE(card.denyButton()->shortcutBadge());
    EXPECT_EQ(card.denyButton()->shortcutBadge()->text(), QStringLiteral("Ctrl+Alt+K"));
    // This test sets nothing for the session action, so its badge shows the default combination.
    EXPECT_EQ(card.allowSessionButton()->shortcutBadge()->text(), QStringLiteral("Ctrl+Shift+Y"));
    // Changed while the card is on show. No events run before the next check, so the badge must
    // follow within this call.
    settings->setCustomShortcut(KeyboardShortcutAction::allowOnce, KeyCombo { QStringLiteral("o"), KeyCombo::command });
    EXPECT_EQ(card.allowOnceButton()->shortcutBadge()->text(), QStringLiteral("Ctrl+O"));
    // findChildren() searches the whole tree below the card, so this covers the buttons and their
    // badges too.
    EXPECT_TRUE(card.findChildren<QShortcut *>().isEmpty());
    EXPECT_TRUE(card.findChildren<QAction *>().isEmpty());
    // KestoButton has its own shortcut(), which hides the one of QAbstractButton; the qualified
    // call reaches the latter. The first holds the combination to show, while the second, on which
    // Qt would act, stays empty, so the buttons do not react to the keys themselves.
    for (auto *button : { card.denyButton(), card.allowOnceButton(), card.allowSessionButton() })
        EXPECT_TRUE(button->shortcut().isEmpty() == false && button->QAbstractButton::shortcut().isEmpty());
}

TEST_F(ToolRowsAndCardsTest, SubagentCards)
{
    // The description takes only the first line of the content, so "then list" must not appear in
    // it.
    auto m = live(message(MessageRole::assistant, MessageContentType::subagentCard, QStringLiteral("Find callers\nthen list"),
                          QStringLiteral("Explore")));
    m->setIsComplete(false);
    SubagentCardView card;
    card.setMessage(m);
    EXPECT_EQ(card.symbolView()->symbol(), QStringLiteral("magnifyingglass"));
    EXPECT_EQ(card.nameView()->plainText(), QStringLiteral("Explore"));
    EXPECT_EQ(card.descriptionText(), QStringLiteral("Find callers"));
    EXPECT_TRUE(card.spinner()->isVisibleTo(&card));
    EXPECT_TRUE(card.showsBackground());
    m->setIsComplete(true);
    test::processEvents(5);
    EXPECT_FALSE(card.spinner()->isVisibleTo(&card));
    EXPECT_EQ(card.checkView()->symbol(), QStringLiteral("checkmark.circle.fill"));
    // A finished card loses its background until the pointer is over it, while a running one has
    // it without hovering.
    EXPECT_FALSE(card.showsBackground());
    enter(&card);
    EXPECT_TRUE(card.showsBackground());

    SubagentCardView agent;
    // With no agent name the card falls back to "Agent" and the cpu symbol. The content is split
    // at the line feed alone, so the carriage return before it stays at the end of the
    // description.
    agent.setMessage(message(MessageRole::assistant, MessageContentType::subagentCard, QStringLiteral("a\r\nb")));
    EXPECT_EQ(agent.nameView()->plainText(), QStringLiteral("Agent"));
    EXPECT_EQ(agent.symbolView()->symbol(), QStringLiteral("cpu"));
    EXPECT_EQ(agent.descriptionText(), QStringLiteral("a\r"));
    // The lookup ignores case, as the mixed spelling still finds its symbol.
    EXPECT_EQ(SubagentCardView::agentIcon(QStringLiteral("GENERAL-purpose")), QStringLiteral("terminal"));
}

} // namespace
