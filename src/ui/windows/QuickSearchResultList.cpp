/*
 * Turns search hits into list rows and paints them. setResults() copies the hits and builds one
 * row for each, plus headings; a hit's row keeps the hit's index, by which selection, data() and
 * the delegate find it again. The delegate reads kind, index and selection through the model's
 * roles, but takes the hit and the query straight from the model. sizeHint() and paint() use the
 * same insets and fonts, so a change of layout has to be made in both.
 */
#include "ui/windows/QuickSearchResultList.h"

#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/overview/OverviewRules.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextDocument>

namespace corvane {

using namespace design;

// The second heading is placed by count, so workspaces must come before messages in `results`. Two
// workspaces and three messages give heading, 0, 1, heading, 2, 3, 4: seven rows, with hit 2 in
// row 4. The selected index is left as it was, so the caller sets it afterwards when it has to
// change.
void QuickSearchResultModel::setResults(const std::vector<SearchResult> &results, const QString &query)
{
    beginResetModel();
    m_results = results;
    m_query = query;
    m_rows.clear();
    int workspaces = 0;
    for (const SearchResult &result : results)
        workspaces += result.kind == SearchResult::Kind::workspace ? 1 : 0;
    const bool sections = workspaces > 0 && workspaces < int(results.size());
    for (int i = 0; i < int(results.size()); ++i) {
        const bool isWorkspace = results[size_t(i)].kind == SearchResult::Kind::workspace;
        if (sections && i == 0)
            m_rows.push_back({ Kind::header, QStringLiteral("Workspaces").toUpper(), -1 });
        if (sections && i == workspaces)
            m_rows.push_back({ Kind::header, QStringLiteral("Messages").toUpper(), -1 });
        m_rows.push_back({ isWorkspace ? Kind::workspace : Kind::message, {}, i });
    }
    endResetModel();
}

// Only the row that loses the highlight and the row that gains it are announced as changed. An
// index without a row maps to -1 and is skipped, so nothing is highlighted then.
void QuickSearchResultModel::setSelectedIndex(int index)
{
    if (index == m_selected)
        return;
    const int before = rowOfResult(m_selected);
    m_selected = index;
    const int after = rowOfResult(m_selected);
    for (int row : { before, after }) {
        if (row >= 0)
            emit dataChanged(this->index(row), this->index(row), { SelectedRole });
    }
}

int QuickSearchResultModel::rowOfResult(int resultIndex) const
{
    for (int row = 0; row < int(m_rows.size()); ++row) {
        // Headings hold -1 as well; without the second test a lookup of -1 would return the first
        // heading.
        if (m_rows[size_t(row)].resultIndex == resultIndex && resultIndex >= 0)
            return row;
    }
    return -1;
}

int QuickSearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QuickSearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        if (row.kind == Kind::header)
            return row.title;
        return row.kind == Kind::workspace ? m_results[size_t(row.resultIndex)].workspace.workspaceName
                                           : m_results[size_t(row.resultIndex)].message.snippet;
    case Qt::AccessibleDescriptionRole:
        return row.resultIndex >= 0 ? m_results[size_t(row.resultIndex)].id() : QString();
    case KindRole:
        return int(row.kind);
    case ResultIndexRole:
        return row.resultIndex;
    case SelectedRole:
        return row.resultIndex >= 0 && row.resultIndex == m_selected;
    default:
        return {};
    }
}

namespace {

QFont font(qreal points, QFont::Weight weight = QFont::Normal)
{
    // The palette's sizes are fixed: they do not follow the text-size setting.
    return designFont(points, weight, false);
}

QString ageText(const QDateTime &date, const Clock *clock)
{
    // The clock is read at each call, so an age on screen is as old as the row's last paint.
    return overview::relativeTimeText(date, clock->now());
}

constexpr qreal kAgeOpacity = 0.6;
constexpr qreal kDetailSelectedOpacity = 0.7;
constexpr qreal kDotSelectedOpacity = 0.5;
constexpr qreal kDotOpacity = 0.6;
constexpr qreal kBranchIcon = 11;
constexpr int kDetailSpacing = 6;
constexpr int kSnippetLines = 2;

} // namespace

