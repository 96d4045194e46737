/*
 * Shows the run-agent form and turns its input into calls on RunAgentPanelModel, which holds the
 * form's state. The constructor builds the widgets and connects them to the model's setters; the
 * model's changed signal then runs render(), which copies the state back into the widgets. That
 * loop stays stable because render() writes to the fields and the checkbox in ways that do not
 * call the setters again. Flow rows are remade when the model's list differs from the one last
 * shown, and showing the panel asks the model to load the flows.
 */
#include "ui/agents/RunAgentPanelView.h"

#include "model/AutomationFlow.h"
#include "model/HexColor.h"
#include "model/Issue.h"
#include "ui/agents/RunAgentPanelModel.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/sheets/SegmentedPicker.h"
#include "ui/sheets/SheetStyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

using namespace design;
using sheets::styleLabel;

namespace {

constexpr int kPadding = 16;
constexpr int kSectionSpacing = 12;
constexpr int kSectionInner = 6;
constexpr int kCaptionWidth = 80;
constexpr int kRowPadding = 8;
constexpr int kRowSpacing = 8;
constexpr int kRowIconFrame = 18;
constexpr qreal kRowRadius = 6;
constexpr qreal kSelectedFill = 0.12;
constexpr qreal kSelectedStroke = 0.40;
constexpr qreal kRowFill = 0.04;

// One flow of the list: symbol, name, description and, when chosen, a check mark.
class FlowRowButton : public QAbstractButton
{
public:
    // The row keeps its own reference to the flow, so it can paint and report it whatever the
    // model's list holds by then.
    FlowRowButton(store::Ref<AutomationFlow> flow, QWidget *parent)
        : QAbstractButton(parent)
        , m_flow(std::move(flow))
    {
        setCursor(Qt::PointingHandCursor);
        // With a fixed vertical policy the row is exactly as high as sizeHint(), which
        // fitFlowScroll() relies on when it adds up heights.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The name is painted by hand and not set as the button's text, so assistive technology
        // gets it from here. It is read from the member because the parameter has been moved from.
        setAccessibleName(m_flow->name());
    }

    const store::Ref<AutomationFlow> &flow() const { return m_flow; }
    // render() calls this for every row on each change; the early return limits repainting to rows
    // whose state really flips.
    void setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

    // The height is the name line, plus a 1 pixel gap and the description line if there is one,
    // but at least the symbol's size, plus the padding above and below. With a 15 pixel name and a
    // 12 pixel description that is 15 + 1 + 12 + 16 = 44. paintEvent() measures the text with the
    // same fonts and gap, so a change to one must be made in both or the text is cut off. The
    // width of 200 is just a hint, as the row expands.
    QSize sizeHint() const override
    {
        const QFontMetrics name(designFont(12, QFont::Medium));
        int height = name.height();
        if (!m_flow->descriptionText().isEmpty())
            height += 1 + QFontMetrics(designFont(10, QFont::Normal)).height();
        return { 200, std::max(height, int(DesignScale::scaled(12))) + 2 * kRowPadding };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        // A 1 pixel pen is centred on its path, so the half pixel inset puts the stroke on whole
        // pixels and keeps its outer half inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(m_selected ? QPen(withAlpha(colors.blue, kSelectedStroke), 1) : Qt::NoPen);
        painter.setBrush(m_selected ? withAlpha(colors.blue, kSelectedFill)
                                    : scaledAlpha(colors.primary, kRowFill));
        painter.drawRoundedRect(box, kRowRadius, kRowRadius);

        const QRect inner = rect().adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
        // A flow whose colour text gives no colour is drawn in the accent colour.
        const QColor tint = colorFromHex(m_flow->colorHex()).value_or(colors.accent);
        SymbolIcon::paint(painter, QRectF(inner.left(), inner.top(), kRowIconFrame, inner.height()),
                          m_flow->icon(), DesignScale::scaled(12), tint);
        // The right limit of the text. A selected row moves it left by the check mark and one
        // spacing, 12 + 8 = 20 pixels at a scale of 1, so long names are elided before the mark
        // and not drawn under it.
        int right = inner.right();
        if (m_selected) {
            const qreal mark = DesignScale::scaled(12);
            SymbolIcon::paint(painter, QRectF(right - mark, inner.top(), mark, inner.height()),
                              QStringLiteral("checkmark.circle.fill"), mark, colors.blue);
            right -= int(mark) + kRowSpacing;
        }
        const int textLeft = inner.left() + kRowIconFrame + kRowSpacing;
        // In a very narrow row the mark and icon can take more than the whole width; zero keeps
        // the text rectangles from turning negative.
        const int textWidth = std::max(0, right - textLeft);
        const QFont nameFont = designFont(12, QFont::Medium);
        const QFont descriptionFont = designFont(10, QFont::Normal);
        const QFontMetrics nameMetrics(nameFont);
        const bool hasDescription = !m_flow->descriptionText().isEmpty();
        int textHeight = nameMetrics.height();
        if (hasDescription)
            textHeight += 1 + QFontMetrics(descriptionFont).height();
        // Centres the one or two lines as a block, which matters when the symbol is taller than
        // the text.
        int y = inner.top() + (inner.height() - textHeight) / 2;
        painter.setFont(nameFont);
        painter.setPen(colors.primary);
        painter.drawText(QRect(textLeft, y, textWidth, nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(m_flow->name(), Qt::ElideRight, textWidth));
        if (hasDescription) {
            y += nameMetrics.height() + 1;
            const QFontMetrics metrics(descriptionFont);
            painter.setFont(descriptionFont);
            painter.setPen(colors.secondary);
            painter.drawText(QRect(textLeft, y, textWidth, metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(m_flow->descriptionText(), Qt::ElideRight, textWidth));
        }
    }

private:
    store::Ref<AutomationFlow> m_flow;
    bool m_selected = false;
};

// The colour is looked up at each paint, so a change of theme needs no more than a repaint.
class Divider : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return { 1, 1 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DesignColors::of(this).separator);
    }
};

// addLayout() gives the new layout to the parent, so callers fill the returned pointer but must
// not delete it.
QVBoxLayout *section(QVBoxLayout *parent)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(kSectionInner);
    layout->setContentsMargins(0, 0, 0, 0);
    parent->addLayout(layout);
    return layout;
}

} // namespace

