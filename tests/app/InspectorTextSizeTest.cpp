// The inspector's pages at every text size, the inspector at its narrowest: each lies inside the
// inspector and no text of it is cut, however often the size changes while the page shows.

#include "AppTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/SplitItem.h"
#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "ui/design/DesignTokens.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/IssuePlanInspectorView.h"
#include "ui/planner/PlannerService.h"
#include "ui/planner/PlannerWidgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Owns the one window under test and puts the text scale back afterwards. The scale lives in a
// shared object that outlasts the test, so a scale left at 1.5 would reach later tests in the same
// process.
class InspectorTextSizeTest : public AppStoreTest
{
protected:
    // The window goes first: it was built on the store container of the base class and must not
    // outlive it. Only then is the scale reset, so no page is laid out once more on the way out.
    void TearDown() override
    {
        window.reset();
        design::DesignScale::shared().setTextSizeScale(1.0);
        AppStoreTest::TearDown();
    }

    // What of the page stands outside the inspector or shows less of its text than it has.
    static QStringList spills(QWidget *inspector, QWidget *page)
    {
        // One line of text per misfit, so an empty list means that everything fits. Only the left
        // and right edges are held against the inspector; a widget that stands below its bottom
        // edge is not reported.
        QStringList found;
        const QRect bounds = inspector->rect();
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            // Widgets of pages not on show are skipped, since their geometry need not be up to
            // date. This also means that a page which never appeared yields no misfits, so the
            // test waits for a page to be visible before it measures.
            if (!widget->isVisible() || widget->width() <= 0)
                continue;
            // A widget's position is relative to its parent, so it is mapped up to the inspector
            // before the edges are compared. mapTo needs the inspector to be the page itself or an
            // ancestor of it.
            const QRect rect(widget->mapTo(inspector, QPoint(0, 0)), widget->size());
            const QString name = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                + widget->objectName();
            // QRect::right() is left + width - 1: in an inspector 300 wide, a widget at 0 with
            // width 300 ends at 299, which equals the bound and passes.
            if (rect.left() < bounds.left() || rect.right() > bounds.right())
                found << QStringLiteral("%1 at %2-%3 of %4")
                             .arg(name)
                             .arg(rect.left())
                             .arg(rect.right())
                             .arg(bounds.width());
            if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty()) {
                const QFontMetrics metrics(label->font());
                const int inner = label->contentsRect().width();
                if (label->wordWrap()) {
                    // The text is wrapped at the label's real inner width in a rectangle far
                    // taller than needed, so the height that comes back is that of all its lines.
                    // One pixel of slack allows for rounding: a label 40 px high passes with 41
                    // needed and is reported with 42.
                    const int needed
                        = metrics.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, label->text())
                              .height();
                    if (needed > label->contentsRect().height() + 1)
                        found << QStringLiteral("%1 \"%2\" %3 of %4 px high")
                                     .arg(name, label->text())
                                     .arg(label->contentsRect().height())
                                     .arg(needed);
                } else if (metrics.horizontalAdvance(label->text()) > inner + 1) {
                    // Without word wrap the text has to fit on its line: with 200 px inside, an
                    // advance of 201 passes and 202 is reported.
                    found << QStringLiteral("%1 \"%2\" %3 of %4 px wide")
                                 .arg(name, label->text())
                                 .arg(inner)
                                 .arg(metrics.horizontalAdvance(label->text()));
                }
                // Checked for both kinds of label: the font's full line height must fit too. This
                // catches a label that kept the height of a smaller text size, which the width
                // check above would miss.
                if (metrics.height() > label->contentsRect().height() + 1)
                    found << QStringLiteral("%1 \"%2\" %3 of %4 px high")
                                 .arg(name, label->text())
                                 .arg(label->contentsRect().height())
                                 .arg(metrics.height());
            }
        }
        return found;
    }

    std::unique_ptr<MainWindowController> window;
};

} // namespace

