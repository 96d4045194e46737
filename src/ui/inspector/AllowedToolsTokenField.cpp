/*
 * Edits a comma-separated text as a row of chips with a field for adding one. The view model's
 * text is the only source: adding or removing a tool splits it, changes the list and writes the
 * joined text back, without touching the chips. render(), handed to the render observer, reads the
 * text again and rebuilds the chips when the list differs from the one last shown. A chip's close
 * button calls back into the field with its tool's name, so it takes the same path.
 */
#include "ui/inspector/AllowedToolsTokenField.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SkillPageMetrics.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillPageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace corvane {

namespace metrics = design::SkillPages;
using design::DesignColors;

namespace {

// toolsOf() trims the space away again, so the text survives repeated edits: adding Edit to
// "Read,Bash" writes "Read, Bash, Edit".
const QString separator = QStringLiteral(", ");

// One tool: its name and a close button, in purple on a light purple plate.
QWidget *makeChip(const QString &tool, AllowedToolsTokenField *field)
{
    auto *chip = new skillpages::RoundedFill(metrics::chipRadius, [](const DesignColors &c) {
        return design::withAlpha(c.purple, metrics::chipFill);
    });
    chip->setObjectName(QStringLiteral("toolChip"));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(metrics::chipPaddingH, metrics::chipPaddingV, metrics::chipPaddingH,
                               metrics::chipPaddingV);
    layout->setSpacing(metrics::chipGap);
    auto *text = skillpages::textLabel(
        tool, metrics::chipFont, QFont::Normal, [](const DesignColors &c) { return c.purple; }, chip);
    text->setObjectName(QStringLiteral("chipText"));
    layout->addWidget(text);
    auto *close = new QToolButton(chip);
    close->setObjectName(QStringLiteral("chipClose"));
    close->setAutoRaise(true);
    close->setCursor(Qt::ArrowCursor);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    close->setToolTip(QObject::tr("Remove %1").arg(tool));
    const qreal side = design::DesignScale::scaled(metrics::chipClose);
    const auto paintClose = [close, side] {
        close->setIcon(design::SymbolIcon::icon(
            QStringLiteral("xmark.circle.fill"), side,
            design::withAlpha(DesignColors::of(close).purple, design::Alpha::secondaryText)));
    };
    paintClose();
    // QSize holds whole pixels; rounding up keeps a fractional scaled size from cutting the icon:
    // 12.5 gives 13.
    close->setIconSize(QSize(qCeil(side), qCeil(side)));
    // The name is captured by value, since the reference parameter ends with this call while the
    // connection lives on.
    QObject::connect(close, &QToolButton::clicked, field, [field, tool] { field->removeTool(tool); });
    layout->addWidget(close);
    return chip;
}

} // namespace

AllowedToolsTokenField::AllowedToolsTokenField(InspectorViewModel *inspector, QWidget *parent)
    : QWidget(parent)
    , m_vm(inspector)
{
    setObjectName(QStringLiteral("allowedToolsTokenField"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::fieldLines);
    layout->addWidget(skillpages::textLabel(
        tr("Allowed Tools"), metrics::captionFont, QFont::Medium,
        [](const DesignColors &c) { return c.secondary; }, this));

    auto *box = new skillpages::RoundedFill(metrics::fieldRadius, [](const DesignColors &c) {
        return design::withAlpha(c.primary, metrics::fieldFill);
    });
    box->setObjectName(QStringLiteral("toolBox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(metrics::fieldPaddingH, metrics::fieldPaddingV, metrics::fieldPaddingH,
                                  metrics::fieldPaddingV);
    boxLayout->setSpacing(metrics::chipSpacing);
    m_chipArea = new QWidget(box);
    m_chipArea->setObjectName(QStringLiteral("chipArea"));
    m_flow = new design::FlowLayout(metrics::chipSpacing, m_chipArea);
    m_flow->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_chipArea);
    m_addField = new QLineEdit(box);
    m_addField->setObjectName(QStringLiteral("addToolField"));
    m_addField->setFrame(false);
    m_addField->setPlaceholderText(tr("Add tool..."));
    design::followDesignFont(m_addField, metrics::fieldFont, QFont::Normal);
    m_addField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_addField, &QLineEdit::returnPressed, this, &AllowedToolsTokenField::addTool);
    boxLayout->addWidget(m_addField);
    layout->addWidget(box);

    // Made last: render() uses m_chipArea and m_flow, which are null until the lines above have
    // run.
    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

QStringList AllowedToolsTokenField::toolsOf(const QString &text)
{
    QStringList tools;
    // SkipEmptyParts drops pieces of no length only; one of blanks is caught after trimming.
    // "Read, ,Bash," gives Read and Bash.
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tool = skillpages::trimmedSpaces(piece);
        if (!tool.isEmpty())
            tools << tool;
    }
    return tools;
}

QStringList AllowedToolsTokenField::tools() const
{
    return toolsOf(m_vm->editAllowedTools());
}

void AllowedToolsTokenField::addTool()
{
    const QString tool = skillpages::trimmedSpaces(m_addField->text());
    if (tool.isEmpty())
        return;
    QStringList current = tools();
    // The comparison is case-sensitive, so "bash" can stand beside "Bash". For a tool already
    // listed the text is left untouched, but the field is still emptied.
    if (!current.contains(tool)) {
        current << tool;
        m_vm->setEditAllowedTools(current.join(separator));
    }
    m_addField->clear();
}

void AllowedToolsTokenField::removeTool(const QString &tool)
{
    QStringList current = tools();
    // Takes repeated names too: removing Read from "Read, Bash, Read" leaves "Bash".
    current.removeAll(tool);
    m_vm->setEditAllowedTools(current.join(separator));
}

QStringList AllowedToolsTokenField::chipTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_flow->count(); ++i) {
        // Found by the object name that makeChip() gives the label, so the two strings must stay
        // the same.
        if (auto *label = m_flow->itemAt(i)->widget()->findChild<QLabel *>(QStringLiteral("chipText")))
            texts << label->text();
    }
    return texts;
}

void AllowedToolsTokenField::render()
{
    const QStringList current = tools();
    // Set before the early return: the first render of an empty text already equals the empty
    // m_shown and goes no further, yet the area must be hidden.
    m_chipArea->setVisible(!current.isEmpty());
    if (current == m_shown && m_flow->count() == current.size())
        return;
    m_shown = current;
    // takeAt() hands over the layout item only, while the chip remains a child of the area, so
    // both are deleted here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &tool : current)
        m_flow->addWidget(makeChip(tool, this));
    updateGeometry();
}

} // namespace corvane
