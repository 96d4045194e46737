/*
 * Shows one issue as a scrolling column of cards and lets the user edit it. build() creates the
 * widgets once and wires their signals to the view model or to PlannerService; render(), handed to
 * a RenderObserver, copies view model state back into those widgets. Most parts are simply written
 * again on each pass, while the run banner, the workspace body and the label chips are rebuilt
 * only when what they stand for has changed. Handlers that open a workspace first change the
 * model, then save, and emit onSelectWorkspace last.
 */
#include "ui/planner/IssueDetailInspectorView.h"

#include "automation/AutomatedAgentOrchestrator.h"
#include "model/Chat.h"
#include "model/ChecklistItem.h"
#include "model/HexColor.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "model/WorkspaceCreationMode.h"
#include "ui/design/CaretEndTextField.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoDatePicker.h"
#include "ui/design/KestoPicker.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/planner/ChecklistRowsView.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/IssueVocabulary.h"
#include "ui/planner/PlannerService.h"
#include "ui/planner/PlannerWidgets.h"
#include "ui/planner/RunAgentPresenter.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/workspace/AutomationRunBanner.h"
#include "ui/workspace/OrchestratorRunActions.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

using namespace design;
using namespace planner;

namespace {

// Used when the colour picked in the dialog cannot be turned into hex text.
const QString kDefaultLabelColor = QStringLiteral("#6366F1");

QLabel *textLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color,
                  QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    design::followDesignFont(label, points, weight);
    design::useTextTone(label, color);
    return label;
}

KestoPicker *menuPicker(QWidget *parent, bool showsSelectedIcon)
{
    auto *picker = new KestoPicker(parent);
    picker->setPickerStyle(KestoPickerStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()));
    picker->setShowsSelectedIcon(showsSelectedIcon);
    return picker;
}

// A missing id becomes an empty QString, the same value the "None" options carry, so passing the
// result to setSelection selects "None".
QString idValue(const std::optional<QUuid> &id)
{
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

// The reverse of idValue. Text that is no UUID, the empty value of "None" included, parses to the
// null UUID and comes back as nullopt, which the view model setters receive as "nothing selected".
std::optional<QUuid> idFromValue(const QVariant &value)
{
    const QUuid id = QUuid::fromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional(id);
}

// The colour swatch of the label creator: a filled circle that opens the colour dialog.
class ColorSwatch : public QAbstractButton
{
public:
    explicit ColorSwatch(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(24, 18);
        setCursor(Qt::PointingHandCursor);
    }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The smaller side less 2 leaves room for the outline. At the fixed 24 by 18 the circle is
        // 16 wide and starts at x = 12 - 8 = 4, y = 9 - 8 = 1.
        const qreal side = std::min(width(), height()) - 2;
        const QRectF dot(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        p.setPen(QPen(withAlpha(DesignColors::of(this).primary, Alpha::separator), 1));
        p.setBrush(m_color);
        p.drawEllipse(dot);
    }

private:
    // Not a valid colour until renderLabels() sets it; the inspector's constructor renders once
    // right after building, so that happens before the first paint.
    QColor m_color;
};

// The linked workspace: its kind, name, branch and archive badge, opening it on a click.
class LinkedWorkspaceButton : public QAbstractButton
{
public:
    LinkedWorkspaceButton(const store::Ref<Workspace> &workspace, QWidget *parent)
        : QAbstractButton(parent)
        , m_workspace(workspace)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(workspace->name());
    }
    QSize sizeHint() const override
    {
        // The vertical policy is Fixed, so this hint decides the height and must agree with the
        // stacking in paintEvent: the name line, an optional branch line with a gap of 1, and 16
        // of padding. A name line of 14 and a branch line of 11 give 14 + 12 + 16 = 42.
        const qreal name = QFontMetricsF(designFont(11, QFont::Medium)).height();
        const qreal branch
            = m_workspace->gitBranch() ? QFontMetricsF(designFont(9, QFont::Normal)).height() + 1 : 0;
        return QSize(200, int(std::ceil(name + branch + 16)));
    }

protected:
    // Lays the row out from both ends: the kind icon from the left, then the arrow and the
    // optional badge from the right. The name and branch get whatever width remains between them.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        QPainterPath shape;
        // The half-pixel inset puts the centre of the 1-wide border on pixel centres, so the line
        // stays crisp and is not cut off at the widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(shape, withAlpha(colors.primary, underMouse() ? 0.07 : 0.04));
        p.setPen(QPen(withAlpha(colors.primary, 0.08), 1));
        p.drawPath(shape);
        const qreal cy = height() / 2.0;
        qreal x = 8;
        SymbolIcon::paint(p, QRectF(x, cy - 6, 12, 12),
                          m_workspace->usesWorktree() ? QStringLiteral("arrow.triangle.branch")
                                                      : QStringLiteral("rectangle.stack"),
                          11, colors.accent);
        // From here x is the left edge of the text: 8 of margin, 12 of icon and 8 of gap make 28.
        x += 12 + 8;
        const qreal right = width() - 8;
        SymbolIcon::paint(p, QRectF(right - 10, cy - 5, 10, 10), QStringLiteral("arrow.right"), 10,
                          colors.secondary);
        // textRight is the right limit of the text and moves left as items are placed. At width
        // 200 the arrow covers 182 to 192 and the limit is 174; a badge whose text is 50 wide then
        // covers 114 to 174 and moves the limit to 106, leaving 106 - 28 = 78 for the name.
        qreal textRight = right - 10 - 8;
        if (m_workspace->isArchived()) {
            const QFont font = designFont(9, QFont::Medium);
            const QString text = IssueDetailInspectorView::tr("Archived");
            const QFontMetricsF metrics(font);
            const QRectF badge(textRight - metrics.horizontalAdvance(text) - 10,
                               cy - metrics.height() / 2 - 1, metrics.horizontalAdvance(text) + 10,
                               metrics.height() + 2);
            QPainterPath chip;
            chip.addRoundedRect(badge, 3, 3);
            p.fillPath(chip, withAlpha(colors.primary, 0.06));
            p.setFont(font);
            p.setPen(colors.secondary);
            p.drawText(badge, Qt::AlignCenter, text);
            textRight = badge.left() - 8;
        }
        const QFont nameFont = designFont(11, QFont::Medium);
        const QFontMetricsF nameMetrics(nameFont);
        const std::optional<QString> branch = m_workspace->gitBranch();
        const QFont branchFont = designFont(9, QFont::Normal);
        const qreal branchHeight = branch ? QFontMetricsF(branchFont).height() + 1 : 0;
        // Centres the name and branch as one block. With height 42, a name line of 14 and a
        // branchHeight of 12, top is 21 - 13 = 8 and the branch line starts at 8 + 14 + 1 = 23.
        // Without a branch the name alone is centred.
        const qreal top = cy - (nameMetrics.height() + branchHeight) / 2;
        p.setFont(nameFont);
        p.setPen(colors.primary);
        p.drawText(QRectF(x, top, textRight - x, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(m_workspace->name(), Qt::ElideRight, textRight - x));
        if (branch) {
            const qreal y = top + nameMetrics.height() + 1;
            SymbolIcon::paint(p, QRectF(x, y + 1, 9, 9), QStringLiteral("arrow.triangle.branch"), 9,
                              colors.tertiary);
            p.setFont(branchFont);
            p.setPen(colors.tertiary);
            p.drawText(QRectF(x + 12, y, textRight - x - 12, branchHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       *branch);
        }
    }
    // paintEvent picks the background strength from underMouse(), so entering and leaving must
    // each ask for a repaint. The event still goes on to the base class, which handles clicks and
    // focus.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
            update();
        return QAbstractButton::event(e);
    }

private:
    // Name, branch, kind and archive state are read from here at paint time. The height depends on
    // the branch too, and renderWorkspaces() makes a new button when one of these values changes.
    store::Ref<Workspace> m_workspace;
};

} // namespace