// The model must not be null, since the connections and the first render use it at once. Texts
// that depend on state, as well as fonts and colours, are left to render().
RunAgentPanelView::RunAgentPanelView(RunAgentPanelModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("runAgentPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSectionSpacing);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    m_heading = new QLabel(tr("Run Agent"), this);
    m_issueTitle = new QLabel(this);
    m_issueTitle->setObjectName(QStringLiteral("issueTitle"));
    header->addWidget(m_heading);
    header->addWidget(m_issueTitle);
    layout->addLayout(header);
    m_divider = new Divider(this);
    m_divider->setFixedHeight(1);
    layout->addWidget(m_divider);

    QVBoxLayout *flows = section(layout);
    flows->addWidget(sectionLabel(QStringLiteral("bolt.fill"), tr("Flow")));
    m_noFlows = new QLabel(
        tr("No flows found. Create one in ~/.claude/flows/ or this project's .corvane/flows/ directory."),
        this);
    m_noFlows->setObjectName(QStringLiteral("noFlows"));
    m_noFlows->setWordWrap(true);
    flows->addWidget(m_noFlows);
    // Many flows scroll; their rows keep their height.
    m_flowScroll = new QScrollArea(this);
    m_flowScroll->setObjectName(QStringLiteral("flowScroll"));
    m_flowScroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, so long rows are elided and never need sideways
    // scrolling.
    m_flowScroll->setWidgetResizable(true);
    m_flowScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_flowScroll->viewport()->setAutoFillBackground(false);
    m_flowList = new QWidget(m_flowScroll);
    m_flowList->setAutoFillBackground(false);
    m_flowLayout = new QVBoxLayout(m_flowList);
    m_flowLayout->setContentsMargins(0, 0, 0, 0);
    m_flowLayout->setSpacing(4);
    // The list may not become smaller than its rows need. Without this the resizable scroll area
    // could squeeze them into the viewport instead of scrolling.
    m_flowLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // The list's layout has to be in place before setWidget(), as Qt requires.
    m_flowScroll->setWidget(m_flowList);
    flows->addWidget(m_flowScroll);

    QVBoxLayout *where = section(layout);
    where->addWidget(sectionLabel(QStringLiteral("rectangle.stack"), tr("Where to run")));
    // The order of the segments is a contract: index 0 is the new worktree and 1 the current
    // branch, both in the handler below and in render().
    m_modePicker = new sheets::SegmentedPicker({ tr("New worktree"), tr("Current branch") }, this);
    where->addWidget(m_modePicker, 0, Qt::AlignLeft);
    m_modeExplanation = new QLabel(this);
    m_modeExplanation->setWordWrap(true);
    where->addWidget(m_modeExplanation);
    connect(m_modePicker, &sheets::SegmentedPicker::activated, this, [this](int index) {
        m_model->setCreationMode(index == 0 ? WorkspaceCreationMode::worktree
                                            : WorkspaceCreationMode::simple);
    });

    QVBoxLayout *names = section(layout);
    names->addWidget(sectionLabel(QStringLiteral("tag"), tr("Names")));
    // Hands the caption and the field back through the reference parameters and returns the row
    // itself, so that render() can hide caption and field together.
    auto makeRow = [this, names](const QString &caption, const QString &placeholder, QLabel *&label,
                                 QLineEdit *&field) {
        auto *row = new QWidget(this);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        label = new QLabel(caption, row);
        label->setFixedWidth(kCaptionWidth);
        field = new QLineEdit(row);
        field->setPlaceholderText(placeholder);
        rowLayout->addWidget(label);
        rowLayout->addWidget(field, 1);
        names->addWidget(row);
        return row;
    };
    makeRow(tr("Workspace"), tr("Workspace name"), m_workspaceCaption, m_workspaceField);
    m_branchRow = makeRow(tr("Branch"), tr("branch-name"), m_branchCaption, m_branchField);
    m_workspaceField->setObjectName(QStringLiteral("workspaceName"));
    m_branchField->setObjectName(QStringLiteral("branchName"));
    // textEdited fires for the user's typing but not for setText(), so render() can fill the
    // fields without calling the setters again.
    connect(m_workspaceField, &QLineEdit::textEdited, m_model, &RunAgentPanelModel::setWorkspaceName);
    connect(m_branchField, &QLineEdit::textEdited, m_model, &RunAgentPanelModel::setBranchName);
    // Return in the fields reaches keyPressEvent (the fields pass it on): the form's one Return.

    m_openWorkspace = new QCheckBox(tr("Open the workspace when the run starts"), this);
    // Unlike textEdited, toggled also fires when code changes the box, which is why render()
    // blocks signals around setChecked().
    connect(m_openWorkspace, &QCheckBox::toggled, m_model, &RunAgentPanelModel::setOpenWorkspace);
    layout->addWidget(m_openWorkspace);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("startError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_error);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_start = new QPushButton(this);
    m_start->setDefault(true);
    // Return pressed while this button has the focus clicks it, which leads to the same start() as
    // keyPressEvent().
    m_start->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_start);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, m_model, &RunAgentPanelModel::cancel);
    connect(m_start, &QPushButton::clicked, m_model, &RunAgentPanelModel::start);

    // Any change refreshes the whole form, so render() must stay cheap to repeat and give the same
    // result when nothing has changed.
    connect(m_model, &RunAgentPanelModel::changed, this, [this] { render(); });
    // This comes last because render() touches nearly every widget made above and would meet unset
    // pointers if it ran earlier.
    m_observer = new ui::RenderObserver(this, [this] { render(); });
    m_observer->render();
}

