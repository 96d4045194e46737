/*
 * Draws issue cards into the rows of an item view and maps clicks back to what was drawn. layout()
 * measures a card with its origin at the top left, cardRect() places it within the row, and
 * painting and hit testing both build on these two. Hovering adds the toggle, narrows the title
 * and allows a third line, so one hover value must be used throughout a pass. Row height takes it
 * from m_hovered, painting from the style state, and clicks assume it. Every action leaves as a
 * signal.
 */
#include "ui/planner/IssueCardView.h"

#include "model/ChecklistItem.h"
#include "model/IssueLabel.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/design/BarsSymbol.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/SymbolIcon.h"
#include "ui/planner/IssueCardRules.h"
#include "ui/planner/IssueColumnModel.h"
#include "ui/planner/IssueVocabulary.h"
#include "ui/planner/PlannerWidgets.h"

#include <QAbstractItemView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace corvane {

using namespace design;
using namespace planner;

namespace {

// Sizes are in the painter's logical units. The two border values and the dragged opacity are
// alpha from 0 to 1, and the scale is a factor.
constexpr qreal kPadding = 10;
constexpr qreal kRowSpacing = 6;
constexpr qreal kRadius = 8;
constexpr qreal kTitleFont = 12;
constexpr qreal kToggleWidth = 14;
constexpr qreal kSmallSymbol = 9;
constexpr qreal kFactFont = 10;
constexpr qreal kFactSpacing = 8;
constexpr qreal kFactInner = 3;
constexpr qreal kBadge = 6;
constexpr qreal kBorderHover = 0.12;
constexpr qreal kBorder = 0.06;
constexpr qreal kDraggedOpacity = 0.35;
constexpr qreal kDraggedScale = 0.95;

// Used for both measuring and drawing; a different font in one of them would break the wrapping
// and the height.
QFont titleFont()
{
    return designFont(kTitleFont, QFont::Medium, false);
}

QFont factFont()
{
    return designFont(kFactFont, QFont::Normal, false);
}

// Wraps `text` into at most `maxLines` lines of `width`; the last line ends in an ellipsis when
// text remains.
QStringList wrapLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word when it is wider than the line, so a long unbroken title still stays
    // within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what the layout would put
        // there, and elidedText shortens it if it is too wide. With maxLines 2, line one is used
        // as wrapped and everything after it is squeezed into line two. simplified() turns line
        // breaks in that rest into spaces.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The result has at least one line, so an empty title still takes up a line of height.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

QString dueText(const QDateTime &due)
{
    // The day is taken in local time: 22:30 UTC shows as the following day at UTC+2.
    return QLocale().toString(due.toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace

IssueCardView::IssueCardView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Works from top to bottom, with y as the top of the next block. Blocks that are absent leave
// their rectangle null and take no space. At width 200 the title starts at 10 and is 180 wide;
// hovered, it starts at 10 + 14 + 6 = 30 and is 160 wide.
IssueCardView::Geometry IssueCardView::layout(const Issue &issue, qreal width, bool hovered)
{
    Geometry g;
    const qreal inner = std::max<qreal>(0, width - 2 * kPadding);
    qreal y = kPadding;
    if (const auto project = issue.project()) {
        const QSizeF chip = IssueLabelChip::chipSize(project->name());
        // The chip size covers the name alone; the badge dot and the gap after it are added here,
        // and paintCard() shifts the name by the same amount.
        g.projectChip = QRectF(kPadding, y, chip.width() + kBadge + Metrics::chipSpacing, chip.height());
        y += chip.height() + kRowSpacing;
    }
    qreal titleX = kPadding;
    if (hovered) {
        g.toggle = QRectF(kPadding, y, kToggleWidth, kToggleWidth);
        titleX += kToggleWidth + kRowSpacing;
    }
    const QFontMetricsF titleMetrics(titleFont());
    // Kept at 1 or more so that line wrapping gets a positive width even in a very narrow column.
    const qreal titleWidth = std::max<qreal>(1, width - kPadding - titleX);
    g.titleLines = int(wrapLines(issue.title(), titleFont(), titleWidth, hovered ? 3 : 2).size());
    g.title = QRectF(titleX, y, titleWidth, g.titleLines * titleMetrics.lineSpacing());
    // A one-line title can be lower than the toggle, so the taller of the two sets where the next
    // block starts.
    y += std::max(g.title.height(), g.toggle.isNull() ? 0.0 : g.toggle.height()) + kRowSpacing;
    const auto labels = issue.labels();
    if (!labels.isEmpty()) {
        QList<QSizeF> sizes;
        for (const auto &label : labels)
            sizes << IssueLabelChip::chipSize(label->name());
        const auto arrangement = FlowLayout::arrange(sizes, inner, Metrics::chipSpacing);
        // The chips' positions start from zero and may span several lines, so the block ends at
        // the lowest chip edge found.
        qreal bottom = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            const QRectF r(QPointF(kPadding, y) + arrangement.positions[i], sizes[i]);
            g.labels << r;
            bottom = std::max(bottom, r.bottom());
        }
        y = bottom + kRowSpacing;
    }
    // The facts line is reserved on every card, since type and priority are drawn even when there
    // is no due date, checklist or link.
    const qreal factsHeight = std::ceil(QFontMetricsF(factFont()).height());
    g.facts = QRectF(kPadding, y, inner, factsHeight);
    y += factsHeight + kPadding;
    // Rounded up to a whole unit, which keeps the row height derived from it from cutting off the
    // bottom edge.
    g.card = QRectF(0, 0, width, std::ceil(y));
    return g;
}

qreal IssueCardView::cardHeight(const Issue &issue, qreal width, bool hovered)
{
    return layout(issue, width, hovered).card.height();
}

QRectF IssueCardView::cardRect(const QRect &row, const Issue &issue, bool first, bool hovered)
{
    // The first row also contains the gap above its card, and sizeHint() adds the same amount to
    // its height. A first row at 0,0 and 300 wide holds a card at 8,8 that is 284 wide.
    const qreal top = row.top() + (first ? columnPadding : 0);
    const qreal width = row.width() - 2 * columnPadding;
    return QRectF(row.left() + columnPadding, top, width, cardHeight(issue, width, hovered));
}

void IssueCardView::paintCard(QPainter &p, const Geometry &g, const Issue &issue, bool hovered,
                              const DesignColors &colors, const QDateTime &now)
{
    // Expects the painter's origin at the card's top left, and a geometry made by layout() for the
    // same issue and hover value. The painter's state is restored at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(g.card, kRadius, kRadius);
    // Two soft shadows below the face.
    for (const auto &[alpha, dy] : { std::pair { 0.06, 1.0 }, std::pair { 0.03, 0.5 } }) {
        QPainterPath shadow;
        shadow.addRoundedRect(g.card.translated(0, dy).adjusted(-0.5, 0, 0.5, 0.5), kRadius, kRadius);
        p.fillPath(shadow, withAlpha(colors.black, alpha));
    }
    // The face covers the shadows drawn before it, apart from the thin rim that sticks out.
    p.fillPath(shape, colors.contentBackground);
    p.setPen(QPen(withAlpha(colors.primary, hovered ? kBorderHover : kBorder), 1));
    p.drawPath(shape);

    if (const auto project = issue.project()) {
        QPainterPath chip;
        chip.addRoundedRect(g.projectChip, Metrics::chipRadius, Metrics::chipRadius);
        p.fillPath(chip, project->color());
        const auto profile = project->profile();
        // A project without a profile passes no colour, and resolveColor() picks what the badge
        // gets.
        const QColor badge = ProfileColorBadge::resolveColor(profile ? profile->colorHex() : std::nullopt);
        const QRectF dot(g.projectChip.left() + Metrics::chipPaddingH,
                         g.projectChip.center().y() - kBadge / 2, kBadge, kBadge);
        p.setPen(Qt::NoPen);
        p.setBrush(badge);
        p.drawEllipse(dot);
        p.setFont(designFont(Metrics::chipFont, QFont::Medium, false));
        p.setPen(colors.white);
        p.drawText(g.projectChip.adjusted(Metrics::chipPaddingH + kBadge + Metrics::chipSpacing, 0, 0, 0),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, project->name());
    }

    const IssueStatus status = issue.status();
    // Without hover layout() leaves the toggle rectangle null, so there is no place to draw it.
    if (hovered) {
        const bool done = status == IssueStatus::done;
        SymbolIcon::paint(p, g.toggle,
                          done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                          kTitleFont, done ? colors.green : colors.secondary);
    }
    p.setFont(titleFont());
    p.setPen(colors.primary);
    // The geometry stores just the number of lines, so the title is wrapped again. Font, width and
    // line limit must match those in layout(), or the text would not fit the height set aside for
    // it.
    const QStringList lines = wrapLines(issue.title(), titleFont(), g.title.width(), hovered ? 3 : 2);
    const qreal lineHeight = QFontMetricsF(titleFont()).lineSpacing();
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(g.title.left(), g.title.top() + i * lineHeight, g.title.width(), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);

    int chip = 0;
    for (const auto &label : issue.labels()) {
        // Chips and labels are paired by position. The check stops reading past the rectangles if
        // the issue has more labels than were measured.
        if (chip >= g.labels.size())
            break;
        IssueLabelChip::paintChip(p, g.labels[chip++], label->name(), label->color());
    }

    // Facts: type, priority, then due date, checklist and link from the trailing edge.
    const QRectF facts = g.facts;
    const qreal cy = facts.center().y();
    // x runs from left to right: from 10 the type symbol takes 9 plus a gap of 8, the bars start
    // at 27, and the priority text at 27 + 9 + 3 = 39.
    qreal x = facts.left();
    SymbolIcon::paint(p, QRectF(x, cy - kSmallSymbol / 2, kSmallSymbol, kSmallSymbol), symbol(issue.type()),
                      kSmallSymbol, tint(issue.type(), colors));
    x += kSmallSymbol + kFactSpacing;
    BarsSymbol::paint(p, QRectF(x, cy - kSmallSymbol / 2, kSmallSymbol, kSmallSymbol),
                      level(issue.priority()), colors.secondary);
    x += kSmallSymbol + kFactInner;
    p.setFont(factFont());
    p.setPen(colors.secondary);
    const QFontMetricsF factMetrics(factFont());
    const QString priorityText = title(issue.priority());
    p.drawText(QRectF(x, facts.top(), factMetrics.horizontalAdvance(priorityText) + 1, facts.height()),
               Qt::AlignLeft | Qt::AlignVCenter, priorityText);

    struct Fact {
        QString symbol;
        QString text;
        QColor color;
    };
    // Collected in reading order but painted from the last to the first, so the group ends at the
    // right edge whichever facts are present.
    QList<Fact> trailing;
    if (const auto due = issue.dueDate()) {
        QColor color = colors.secondary;
        switch (dueTone(*due, now)) {
        case DueTone::overdue:
            color = colors.red;
            break;
        case DueTone::soon:
            color = colors.orange;
            break;
        case DueTone::normal:
            break;
        }
        trailing << Fact { QStringLiteral("calendar"), dueText(*due), color };
    }
    const ChecklistProgress progress = checklistProgress(issue);
    // A checklist whose rows are all untitled counts as zero and shows no fact.
    if (progress.total > 0)
        trailing << Fact { QStringLiteral("checklist"),
                           IssueCardView::tr("%1/%2").arg(progress.completed).arg(progress.total),
                           progress.isComplete() ? colors.green : colors.secondary };
    if (issue.workspace())
        trailing << Fact { QStringLiteral("link"), QString(), colors.secondary };
    // right is the edge still free. Starting at 190, a link symbol takes 181 to 190 and leaves
    // 173; a checklist text 20 wide then takes 153 to 173, and its symbol 141 to 150. A fact
    // without text skips the text step and its inner gap.
    qreal right = facts.right();
    for (int i = int(trailing.size()) - 1; i >= 0; --i) {
        const Fact &fact = trailing[i];
        const qreal textWidth = fact.text.isEmpty() ? 0 : factMetrics.horizontalAdvance(fact.text) + 1;
        if (!fact.text.isEmpty()) {
            p.setPen(fact.color);
            p.drawText(QRectF(right - textWidth, facts.top(), textWidth, facts.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, fact.text);
            right -= textWidth + kFactInner;
        }
        SymbolIcon::paint(p, QRectF(right - kSmallSymbol, cy - kSmallSymbol / 2, kSmallSymbol, kSmallSymbol),
                          fact.symbol, kSmallSymbol, fact.color);
        right -= kSmallSymbol + kFactSpacing;
    }
    p.restore();
}

void IssueCardView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    const auto issue = IssueColumnModel::issueAt(index);
    if (!issue)
        return;
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const QRectF card = cardRect(option.rect, *issue, index.row() == 0, hovered);
    Geometry g = layout(*issue, card.width(), hovered);
    painter->save();
    // Moves the origin to the card's corner, where the geometry from layout() starts.
    painter->translate(card.topLeft());
    // The id given to setDraggedIssueId() must be in the form without braces to match.
    if (m_draggedId && *m_draggedId == issue->id().toString(QUuid::WithoutBraces)) {
        painter->setOpacity(kDraggedOpacity);
        // Scaling works around the origin, so the origin is moved to the centre and back. A card
        // 200 wide shrinks to 190 with 5 free on each side, instead of pulling towards its top
        // left corner.
        const QPointF centre = g.card.center();
        painter->translate(centre);
        painter->scale(kDraggedScale, kDraggedScale);
        painter->translate(-centre);
    }
    const QWidget *widget = option.widget;
    // Without a widget, the colours are worked out from the option's palette.
    const DesignColors colors = widget ? DesignColors::of(widget) : DesignColors::resolve(option.palette);
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
    paintCard(*painter, g, *issue, hovered, colors, now);
    painter->restore();
}

QSize IssueCardView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto issue = IssueColumnModel::issueAt(index);
    if (!issue)
        return {};
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The viewport gives the width the rows really have; the option's rectangle may still be empty
    // while sizes are being asked for.
    const int width
        = view ? view->viewport()->width() : (option.rect.width() > 0 ? option.rect.width() : 280);
    // Hover is matched by record object, not by id. The view has to ask for the size again after
    // m_hovered changes for the row to grow or shrink.
    const qreal card = cardHeight(*issue, width - 2 * columnPadding, m_hovered.get() == issue.get());
    const int top = index.row() == 0 ? columnPadding : 0;
    const int trailing = index.data(TrailingSpaceRole).toInt();
    // Each row carries the gap below its card. A card 90 high gives 96 in the middle and 104 in
    // the first row; with a trailing space of 40, a later row gives 90 + 8 + 40 = 138.
    return QSize(width, int(std::ceil(card)) + top + (trailing > 0 ? columnPadding + trailing : cardSpacing));
}

// Reads the issue's status and workspace once, while building, so a menu should be built anew for
// each opening. The handlers hold their own reference to the issue, and with the delegate as
// context they are disconnected when it is destroyed.
QMenu *IssueCardView::buildMenu(const store::Ref<Issue> &issue, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QColor ink = parent ? parent->palette().color(QPalette::WindowText) : QColor(Qt::black);
    auto icon = [&](const QString &name) { return SymbolIcon::icon(name, 16, ink); };
    connect(menu->addAction(icon(QStringLiteral("arrow.up.right.square")), tr("Open")), &QAction::triggered,
            this, [this, issue] { Q_EMIT openIssue(issue); });
    menu->addSeparator();
    QMenu *move = menu->addMenu(icon(QStringLiteral("arrow.right.arrow.left")), tr("Move to"));
    move->setObjectName(QStringLiteral("moveTo"));
    for (IssueStatus status : moveTargets(issue->status())) {
        QAction *action = move->addAction(icon(symbol(status)), title(status));
        // An action the host does not offer stays visible but disabled, so the menu keeps its
        // shape.
        action->setEnabled(m_hasStatusChange);
        connect(action, &QAction::triggered, this,
                [this, issue, status] { Q_EMIT statusChange(issue, status); });
    }
    // Left out altogether for an issue that already has a workspace.
    if (!issue->workspace()) {
        menu->addSeparator();
        QAction *create = menu->addAction(icon(QStringLiteral("plus.bubble")), tr("Create Workspace"));
        create->setEnabled(m_hasCreateWorkspace);
        connect(create, &QAction::triggered, this, [this, issue] { Q_EMIT createWorkspace(issue); });
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(icon(QStringLiteral("trash")), tr("Delete"));
    remove->setEnabled(m_hasDelete);
    connect(remove, &QAction::triggered, this, [this, issue] { Q_EMIT deleteIssue(issue); });
    return menu;
}

bool IssueCardView::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    // Presses and moves are left to the view, which needs them for selecting and dragging.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const auto issue = IssueColumnModel::issueAt(index);
    if (!issue)
        return false;
    // A click means that the pointer is on the card, so the hovered layout is used, the one that
    // has a toggle.
    const QRectF card = cardRect(option.rect, *issue, index.row() == 0, true);
    // The row also includes the gaps around the card; a click there is not handled.
    if (!card.contains(mouse->pos()))
        return false;
    const Geometry g = layout(*issue, card.width(), true);
    // The toggle is moved from card to row coordinates and widened by 2 on each side, which turns
    // its 14 into an 18 wide target.
    if (g.toggle.translated(card.topLeft()).adjusted(-2, -2, 2, 2).contains(mouse->pos())) {
        if (m_hasStatusChange)
            Q_EMIT statusChange(issue, completionTarget(issue->status()));
        // The click counts as handled even when status changes are not offered; otherwise it would
        // go on to open the issue.
        return true;
    }
    Q_EMIT openIssue(issue);
    return true;
}

} // namespace corvane