LabelToggleChip::LabelToggleChip(const store::Ref<IssueLabel> &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Called for each chip on every render pass, so an unchanged state returns before asking for a
// repaint.
void LabelToggleChip::setAssigned(bool assigned)
{
    if (m_assigned == assigned)
        return;
    m_assigned = assigned;
    update();
}

// The width follows paintEvent's layout: 6 of margin, the 8-wide dot, a gap of 3, the name, and 6
// of margin. A name 40 wide gives 63, with the text starting at 17. Both methods must use the same
// font and the same offsets, or the name will be cut off.
QSize LabelToggleChip::sizeHint() const
{
    const QFontMetricsF metrics(designFont(Metrics::smallFont, QFont::Medium, false));
    return QSize(int(std::ceil(6 + 8 + 3 + metrics.horizontalAdvance(m_label->name()) + 6)),
                 int(std::ceil(metrics.height() + 6)));
}

void LabelToggleChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const QColor color = m_label->color();
    QPainterPath shape;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(r, 4, 4);
    // An assigned chip is filled and outlined in the label's own colour; an unassigned one gets a
    // faint neutral fill and no outline. The dot shows the label's colour in both states.
    if (m_assigned) {
        p.fillPath(shape, scaledAlpha(color, 0.2));
        p.setPen(QPen(scaledAlpha(color, 0.5), 1));
        p.drawPath(shape);
    } else {
        p.fillPath(shape, withAlpha(colors.primary, 0.04));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(6, height() / 2.0 - 4, 8, 8));
    p.setPen(colors.primary);
    p.setFont(designFont(Metrics::smallFont, QFont::Medium, false));
    p.drawText(QRectF(6 + 8 + 3, 0, width() - 17, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_label->name());
}

IssueDetailInspectorView::IssueDetailInspectorView(IssueDetailViewModel &viewModel,
                                                   const store::Ref<Issue> &issue,
                                                   std::shared_ptr<store::ModelContainer> container,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_vm(viewModel)
    , m_issue(issue)
    , m_container(std::move(container))
    , m_runAgent(nullptr)
{
    // Without a model context there are no run actions, and the banner is then given a null
    // pointer. This has to come before the first render, which may already create a banner and
    // pass it m_runActions.
    if (store::ModelContext *context = m_vm.modelContext())
        m_runActions
            = std::make_unique<OrchestratorRunActions>(AutomatedAgentOrchestrator::shared(), *context);
    // render() uses the widget members without checking them, so build() must have run first.
    build();
    m_render = new ui::RenderObserver(this, [this] { render(); });
    // The first pass fills in the values; build() leaves the title, counts, chips and workspace
    // body empty.
    m_render->render();
}

// Defined here, where the include brings in the whole OrchestratorRunActions class; a unique_ptr
// cannot destroy a type that is only forward declared.
IssueDetailInspectorView::~IssueDetailInspectorView() = default;

QWidget *IssueDetailInspectorView::workspaceCard() const
{
    return m_workspaceCard;
}

QWidget *IssueDetailInspectorView::automationCard() const
{
    return m_automationCard;
}

// Finds the chips as direct children of m_labels, so a chip must be created with that parent. It
// also relies on renderLabels() deleting old chips at once, since a chip awaiting a deferred
// delete would still be listed.
QList<LabelToggleChip *> IssueDetailInspectorView::labelChips() const
{
    return m_labels->findChildren<LabelToggleChip *>(QString(), Qt::FindDirectChildrenOnly);
}

// Runs once, from the constructor. The order of the addWidget calls on m_column is the order of
// the cards on screen. Values that can change are left to render(), and the lambdas reach them
// through m_vm at the time of the signal.
void IssueDetailInspectorView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The page takes the width of the viewport, and with the horizontal bar off the cards have to
    // fit that width; only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(Metrics::pagePadding, Metrics::pagePadding, Metrics::pagePadding,
                                 Metrics::pagePadding);
    m_column->setSpacing(Metrics::detailPageSpacing);
    const DesignColors colors = DesignColors::of(this);

    // Title card.
    auto *titleCard = new SectionCard(page);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_toggle = new TintedSymbolButton(QStringLiteral("circle"), Metrics::toggleSymbol, titleCard);
    m_title = new CaretEndTextField(tr("Issue title"), designFont(Metrics::titleFont, QFont::DemiBold),
                                    titleCard);
    m_title->setObjectName(QStringLiteral("issueTitle"));
    titleRow->addWidget(m_toggle, 0, Qt::AlignTop);
    titleRow->addWidget(m_title, 1, Qt::AlignTop);
    titleCard->content()->addLayout(titleRow);
    m_column->addWidget(titleCard);
    connect(m_toggle, &QAbstractButton::clicked, this, &IssueDetailInspectorView::toggleCompletion);
    // textEdited fires for the user's typing but not for setText(), so render() can write the
    // field without the change coming back as an edit. The label and milestone name fields use it
    // for the same reason.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_vm.setTitle(text); });

    // Workspaces card; its body follows the link.
    m_workspaceCard = new SectionCard(page);
    m_workspaceCard->setObjectName(QStringLiteral("workspaceCard"));
    addSectionLabel(m_workspaceCard, QStringLiteral("rectangle.stack"), QStringLiteral("Workspace"));
    m_column->addWidget(m_workspaceCard);

    // Automation card.
    m_automationCard = new SectionCard(page);
    m_automationCard->setObjectName(QStringLiteral("automationCard"));
    addSectionLabel(m_automationCard, QStringLiteral("wand.and.stars"), QStringLiteral("Automated Agent"));
    auto *blurb
        = textLabel(tr("Pick a flow and let the agent plan, implement, and validate the work before review."),
                    Metrics::smallFont, QFont::Normal, colors.tertiary, m_automationCard);
    blurb->setWordWrap(true);
    m_automationCard->content()->addWidget(blurb);
    auto *run = new KestoButton(QStringLiteral("play.fill"), tr("Run Agent"),
                                KestoButtonStyle::filled(FilledTone::blue(), true), m_automationCard);
    run->setObjectName(QStringLiteral("runAgent"));
    m_automationCard->content()->addWidget(run);
    m_column->addWidget(m_automationCard);
    connect(run, &QAbstractButton::clicked, this, &IssueDetailInspectorView::runAgent);

    // Properties card.
    auto *properties = new SectionCard(page);
    addSectionLabel(properties, QStringLiteral("slider.horizontal.3"), QStringLiteral("Properties"));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(Metrics::propertyColumnSpacing);
    properties->content()->addLayout(rows);
    m_status = menuPicker(properties, true);
    // The status, type and priority choices are fixed and set once here. The project and milestone
    // choices come from the view model and are filled in on each render.
    m_status->setItems(statusItems());
    m_project = menuPicker(properties, false);
    m_project->setLeadingIcon(QStringLiteral("folder"));
    m_project->setPlaceholder(tr("No Project"));
    m_type = menuPicker(properties, true);
    m_type->setItems(typeItems());
    m_priority = menuPicker(properties, true);
    m_priority->setItems(priorityItems(colors));
    m_due = new KestoDatePicker(HoverButtonSize::small, ToolbarTint::secondary(), properties);
    // The backlog symbol is only a starting value. The returned icon is kept because render()
    // changes it to match the current status; the other rows keep their icons.
    m_statusIcon = addPropertyRow(rows, symbol(IssueStatus::backlog), tr("Status"), m_status);
    addPropertyRow(rows, QStringLiteral("folder"), tr("Project"), m_project);
    addPropertyRow(rows, QStringLiteral("square.grid.2x2"), tr("Type"), m_type);
    addPropertyRow(rows, prioritySymbol, tr("Priority"), m_priority);
    addPropertyRow(rows, QStringLiteral("calendar"), tr("Due"), m_due);
    // The picker's value is the raw text of the enum, with backlog as the fallback. Status goes
    // through chooseStatus, which also saves, while the project, type, priority and due handlers
    // call only their setters here.
    connect(m_status, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        chooseStatus(enumFromRaw(std::optional(value.toString()), IssueStatus::backlog));
    });
    connect(m_project, &KestoPicker::selectionChanged, this,
            [this](const QVariant &value) { m_vm.setSelectedProjectId(idFromValue(value)); });
    connect(m_type, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_vm.setType(enumFromRaw(std::optional(value.toString()), IssueType::task));
    });
    connect(m_priority, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_vm.setPriority(enumFromRaw(std::optional(value.toString()), IssuePriority::medium));
    });
    // The date and the flag are two separate values in the view model and must change together.
    // Clearing the picker sends nullopt and false; a chosen date sends that date and true.
    // render() shows a date only while the flag is set.
    connect(m_due, &KestoDatePicker::dateChanged, this, [this](const std::optional<QDateTime> &date) {
        m_vm.setDueDate(date);
        m_vm.setHasDueDate(bool(date));
    });

    // Labels area: header with plus, chips, creator.
    auto *labelsArea = new QVBoxLayout;
    labelsArea->setSpacing(6);
    auto *plus = new KestoButton(QStringLiteral("plus"), QString(),
                                 KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()),
                                 properties);
    plus->setObjectName(QStringLiteral("labelCreatorToggle"));
    auto *labelsHeader = new QVBoxLayout;
    labelsHeader->setContentsMargins(0, 0, 0, 0);
    labelsArea->addLayout(labelsHeader);
    // addPropertyRow needs a column whose parent widget is the card.
    auto *headerHolder = new QWidget(properties);
    auto *headerLayout = new QVBoxLayout(headerHolder);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    addPropertyRow(headerLayout, QStringLiteral("tag"), tr("Labels"), plus);
    labelsArea->addWidget(headerHolder);
    // Parent of the label chips and nothing else; renderLabels() fills it and labelChips()
    // searches its direct children.
    m_labels = new QWidget(properties);
    m_labelsFlow = new FlowLayout(Metrics::chipSpacing, m_labels);
    labelsArea->addWidget(m_labels);
    m_labelCreator = new QWidget(properties);
    auto *creatorRow = new QHBoxLayout(m_labelCreator);
    creatorRow->setContentsMargins(0, 0, 0, 0);
    creatorRow->setSpacing(6);
    auto *swatch = new ColorSwatch(m_labelCreator);
    swatch->setObjectName(QStringLiteral("labelColor"));
    // ColorSwatch exists only in this file, so the member holds it under a more general type.
    // renderLabels() casts it back without a check, so nothing but a ColorSwatch may be stored
    // here.
    m_swatch = swatch;
    m_labelName = new QLineEdit(m_labelCreator);
    m_labelName->setPlaceholderText(tr("Label name"));
    design::followDesignFont(m_labelName, Metrics::bodyFont, QFont::Normal);
    m_addLabel
        = new KestoButton(QString(), tr("Add"), KestoButtonStyle::filled(FilledTone::blue()), m_labelCreator);
    m_addLabel->setObjectName(QStringLiteral("addLabel"));
    creatorRow->addWidget(swatch);
    creatorRow->addWidget(m_labelName, 1);
    creatorRow->addWidget(m_addLabel);
    labelsArea->addWidget(m_labelCreator);
    rows->addLayout(labelsArea);
    m_column->addWidget(properties);
    // Flips only the flag in the view model. The creator row itself is shown or hidden by
    // renderLabels(), which keeps the flag the single source of that state.
    connect(plus, &QAbstractButton::clicked, this,
            [this] { m_vm.setShowingLabelCreator(!m_vm.showingLabelCreator()); });
    connect(m_labelName, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_vm.setNewLabelName(text); });
    connect(m_labelName, &QLineEdit::returnPressed, this, [this] { m_vm.createLabel(); });
    connect(m_addLabel, &QAbstractButton::clicked, this, [this] { m_vm.createLabel(); });
    connect(swatch, &QAbstractButton::clicked, this, &IssueDetailInspectorView::pickLabelColor);

    // Checklist card.
    auto *checklist = new SectionCard(page);
    QHBoxLayout *checklistHeader
        = addSectionLabel(checklist, QStringLiteral("checklist"), QStringLiteral("Checklist"));
    m_count = textLabel(QString(), Metrics::smallFont, QFont::Medium, colors.secondary, checklist);
    checklistHeader->insertWidget(2, m_count);
    m_rows = new ChecklistRowsView(Metrics::bodyFont, checklist);
    checklist->content()->addWidget(m_rows);
    auto *add = new KestoButton(
        QStringLiteral("plus"), tr("Add Item"),
        KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary(), true), checklist);
    add->setObjectName(QStringLiteral("addChecklistItem"));
    add->setHelp(tr("Add checklist item"));
    checklist->content()->addWidget(add);
    m_column->addWidget(checklist);
    connect(add, &QAbstractButton::clicked, this, &IssueDetailInspectorView::addChecklistItem);
    // The rows view only reports what the user did. The change to the item is made here and then
    // saved, and the rows get their items again through setItems() in render().
    connect(m_rows, &ChecklistRowsView::toggle, this, [this](const store::Ref<ChecklistItem> &item) {
        PlannerService::toggleChecklistItem(item);
        m_vm.saveChanges();
    });
    // Deleting needs a model context; without one the item stays, though the save is still asked
    // for.
    connect(m_rows, &ChecklistRowsView::deleteRequested, this, [this](const store::Ref<ChecklistItem> &item) {
        if (store::ModelContext *context = m_vm.modelContext())
            PlannerService::deleteChecklistItem(item, *context);
        m_vm.saveChanges();
    });
    // insertChecklistItem may return nothing, and the caret then stays where it is.
    connect(m_rows, &ChecklistRowsView::submit, this, [this](const store::Ref<ChecklistItem> &item) {
        if (auto added = m_vm.insertChecklistItem(item))
            m_rows->requestFocus(added, ChecklistCaret::end());
    });
    connect(m_rows, &ChecklistRowsView::deleteEmpty, this, &IssueDetailInspectorView::onDeleteEmpty);
    // The item may already be gone when its edit ends, for example after onDeleteEmpty removed it,
    // so isDeleted() is tested before its title is read or a second delete is tried.
    connect(m_rows, &ChecklistRowsView::titleCommit, this, [this](const store::Ref<ChecklistItem> &item) {
        // An item left empty is no item: it goes when its edit ends.
        if (item && !item->isDeleted() && item->title().isEmpty())
            if (store::ModelContext *context = m_vm.modelContext())
                PlannerService::deleteChecklistItem(item, *context);
        // Outside the condition, so a title that was kept is saved as well as a removal.
        m_vm.saveChanges();
    });

    // Description card.
    auto *description = new SectionCard(page);
    addSectionLabel(description, QStringLiteral("text.alignleft"), QStringLiteral("Description"));
    m_description = new InsetlessTextEditor(description);
    design::followDesignFont(m_description, Metrics::bodyFont, QFont::Normal);
    m_description->setPlaceholderText(tr("Add a description..."));
    fitHeightToText(m_description, 2, 0);
    description->content()->addWidget(m_description);
    m_column->addWidget(description);
    connect(m_description, &InsetlessTextEditor::boundTextChanged, this,
            [this](const QString &text) { m_vm.setDescriptionText(text); });

    // Milestone card.
    auto *milestone = new SectionCard(page);
    QHBoxLayout *milestoneHeader
        = addSectionLabel(milestone, QStringLiteral("flag"), QStringLiteral("Milestone"));
    auto *milestonePlus = new KestoButton(
        QStringLiteral("plus"), QString(),
        KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()), milestone);
    milestoneHeader->addWidget(milestonePlus);
    m_milestone = menuPicker(milestone, false);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(m_milestone);
    pickerRow->addStretch(1);
    milestone->content()->addLayout(pickerRow);
    m_milestoneCreator = new QWidget(milestone);
    auto *milestoneRow = new QHBoxLayout(m_milestoneCreator);
    milestoneRow->setContentsMargins(0, 0, 0, 0);
    milestoneRow->setSpacing(6);
    m_milestoneName = new QLineEdit(m_milestoneCreator);
    m_milestoneName->setPlaceholderText(tr("Milestone name"));
    design::followDesignFont(m_milestoneName, Metrics::bodyFont, QFont::Normal);
    m_addMilestone = new KestoButton(QString(), tr("Add"), KestoButtonStyle::filled(FilledTone::blue()),
                                     m_milestoneCreator);
    milestoneRow->addWidget(m_milestoneName, 1);
    milestoneRow->addWidget(m_addMilestone);
    milestone->content()->addWidget(m_milestoneCreator);
    m_column->addWidget(milestone);
    // Takes up the spare height when the cards are shorter than the viewport, so they stay at the
    // top and are not stretched.
    m_column->addStretch(1);
    connect(milestonePlus, &QAbstractButton::clicked, this,
            [this] { m_vm.setShowingMilestoneCreator(!m_vm.showingMilestoneCreator()); });
    // Choosing "None" arrives as an empty value, which idFromValue turns into nullopt.
    connect(m_milestone, &KestoPicker::selectionChanged, this,
            [this](const QVariant &value) { m_vm.setSelectedMilestoneId(idFromValue(value)); });
    connect(m_milestoneName, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_vm.setNewMilestoneTitle(text); });
    connect(m_milestoneName, &QLineEdit::returnPressed, this, [this] { m_vm.createMilestone(); });
    connect(m_addMilestone, &QAbstractButton::clicked, this, [this] { m_vm.createMilestone(); });
}