// Adds one entry to each of three parallel lists, so index i names the same caption in all of
// them; render() walks them together. The symbol label stays empty until render() gives it a
// pixmap in the current colour.
QWidget *RunAgentPanelView::sectionLabel(const QString &icon, const QString &title)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *symbol = new QLabel(row);
    auto *text = new QLabel(title, row);
    layout->addWidget(symbol);
    layout->addWidget(text);
    layout->addStretch(1);
    m_captionIcons << symbol;
    m_captionSymbols << icon;
    m_captionTexts << text;
    return row;
}

// Rows come in display order, taken from the layout itself, so there is no second list to keep in
// step.
QList<QWidget *> RunAgentPanelView::flowRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_flowLayout->count(); ++i)
        if (QWidget *widget = m_flowLayout->itemAt(i)->widget())
            rows << widget;
    return rows;
}

// Keeps the existing rows, with their focus and hover state, when the flows are the same and in
// the same order. render() runs on every keystroke in the name fields, so rebuilding each time
// would be wasteful.
void RunAgentPanelView::rebuildFlowRows()
{
    if (m_shownFlows == m_model->flows())
        return;
    m_shownFlows = m_model->flows();
    // takeAt() only detaches the item, so the widget and the item must each be deleted here.
    while (QLayoutItem *item = m_flowLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &flow : m_shownFlows) {
        auto *row = new FlowRowButton(flow, m_flowList);
        row->setObjectName(QStringLiteral("flowRow"));
        // The flow is captured by value because the loop's reference points into m_shownFlows,
        // which the next rebuild replaces.
        connect(row, &QAbstractButton::clicked, m_model, [this, flow] { m_model->selectFlow(flow); });
        m_flowLayout->addWidget(row);
    }
    fitFlowScroll();
}

