/*
 * Builds the scrolling inspector page for one issue and keeps it in step with the record. build()
 * creates the widgets and wires their signals once; render() copies the record's values into them.
 * Handlers go the other way: they write to m_issue or call PlannerService, then save() logs, saves
 * the context and posts issueDidChange. Title typing is the exception, since it writes the record
 * at each edit but saves on Return. Handlers that add or delete checklist items need the issue's
 * context and leave the item alone without one.
 */
#include "ui/planner/IssuePlanInspectorView.h"

#include "model/ChecklistItem.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "model/Workspace.h"
#include "platform/store/ModelContext.h"
#include "ui/design/CaretEndTextField.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoDatePicker.h"
#include "ui/design/KestoPicker.h"
#include "ui/design/PaletteFollower.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/planner/ChecklistRowsView.h"
#include "ui/planner/IssueCardRules.h"
#include "ui/planner/IssueVocabulary.h"
#include "ui/planner/PlannerService.h"
#include "ui/planner/PlannerWidgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

using namespace design;
using namespace planner;

namespace {

// Gives the address in hexadecimal, so that log lines about the same record or context can be
// matched; 255 would read "0xff" and a null pointer "nil".
QString identity(const void *object)
{
    return object ? QStringLiteral("0x") + QString::number(quintptr(object), 16) : QStringLiteral("nil");
}

// The font goes through followDesignFont(), which connects the label for its whole life, so call
// this once per label and change the text afterwards, as render() does with the labels that start
// empty.
QLabel *textLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color,
                  QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    design::followDesignFont(label, points, weight);
    design::useTextTone(label, color);
    return label;
}

// The type, status and priority pickers share this look. The values in items come back through
// selectionChanged, so they must be in the form the record's raw setters take.
KestoPicker *menuPicker(const QList<KestoPickerItem> &items, QWidget *parent)
{
    auto *picker = new KestoPicker(parent);
    picker->setPickerStyle(KestoPickerStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()));
    picker->setShowsSelectedIcon(true);
    picker->setItems(items);
    return picker;
}

// Sorts a local copy, so the issue's own relation keeps its order. The sort is stable: with sort
// orders 2, 1, 1 the two items at 1 keep their relative order and come before the item at 2, so
// equal orders don't swap rows between renders.
std::vector<store::Ref<ChecklistItem>> sortedItems(const Issue &issue)
{
    auto items = issue.checklistItems().toVector();
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    return items;
}

} // namespace

