/*
 * Shows one checklist item as a row and turns typing, clicks and navigation keys into signals for
 * the host. Typed text goes straight into the item's record, and render() reads the record back to
 * set the circle, text and colours. The field decides what a key means and the row passes its
 * signals on unchanged. Focus travels the other way: the field whose id matches the shared
 * ChecklistFocusState's request takes it in a later event-loop turn and then clears it. A request
 * made while the field is hidden stays pending until the field is shown or rendered again.
 */
#include "ui/planner/EditableChecklistRow.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/planner/PlannerWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace corvane {

using namespace design;

// The focus state may be null, in which case the field ignores focus requests. A request already
// pending at this point sends no signal here; the checks in render() and showEvent() pick it up.
EditableChecklistTitleField::EditableChecklistTitleField(const QUuid &itemID, ChecklistFocusState *focus,
                                                         QWidget *parent)
    : CaretEndTextField(parent)
    , m_itemID(itemID)
    , m_focus(focus)
{
    if (m_focus)
        connect(m_focus, &ChecklistFocusState::requestChanged, this,
                &EditableChecklistTitleField::checkFocusRequest);
}

void EditableChecklistTitleField::setLook(const QFont &font, bool strikethrough, const QColor &color)
{
    // The strikeout goes into a copy of the font, so the comparison covers it too. Setting font or
    // palette makes Qt send change events and repaint, hence both are skipped when nothing
    // differs. m_color starts out invalid, so the first valid colour is applied.
    QFont f = font;
    f.setStrikeOut(strikethrough);
    if (this->font() != f)
        setFont(f);
    m_strikethrough = strikethrough;
    if (m_color != color) {
        m_color = color;
        QPalette p = palette();
        p.setColor(QPalette::Text, color);
        setPalette(p);
    }
}

// A key that is turned into a signal returns early and does not reach the line edit; the rest
// falls through to the base class for ordinary editing.
void EditableChecklistTitleField::keyPressEvent(QKeyEvent *event)
{
    // Keypad Enter carries KeypadModifier, as do the arrow keys on macOS. Without the mask those
    // presses would not count as plain.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Plain or with Alt: the next item, never a line break.
        if (plain || mods == Qt::AltModifier) {
            Q_EMIT submit();
            return;
        }
        break;
    case Qt::Key_Up:
        if (plain) {
            Q_EMIT moveUp();
            return;
        }
        break;
    case Qt::Key_Down:
        if (plain) {
            Q_EMIT moveDown();
            return;
        }
        break;
    case Qt::Key_Left:
        // With a selection, Left must collapse it as usual, so the signal needs a bare caret at 0.
        // Right mirrors this at the end: in "abc" it leaves the field from position 3, while from
        // 2 it just moves the caret.
        if (plain && !hasSelectedText() && cursorPosition() == 0) {
            Q_EMIT moveLeftAtStart();
            return;
        }
        break;
    case Qt::Key_Right:
        if (plain && !hasSelectedText() && cursorPosition() == text().size()) {
            Q_EMIT moveRightAtEnd();
            return;
        }
        break;
    case Qt::Key_Backspace:
        // Tested before the base class deletes anything: the press that removes the last character
        // leaves an empty field, and the next press asks for the row's removal.
        if (text().isEmpty()) {
            Q_EMIT deleteEmpty();
            return;
        }
        break;
    default:
        break;
    }
    CaretEndTextField::keyPressEvent(event);
}

void EditableChecklistTitleField::focusOutEvent(QFocusEvent *event)
{
    // The signal goes out even if the text is unchanged. It carries no text, because each edit has
    // already been written to the record.
    CaretEndTextField::focusOutEvent(event);
    // A menu or another window taking the keyboard does not end the edit.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        Q_EMIT commit();
}

void EditableChecklistTitleField::showEvent(QShowEvent *event)
{
    CaretEndTextField::showEvent(event);
    checkFocusRequest();
}

void EditableChecklistTitleField::checkFocusRequest()
{
    // The signal, render() and showEvent() can all call this within one turn; the flag folds those
    // calls into a single timer.
    if (!m_focus || m_applyScheduled)
        return;
    const auto request = m_focus->request();
    if (!request || request->itemID != m_itemID)
        return;
    m_applyScheduled = true;
    // In the next turn, once the host's update has settled the rows.
    QTimer::singleShot(0, this, [this, captured = *request] {
        // Cleared before applying, so a request raised while focus moves can schedule its own
        // turn. With the field as the timer's context, a field destroyed in the meantime gets no
        // call.
        m_applyScheduled = false;
        applyFocusRequest(captured);
    });
}

