/*
 * Builds the Info page as one scrolling column and keeps it in step with the stored skill and the
 * view model's editing state. The constructor lays out the header, the rows and the token field,
 * then starts the render observer. Each editable row is tied to a getter and setter pair of the
 * view model: typing goes from the field to the setter, and render() goes the other way, through
 * the getter back into the field. The header and the Source row are read from the skill itself, so
 * they don't follow unsaved edits.
 */
#include "ui/inspector/SkillInfoInspectorView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SkillPageMetrics.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/AllowedToolsTokenField.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillPageParts.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

namespace corvane {

namespace metrics = design::SkillPages;
using design::DesignColors;

namespace {

QColor secondaryOf(const DesignColors &c)
{
    return c.secondary;
}

// A text field that wraps its text and grows with it; Return does not start a new line.
class GrowingField : public design::InsetlessTextEditor
{
public:
    explicit GrowingField(QWidget *parent)
        : design::InsetlessTextEditor(parent)
    {
        // Wrapping at the widget's width lets a long text add lines, which fitHeight() turns into
        // height; with both scroll bars off, the text would otherwise be cut.
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The height is set only by fitHeight(), so the layout may stretch the field sideways but
        // not downwards.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Edits that add or remove a wrapped line change the document size, and the field follows
        // at once.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // An ignored key event goes on to the parent widget, so Return can still be handled
            // further up.
            event->ignore();
            return;
        }
        design::InsetlessTextEditor::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        design::InsetlessTextEditor::resizeEvent(event);
        // A new width wraps the text anew and may change the line count. Setting the height causes
        // another resize, which ends here because the second pass finds the height already right.
        fitHeight();
    }
    void paintEvent(QPaintEvent *event) override
    {
        design::InsetlessTextEditor::paintEvent(event);
        // The caption stands in an empty field (the editor leaves it undrawn here).
        if (!document()->isEmpty() || placeholderText().isEmpty())
            return;
        // A plain text edit draws on its viewport, so the caption must be painted there too, after
        // the base class has drawn.
        QPainter painter(viewport());
        painter.setFont(font());
        painter.setPen(design::DesignColors::of(this).secondary);
        painter.drawText(viewport()->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         placeholderText());
    }

private:
    // Turns the wrapped line count into pixels. With three lines, a line spacing of 17 and a
    // document margin of 4, the height is 3 * 17 + 8 = 59. An empty document still counts as one
    // line, so the field never shrinks to its margins.
    void fitHeight()
    {
        // The plain-text layout measures its height in wrapped lines.
        const int lines = std::max(1, qCeil(document()->documentLayout()->documentSize().height()));
        const int height = lines * fontMetrics().lineSpacing() + qCeil(document()->documentMargin() * 2);
        if (height != this->height())
            setFixedHeight(height);
    }
};

} // namespace

// Every type except userInvoked gets the model skill look. The colour is returned as a function,
// not a value, so that the labels can work it out again when the palette changes.
SkillInfoInspectorView::Kind SkillInfoInspectorView::kindOf(SkillType type)
{
    if (type == SkillType::userInvoked)
        return { QStringLiteral("slash.circle"), tr("User Command"),
                 [](const DesignColors &c) { return c.orange; } };
    return { QStringLiteral("puzzlepiece.extension.fill"), tr("Model Skill"),
             [](const DesignColors &c) { return c.purple; } };
}

SkillInfoInspectorView::SkillInfoInspectorView(store::Ref<Skill> skill, InspectorViewModel *inspector,
                                               QWidget *parent)
    : QScrollArea(parent)
    , m_skill(std::move(skill))
    , m_vm(inspector)
{
    setObjectName(QStringLiteral("skillInfoPage"));
    // The content takes the viewport's width, which is what makes the fields wrap instead of
    // running off the side where no scroll bar is offered.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(metrics::pageInset, metrics::pageInset, metrics::pageInset,
                               metrics::pageInset);
    layout->setSpacing(metrics::pageInset);

    auto *header = new QWidget(content);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(metrics::headerGap);
    m_symbol = new QLabel(header);
    m_symbol->setObjectName(QStringLiteral("kindSymbol"));
    headerLayout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(metrics::headerLines);
    // Name and kind start empty here; render() fills them.
    m_name = skillpages::textLabel(
        QString(), metrics::nameFont, QFont::DemiBold, [](const DesignColors &c) { return c.primary; },
        header);
    m_name->setObjectName(QStringLiteral("skillName"));
    m_kind = skillpages::textLabel(QString(), metrics::captionFont, QFont::Medium, secondaryOf, header);
    m_kind->setObjectName(QStringLiteral("skillKind"));
    lines->addWidget(m_name);
    lines->addWidget(m_kind);
    headerLayout->addLayout(lines, 1);
    layout->addWidget(header);

    // The order of these calls is the order of the rows on the page.
    layout->addWidget(
        labeledField(tr("Name"), &InspectorViewModel::editName, &InspectorViewModel::setEditName, content));
    layout->addWidget(labeledField(tr("Description"), &InspectorViewModel::editDescription,
                                   &InspectorViewModel::setEditDescription, content));
    layout->addWidget(readOnlyField(tr("Source"), &m_source, content));
    layout->addWidget(labeledField(tr("Version"), &InspectorViewModel::editVersion,
                                   &InspectorViewModel::setEditVersion, content));
    layout->addWidget(labeledField(tr("Argument Hint"), &InspectorViewModel::editArgumentHint,
                                   &InspectorViewModel::setEditArgumentHint, content));
    m_tools = new AllowedToolsTokenField(m_vm, content);
    layout->addWidget(m_tools);
    // The stretch takes up spare height, so the rows stay together at the top of a tall window.
    layout->addStretch(1);
    setWidget(content);

    // This comes last because render() writes to every label created above and runs the binders
    // that labeledField() has collected.
    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