// The issue must not be null, since render() reads it at once. build() has to run before the first
// render, which uses the widgets made there. The issueDidChange handler only logs; it doesn't
// refresh the widgets.
IssuePlanInspectorView::IssuePlanInspectorView(const store::Ref<Issue> &issue, QWidget *parent)
    : QWidget(parent)
    , m_issue(issue)
{
    build();
    m_observer = NotificationCenter::shared().addObserver(
        PlannerService::issueDidChange(), this, [this](const QString &, const QVariantMap &) {
            qInfo().noquote() << "[Inspector] received issueDidChange — status=" + statusTitle();
        });
    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

IssuePlanInspectorView::~IssuePlanInspectorView() = default;

QString IssuePlanInspectorView::statusTitle() const
{
    return planner::title(m_issue->status());
}

QWidget *IssuePlanInspectorView::disconnectButton() const
{
    return m_disconnect;
}

// Runs once, from the constructor. Text and symbols set here for values that depend on the issue
// are only starting points, which the first render() replaces.
void IssuePlanInspectorView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page takes the width of the viewport and there is no horizontal scroll bar, so content
    // wider than the inspector would be cut off. Rows added here must be able to shrink or wrap.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(Metrics::pagePadding, Metrics::pagePadding, Metrics::pagePadding,
                               Metrics::pagePadding);
    column->setSpacing(Metrics::planPageSpacing);
    const DesignColors colors = DesignColors::of(this);

    // Header: completion, title, disconnect.
    auto *header = new SectionCard(page);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    m_toggle = new TintedSymbolButton(QStringLiteral("circle"), Metrics::toggleSymbol, header);
    m_title
        = new CaretEndTextField(tr("Issue title"), designFont(Metrics::titleFont, QFont::DemiBold), header);
    m_title->setObjectName(QStringLiteral("issueTitle"));
    m_disconnect = new TintedSymbolButton(QStringLiteral("xmark.circle.fill"), 13, header);
    m_disconnect->setSymbol(QStringLiteral("xmark.circle.fill"), colors.tertiary);
    m_disconnect->setToolTip(tr("Disconnect issue from workspace"));
    headerRow->addWidget(m_toggle, 0, Qt::AlignTop);
    headerRow->addWidget(m_title, 1, Qt::AlignTop);
    headerRow->addWidget(m_disconnect, 0, Qt::AlignTop);
    header->content()->addLayout(headerRow);
    column->addWidget(header);
    connect(m_toggle, &QAbstractButton::clicked, this, &IssuePlanInspectorView::toggleCompletion);
    connect(m_disconnect, &QAbstractButton::clicked, this, &IssuePlanInspectorView::disconnectIssue);
    // textEdited fires for the user's typing but not for setText(), so a title set by render()
    // isn't written back to the record. Each keystroke changes the record in memory; Return then
    // runs save().
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_issue->setTitle(text); });
    connect(m_title, &QLineEdit::returnPressed, this, &IssuePlanInspectorView::save);

    // Properties.
    auto *properties = new SectionCard(page);
    addSectionLabel(properties, QStringLiteral("slider.horizontal.3"), QStringLiteral("Properties"));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(Metrics::propertyColumnSpacing);
    properties->content()->addLayout(rows);
    m_type = menuPicker(typeItems(), properties);
    m_status = menuPicker(statusItems(), properties);
    m_priority = menuPicker(priorityItems(colors), properties);
    m_due = new KestoDatePicker(HoverButtonSize::small, ToolbarTint::secondary(), properties);
    // The symbols passed here stand only until render() sets those of the real type, status and
    // priority, which is why the three icon labels are kept. The calendar icon of the due row
    // never changes, so its label isn't stored.
    m_typeIcon = addPropertyRow(rows, symbol(IssueType::task), tr("Type"), m_type);
    m_statusIcon = addPropertyRow(rows, symbol(IssueStatus::backlog), tr("Status"), m_status);
    m_priorityIcon = addPropertyRow(rows, prioritySymbol, tr("Priority"), m_priority);
    addPropertyRow(rows, QStringLiteral("calendar"), tr("Due"), m_due);
    // The labels row gets a widget of its own around icon, caption and chips, so that render() can
    // hide all of it with one call when the issue has no labels.
    m_labelsRow = new QWidget(properties);
    auto *labelsLayout = new QVBoxLayout(m_labelsRow);
    labelsLayout->setContentsMargins(0, 0, 0, 0);
    m_labels = new QWidget(m_labelsRow);
    m_labelsFlow = new FlowLayout(Metrics::chipSpacing, m_labels);
    addPropertyRow(labelsLayout, QStringLiteral("tag"), tr("Labels"), m_labels, Qt::AlignTop, true);
    rows->addWidget(m_labelsRow);
    column->addWidget(properties);
    // The picker's value is the raw text that typeItems() put into it, so it goes to the record
    // without conversion. The status and priority handlers below work the same way.
    connect(m_type, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_issue->setTypeRaw(value.toString());
        save();
    });
    connect(m_status, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_issue->setStatusRaw(value.toString());
        save();
    });
    connect(m_priority, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_issue->setPriorityRaw(value.toString());
        save();
    });
    // The date is optional, and an empty one is passed on as it is, which leaves the issue without
    // a due date.
    connect(m_due, &KestoDatePicker::dateChanged, this, [this](const std::optional<QDateTime> &date) {
        m_issue->setDueDate(date);
        save();
    });

    // Checklist.
    auto *checklist = new SectionCard(page);
    QHBoxLayout *checklistHeader
        = addSectionLabel(checklist, QStringLiteral("checklist"), QStringLiteral("Checklist"));
    // Starts empty; render() fills in the count, colours it and hides it while the checklist has
    // no items.
    m_count = textLabel(QString(), Metrics::smallFont, QFont::Medium, colors.secondary, checklist);
    checklistHeader->addWidget(m_count);
    m_rows = new ChecklistRowsView(Metrics::bodyFont, checklist);
    checklist->content()->addWidget(m_rows);
    auto *add = new KestoButton(
        QStringLiteral("plus"), tr("Add Item"),
        KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary(), true), checklist);
    add->setObjectName(QStringLiteral("addChecklistItem"));
    add->setHelp(tr("Add checklist item"));
    checklist->content()->addWidget(add);
    column->addWidget(checklist);
    connect(add, &QAbstractButton::clicked, this, &IssuePlanInspectorView::addItem);
    connect(m_rows, &ChecklistRowsView::toggle, this, [this](const store::Ref<ChecklistItem> &item) {
        PlannerService::toggleChecklistItem(item);
        save();
    });
    // Deleting needs the context that holds the issue. Without one the request is dropped, with no
    // save and no notification.
    connect(m_rows, &ChecklistRowsView::deleteRequested, this, [this](const store::Ref<ChecklistItem> &item) {
        store::ModelContext *context = m_issue->context();
        if (!context)
            return;
        PlannerService::deleteChecklistItem(item, *context);
        save();
    });
    connect(m_rows, &ChecklistRowsView::submit, this, &IssuePlanInspectorView::onSubmit);
    connect(m_rows, &ChecklistRowsView::deleteEmpty, this, &IssuePlanInspectorView::onDeleteEmpty);
    // The item may be null or already deleted, for example by onDeleteEmpty() before its edit
    // ended, so both are checked before its title is read. save() runs in every case, as the
    // commit may carry a changed title.
    connect(m_rows, &ChecklistRowsView::titleCommit, this, [this](const store::Ref<ChecklistItem> &item) {
        // An item left empty is no item: it goes when its edit ends.
        if (item && !item->isDeleted() && item->title().isEmpty())
            if (store::ModelContext *context = m_issue->context())
                PlannerService::deleteChecklistItem(item, *context);
        save();
    });

    // Description.
    auto *description = new SectionCard(page);
    addSectionLabel(description, QStringLiteral("text.alignleft"), QStringLiteral("Description"));
    m_description = new InsetlessTextEditor(description);
    design::followDesignFont(m_description, Metrics::bodyFont, QFont::Normal);
    m_description->setPlaceholderText(tr("Add a description…"));
    fitHeightToText(m_description, 2, 8);
    description->content()->addWidget(m_description);
    column->addWidget(description);
    // Empty text is stored as no description at all, so clearing "abc" leaves nullopt rather than
    // an empty string; render() turns nullopt back into empty text. Each change reported here is
    // saved at once, unlike typing in the title.
    connect(m_description, &InsetlessTextEditor::boundTextChanged, this, [this](const QString &text) {
        m_issue->setDescriptionText(text.isEmpty() ? std::nullopt : std::optional(text));
        save();
    });

    // Milestone.
    auto *milestone = new SectionCard(page);
    addSectionLabel(milestone, QStringLiteral("flag"), QStringLiteral("Milestone"));
    auto *milestoneRow = new QHBoxLayout;
    milestoneRow->setSpacing(6);
    m_milestoneFlag = new QLabel(milestone);
    setSymbol(m_milestoneFlag, QStringLiteral("flag"), Metrics::smallFont, colors.orange);
    m_milestone = textLabel(QString(), Metrics::bodyFont, QFont::Medium, colors.primary, milestone);
    m_milestoneProgress
        = textLabel(QString(), Metrics::smallFont, QFont::Normal, colors.secondary, milestone);
    // A long name wraps: the page is as wide as the inspector at any text size.
    m_milestone->setWordWrap(true);
    // An explicit minimum replaces the label's own minimum size hint in the layout, so one long
    // word can't push the page wider. It has to be 1 because Qt reads 0 as no minimum set.
    m_milestone->setMinimumWidth(1);
    milestoneRow->addWidget(m_milestoneFlag, 0, Qt::AlignTop);
    milestoneRow->addWidget(m_milestone, 1);
    milestoneRow->addWidget(m_milestoneProgress, 0, Qt::AlignTop);
    milestone->content()->addLayout(milestoneRow);
    column->addWidget(milestone);
    // The stretch takes the spare height, so that the cards stay together at the top of a tall
    // inspector.
    column->addStretch(1);
}