void EditableChecklistTitleField::applyFocusRequest(const ChecklistFocus &request)
{
    // Not in a shown window: the request stays and is tried again when the field is shown.
    if (!window() || !window()->isVisible() || !isVisible())
        return;
    // The field losing focus sees OtherFocusReason and so sends its commit before the caret is
    // placed here.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    deselect();
    // The offset is worked out against the text as it is now, not as it was when the request was
    // made. It follows setFocus because gaining focus may move the caret.
    setCursorPosition(request.caret.offsetIn(text()));
    // A newer request may have replaced the captured one in the meantime; the comparison keeps it
    // from being wiped.
    if (m_focus && m_focus->request() == request)
        m_focus->setRequest(std::nullopt);
}

EditableChecklistRow::EditableChecklistRow(const store::Ref<ChecklistItem> &item, ChecklistFocusState *focus,
                                           qreal fontSize, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_fontSize(fontSize)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    m_toggle = new planner::TintedSymbolButton(QStringLiteral("circle"), fontSize + 1, this);
    m_field = new EditableChecklistTitleField(item->id(), focus, this);
    // The cross is 3 smaller than the text but at least 8: size 13 gives 10, size 10 gives 8
    // rather than 7.
    m_delete
        = new planner::TintedSymbolButton(QStringLiteral("xmark"), std::max<qreal>(8, fontSize - 3), this);
    m_delete->setSymbol(QStringLiteral("xmark"), DesignColors::of(this).secondary);
    QSizePolicy keep = m_delete->sizePolicy();
    // The hidden cross keeps its place in the layout, so the title field does not change width
    // when the pointer enters or leaves.
    keep.setRetainSizeWhenHidden(true);
    m_delete->setSizePolicy(keep);
    m_delete->hide();
    layout->addWidget(m_toggle);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_delete);

    connect(m_toggle, &QAbstractButton::clicked, this, &EditableChecklistRow::toggle);
    connect(m_delete, &QAbstractButton::clicked, this, &EditableChecklistRow::deleteRequested);
    // textEdited reports the user's edits and not setText, so putting the record's title into the
    // field does not write it back.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Every keystroke writes the record; the host saves when the edit ends.
        if (m_item->title() != text)
            m_item->setTitle(text);
    });
    connect(m_field, &EditableChecklistTitleField::submit, this, &EditableChecklistRow::submit);
    connect(m_field, &EditableChecklistTitleField::moveUp, this, &EditableChecklistRow::moveUp);
    connect(m_field, &EditableChecklistTitleField::moveDown, this, &EditableChecklistRow::moveDown);
    connect(m_field, &EditableChecklistTitleField::moveLeftAtStart, this,
            &EditableChecklistRow::moveLeftAtStart);
    connect(m_field, &EditableChecklistTitleField::moveRightAtEnd, this,
            &EditableChecklistRow::moveRightAtEnd);
    connect(m_field, &EditableChecklistTitleField::deleteEmpty, this, &EditableChecklistRow::deleteEmpty);
    connect(m_field, &EditableChecklistTitleField::commit, this, &EditableChecklistRow::titleCommit);
    // Created last because its callback, render(), uses m_toggle and m_field.
    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

QAbstractButton *EditableChecklistRow::toggleButton() const
{
    return m_toggle;
}

QAbstractButton *EditableChecklistRow::deleteButton() const
{
    return m_delete;
}

void EditableChecklistRow::render()
{
    const DesignColors colors = DesignColors::of(this);
    const bool done = m_item->isCompleted();
    m_toggle->setSymbol(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                        done ? colors.green : colors.secondary);
    // Text comes before the focus check so that a caret offset is resolved against the current
    // title.
    m_field->setBoundText(m_item->title());
    m_field->setLook(designFont(m_fontSize, QFont::Normal, false), done,
                     done ? colors.secondary : colors.primary);
    m_field->checkFocusRequest();
}

void EditableChecklistRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    // Starts false, matching the cross hidden in the constructor; both change together here.
    m_hovered = hovered;
    m_delete->setVisible(hovered);
}

void EditableChecklistRow::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void EditableChecklistRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

} // namespace corvane