// Adds the row heights and the gaps between them: two rows of 44 with a spacing of 4 give 44 + 4 +
// 44 = 92. When there are more flows than maxVisibleFlowRows, half of the first row's height is
// added, 22 here. An empty list gives 0, and render() hides the scroll area then.
void RunAgentPanelView::fitFlowScroll()
{
    // As high as the rows up to a few of them; more scroll.
    const int shown = std::min<int>(int(m_shownFlows.size()), maxVisibleFlowRows);
    int height = 0;
    const QList<QWidget *> rows = flowRows();
    for (int i = 0; i < shown && i < rows.size(); ++i)
        height += rows[i]->sizeHint().height() + (i > 0 ? m_flowLayout->spacing() : 0);
    if (int(m_shownFlows.size()) > maxVisibleFlowRows && !rows.isEmpty())
        height += rows.first()->sizeHint().height() / 2; // half a row shows there is more
    m_flowScroll->setFixedHeight(height);
}

// Must not change the model: it runs in answer to the model's changes, so a write here could call
// it again without end.
void RunAgentPanelView::render()
{
    const DesignColors colors = DesignColors::of(this);
    styleLabel(m_heading, designFont(14, QFont::DemiBold, false), colors.primary);
    m_issueTitle->setText(m_model->issue()->title());
    styleLabel(m_issueTitle, designFont(12, QFont::Normal, false), colors.secondary);
    for (int i = 0; i < m_captionTexts.size(); ++i) {
        styleLabel(m_captionTexts[i], designFont(10, QFont::DemiBold, false), colors.tertiary);
        const qreal size = 9;
        // A pixmap has its colour and pixel density baked in, so it is drawn anew at each render
        // to follow the theme and the screen.
        m_captionIcons[i]->setPixmap(
            SymbolIcon::pixmap(m_captionSymbols[i], size, colors.tertiary, devicePixelRatioF()));
    }

    rebuildFlowRows();
    const bool noFlows = m_model->flows().empty();
    m_noFlows->setVisible(noFlows);
    m_flowScroll->setVisible(!noFlows);
    styleLabel(m_noFlows, designFont(11, QFont::Normal, false), colors.secondary);
    // Runs after the rebuild because new rows start unselected. With no flow selected the optional
    // is empty and equals no id, so every row is cleared.
    for (QWidget *widget : flowRows())
        if (auto *row = dynamic_cast<FlowRowButton *>(widget))
            row->setSelected(m_model->selectedFlowId() == row->flow()->id());

    const bool worktree = m_model->creationMode() == WorkspaceCreationMode::worktree;
    m_modePicker->setCurrentIndex(worktree ? 0 : 1);
    m_modeExplanation->setText(
        worktree
            ? tr("Provisions an isolated git worktree so the agent doesn't disturb your current checkout.")
            : tr("Runs against the project's current checkout. The agent will modify files in place."));
    styleLabel(m_modeExplanation, designFont(10, QFont::Normal, false), colors.tertiary);

    for (QLabel *caption : { m_workspaceCaption, m_branchCaption })
        styleLabel(caption, designFont(11, QFont::Normal, false), colors.secondary);
    for (QLineEdit *field : { m_workspaceField, m_branchField })
        design::followDesignFont(field, 11, QFont::Normal, false);
    // After a keystroke the model normally holds the same text already. Calling setText() anyway
    // would throw the cursor to the end, drop the selection and clear the undo history while the
    // user types.
    if (m_workspaceField->text() != m_model->workspaceName())
        m_workspaceField->setText(m_model->workspaceName());
    if (m_branchField->text() != m_model->branchName())
        m_branchField->setText(m_model->branchName());
    // Hiding the row leaves the branch name in the model, so it is there again when the user
    // switches back to a worktree.
    m_branchRow->setVisible(worktree);

    design::followDesignFont(m_openWorkspace, 11, QFont::Normal, false);
    if (m_openWorkspace->isChecked() != m_model->openWorkspace()) {
        // Without the blocker, setChecked() would emit toggled and send the model's own value back
        // to its setter.
        const QSignalBlocker blocker(m_openWorkspace);
        m_openWorkspace->setChecked(m_model->openWorkspace());
    }

    const std::optional<QString> error = m_model->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    styleLabel(m_error, designFont(11, QFont::Normal, false), colors.red);

    m_start->setText(m_model->isStarting() ? tr("Starting…") : tr("Start"));
    m_start->setEnabled(m_model->canStart());
}

// Receives the keys that the focused child did not accept, so typing in the fields is not
// disturbed.
void RunAgentPanelView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        m_model->cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_model->canStart())
            m_model->start();
        // Return is consumed even when the form cannot start. Passed on, it could reach a
        // surrounding dialog and click its default button.
        return;
    }
    QWidget::keyPressEvent(event);
}

void RunAgentPanelView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Loading then would select the first flow again and lose the user's choice.
    if (!event->spontaneous())
        m_model->loadFlows();
}

} // namespace corvane