// The weight is read from the label itself, so no extra field has to remember which one was
// followed last, and rendering again in the same state does nothing.
void IssuePlanInspectorView::followMilestoneFont(QFont::Weight weight)
{
    // Followed once per weight: each follow is a connection that lives as long as the label.
    if (m_milestone->font().weight() != weight)
        design::followDesignFont(m_milestone, Metrics::bodyFont, weight);
}

// Copies the whole record into the widgets and may run any number of times, so each step must give
// the same result when repeated. The title, the due date and the label chips are touched only when
// they differ from what is shown.
void IssuePlanInspectorView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const IssueStatus status = m_issue->status();
    const bool done = status == IssueStatus::done;
    m_toggle->setSymbol(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                        done ? colors.green : colors.secondary);
    // setText() moves the caret to the end. While the user types, the textEdited handler has
    // already stored the same text in the record, so the comparison skips the call and a caret in
    // mid-word stays where it is.
    if (m_title->text() != m_issue->title())
        m_title->setText(m_issue->title());
    m_type->setSelection(rawValue(m_issue->type()));
    m_status->setSelection(rawValue(status));
    m_priority->setSelection(rawValue(m_issue->priority()));
    setSymbol(m_typeIcon, symbol(m_issue->type()), Metrics::propertySymbol, colors.secondary);
    setSymbol(m_statusIcon, symbol(status), Metrics::propertySymbol, colors.secondary);
    // All priorities share one symbol and differ in how much of it is filled: high gives a level
    // of 0.75.
    setSymbol(m_priorityIcon, prioritySymbol, Metrics::propertySymbol, colors.secondary,
              level(m_issue->priority()));
    // After a choice in the picker the record already holds that date, so nothing is set back;
    // only a change from elsewhere gets through.
    if (m_due->date() != m_issue->dueDate())
        m_due->setDate(m_issue->dueDate());

    const auto labels = m_issue->labels().toVector();
    QList<QUuid> ids;
    for (const auto &label : labels)
        ids << label->id();
    m_labelsRow->setVisible(!labels.empty());
    // The ids are compared in order, so the chips are rebuilt when a label is added, removed or
    // moved: A, B turning into B, A counts as a change. An issue without labels matches the empty
    // initial list and builds nothing.
    if (ids != m_shownLabels) {
        // takeAt() hands over the layout item, and deleting that doesn't delete the chip it wraps,
        // so the widget is deleted first and the item after it.
        while (QLayoutItem *item = m_labelsFlow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto &label : labels)
            m_labelsFlow->addWidget(new IssueLabelChip(label, m_labels));
        m_shownLabels = ids;
    }

    const auto items = sortedItems(*m_issue);
    m_rows->setItems(items);
    // Two completed items out of five show as "2/5" in the secondary colour, and the text turns
    // green once the progress is complete. With a total of 0 the label is hidden, so "0/0" is
    // never seen.
    const ChecklistProgress progress = checklistProgress(*m_issue);
    m_count->setVisible(progress.total > 0);
    m_count->setText(tr("%1/%2").arg(progress.completed).arg(progress.total));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, progress.isComplete() ? colors.green : colors.secondary);
    m_count->setPalette(countPalette);

    m_description->setBoundText(m_issue->descriptionText().value_or(QString()));

    // A null milestone hides the flag and the progress but keeps the name label, which then shows
    // a placeholder in a lighter weight and the tertiary colour. Both branches set text, weight
    // and colour, so nothing is left over from the previous state.
    const auto milestone = m_issue->milestone();
    m_milestoneFlag->setVisible(bool(milestone));
    m_milestoneProgress->setVisible(bool(milestone));
    QPalette milestonePalette = m_milestone->palette();
    if (milestone) {
        m_milestone->setText(milestone->title());
        followMilestoneFont(QFont::Medium);
        m_milestoneProgress->setText(milestone->progressText());
        milestonePalette.setColor(QPalette::WindowText, colors.primary);
    } else {
        m_milestone->setText(tr("No milestone"));
        followMilestoneFont(QFont::Normal);
        milestonePalette.setColor(QPalette::WindowText, colors.tertiary);
    }
    m_milestone->setPalette(milestonePalette);
}