// Copies view model state into the widgets and may run any number of times, so each step has to
// give the same result when repeated. It changes nothing in the view model.
void IssueDetailInspectorView::render()
{
    const DesignColors colors = DesignColors::of(this);
    const IssueStatus status = m_vm.status();
    const bool done = status == IssueStatus::done;
    m_toggle->setSymbol(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                        done ? colors.green : colors.secondary);
    // setText() moves the caret to the end and drops the selection and undo history. While the
    // user types, the view model already holds the field's text, so this test leaves the caret
    // alone; only a title changed elsewhere is written.
    if (m_title->text() != m_vm.title())
        m_title->setText(m_vm.title());
    m_status->setSelection(rawValue(status));
    setSymbol(m_statusIcon, symbol(status), Metrics::propertySymbol, colors.secondary);

    // The list is built again on each pass because projects can be added or renamed. It goes in
    // before the selection, so that the selected id refers to an option that is already there.
    QList<KestoPickerItem> projects { KestoPickerItem::option(QString(), tr("None")) };
    for (const auto &project : m_vm.allProjects())
        projects << KestoPickerItem::option(project->id().toString(QUuid::WithoutBraces), project->name());
    m_project->setItems(projects);
    m_project->setSelection(idValue(m_vm.selectedProjectId()));
    m_type->setSelection(rawValue(m_vm.type()));
    m_priority->setSelection(rawValue(m_vm.priority()));
    // The view model can hold a date while the flag is off; the picker is then shown empty.
    const std::optional<QDateTime> due = m_vm.hasDueDate() ? m_vm.dueDate() : std::nullopt;
    if (m_due->date() != due)
        m_due->setDate(due);

    // runAgent() returns at once without a project, so the card that offers it is hidden in that
    // case.
    m_automationCard->setVisible(bool(m_vm.project()));
    renderWorkspaces();
    renderLabels();

    const auto items = m_vm.sortedChecklistItems();
    m_rows->setItems(items);
    // With 3 of 5 items done the label reads "3/5" in the secondary colour, and at "5/5" it turns
    // green. An empty list hides the label, and the total > 0 test keeps 0 of 0 from counting as
    // complete.
    const int total = m_vm.checklistItemCount();
    const int completed = m_vm.completedChecklistCount();
    m_count->setVisible(total > 0);
    m_count->setText(tr("%1/%2").arg(completed).arg(total));
    // Changes a copy of the label's own palette, so its other colour roles are kept.
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText,
                          total > 0 && completed == total ? colors.green : colors.secondary);
    m_count->setPalette(countPalette);

    m_description->setBoundText(m_vm.descriptionText());
    renderMilestones();
}