// Makes one editable row. The translated caption is at once the label, the placeholder, the object
// name and the key under which field() finds the editor, so two rows must not share one.
QWidget *SkillInfoInspectorView::labeledField(const QString &caption,
                                              const QString &(InspectorViewModel::*get)() const,
                                              void (InspectorViewModel::*set)(QString), QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::fieldLines);
    layout->addWidget(skillpages::textLabel(caption, metrics::captionFont, QFont::Medium, secondaryOf, row));
    auto *plate = new skillpages::RoundedFill(metrics::fieldRadius, [](const DesignColors &c) {
        return design::withAlpha(c.primary, metrics::fieldFill);
    });
    auto *plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(metrics::fieldPaddingH, metrics::fieldPaddingV, metrics::fieldPaddingH,
                                    metrics::fieldPaddingV);
    auto *field = new GrowingField(plate);
    field->setObjectName(caption);
    design::followDesignFont(field, metrics::fieldFont, QFont::Normal);
    field->setPlaceholderText(caption);
    plateLayout->addWidget(field);
    layout->addWidget(plate);
    // The view is the receiver, so the destructor can cut this link by naming the view. The raw
    // view model pointer is copied into the lambda and must stay valid as long as the link does.
    connect(field, &design::InsetlessTextEditor::boundTextChanged, this,
            [vm = m_vm, set](const QString &text) { (vm->*set)(text); });
    m_fields.append({ caption, field });
    // The binder keeps the getter for later: nothing is read now, and the field gets its first
    // text when render() runs.
    m_binders.append([this, field, get] { field->setBoundText((m_vm->*get)()); });
    return row;
}

// The loop has to run in the destructor body, since m_fields is itself destroyed before the base
// class deletes the child widgets.
SkillInfoInspectorView::~SkillInfoInspectorView()
{
    // The fields outlive this part of the view while Qt deletes the children; a text they report
    // then must not reach the view model through a view already gone.
    for (const auto &[name, field] : std::as_const(m_fields))
        QObject::disconnect(field, nullptr, this, nullptr);
}

// Hands the value label back through the pointer, so that the caller's member is set before
// render() needs it. The row isn't added to m_fields.
QWidget *SkillInfoInspectorView::readOnlyField(const QString &caption, QLabel **value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::fieldLines);
    layout->addWidget(skillpages::textLabel(caption, metrics::captionFont, QFont::Medium, secondaryOf, row));
    *value = skillpages::textLabel(
        QString(), metrics::fieldFont, QFont::Normal, [](const DesignColors &c) { return c.primary; }, row);
    (*value)->setObjectName(caption);
    (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    (*value)->setWordWrap(true);
    layout->addWidget(*value);
    return row;
}

// Compares with the translated captions. An unknown caption gives null, and so does "Source",
// whose row is not editable.
design::InsetlessTextEditor *SkillInfoInspectorView::field(const QString &caption) const
{
    for (const auto &[name, field] : m_fields) {
        if (name == caption)
            return field;
    }
    return nullptr;
}

void SkillInfoInspectorView::render()
{
    // The header shows the stored name: edits of the Name row reach it only once saved.
    const Kind kind = kindOf(m_skill->type());
    skillpages::setSymbol(m_symbol, kind.symbol, metrics::kindSymbol, kind.color);
    m_name->setText(m_skill->name());
    m_kind->setText(kind.label);
    // The kind's own colour takes the place of the secondary colour the label was built with.
    skillpages::setTextColor(m_kind, kind.color);
    m_source->setText(m_skill->sourceLabel());
    for (const auto &bind : std::as_const(m_binders))
        bind();
}

} // namespace corvane