// Qt sends a show event each time the widget is shown again, so m_appeared limits the log line to
// the first one.
void IssuePlanInspectorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    qInfo().noquote() << "[Inspector] onAppear — issue=" + identity(m_issue.get())
            + ", ctx=" + identity(m_issue->context()) + ", status=" + statusTitle();
}

// Call it after the record has been changed, so that the log and the observers see the new values.
// The counter goes up before the attempt and so includes saves that fail or have no context. The
// notification is posted in those cases too, because the record in memory has changed either way.
void IssuePlanInspectorView::save()
{
    ++m_saves;
    qInfo().noquote() << "[Inspector] save — issue=" + identity(m_issue.get()) + ", status=" + statusTitle();
    if (store::ModelContext *context = m_issue->context()) {
        try {
            context->save();
        } catch (const std::exception &error) {
            // The edit stays in memory; the main context's autosave tries again.
            qWarning().noquote() << "[Inspector] save failed:" << error.what();
        }
    }
    NotificationCenter::shared().post(PlannerService::issueDidChange());
}

// The new status is worked out from the record's present one, not from the button, which gets its
// symbol in render().
void IssuePlanInspectorView::toggleCompletion()
{
    m_issue->setStatus(completionTarget(m_issue->status()));
    save();
}

// Without a workspace nothing is written, saved or signalled. The signal comes last, after the
// unlinking and the save attempt, and no member is used once it has been sent.
void IssuePlanInspectorView::disconnectIssue()
{
    if (!m_issue->workspace())
        return;
    PlannerService::unlinkWorkspace(m_issue);
    save();
    Q_EMIT onDisconnect();
}