// Handles two things with separate memories: the run banner, tracked by m_bannerWorkspace, and the
// body of the workspace card, tracked by m_workspaceKey. The banner comes first because an
// unchanged key ends the method early, and a run can start or stop without changing the key.
void IssueDetailInspectorView::renderWorkspaces()
{
    const auto issue = m_vm.issue();
    const auto linked = issue ? issue->workspace() : nullptr;
    const auto project = m_vm.project();
    // Holds everything that decides how the body looks, so equal keys mean the body can stay. A
    // worktree workspace "Docs" on branch main that is not archived gives
    // "linked:{id}:Docs:main:1:0". Anything new that LinkedWorkspaceButton draws or measures has
    // to be added here, or a change to it will not rebuild the button.
    QString key;
    if (linked)
        key = QStringLiteral("linked:%1:%2:%3:%4:%5")
                  .arg(linked->id().toString(), linked->name(), linked->gitBranch().value_or(QString()))
                  .arg(linked->usesWorktree())
                  .arg(linked->isArchived());
    else
        key = project ? QStringLiteral("create") : QStringLiteral("hint");
    // The run banner follows the linked workspace's automation status.
    const bool bannerShown = linked && linked->automationStatus() != AutomationRunStatus::idle;
    // True when the banner must go or is for another workspace. While the same workspace stays out
    // of idle the existing banner is kept, even if its status moves from one running state to
    // another. With no banner before or after, the block only clears pointers that are already
    // null.
    if (!bannerShown || m_bannerWorkspace.get() != linked.get()) {
        // The banner may be what set off this pass, through a click on one of its controls, so it
        // is deleted from the event loop and not in the middle of its own handler.
        if (m_banner)
            m_banner->deleteLater();
        m_banner = nullptr;
        m_bannerWorkspace = nullptr;
        if (bannerShown) {
            // Its parent is the page that holds the cards, because it sits between them and not
            // inside the workspace card.
            m_banner = new AutomationRunBanner(linked, m_runActions.get(), NotificationCenter::shared(),
                                               m_workspaceCard->parentWidget());
            m_banner->setObjectName(QStringLiteral("runBanner"));
            // The place is looked up from the workspace card, so the banner lands right below it
            // even if cards are added above.
            m_column->insertWidget(m_column->indexOf(m_workspaceCard) + 1, m_banner);
            // Lets the next pass recognise the workspace and keep this banner.
            m_bannerWorkspace = linked;
        }
    }
    // Leaves the existing buttons in place, so an unrelated edit does not replace a control the
    // user is hovering or pressing.
    if (key == m_workspaceKey)
        return;
    m_workspaceKey = key;
    // Deferred for the same reason as the banner: the disconnect and create buttons live in this
    // body, and their clicks can lead to its replacement.
    if (m_workspaceBody)
        m_workspaceBody->deleteLater();
    // Both point into the old body, and only one of the branches below sets one of them again.
    m_hint = nullptr;
    m_linkedButton = nullptr;
    m_workspaceBody = new QWidget(m_workspaceCard);
    m_workspaceCard->content()->addWidget(m_workspaceBody);
    const DesignColors colors = DesignColors::of(this);
    auto *row = new QHBoxLayout(m_workspaceBody);
    row->setContentsMargins(0, 0, 0, 0);
    // A linked workspace is shown whether or not the issue has a project. Without a link, the
    // project decides between the hint and the two create buttons.
    if (linked) {
        row->setSpacing(6);
        auto *button = new LinkedWorkspaceButton(linked, m_workspaceBody);
        button->setObjectName(QStringLiteral("linkedWorkspace"));
        m_linkedButton = button;
        // This name hides QObject::disconnect inside the block; calling that function here would
        // need the qualified name.
        auto *disconnect = new TintedSymbolButton(QStringLiteral("xmark.circle.fill"), 14, m_workspaceBody);
        disconnect->setObjectName(QStringLiteral("disconnectWorkspace"));
        disconnect->setSymbol(QStringLiteral("xmark.circle.fill"), colors.tertiary);
        disconnect->setToolTip(tr("Disconnect workspace from issue"));
        row->addWidget(button, 1);
        row->addWidget(disconnect);
        // The handler looks the workspace up again from the issue at the time of the click, so no
        // workspace is captured here.
        connect(button, &QAbstractButton::clicked, this, &IssueDetailInspectorView::openLinkedWorkspace);
        connect(disconnect, &QAbstractButton::clicked, this, [this] { m_vm.disconnectWorkspace(); });
    } else if (!project) {
        m_hint = textLabel(tr("Add to a project to create a workspace"), Metrics::smallFont, QFont::Normal,
                           colors.tertiary, m_workspaceBody);
        m_hint->setObjectName(QStringLiteral("workspaceHint"));
        row->addWidget(m_hint);
    } else {
        row->setSpacing(8);
        const auto style = KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::primary(), true);
        auto *plain = new KestoButton(QStringLiteral("plus"), tr("Workspace"), style, m_workspaceBody);
        plain->setObjectName(QStringLiteral("createWorkspace"));
        auto *worktree = new KestoButton(QStringLiteral("arrow.triangle.branch"), tr("Worktree"), style,
                                         m_workspaceBody);
        worktree->setObjectName(QStringLiteral("createWorktree"));
        row->addWidget(plain, 1);
        row->addWidget(worktree, 1);
        connect(plain, &QAbstractButton::clicked, this, &IssueDetailInspectorView::createWorkspace);
        connect(worktree, &QAbstractButton::clicked, this, &IssueDetailInspectorView::createWorktree);
    }
}

