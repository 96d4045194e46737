/*
 * Shows the input of a Write or Edit call as stacked sections of coloured lines. The factory
 * parses the message's metadata as JSON, builds the line lists and creates a panel only when there
 * is something to show. Each section then renders its own text, and the panel adds up the section
 * heights inside its padding.
 */
#include "ui/transcript/DiffPreviewView.h"

#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::transcript {

DiffPreviewView::DiffPreviewView(const std::vector<DiffLine> &lines, QWidget *parent)
    : RowWidget(parent)
    , m_lines(lines)
    , m_text(new TextBlockWidget(this))
{
    observeRender([this] { render(); });
}

void DiffPreviewView::render()
{
    // One text, a line each: the same lines the measured preview texts hold.
    const QFont font = diffPreviewFont();
    StyledText text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        // The background stays unset here; the measured texts tint their added and removed lines,
        // but the wording and colours are the same.
        const TextFormat format { font, diffLineColor(m_lines[i]), std::nullopt, false, {} };
        text.append(m_lines[i].text, format);
        if (i + 1 < m_lines.size())
            text.append(QStringLiteral("\n"), format);
    }
    m_text->setDefaultFormat(font, StyleColor::of(ColorRole::tertiaryLabel));
    m_text->setStyledText(text);
    // The new text may need another height, so the layout is asked for again after it is set.
    relayout();
}

int DiffPreviewView::doLayout(int width, bool apply) const
{
    const int height = m_text->heightForWidth(width);
    if (apply)
        m_text->setGeometry(0, 0, width, height);
    return height;
}

ChangePreviewPanel::ChangePreviewPanel(QWidget *parent)
    : RowWidget(parent)
{
}

ChangePreviewPanel *ChangePreviewPanel::make(const Message &message, QWidget *parent)
{
    const auto metadata = message.metadata();
    if (!metadata)
        return nullptr;
    const QJsonDocument document = QJsonDocument::fromJson(*metadata);
    // Malformed or empty JSON parses to a null document, which is no object, so it ends here as
    // well.
    if (!document.isObject())
        return nullptr;
    const QJsonObject input = document.object();
    const QString name = message.toolName().value_or(QStringLiteral("Tool"));
    std::vector<std::vector<DiffLine>> sections;
    if (name == QLatin1String("Write")) {
        const QJsonValue content = input.value(QStringLiteral("content"));
        // A missing key or a value of another type adds no section, while an empty string still
        // adds one with a single "+ " line.
        if (content.isString())
            sections.push_back(diffLines(content.toString(), QStringLiteral("+"), kWritePreviewLines));
    } else if (name == QLatin1String("Edit")) {
        const QJsonValue oldString = input.value(QStringLiteral("old_string"));
        const QJsonValue newString = input.value(QStringLiteral("new_string"));
        if (oldString.isString())
            sections.push_back(diffLines(oldString.toString(), QStringLiteral("-"), kEditPreviewLines));
        if (newString.isString())
            sections.push_back(diffLines(newString.toString(), QStringLiteral("+"), kEditPreviewLines));
    }
    // Tested before the panel is created, so a null result leaves no widget behind.
    if (sections.empty())
        return nullptr;
    auto *panel = new ChangePreviewPanel(parent);
    // The panel is the parent of its sections and deletes them with itself; the vector only keeps
    // their order, old text before new.
    for (const auto &lines : sections)
        panel->m_sections.push_back(new DiffPreviewView(lines, panel));
    return panel;
}

int ChangePreviewPanel::doLayout(int width, bool apply) const
{
    // Kept at 1 or more, so a width smaller than the two paddings never gives the sections a zero
    // or negative width.
    const int inner = std::max(1, width - 2 * RowMetrics::previewPadding);
    int y = RowMetrics::previewPadding;
    for (DiffPreviewView *section : m_sections) {
        const int height = section->heightForWidth(inner);
        if (apply)
            section->setGeometry(RowMetrics::previewPadding, y, inner, height);
        // Sections follow each other without a gap: heights of 30 and 45 give 75 plus the top and
        // bottom padding.
        y += height;
    }
    return y + RowMetrics::previewPadding;
}

void ChangePreviewPanel::paintEvent(QPaintEvent *)
{
    paintRoundedFill(this, rect(), RowMetrics::previewRadius,
                     design::scaledAlpha(design::DesignColors::of(this).quaternary, RowMetrics::previewFillAlpha));
}

} // namespace corvane::transcript
