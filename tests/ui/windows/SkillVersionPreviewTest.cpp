/*
 * Opens previews of stored skill versions and reads their panes back through the controller's
 * accessors, checking how files are ordered, how sidebar and content stay in step, and when a
 * controller is reused or destroyed. Open controllers sit in a list reached through a static call,
 * so one test's windows would be counted by the next unless the fixture closed them. Closing
 * leaves the deletion to a posted event, which the tests deliver by hand. Two more tests cover a
 * plan preview's lifetime and the cost of a 500,000-character line.
 */
#include "MainThreadWatch.h"
#include "TestSupport.h"

#include "app/AppInspectorPresenter.h"
#include "model/SkillVersion.h"
#include "ui/transcript/MarkdownTextView.h"
#include "ui/windows/PlanPreviewWindowController.h"
#include "ui/windows/SkillVersionPreviewWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

#include <ctime>
#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

using Preview = SkillVersionPreviewWindowController;

TEST(SkillVersionPreviewRules, FileOrderAndSymbols)
{
    // The exact name SKILL.md goes to the front and the rest are sorted with digit runs taken as
    // numbers: page2.md comes before page10.md, where a character compare would put page10.md
    // first because 1 sorts below 2. A lower-case skill.md gets no special place. An empty list
    // gives an empty list.
    const struct {
        QStringList names;
        QStringList ordered;
    } orders[] = {
        { { "run.sh", "notes.txt", "data.json", "SKILL.md", "examples.md", "Config.yaml" },
          { "SKILL.md", "Config.yaml", "data.json", "examples.md", "notes.txt", "run.sh" } },
        { { "page10.md", "page2.md" }, { "page2.md", "page10.md" } },
        { { "zeta.md", "skill.md", "Alpha.md" }, { "Alpha.md", "skill.md", "zeta.md" } }, // exact name only
        { {}, {} },
    };
    for (const auto &o : orders)
        EXPECT_EQ(Preview::orderedFileNames(o.names), o.ordered) << o.names.join(',').toStdString();

    // Both yaml and yml give the gear, a suffix without an icon of its own gives the plain doc,
    // and the match respects case, so README.MD ends at doc as well.
    const std::pair<const char *, const char *> symbols[] = {
        { "SKILL.md", "doc.richtext" },
        { "Config.yaml", "doc.badge.gearshape" },
        { "ci.yml", "doc.badge.gearshape" },
        { "data.json", "curlybraces" },
        { "notes.txt", "doc.plaintext" },
        { "run.sh", "doc" },
        { "README.MD", "doc" },
    };
    for (const auto &[name, symbol] : symbols)
        EXPECT_EQ(Preview::fileIconName(name), symbol) << name;
}

class SkillVersionPreviewTest : public CorvaneTest
{
protected:
    // Windows left open, also by a test that stopped at a failed ASSERT, are closed and their
    // controllers deleted before the base fixture takes down what it set up.
    void TearDown() override
    {
        for (auto *controller : Preview::openControllers())
            controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CorvaneTest::TearDown();
    }
    // Each call draws a fresh id, so two versions with the same number and files still count as
    // different ones and get their own windows.
    static store::Ref<SkillVersion> version(qint64 number, const store::StringMap &files,
                                            const std::optional<QString> &label = std::nullopt)
    {
        auto v = store::make<SkillVersion>(QUuid::createUuid(), number, files,
                                           QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC));
        v->setLabel(label);
        return v;
    }
    // Reads whichever page the stack has on top, so a wrong page shows up as a wrong text. Any
    // page other than the two views gives a marker text.
    static QString shownText(Preview *preview)
    {
        QWidget *current = preview->content()->area()->currentWidget();
        if (current == preview->content()->markdownView())
            return preview->content()->markdownView()->toPlainText();
        if (current == preview->content()->textView())
            return preview->content()->textView()->toPlainText();
        return "<empty>";
    }
};