TEST_F(InspectorTextSizeTest, EveryPageLiesInsideTheInspectorWithItsTextWholeAtEveryTextSize)
{
    auto project = addProject("p");
    auto workspace = addWorkspace("W", project);
    auto chat = addChat("Talk", project);
    chat->setWorkspace(workspace);
    // The title and description are long so that they must wrap in a narrow column; short ones
    // would fit at any scale and prove little.
    auto issue = store::make<Issue>(
        QStringLiteral("Move every table of the reporting service to the new schema"),
        QStringLiteral("A description of some length that wraps over several lines in a narrow column."),
        IssueStatus::planned, IssueType::feature, IssuePriority::high, 0, std::nullopt);
    context().insert(issue);
    issue->setProject(project);
    auto milestone = context().insert(store::make<Milestone>(
        QStringLiteral("The first public release of the reporting service"), std::nullopt, std::nullopt));
    issue->setMilestone(milestone);
    // The plan tab is reached through the workspace, so the issue is linked to it as well as to
    // the project.
    PlannerService::linkWorkspace(workspace, issue);
    // One item that wraps and one that fits on a line, so both shapes of a checklist row are
    // measured.
    PlannerService::addChecklistItem(
        issue,
        QStringLiteral("Write the migration that moves the monthly totals and keeps the old rows readable"),
        context());
    PlannerService::addChecklistItem(issue, QStringLiteral("short"), context());
    context().save();

    window = std::make_unique<MainWindowController>(m_container, 1);
    MainSplitViewController *split = window->splitViewController();
    // Without animation the inspector takes its final width at once, and no measurement falls in
    // the middle of a slide.
    split->setAnimationDuration(0);
    window->showWindow();
    split->showWorkspace(workspace);
    split->expandInspectorIfCollapsed();
    split->inspectorModel()->setSelectedTab(InspectorTab::plan);
    split->inspectorModel()->setScrolledTab(InspectorTab::plan);
    IssuePlanInspectorView *page = nullptr;
    // The page is looked up anew on each try because it may not exist yet. It must also be
    // visible, as hidden widgets are left out of the measurement.
    ASSERT_TRUE(waitUntil([&] {
        page = split->inspectorView()->findChild<IssuePlanInspectorView *>();
        return page && page->isVisible();
    }));
    QWidget *inspector = split->inspectorView();
    for (const InspectorTab tab : { InspectorTab::plan, InspectorTab::files, InspectorTab::modified }) {
        split->inspectorModel()->setSelectedTab(tab);
        split->inspectorModel()->setScrolledTab(tab);
        // The order matters: the sizes go up in steps, drop from 1.5 to 1.0, jump straight back to
        // 1.5 and step down to 1.4. A height or width kept from the size before shows up only
        // after such a change, not on a fresh page.
        for (const double scale : { 1.0, 1.4, 1.5, 1.0, 1.5, 1.4 }) {
            SCOPED_TRACE(testing::Message() << int(tab) << " at " << scale);
            design::DesignScale::shared().setTextSizeScale(scale);
            // Laid out at the new size a few turns later; a slow run takes longer.
            QStringList found;
            // The whole inspector is passed as the page, so what surrounds the tab's page is
            // measured too. Each try overwrites the list, so after a timeout it holds the misfits
            // of the last try and the expectation below prints them.
            waitUntil([&] { return (found = spills(inspector, inspector)).isEmpty(); }, 10000);
            EXPECT_TRUE(found.isEmpty()) << "inspector " << inspector->width() << ": "
                                         << found.join(QStringLiteral("\n")).toStdString();
        }
    }

    // The same issue open from the planner's board.
    split->showTool(QStringLiteral("planner"));
    split->selectPlannerIssue(issue);
    IssueDetailInspectorView *detail = nullptr;
    // The detail view appears in the same inspector widget, so the pointer taken earlier is still
    // the one to measure against.
    ASSERT_TRUE(waitUntil([&] {
        detail = split->inspectorView()->findChild<IssueDetailInspectorView *>();
        return detail && detail->isVisible();
    }));
    // The same run of sizes as for the tabs, as this view lays out the issue's long texts on its
    // own.
    for (const double scale : { 1.0, 1.4, 1.5, 1.0, 1.5, 1.4 }) {
        SCOPED_TRACE(testing::Message() << "the planner's issue at " << scale);
        design::DesignScale::shared().setTextSizeScale(scale);
        // Laid out at the new size a few turns later; a slow run takes longer.
        QStringList found;
        waitUntil([&] { return (found = spills(inspector, inspector)).isEmpty(); }, 10000);
        EXPECT_TRUE(found.isEmpty()) << "inspector " << inspector->width() << ": "
                                     << found.join(QStringLiteral("\n")).toStdString();
    }
}