// Chips are rebuilt only when the project's labels change, but their assigned state is refreshed
// on each pass, since assigning a label leaves the list of ids as it was.
void IssueDetailInspectorView::renderLabels()
{
    const auto labels = m_vm.projectLabels();
    QList<QUuid> ids;
    for (const auto &label : labels)
        ids << label->id();
    // The lists are compared in order, so moving a label rebuilds the chips just as adding or
    // removing one does.
    if (ids != m_shownLabels) {
        // takeAt(0) hands over the first item until it returns null. Deleting a layout item does
        // not delete its widget, so both are deleted, and at once, because labelChips() is called
        // further down and must not find old chips.
        while (QLayoutItem *item = m_labelsFlow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto &label : labels) {
            auto *chip = new LabelToggleChip(label, m_labels);
            // The label is captured by value, so each chip holds its own reference to the label it
            // toggles.
            connect(chip, &QAbstractButton::clicked, this, [this, label] { toggleLabel(label); });
            m_labelsFlow->addWidget(chip);
        }
        m_shownLabels = ids;
    }
    m_labels->setVisible(!labels.empty());
    for (auto *chip : labelChips())
        chip->setAssigned(m_vm.hasLabel(chip->label()));
    m_labelCreator->setVisible(m_vm.showingLabelCreator());
    // Written only on a difference, to keep the caret in place while the user types, as with the
    // title.
    if (m_labelName->text() != m_vm.newLabelName())
        m_labelName->setText(m_vm.newLabelName());
    m_addLabel->setEnabled(!m_vm.newLabelName().isEmpty());
    // Hex text that cannot be parsed shows as indigo, the same fallback pickLabelColor() uses for
    // the dialog's starting colour.
    static_cast<ColorSwatch *>(m_swatch)->setColor(
        colorFromHex(m_vm.newLabelColorHex()).value_or(DesignColors::of(this).indigo));
}