TEST_F(SkillVersionPreviewTest, OneWindowPerVersionOpeningAtItsMinimumSize)
{
    const auto first = version(1, { { "SKILL.md", "# One" } });
    const auto second = version(2, { { "SKILL.md", "# Two" } });
    Preview *a = Preview::open(first, "review");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->window()->size(), Preview::minimumSize);
    EXPECT_EQ(a->window()->minimumSize(), Preview::minimumSize);
    // The window is keyed by the version: opening the same one under another name returns the
    // first controller, which keeps its first name.
    EXPECT_EQ(Preview::open(first, "other name"), a);
    EXPECT_EQ(a->skillName(), "review");
    Preview *b = Preview::open(second, "review");
    EXPECT_NE(b, a);
    EXPECT_EQ(Preview::openControllers().size(), 2);

    a->window()->close();
    // The pointer a dangles after this, so the version is opened again into a new variable. The
    // reopened preview counts as a second window beside b.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Preview::openControllers().size(), 1);
    Preview *again = Preview::open(first, "review");
    EXPECT_EQ(Preview::openControllers().size(), 2);
    EXPECT_TRUE(again->window()->isVisible());

    // The inspector's History page reaches it through the application's presenter.
    const auto third = version(3, { { "SKILL.md", "# Three" } });
    AppInspectorPresenter().showSkillVersionPreview(third, "review", nullptr);
    ASSERT_EQ(Preview::openControllers().size(), 3);
    EXPECT_EQ(Preview::openControllers().last()->versionId(), third->id());
}

TEST_F(SkillVersionPreviewTest, PanesStartOnSkillMdAndAClickReachesOnlyItsOwnWindow)
{
    const auto v = version(4,
                           { { "SKILL.md", "# Review\n\n- step" },
                             { "examples.md", "## Examples" },
                             { "run.sh", "echo hi\n" },
                             { "README.MD", "# upper" } },
                           QString("before refactor"));
    Preview *preview = Preview::open(v, "review");
    EXPECT_EQ(preview->sidebar()->numberLabel()->text(), "v4");
    EXPECT_EQ(preview->sidebar()->list()->model()->rowCount(), 4);
    EXPECT_EQ(preview->sidebar()->selectedFile(), QString("SKILL.md"));
    EXPECT_EQ(preview->content()->selectedFile(), QString("SKILL.md"));
    EXPECT_EQ(preview->content()->area()->currentWidget(), preview->content()->markdownView());
    EXPECT_EQ(shownText(preview), "# Review\n\n- step");
    EXPECT_EQ(preview->content()->fileLabel()->text(), "SKILL.md");
    EXPECT_EQ(preview->content()->trailingLabel()->text(), "before refactor");
    EXPECT_FALSE(preview->content()->tagSymbol()->isHidden());

    // Another window of the same skill, open at the same time.
    const auto other = version(5, { { "SKILL.md", "# Other" }, { "run.sh", "other\n" } });
    Preview *second = Preview::open(other, "review");

    // Row numbers come from the same ordering the sidebar is expected to follow, so the clicks
    // would land on wrong files if the two disagreed.
    const QStringList order = Preview::orderedFileNames(v->files().keys());
    preview->sidebar()->clickRow(int(order.indexOf("run.sh")));
    EXPECT_EQ(preview->content()->selectedFile(), QString("run.sh"));
    EXPECT_EQ(preview->content()->area()->currentWidget(), preview->content()->textView());
    EXPECT_EQ(shownText(preview), "echo hi\n");
    EXPECT_TRUE(preview->content()->textView()->isReadOnly());
    const QFontMetrics metrics(preview->content()->textView()->font());
    EXPECT_EQ(metrics.horizontalAdvance("i"), metrics.horizontalAdvance("M")); // monospaced
    EXPECT_EQ(second->content()->selectedFile(), QString("SKILL.md")); // untouched
    EXPECT_EQ(shownText(second), "# Other");

    // An upper-case suffix is not markdown; markdown to markdown replaces the text.
    preview->sidebar()->clickRow(int(order.indexOf("README.MD")));
    EXPECT_EQ(preview->content()->area()->currentWidget(), preview->content()->textView());
    preview->sidebar()->clickRow(int(order.indexOf("examples.md")));
    EXPECT_EQ(shownText(preview), "## Examples");
    // Going from one markdown file to another keeps the same view on top, so only the text can
    // tell whether the second file was loaded.
    preview->sidebar()->clickRow(int(order.indexOf("SKILL.md")));
    EXPECT_EQ(shownText(preview), "# Review\n\n- step");
}