QuickSearchDelegate::QuickSearchDelegate(const QuickSearchResultModel *model, const Clock *clock,
                                         QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_clock(clock)
{
}

// paint() applies the same order and conditions on its own, so a change here has to be repeated
// there. With a single chat the count is left out.
QStringList QuickSearchDelegate::workspaceDetails(const WorkspaceSearchResult &result)
{
    QStringList parts { result.projectName };
    if (result.gitBranch)
        parts << *result.gitBranch;
    if (result.chatCount >= 2)
        parts << QStringLiteral("%1 chats").arg(result.chatCount);
    return parts;
}

// The query "  Foo " in the snippet "a foo bar" gives start 2 and length 3. A blank query or one
// without a match gives none.
std::optional<std::pair<int, int>> QuickSearchDelegate::boldRange(const QString &snippet,
                                                                  const QString &query)
{
    // The same folding as the search itself.
    const QString needle = query.trimmed();
    if (needle.isEmpty())
        return std::nullopt;
    const qsizetype at = snippet.indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    return std::make_pair(int(at), int(std::min<qsizetype>(needle.size(), snippet.size() - at)));
}

// The text column that is left beside insets, icon, gaps and age. At a width of 700 that is 700 -
// 44 - 18 - 24 = 614 less the age, so an age of 70 pixels leaves 544. A fixed sample text gives
// the age's width, which keeps the measure the same as time passes.
int QuickSearchDelegate::snippetWidth() const
{
    const int ageWidth = QFontMetrics(font(detailFont)).horizontalAdvance(QStringLiteral("55 min ago"));
    return std::max(100,
                    m_width - 2 * (selectionInset + rowInsetH) - int(iconSize) - 2 * itemSpacing - ageWidth);
}

QSize QuickSearchDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto kind = QuickSearchResultModel::Kind(index.data(QuickSearchResultModel::KindRole).toInt());
    const int detail = QFontMetrics(font(detailFont)).height();
    switch (kind) {
    case QuickSearchResultModel::Kind::header:
        return { m_width,
                 headerTop + QFontMetrics(font(headerFont, QFont::DemiBold)).height() + headerBottom };
    case QuickSearchResultModel::Kind::workspace:
        return { m_width,
                 2 * rowInsetV + QFontMetrics(font(titleFont, QFont::Medium)).height() + lineSpacing
                     + detail };
    case QuickSearchResultModel::Kind::message: {
        const QFontMetrics metrics(font(snippetFont));
        const QString snippet = index.data(Qt::DisplayRole).toString();
        const QRect bounds
            = metrics.boundingRect(QRect(0, 0, snippetWidth(), 10000), Qt::TextWordWrap, snippet);
        // A snippet of five lines counts as two, and an empty one as one, so the row keeps room
        // for a line.
        const int lines = std::clamp(bounds.height() / std::max(1, metrics.lineSpacing()), 1, kSnippetLines);
        // With a line spacing of 18 and a detail height of 16, two lines make 20 + 36 + 3 + 16 =
        // 75 pixels.
        return { m_width, 2 * rowInsetV + lines * metrics.lineSpacing() + lineSpacing + detail };
    }
    }
    return {};
}