void IssueDetailInspectorView::renderMilestones()
{
    // "None" comes first with an empty value, which is what idValue gives when no milestone is
    // selected.
    QList<KestoPickerItem> items { KestoPickerItem::option(QString(), tr("None")) };
    for (const auto &milestone : m_vm.projectMilestones()) {
        // A milestone without issues has no progress to report and shows its title alone;
        // otherwise the progress text follows after two spaces. The option's value is the id, so
        // titles need not be unique.
        const QString label = milestone->issues().isEmpty()
            ? milestone->title()
            : milestone->title() + QStringLiteral("  ") + milestone->progressText();
        items << KestoPickerItem::option(milestone->id().toString(QUuid::WithoutBraces), label);
    }
    m_milestone->setItems(items);
    m_milestone->setSelection(idValue(m_vm.selectedMilestoneId()));
    m_milestoneCreator->setVisible(m_vm.showingMilestoneCreator());
    if (m_milestoneName->text() != m_vm.newMilestoneTitle())
        m_milestoneName->setText(m_vm.newMilestoneTitle());
    m_addMilestone->setEnabled(!m_vm.newMilestoneTitle().isEmpty());
}

void IssueDetailInspectorView::toggleCompletion()
{
    // Any status other than done becomes done, and done goes back to backlog. The status held
    // before completion is not remembered: an issue ticked and unticked ends in backlog wherever
    // it started.
    const IssueStatus target = m_vm.status() == IssueStatus::done ? IssueStatus::backlog : IssueStatus::done;
    if (m_vm.status() != target)
        m_vm.setStatus(target);
    m_vm.saveChanges();
}