TEST_F(SkillVersionPreviewTest, AVersionWithoutFilesOrLabelShowsTheEmptyStateAndTheDate)
{
    const QDateTime date(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);
    // An absent label and an empty one must look alike: no tag symbol, and the date in the label's
    // place. Each pass has its own version id and therefore its own window.
    for (const std::optional<QString> &label : { std::optional<QString>(), std::optional<QString>("") }) {
        const auto v = version(7, {}, label);
        Preview *preview = Preview::open(v, "empty");
        EXPECT_EQ(preview->sidebar()->list()->model()->rowCount(), 0);
        EXPECT_FALSE(preview->content()->selectedFile());
        EXPECT_EQ(preview->content()->area()->currentWidget(), preview->content()->emptyState());
        EXPECT_TRUE(preview->content()->fileLabel()->isHidden());
        EXPECT_EQ(preview->content()->titleLabel()->text(), "empty");
        EXPECT_TRUE(preview->content()->tagSymbol()->isHidden());
        // The time is converted to local time before its date is taken: at UTC+14 this version's
        // 10:00 is already midnight of the next day, and a date read in UTC would differ.
        EXPECT_EQ(preview->content()->trailingLabel()->text(),
                  QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat));
    }
}

} // namespace

namespace {

TEST_F(SkillVersionPreviewTest, APlanPreviewLivesUntilItsWindowCloses)
{
    // The controller is listed as soon as it is made, before its window is shown. Closing the
    // window takes it off the list at once, while the object itself lives until the deferred
    // delete is delivered; the QPointer tells the two moments apart.
    PlanPreviewWindowController *plan = PlanPreviewWindowController::make("Login fails");
    EXPECT_EQ(plan->issueTitle(), "Login fails");
    ASSERT_EQ(PlanPreviewWindowController::openControllers(), QList<PlanPreviewWindowController *> { plan });
    QPointer<PlanPreviewWindowController> alive(plan);
    plan->window()->show();
    plan->window()->close();
    EXPECT_TRUE(PlanPreviewWindowController::openControllers().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

// A skill file holding a line of 500,000 characters, markdown or not, is shown without laying the
// line out whole at each resize of the window, and reads and copies as the file holds it.
TEST_F(SkillVersionPreviewTest, AFileWithAVeryLongLineIsShownAndCopiedWithoutLayingItOutWhole)
{
    QString line;
    for (int i = 0; line.size() < 500'000; ++i)
        line += QStringLiteral("word%1 ").arg(i % 89);
    line.truncate(500'000);
    const QString markdown = QStringLiteral("# Long\n") + line + QStringLiteral("\nend");
    const auto v = version(6, { { "SKILL.md", markdown }, { "notes.txt", line } });
    Preview *preview = Preview::open(v, "review");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview->window()));
    struct Case {
        const char *file;
        QString text;
        QAbstractScrollArea *view;
        std::function<QString()> shown;
    };
    const Case cases[] = {
        { "SKILL.md", markdown, preview->content()->markdownView(),
          [&] { return preview->content()->markdownView()->rawText(); } },
        { "notes.txt", line, preview->content()->textView(),
          [&] { return preview->content()->textView()->text(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        preview->content()->setSelectedFile(QString::fromLatin1(c.file));
        ASSERT_EQ(preview->content()->area()->currentWidget(), c.view);
        EXPECT_EQ(c.shown(), c.text);
        // The first layout of the newly selected file is done here, ahead of the clock, so that
        // only the resizes are measured.
        preview->window()->repaint();
        QCoreApplication::processEvents();

        // Each width the window takes lays out what shows, not the whole line.
        timespec before {};
        // CPU time of this thread is taken instead of wall time, so other processes and time spent
        // waiting do not count against the limit.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        const QSize size = preview->window()->size();
        // Six different widths, 15 to 90 pixels above the start, make each resize a real change,
        // and repaint() draws at once instead of at some later turn.
        for (int i = 1; i <= 6; ++i) {
            preview->window()->resize(size + QSize(i * 15, 0));
            QCoreApplication::processEvents();
            preview->window()->repaint();
        }
        timespec after {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s the seconds
        // give 1000 ms and the nanoseconds -800 ms, together 200 ms.
        const double spentMs
            = double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
        // Laid out whole, the line costs tens of milliseconds at each width.
        EXPECT_LT(spentMs, MainThreadWatch::allowed(250)) << "six widths took " << spentMs << " ms";
        preview->window()->resize(size);

        c.view->setFocus();
        // Select all and copy go through the view's own key handling, and the clipboard must hold
        // the whole text, including what lies outside the visible part.
        QTest::keyClick(c.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(c.view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.text);
    }
}

} // namespace