// Each of the three row kinds ends in its own restore(), because the view paints the next row with
// the same painter.
void QuickSearchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const DesignColors colors = DesignColors::resolve(option.palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const auto kind = QuickSearchResultModel::Kind(index.data(QuickSearchResultModel::KindRole).toInt());
    if (kind == QuickSearchResultModel::Kind::header) {
        painter->setFont(font(headerFont, QFont::DemiBold));
        painter->setPen(colors.secondary);
        painter->drawText(rect.adjusted(headerInsetH, headerTop, -headerInsetH, -headerBottom),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->restore();
        return;
    }
    // The highlight follows the model's role and not option.state, since the view that shows these
    // rows has its own selection switched off.
    const bool selected = index.data(QuickSearchResultModel::SelectedRole).toBool();
    const QRectF background = QRectF(rect).adjusted(selectionInset, 0, -selectionInset, 0);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(background, selectionRadius, selectionRadius);
        painter->fillPath(path, colors.accent);
    }
    const QColor primary = selected ? colors.white : colors.primary;
    const QColor secondary = selected ? withAlpha(colors.white, kDetailSelectedOpacity) : colors.secondary;
    const QColor dots = selected ? withAlpha(colors.white, kDotSelectedOpacity)
                                 : scaledAlpha(colors.secondary, kDotOpacity);
    const QColor age = scaledAlpha(selected ? colors.white : colors.secondary, kAgeOpacity);
    const QRect content = background.toRect().adjusted(rowInsetH, rowInsetV, -rowInsetH, -rowInsetV);
    // Headings must have returned by now: their index is -1, and result() uses at(), which throws
    // on it.
    const SearchResult &result = m_model->result(index.data(QuickSearchResultModel::ResultIndexRole).toInt());
    const bool isWorkspace = kind == QuickSearchResultModel::Kind::workspace;

    const QRectF icon(content.left(), content.center().y() - iconSize / 2, iconSize, iconSize);
    SymbolIcon::paint(*painter, icon,
                      isWorkspace ? QStringLiteral("square.stack") : QStringLiteral("text.quote"), iconSize,
                      selected ? colors.white : colors.secondary);

    const QString ageString
        = ageText(isWorkspace ? result.workspace.updatedAt : result.message.timestamp, m_clock);
    const QFont detail = font(detailFont);
    const QFontMetrics detailMetrics(detail);
    const int ageWidth = detailMetrics.horizontalAdvance(ageString);
    painter->setFont(detail);
    painter->setPen(age);
    // QRect::right() is the last pixel inside the box, hence the + 1 that lets the age end exactly
    // at the content's edge.
    painter->drawText(QRect(content.right() - ageWidth + 1, content.top(), ageWidth, content.height()),
                      Qt::AlignRight | Qt::AlignVCenter, ageString);

    const int textLeft = int(icon.right()) + itemSpacing;
    // The age keeps its full width and the text gets what remains, down to zero in a narrow row.
    const int textWidth = std::max(0, content.right() - ageWidth - itemSpacing - textLeft);
    if (isWorkspace) {
        const QFont title = font(titleFont, QFont::Medium);
        const QFontMetrics titleMetrics(title);
        const int height = titleMetrics.height() + lineSpacing + detailMetrics.height();
        const int top = content.center().y() - height / 2;
        painter->setFont(title);
        painter->setPen(primary);
        painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(result.workspace.workspaceName, Qt::ElideRight, textWidth));
        // The detail line: project, branch (with its symbol) and chat count, dots between.
        int x = textLeft;
        const int y = top + titleMetrics.height() + lineSpacing;
        const int right = textLeft + textWidth;
        // Draws one part at x and moves x past it. A part may use all the width still left, so a
        // long project name is elided, and texts that would start at or beyond the right edge are
        // dropped.
        auto drawPart = [&](const QString &text, const QColor &color, const QFont &partFont) {
            if (x >= right)
                return;
            painter->setFont(partFont);
            painter->setPen(color);
            const QFontMetrics metrics(partFont);
            const QString shown = metrics.elidedText(text, Qt::ElideRight, right - x);
            painter->drawText(QRect(x, y, right - x, detailMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += metrics.horizontalAdvance(shown) + kDetailSpacing;
        };
        // The dots take the view's font but share the detail line's box, so they are centred on
        // that line.
        const QFont dotFont = option.font;
        drawPart(result.workspace.projectName, secondary, detail);
        if (result.workspace.gitBranch) {
            drawPart(QStringLiteral("\u00b7"), dots, dotFont);
            // A symbol cannot go through drawPart(), so x is moved by hand: 11 + 6 = 17 pixels.
            const QRectF branch(x, y + (detailMetrics.height() - kBranchIcon) / 2, kBranchIcon, kBranchIcon);
            SymbolIcon::paint(*painter, branch, QStringLiteral("arrow.triangle.branch"), kBranchIcon,
                              secondary);
            x += int(kBranchIcon) + kDetailSpacing;
            drawPart(*result.workspace.gitBranch, secondary, detail);
        }
        if (result.workspace.chatCount >= 2) {
            drawPart(QStringLiteral("\u00b7"), dots, dotFont);
            drawPart(QStringLiteral("%1 chats").arg(result.workspace.chatCount), secondary, detail);
        }
        painter->restore();
        return;
    }

    // A message: the snippet (plain text, its first match in bold) on two lines at most.
    const QFont snippetFontValue = font(snippetFont);
    const QFontMetrics snippetMetrics(snippetFontValue);
    // The reverse of sizeHint(): a row of 75 pixels has 55 of content, which leaves 55 - 3 - 16 =
    // 36 for two snippet lines.
    const int snippetHeight = content.height() - lineSpacing - detailMetrics.height();
    QTextDocument document;
    document.setDefaultFont(snippetFontValue);
    document.setDocumentMargin(0);
    document.setTextWidth(textWidth);
    // Set as plain text, markup in a snippet shows as literal characters. The text has to be in
    // place before the cursor can select the match in it.
    document.setPlainText(result.message.snippet);
    if (const auto range = boldRange(result.message.snippet, m_model->query())) {
        QTextCursor cursor(&document);
        cursor.setPosition(range->first);
        cursor.setPosition(range->first + range->second, QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(bold);
    }
    // The inner save and restore keep the offset and the clip away from the chat name drawn below.
    // The clip cuts off the lines that the row's height has no room for.
    painter->save();
    painter->translate(textLeft, content.top());
    painter->setClipRect(QRect(0, 0, textWidth, snippetHeight));
    // Drawing through the document's layout takes a palette, which is how the text turns white on
    // a selected row.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    context.palette.setColor(QPalette::Text, primary);
    document.documentLayout()->draw(painter, context);
    painter->restore();
    painter->setFont(detail);
    painter->setPen(secondary);
    // bottom() is inclusive too: content from 10 to 64 and a line of 16 start the chat name at 49,
    // three pixels below a snippet of 36.
    painter->drawText(
        QRect(textLeft, content.bottom() - detailMetrics.height() + 1, textWidth, detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(result.message.chatName, Qt::ElideRight, textWidth));
    painter->restore();
}

} // namespace corvane