void IssueDetailInspectorView::chooseStatus(IssueStatus status)
{
    // The setter is called only for a real change, while the save below runs either way.
    if (m_vm.status() != status)
        m_vm.setStatus(status);
    // Also when the same status is chosen again: the choice is the save.
    m_vm.saveChanges();
}

// The link may have gone since the button was drawn, so it is read again and a missing workspace
// ends the call. Reopening and saving come before the signal, so that receivers get a workspace
// whose state is already settled.
void IssueDetailInspectorView::openLinkedWorkspace()
{
    const auto issue = m_vm.issue();
    const auto workspace = issue ? issue->workspace() : nullptr;
    if (!workspace)
        return;
    m_vm.reopenWorkspace(workspace);
    m_vm.saveChanges();
    Q_EMIT onSelectWorkspace(workspace);
}

void IssueDetailInspectorView::createWorkspace()
{
    // Nothing is saved or announced when no workspace could be made.
    if (auto workspace = m_vm.createWorkspace()) {
        m_vm.saveChanges();
        Q_EMIT onSelectWorkspace(workspace);
    }
}

// Collects a chat in a sheet before the workspace is made. The method returns with the sheet open;
// the work is finished by one of two handlers, onCreateChat, which makes the workspace from the
// chat, or onCancel.
void IssueDetailInspectorView::createWorktree()
{
    const auto project = m_vm.project();
    if (!project)
        return;
    if (!m_vm.showingCreateWorktreeSheet())
        m_vm.setShowingCreateWorktreeSheet(true);
    auto *sheet
        = new NewChatSheetView(NewChatSheetModel::create(project, WorkspaceCreationMode::worktree), window());
    // The sheet belongs to the window and deletes itself once closed, so it and this view can go
    // away in either order. The two QPointers below become null when their objects are destroyed,
    // and the handlers test them before use.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<IssueDetailInspectorView> self(this);
    const QPointer<NewChatSheetView> guard(sheet);
    // The signal comes from the sheet's model and not from the sheet, and the model hands over the
    // chat that the new workspace is made with.
    connect(sheet->sharedModel().get(), &NewChatSheetModel::onCreateChat, this,
            [self, guard](const store::Ref<Chat> &chat) {
                if (!self)
                    return;
                auto workspace = self->m_vm.createWorkspace(chat);
                // Without an issue or a context nothing is made and the sheet stays.
                if (!workspace)
                    return;
                // Closed only once the workspace exists. Delete-on-close works through the event
                // loop, so the sheet is not destroyed while this handler is still running.
                if (guard)
                    guard->close();
                self->m_vm.saveChanges();
                Q_EMIT self->onSelectWorkspace(workspace);
            });
    // Cancelling clears the flag set before the sheet was opened, so the view model no longer
    // reports it as showing, and then closes the sheet.
    connect(sheet, &NewChatSheetView::onCancel, this, [self, guard] {
        if (self && self->m_vm.showingCreateWorktreeSheet())
            self->m_vm.setShowingCreateWorktreeSheet(false);
        if (guard)
            guard->close();
    });
    sheet->open();
}