// The item starts with an empty title and gets the caret for typing. If its edit ends while it is
// still empty, the titleCommit handler deletes it again.
void IssuePlanInspectorView::addItem()
{
    store::ModelContext *context = m_issue->context();
    if (!context)
        return;
    auto item = PlannerService::addChecklistItem(m_issue, QString(), *context);
    save();
    m_rows->requestFocus(item, ChecklistCaret::end());
}

// Works like addItem(), but also passes the submitted item to the service as the reference for
// where the new one goes. Focus is requested last, after the new item has been saved and
// announced.
void IssuePlanInspectorView::onSubmit(const store::Ref<ChecklistItem> &item)
{
    store::ModelContext *context = m_issue->context();
    if (!context)
        return;
    auto added = PlannerService::insertChecklistItem(item, m_issue, QString(), *context);
    save();
    m_rows->requestFocus(added, ChecklistCaret::end());
}

void IssuePlanInspectorView::onDeleteEmpty(const store::Ref<ChecklistItem> &item)
{
    store::ModelContext *context = m_issue->context();
    if (!context)
        return;
    // Index and list are taken before the deletion, because afterwards the item can no longer be
    // looked up among the rows.
    const int index = m_rows->indexOf(item);
    const auto items = m_rows->items();
    PlannerService::deleteChecklistItem(item, *context);
    save();
    // Focus moves to the row above: deleting index 2 puts the caret at the end of items[1]. For
    // index 0 there is no such row, and the check also keeps index - 1 from going below zero.
    if (index >= 1)
        m_rows->requestFocus(items[size_t(index - 1)], ChecklistCaret::end());
}

} // namespace corvane