void IssueDetailInspectorView::runAgent()
{
    store::ModelContext *context = m_vm.modelContext();
    const auto project = m_vm.project();
    // Needs a context, a project and a presenter; if one is missing the click has no effect.
    if (!context || !project || !m_runAgent)
        return;
    const QPointer<IssueDetailInspectorView> self(this);
    // The callback holds a QPointer because it may be called after this view is gone. The
    // workspace is announced only when there is one and the caller asks for it to be opened;
    // otherwise the current selection stays.
    m_runAgent->showRunAgentPanel(m_issue, project, *context, this,
                                  [self](const store::Ref<Workspace> &workspace, bool openWorkspace) {
                                      if (self && workspace && openWorkspace)
                                          Q_EMIT self->onSelectWorkspace(workspace);
                                  });
}

// The current state is asked from the view model and not from the chip, so a chip that is out of
// date cannot reverse the action. The chip itself is not touched here; renderLabels() sets its
// look.
void IssueDetailInspectorView::toggleLabel(const store::Ref<IssueLabel> &label)
{
    const auto issue = m_vm.issue();
    if (!issue)
        return;
    if (m_vm.hasLabel(label))
        PlannerService::removeLabel(label, issue);
    else
        PlannerService::addLabel(label, issue);
}

void IssueDetailInspectorView::addChecklistItem()
{
    // No item comes back when none could be added, and the focus then stays where it was.
    if (auto item = m_vm.addChecklistItem())
        m_rows->requestFocus(item, ChecklistCaret::end());
}

void IssueDetailInspectorView::onDeleteEmpty(const store::Ref<ChecklistItem> &item)
{
    // The index and a copy of the items are taken before the delete, because the view's own rows
    // may change once the item is gone.
    const int index = m_rows->indexOf(item);
    const auto items = m_rows->items();
    if (store::ModelContext *context = m_vm.modelContext())
        PlannerService::deleteChecklistItem(item, *context);
    m_vm.saveChanges();
    // Focus moves to the row above: removing row 3 focuses items[2]. The first row has none above
    // it, and an item that is not found gives no usable index, so in both cases the focus is left
    // alone.
    if (index >= 1)
        m_rows->requestFocus(items[size_t(index - 1)], ChecklistCaret::end());
}

// Opens the dialog on the current colour, or on indigo if the stored hex text cannot be parsed.
// The dialog deletes itself on closing and belongs to the window, so the handler checks that this
// view still exists.
void IssueDetailInspectorView::pickLabelColor()
{
    auto *dialog = new QColorDialog(
        colorFromHex(m_vm.newLabelColorHex()).value_or(DesignColors::of(this).indigo), window());
    dialog->setObjectName(QStringLiteral("labelColorDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<IssueDetailInspectorView> self(this);
    // colorSelected is sent when the user confirms, so a cancelled dialog leaves the label colour
    // unchanged.
    connect(dialog, &QColorDialog::colorSelected, this, [self](const QColor &color) {
        if (self)
            self->m_vm.setNewLabelColorHex(toHex(color).value_or(kDefaultLabelColor));
    });
    // open() returns at once; the result arrives later through the connection above.
    dialog->open();
}

} // namespace corvane
