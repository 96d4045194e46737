/*
 * Builds the chat composer: a text editor in a bordered box, an attachment strip, and a row of
 * pickers and buttons, all placed by hand. Edits reach textDidChange, which refreshes the
 * placeholder, send control, height and slash list. Return and the send control lead to submit,
 * which hands the text and attachments to the delegate and clears the composer only if the
 * delegate takes them. Attachments are built on worker threads and join m_attachments through a
 * ticketed queue. Code that changes m_attachments must refresh the strip, the send control and the
 * height, because all three depend on it.
 */
#include "ui/chat/ChatInputView.h"

#include "platform/DesktopCompositing.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "session/AttachmentService.h"
#include "ui/chat/AttachmentStripView.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ComposerMenus.h"
#include "ui/chat/SlashCommandAutocompleteView.h"
#include "ui/chat/TaskMentionHighlighter.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/KestoPickerView.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace corvane {

using namespace design;

namespace {

constexpr qreal containerRadius = 10;
constexpr int highlightBorderWidth = 2;
constexpr int editorTop = 4;
constexpr int editorSide = 4;
constexpr int gapAboveStrip = 2;
constexpr int stripSide = 4;
constexpr int gapAboveRow = 2;
constexpr int rowSide = 6;
constexpr int rowBottom = 6;
constexpr int rowHeight = 24;
constexpr int rowSpacing = 4;
// Measured from the container's corner, not the editor's: the label is a sibling laid over the
// editor, so its text starts 10 right of and 6 below the editor's own corner at (4, 4).
constexpr QPoint placeholderOrigin(14, 10);
constexpr qreal editorFontSize = 14;
constexpr qreal dictationPulseLow = 0.3;
// Half of one pulse. The animation runs for twice this, down to the low value and back up.
constexpr int dictationPulseMs = 600;
constexpr int slashPopupGap = 4;
constexpr qreal slashPopupRadius = 8;

// The rounded, bordered box that holds the composer's parts.
class ComposerContainer : public QWidget
{
public:
    explicit ComposerContainer(QWidget *parent)
        : QWidget(parent)
    {
    }
    // A plain field, so setting it repaints nothing: whoever changes it must also call update().
    bool highlighted = false;

    int borderWidth() const { return highlighted ? highlightBorderWidth : 1; }
    QColor borderColor() const
    {
        const DesignColors colors = DesignColors::of(this);
        return highlighted ? colors.accent : colors.separator;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Kept as a qreal so that halving a border of 1 gives 0.5; with integers it would give 0.
        const qreal w = borderWidth();
        // A stroke is centred on its path, so the box is inset by half the line width to keep the
        // border inside the widget. A border of 1 insets by 0.5, the highlighted border of 2 by 1.
        const QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPainterPath shape;
        shape.addRoundedRect(box, containerRadius, containerRadius);
        p.fillPath(shape, DesignColors::of(this).contentBackground);
        p.setPen(QPen(borderColor(), w));
        p.drawPath(shape);
    }
};

// The round send control: an up arrow on a disc in the accent colour, tertiary when there is
// nothing to send.
class SendButton : public QAbstractButton
{
public:
    explicit SendButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(ChatInputView::sendButtonSide, ChatInputView::sendButtonSide);
        // Clicking the control must not take the keyboard away from the editor.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(QStringLiteral("Send"));
        setToolTip(QStringLiteral("Send message (Enter)"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        const QColor tint = isEnabled() ? colors.accent : colors.tertiary;
        const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? adjustBrightness(tint, -Alpha::brightness) : tint);
        p.drawEllipse(disc);
        const QPointF c = disc.center();
        const qreal r = disc.width() / 2;
        // The arrow is drawn in fractions of the disc's radius, so it scales with the button. With
        // a side of 28 the disc is 24 wide and r is 12: the pen is 2.4 thick and the stem runs 5.4
        // above and below the centre.
        QPen pen(colors.contentBackground, r * 0.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(c.x(), c.y() + r * 0.45), QPointF(c.x(), c.y() - r * 0.45));
        QPainterPath head;
        head.moveTo(c.x() - r * 0.38, c.y() - r * 0.07);
        head.lineTo(c.x(), c.y() - r * 0.45);
        head.lineTo(c.x() + r * 0.38, c.y() - r * 0.07);
        p.drawPath(head);
    }
};

// A frameless tool-tip window for the slash list: it floats over the editor without ever
// taking the keyboard, so typing goes on in the editor.
class SlashPopup : public QWidget
{
public:
    explicit SlashPopup(QWidget *parent)
        : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
        , m_rounded(DesktopCompositing::isActive())
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Without compositing its clear corners would be black: it is square there.
        setAttribute(Qt::WA_TranslucentBackground, m_rounded);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        QPainterPath shape;
        const qreal radius = m_rounded ? slashPopupRadius : 0;
        // The half-pixel inset keeps the 1-wide outline inside the window instead of clipping it
        // at the edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.fillPath(shape, colors.windowBackground);
        p.setPen(QPen(colors.separator, 1));
        p.drawPath(shape);
    }

private:
    // Decided once in the constructor, together with the translucency attribute, so that the
    // painted corners and the kind of window agree for as long as the popup lives.
    bool m_rounded;
};

// The placeholder or status line. A status shown over existing text stays readable: the box's
// fill is behind it.
class PlaceholderLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before QLabel paints, because a widget can have
            // only one active painter at a time.
            QPainter p(this);
            p.fillRect(rect(), DesignColors::of(this).contentBackground);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

ChatInputView::ChatInputView(QWidget *parent)
    : QWidget(parent)
    , m_selectedModel(defaultComposerModel())
{
    // The height is not stretched by a parent layout: it follows sizeHint, which updateHeight asks
    // the layout to read again.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAcceptDrops(true);

    // The container comes first because the editor, placeholder, strip and action row are its
    // children.
    m_container = new ComposerContainer(this);

    setUpEditor();

    m_placeholder = new PlaceholderLabel(m_container);
    design::followDesignFont(m_placeholder, editorFontSize, QFont::Normal, false);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    useSecondaryTextColor(m_placeholder);
    // The action row does not exist yet, so setPlaceholderText sets the text without laying out.
    // The layoutChildren call further down does the first placement.
    setPlaceholderText(composerPlaceholder(m_selectedModel));

    m_strip = new AttachmentStripView(m_container);
    m_strip->hide();
    connect(m_strip, &AttachmentStripView::removeRequested, this, &ChatInputView::removeAttachment);

    setUpActionRow();

    m_visibilityObserver = NotificationCenter::shared().addObserver(
        settingsNotifications::modelVisibilityChanged, this,
        [this](const QString &, const QVariantMap &) { rebuildModelMenu(); });

    layoutChildren();
    updateSendButton();
    // The composer starts locked and without a status text. The first unlock therefore counts as
    // an opening and gives the editor the focus.
    setDisabled(true, std::nullopt);
}

ChatInputView::~ChatInputView()
{
    // Pasted text that never went out is nobody's any more.
    for (const Attachment &attachment : m_attachments + m_queue.waitingAttachments()) {
        // Covers both attached files and finished ones still waiting in the queue. Builds that are
        // still running clean up after themselves in runAttachmentBuild, and files already sent
        // have left m_attachments.
        if (attachment.type == AttachmentType::tempFile && attachment.fileURL)
            AttachmentService::removeTempFile(*attachment.fileURL);
    }
}

void ChatInputView::setUpEditor()
{
    m_textView = new ChatTextView(m_container);
    m_textView->setFrameShape(QFrame::NoFrame);
    design::followDesignFont(m_textView, editorFontSize, QFont::Normal, false);
    m_textView->setUndoRedoEnabled(true);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Off until updateHeight finds that the text needs more than the maximum height.
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The editor, its viewport and its base colour are all made clear so that the rounded fill
    // painted by the container shows through. An opaque layer here would cover it with a square.
    m_textView->setBackgroundVisible(false);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setAutoFillBackground(false);
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_textView->setPalette(palette);
    m_highlighter = new TaskMentionHighlighter(m_textView->document(), DesignColors::of(m_textView).indigo);

    m_textView->installEventFilter(this);
    // Keys arrive at the editor itself but drags arrive at its viewport, so eventFilter has to
    // watch both.
    m_textView->viewport()->installEventFilter(this);
    // From here on any edit runs textDidChange, which uses the placeholder and the send control.
    // The text must therefore stay untouched until the constructor has built them.
    connect(m_textView, &QPlainTextEdit::textChanged, this, &ChatInputView::textDidChange);
    connect(m_textView, &ChatTextView::pasteImage, this, &ChatInputView::pastedImage);
    connect(m_textView, &ChatTextView::pasteLargeText, this, &ChatInputView::pastedLargeText);
    connect(m_textView, &ChatTextView::pasteFiles, this, &ChatInputView::addFileAttachments);
}

void ChatInputView::setUpActionRow()
{
    m_actionRow = new QWidget(m_container);
    // A control that asks for another size (a new text size, another title) is placed again.
    m_actionRow->installEventFilter(this);

    const auto pickerStyle
        = KestoPickerStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary(), KestoPickerWidth::wrap);
    m_modelSelector = new KestoPickerView(m_actionRow);
    m_modelSelector->setPickerStyle(pickerStyle);
    m_modelSelector->setShowsSelectedIcon(true);
    m_modelSelector->setIconCornerStyle(KestoPickerView::IconCornerStyle::squircle);
    connect(m_modelSelector, &KestoPickerView::selectionChanged, this, &ChatInputView::selectModelAt);
    // Runs before the send control exists, so its guard skips the row layout. The placeholder has
    // to be built already, since the rebuild may compare and replace its text.
    rebuildModelMenu();

    m_permissionSelector = new KestoPickerView(m_actionRow);
    m_permissionSelector->setPickerStyle(pickerStyle);
    m_permissionSelector->setShowsSelectedIcon(true);
    m_permissionSelector->setIconCornerStyle(KestoPickerView::IconCornerStyle::plain);
    m_permissionSelector->setItems(permissionModeItems());
    // Set before the signal is connected, so showing the stored mode is not taken for a choice by
    // the user and is not reported to the delegate.
    m_permissionSelector->setSelectedIndex(permissionModeIndex(permission_mode::current()));
    connect(m_permissionSelector, &KestoPickerView::selectionChanged, this, &ChatInputView::permissionModeSelected);

    const auto buttonStyle = KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::primary());
    m_attachmentButton = new KestoNSButton(buttonStyle, QStringLiteral("paperclip"), QString(),
                                           QStringLiteral("Attach file (images, PDFs)"), m_actionRow);
    connect(m_attachmentButton, &QAbstractButton::clicked, this, &ChatInputView::showAttachmentPicker);

    m_dictationButton = new KestoNSButton(buttonStyle, QStringLiteral("mic.fill"), QString(),
                                          QStringLiteral("Dictation"), m_actionRow);
    connect(m_dictationButton, &QAbstractButton::clicked, this, [this] {
        if (ChatInputViewDelegate *d = delegate())
            d->chatInputDidToggleDictation();
    });

    m_sendButton = new SendButton(m_actionRow);
    connect(m_sendButton, &QAbstractButton::clicked, this, &ChatInputView::sendClicked);

    m_dictationPulse = new QVariantAnimation(this);
    // One loop lasts 1200 ms: the value falls from 1.0 to 0.3 at 600 ms and returns to 1.0. Equal
    // ends let the loops join without a jump.
    m_dictationPulse->setDuration(2 * dictationPulseMs);
    m_dictationPulse->setStartValue(1.0);
    m_dictationPulse->setKeyValueAt(0.5, dictationPulseLow);
    m_dictationPulse->setEndValue(1.0);
    m_dictationPulse->setEasingCurve(QEasingCurve::InOutQuad);
    m_dictationPulse->setLoopCount(-1);
    connect(m_dictationPulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The pulse changes only the alpha of the icon's tint, so it needs no graphics effect on
        // the button.
        m_dictationButton->setContentTint(withAlpha(DesignColors::of(this).red, value.toReal()));
    });
}

// ---- layout and height

void ChatInputView::layoutChildren()
{
    const int w = width();
    const int h = height();
    m_container->setGeometry(rect());
    // Placement works upward from the bottom edge, and the editor takes what is left. At a height
    // of 100 without attachments the row area starts at 100 - 6 - 24 = 70, the empty strip sits at
    // 68, and the editor runs from 4 to 66.
    const int rowTop = h - rowBottom - rowHeight;
    // The row is 4 taller than its 24 so that the 28-point send control is not clipped.
    m_actionRow->setGeometry(rowSide, rowTop - 2, std::max(0, w - 2 * rowSide), rowHeight + 4);
    // Without attachments the strip takes no height, so the editor reaches down to the row.
    const int stripHeight = m_attachments.isEmpty() ? 0 : attachmentStripHeight;
    const int stripTop = rowTop - gapAboveRow - stripHeight;
    m_strip->setGeometry(stripSide, stripTop, std::max(0, w - 2 * stripSide), stripHeight);
    m_strip->setVisible(stripHeight > 0);
    // The limits at zero keep the size valid when the composer is smaller than its fixed parts, as
    // it can be before its first real layout.
    m_textView->setGeometry(editorSide, editorTop, std::max(0, w - 2 * editorSide),
                            std::max(0, stripTop - gapAboveStrip - editorTop));
    const QSize placeholder = m_placeholder->sizeHint();
    m_placeholder->setGeometry(placeholderOrigin.x(), placeholderOrigin.y(),
                               std::max(0, w - 2 * placeholderOrigin.x()), placeholder.height());
    // The label and the editor are siblings, so the label must be raised to be seen over the
    // editor.
    m_placeholder->raise();
    // The send side of the row is placed from the row's right edge, so the row needs its new width
    // first.
    layoutActionRow();
    if (isSlashListVisible())
        positionSlashPopup();
}

void ChatInputView::layoutActionRow()
{
    const int rowH = m_actionRow->height();
    int x = 0;
    // These controls are packed from the left, each as wide as its own size hint. A longer model
    // or mode title pushes the later ones right.
    for (QWidget *w : { static_cast<QWidget *>(m_modelSelector), static_cast<QWidget *>(m_permissionSelector),
                        static_cast<QWidget *>(m_attachmentButton) }) {
        const QSize size = w->sizeHint();
        w->setGeometry(x, (rowH - size.height()) / 2, size.width(), size.height());
        x += size.width() + rowSpacing;
    }
    // The send and stop controls share one rectangle, as only one of them shows at a time. In a
    // row 300 wide with a side of 28 they start at 272, and a dictation button 24 wide then starts
    // at 272 - 4 - 24 = 244.
    const QRect send(m_actionRow->width() - sendButtonSide, (rowH - sendButtonSide) / 2, sendButtonSide,
                     sendButtonSide);
    m_sendButton->setGeometry(send);
    if (m_stopButton)
        m_stopButton->setGeometry(send);
    const QSize dictation = m_dictationButton->sizeHint();
    m_dictationButton->setGeometry(send.left() - rowSpacing - dictation.width(),
                                   (rowH - dictation.height()) / 2, dictation.width(), dictation.height());
}

int ChatInputView::unclampedHeight() const
{
    // Rounded up so that a fractional text height does not cut off the last line: 16.4 becomes 17.
    const int text = int(std::ceil(m_textView->usedTextHeight()));
    return text + 2 * textInset + chromeHeight + (m_attachments.isEmpty() ? 0 : attachmentStripHeight);
}

QSize ChatInputView::sizeHint() const
{
    // The composer grows with its text between the two limits. Past the upper one the height stays
    // put and updateHeight turns the scroll bar on.
    return QSize(480, std::clamp(unclampedHeight(), minHeight, maxHeight));
}

QSize ChatInputView::minimumSizeHint() const
{
    return QSize(240, minHeight);
}

void ChatInputView::updateHeight()
{
    // Compared before clamping, because the clamped height can never exceed the maximum. Text that
    // fits exactly gets no scroll bar.
    const bool scroller = unclampedHeight() > maxHeight;
    m_textView->setVerticalScrollBarPolicy(scroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Tells the parent layout that sizeHint may have changed; without it the composer would keep
    // its old height.
    updateGeometry();
}

bool ChatInputView::hasVerticalScroller() const
{
    return m_textView->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void ChatInputView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The editor gets its new width first, since the height below is measured from the text as
    // wrapped at that width.
    layoutChildren();
    // A new width wraps the text anew.
    updateHeight();
}

void ChatInputView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The highlighter is handed its colour instead of looking it up when painting, so it has
        // to be given the new one after a theme change.
        m_highlighter->setIndigo(DesignColors::of(m_textView).indigo);
        m_container->update();
    }
}

void ChatInputView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The slash list is a window of its own, and Qt does not hide such a window along with its
    // parent widget.
    hideSlashList();
}

qreal ChatInputView::containerOpacity() const
{
    // setDisabled removes the effect when it unlocks, so no effect means full opacity.
    const auto *dimming = qobject_cast<QGraphicsOpacityEffect *>(m_container->graphicsEffect());
    return dimming ? dimming->opacity() : 1.0;
}

int ChatInputView::borderWidth() const
{
    // The cast relies on the constructor having made m_container a ComposerContainer.
    return static_cast<ComposerContainer *>(m_container)->borderWidth();
}

QColor ChatInputView::borderColor() const
{
    return static_cast<ComposerContainer *>(m_container)->borderColor();
}

// ---- state

void ChatInputView::setDisabled(bool disabled, const std::optional<QString> &statusText)
{
    // Read before the flag changes, so that the end of the method can tell a real opening from a
    // repeated unlock.
    const bool wasEnabled = m_isEnabled;
    m_isEnabled = !disabled;
    // Unlocking also ends the wait for a response. Locking leaves that flag alone, so a lock
    // during a turn keeps the stop control in place.
    if (m_isEnabled)
        m_isWaitingForResponse = false;
    m_textView->setReadOnly(disabled);
    // setReadOnly replaces the interaction flags with its own, so these must come after it. They
    // keep the text of a locked composer selectable by mouse and keyboard.
    m_textView->setTextInteractionFlags(disabled ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                 : Qt::TextEditorInteraction);
    m_dictationButton->setEnabled(!disabled);
    m_attachmentButton->setEnabled(!disabled);
    m_modelSelector->setEnabled(!disabled);
    m_modelSelector->update();
    // The dimming is set only while it shows: a widget under any graphics effect, even a disabled
    // one, is repainted with everything beneath it, so each step of the stop control's pulse
    // would repaint the transcript under the composer.
    if (disabled && !m_container->graphicsEffect()) {
        auto *dimming = new QGraphicsOpacityEffect(m_container);
        dimming->setOpacity(disabledAlpha);
        m_container->setGraphicsEffect(dimming);
    } else if (!disabled && m_container->graphicsEffect()) {
        // The widget owns its effect and deletes it here, so the next lock has to create a new
        // one.
        m_container->setGraphicsEffect(nullptr);
    }
    if (disabled) {
        // Without a status text the placeholder keeps its present text and visibility. With one it
        // is shown even if the user has typed something.
        if (statusText) {
            setPlaceholderText(*statusText);
            m_placeholder->show();
        }
        updateSendButton();
        return;
    }
    setPlaceholderText(composerPlaceholder(m_selectedModel));
    updatePlaceholderVisibility();
    updateSendButton();
    // Focus moves only when the composer opens, not on every repeated unlock of an open one.
    if (!wasEnabled)
        m_textView->setFocus(Qt::OtherFocusReason);
}

bool ChatInputView::hasSomethingToSend() const
{
    // Blanks and line breaks alone do not count as text, but an attachment alone is enough. submit
    // applies the same test.
    return !text().trimmed().isEmpty() || !m_attachments.isEmpty();
}

void ChatInputView::updateSendButton()
{
    // While waiting, the send control gives way to a stop control made on demand; otherwise the
    // stop control is removed and send is enabled only when unlocked with something to send.
    if (!m_isWaitingForResponse) {
        if (m_stopButton) {
            // Later: this may run inside the stop control's own click.
            m_stopButton->hide();
            m_stopButton->deleteLater();
            // Cleared at once, although the widget dies later, so that layoutActionRow does not
            // place it and the next wait creates a fresh one.
            m_stopButton = nullptr;
        }
        m_sendButton->show();
        m_sendButton->setEnabled(hasSomethingToSend() && m_isEnabled);
        m_sendButton->update();
        return;
    }
    m_sendButton->hide();
    if (!m_stopButton) {
        m_stopButton = new PulsingStopButton(sendButtonSide, 10, m_actionRow);
        m_stopButton->setOnContentBackground(true);
        m_stopButton->setToolTip(QStringLiteral("Stop"));
        m_stopButton->setAccessibleName(QStringLiteral("Stop"));
        m_stopButton->setFocusPolicy(Qt::NoFocus);
        connect(m_stopButton, &QAbstractButton::clicked, this, [this] {
            if (ChatInputViewDelegate *d = delegate())
                d->chatInputDidRequestStop();
        });
        // A new control has no geometry yet and, as a child added to a parent that may already be
        // visible, must be shown explicitly.
        layoutActionRow();
        m_stopButton->show();
    }
}

void ChatInputView::sendClicked()
{
    // Only the click checks this. Return in the editor goes straight to submit, so during a turn
    // the delegate decides whether to take another message.
    if (m_isWaitingForResponse) {
        if (ChatInputViewDelegate *d = delegate())
            d->chatInputDidRequestStop();
        return;
    }
    submit();
}

QString ChatInputView::text() const
{
    return m_textView->toPlainText();
}

void ChatInputView::setText(const QString &text)
{
    // This raises textChanged, so textDidChange runs as for typing and may open the slash list. It
    // also drops the undo history and resets the cursor, which is then moved to the end.
    m_textView->setPlainText(text);
    m_textView->moveCursor(QTextCursor::End);
    updatePlaceholderVisibility();
    updateSendButton();
    updateHeight();
}

void ChatInputView::setPlaceholderText(const QString &text)
{
    m_placeholder->setText(text);
    if (m_sendButton) // built
        layoutChildren();
}

void ChatInputView::updatePlaceholderVisibility()
{
    // Uses the untrimmed text: a single space hides the placeholder even though it cannot be sent.
    m_placeholder->setVisible(text().isEmpty());
}

void ChatInputView::textDidChange()
{
    updatePlaceholderVisibility();
    updateSendButton();
    updateHeight();
    updateSlashSuggestions();
}

void ChatInputView::submit()
{
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty() && m_attachments.isEmpty())
        return;
    ChatInputViewDelegate *receiver = delegate();
    if (!receiver) {
        clog("ChatInputView") << "no chat takes the turn; it stays in the composer";
        return;
    }
    // The delegate may close the chat, and with it this composer, while it handles the turn. The
    // guard shows afterwards whether the members may still be touched.
    const QPointer<ChatInputView> self(this);
    // A separate copy, so the list handed to the delegate stays whole if m_attachments changes
    // during the call.
    const QList<Attachment> sent = m_attachments;
    // A refusal leaves the text and attachments in place, so the user can try again.
    if (!receiver->chatInputDidSubmit(trimmed, sent) || !self)
        return;
    // The sent attachments (pasted-text files too) now belong to the turn.
    m_attachments.clear();
    // Raises textChanged, so textDidChange runs here. The attachments are emptied before it, which
    // lets that pass find nothing left to send.
    m_textView->clear();
    refreshAttachmentStrip();
    m_placeholder->setVisible(true);
    updateSendButton();
    updateHeight();
}

// ---- keys

bool ChatInputView::eventFilter(QObject *watched, QEvent *event)
{
    // The row has no Qt layout, so a child whose size hint changes only causes this event to be
    // posted to the row. The row is then placed by hand.
    if (watched == m_actionRow && event->type() == QEvent::LayoutRequest) {
        layoutActionRow();
        return false;
    }
    if (watched == m_textView && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    if (watched == m_textView->viewport()) {
        // File drags belong to the composer whatever the editor's state; text drags to the editor.
        switch (event->type()) {
        // Returning true keeps the editor from also handling a file drag. A read-only editor would
        // otherwise refuse it.
        case QEvent::DragEnter: {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            if (!ChatTextView::carriesFiles(drag->mimeData()))
                return false;
            dragEnterEvent(drag);
            return true;
        }
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!ChatTextView::carriesFiles(drag->mimeData()))
                return false;
            dragMoveEvent(drag);
            return true;
        }
        case QEvent::DragLeave:
            // A leave event carries no data to test, so the highlight tells whether a file drag
            // was under way. The event still goes on to the editor, which may have a text drag to
            // end.
            if (m_dropHighlight)
                setDropHighlight(false);
            return false;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!ChatTextView::carriesFiles(drop->mimeData()))
                return false;
            dropEvent(drop);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ChatInputView::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // While the slash list is open its keys come first; any other key falls through to normal
    // handling, so typing keeps filtering the list.
    if (isSlashListVisible()) {
        const int last = int(m_slashCommands.size()) - 1;
        if (key == Qt::Key_Up) {
            // The selection stops at both ends instead of wrapping. With three commands the last
            // index is 2, and Down at 2 stays at 2.
            m_slashSelectedIndex = std::max(m_slashSelectedIndex - 1, 0);
            showSlashList();
            return true;
        }
        if (key == Qt::Key_Down) {
            m_slashSelectedIndex = std::min(m_slashSelectedIndex + 1, last);
            showSlashList();
            return true;
        }
        if (key == Qt::Key_Escape) {
            hideSlashList();
            return true;
        }
        // Shift with Return is left out on purpose, so it still inserts a line break while the
        // list is open.
        if (key == Qt::Key_Tab || (isReturn && !shift)) {
            if (m_slashSelectedIndex >= 0 && m_slashSelectedIndex <= last)
                applySlashCommand(m_slashCommands[m_slashSelectedIndex]);
            return true;
        }
    }
    if (!isReturn)
        return false;
    if (!m_isEnabled)
        return true; // a locked composer sends nothing
    if (shift) {
        // Inserted by hand as a newline, which starts a new text block. Qt's own handling of Shift
        // with Return would insert a line separator character instead.
        m_textView->textCursor().insertText(QStringLiteral("\n"));
        // Inserting through a cursor does not scroll the editor, so a new line below the visible
        // part has to be brought into view.
        m_textView->ensureCursorVisible();
        return true;
    }
    submit();
    return true;
}

// ---- menus

void ChatInputView::rebuildModelMenu()
{
    const ComposerModelMenu menu = ComposerModelMenu::build(AppSettings::shared().hiddenModelIdsSet());
    // Taken before the selection can change. Below, it tells an ordinary model placeholder from a
    // status text, and a status text must not be overwritten.
    const QString previousPlaceholder = composerPlaceholder(m_selectedModel);
    m_modelSelector->setItems(menu.items);
    m_modelSelector->setDividerIndices(menu.dividerIndices);
    // Runs parallel to the picker's items: an index reported by the picker is looked up here, so
    // both must be replaced together.
    m_modelOrder = menu.order;
    // A negative result leaves the selected model and the placeholder as they are.
    const int index = menu.selectionFor(m_selectedModel);
    if (index >= 0) {
        m_selectedModel = m_modelOrder[index];
        m_modelSelector->setSelectedIndex(index);
        // A model that was hidden away leaves no stale name behind in the placeholder.
        if (m_placeholder && m_placeholder->text() == previousPlaceholder)
            setPlaceholderText(composerPlaceholder(m_selectedModel));
    }
    // The first rebuild happens while the row is still being built, before there is a send control
    // to place.
    if (m_actionRow && m_sendButton)
        layoutActionRow();
}

void ChatInputView::selectModelAt(int index)
{
    // The index comes from the picker, and one outside m_modelOrder changes nothing.
    if (index < 0 || index >= m_modelOrder.size())
        return;
    m_selectedModel = m_modelOrder[index];
    setPlaceholderText(composerPlaceholder(m_selectedModel));
    layoutActionRow();
    // Suggestions depend on the model's agent type, so a slash command being typed is matched
    // again for the new model.
    updateSlashSuggestions();
}

void ChatInputView::selectModel(const std::optional<QString> &id)
{
    if (!id)
        return;
    // Looks for the first entry with this id. An id that is not in the menu's order leaves the
    // current selection alone, just as no id does.
    const int index = [&] {
        for (int i = 0; i < m_modelOrder.size(); ++i) {
            if (m_modelOrder[i].id == *id)
                return i;
        }
        return -1;
    }();
    if (index < 0)
        return;
    m_selectedModel = m_modelOrder[index];
    // The picker is moved by code here, while in selectModelAt it has already moved itself.
    m_modelSelector->setSelectedIndex(index);
    setPlaceholderText(composerPlaceholder(m_selectedModel));
    layoutActionRow();
}

void ChatInputView::permissionModeSelected(int index)
{
    const PermissionMode mode = permissionModeAt(index);
    // Set before the delegate is told, so a delegate that reads the current mode gets the new one.
    permission_mode::setCurrent(mode);
    // The picker shows the chosen mode, whose width may differ, so the controls after it have to
    // move.
    layoutActionRow();
    if (ChatInputViewDelegate *d = delegate())
        d->chatInputDidChangePermissionMode(mode);
}

// ---- dictation

void ChatInputView::setDictating(bool dictating)
{
    m_isDictating = dictating;
    if (dictating)
        startDictationPulse();
    else
        stopDictationPulse();
}

void ChatInputView::startDictationPulse()
{
    // Turns the button red at once instead of waiting for the animation's first step.
    m_dictationButton->setContentTint(DesignColors::of(this).red);
    // A repeated call leaves a running pulse at the point it has reached.
    if (m_dictationPulse->state() != QAbstractAnimation::Running)
        m_dictationPulse->start();
}

void ChatInputView::stopDictationPulse()
{
    // Stopped before the tint is cleared, since a later step would turn the button red again.
    m_dictationPulse->stop();
    m_dictationButton->setContentTint(std::nullopt);
}

// ---- slash commands

bool ChatInputView::isSlashListVisible() const
{
    // The popup is created on first use, so it may still be null.
    return m_slashPopup && m_slashPopup->isVisible();
}

void ChatInputView::updateSlashSuggestions()
{
    // The list shows only while the whole text is one unfinished command name: "/re" qualifies,
    // but "/re x", "a/re" and a text of several lines do not.
    const QString current = text();
    // A space after the slash ends the command name: its argument follows.
    const bool qualifies = current.startsWith(QLatin1Char('/')) && !current.contains(QLatin1Char('\n'))
        && !current.contains(QChar::LineSeparator) && !std::any_of(current.begin(), current.end(), [](QChar c) {
               return c.isSpace();
           });
    const QList<SlashCommandDefinition> matches
        = qualifies ? SlashCommandDefinition::suggestions(current, m_selectedModel.agentType)
                    : QList<SlashCommandDefinition>();
    if (matches.isEmpty()) {
        hideSlashList();
        return;
    }
    m_slashCommands = matches;
    // The selection is kept while the list narrows, but pulled back into range. With index 3 of
    // five matches, typing on to two matches gives index 1.
    m_slashSelectedIndex = std::min(m_slashSelectedIndex, int(matches.size()) - 1);
    showSlashList();
}

void ChatInputView::showSlashList()
{
    if (!m_slashPopup) {
        m_slashPopup = new SlashPopup(this);
        m_slashList = new SlashCommandAutocompleteView(m_slashPopup);
        connect(m_slashList, &SlashCommandAutocompleteView::commandClicked, this, &ChatInputView::applySlashCommand);
    }
    m_slashList->setCommands(m_slashCommands, m_slashSelectedIndex);
    m_slashList->move(0, 0);
    // Sized before it is placed, because positionSlashPopup works up from the popup's height: a
    // longer list grows upward and its lower edge stays put.
    m_slashPopup->resize(m_slashList->sizeHint());
    positionSlashPopup();
    if (!m_slashPopup->isVisible())
        m_slashPopup->show();
}

void ChatInputView::positionSlashPopup()
{
    // Above the editor's top edge, starting at the text's left.
    const QPoint anchor = m_container->mapToGlobal(QPoint(editorSide, m_textView->y()));
    // With the editor's top at 500 on screen and a popup 120 high, the popup's top is 500 - 4 -
    // 120 = 376, which leaves the gap of 4 above the editor.
    m_slashPopup->move(anchor.x(), anchor.y() - slashPopupGap - m_slashPopup->height());
}

void ChatInputView::hideSlashList()
{
    if (m_slashPopup)
        m_slashPopup->hide();
    // The matches and the selection are reset even if no popup was ever made, so the next list
    // starts at its first entry.
    m_slashCommands.clear();
    m_slashSelectedIndex = 0;
}

void ChatInputView::applySlashCommand(const SlashCommandDefinition &command)
{
    const SlashCommandDefinition chosen = command; // the list is rebuilt below
    // The trailing space after a command with an argument both ends the name, so the list stays
    // closed, and leaves the cursor where the argument goes.
    setText(QLatin1Char('/') + chosen.name + (chosen.hasArgument ? QStringLiteral(" ") : QString()));
    // Needed after setText: a command without an argument is itself a valid prefix, so the text
    // change may have opened the list again.
    hideSlashList();
    if (!chosen.hasArgument)
        submit();
}

// ---- attachments

void ChatInputView::appendAttachment(const Attachment &attachment)
{
    m_attachments.append(attachment);
    refreshAttachmentStrip();
    updateSendButton();
    // The strip counts towards the wanted height, so the first attachment makes the composer
    // taller by the strip's height.
    updateHeight();
}

void ChatInputView::refreshAttachmentStrip()
{
    m_strip->setAttachments(m_attachments);
    // The strip's height and visibility follow from whether m_attachments is empty, so a new list
    // needs a new layout.
    layoutChildren();
}

void ChatInputView::addFileAttachments(const QList<QUrl> &urls)
{
    // Each file gets its own ticket in the order given, so one bad file does not hold back the
    // others from being attached.
    for (const QUrl &url : urls)
        addFileAttachment(url);
}

void ChatInputView::addFileAttachment(const QUrl &url)
{
    // The worker holds its own copy of the URL and never touches the composer, which may be gone
    // before the file has been read.
    buildAttachment([url] {
        AttachmentQueue::Outcome outcome;
        try {
            // A rejected file leaves by exception. A type that is neither image nor PDF yields an
            // empty outcome, which releaseReadyAttachments passes over.
            const AttachmentType type = AttachmentService::validateFile(url);
            if (type == AttachmentType::image)
                outcome.attachment = AttachmentService::createImageAttachment(url);
            else if (type == AttachmentType::pdf)
                outcome.attachment = AttachmentService::createPDFAttachment(url);
        } catch (const AttachmentError &error) {
            // Turned into text on the worker so that the failure travels through the queue like a
            // result and the alert is opened on the main thread.
            outcome.failure = error.errorDescription();
        } catch (const AttachmentFileError &error) {
            outcome.failure = error.errorDescription();
        }
        return outcome;
    });
}

void ChatInputView::buildAttachment(std::function<AttachmentQueue::Outcome()> build)
{
    // The ticket is taken before the work starts, so it records the order in which files were
    // added, not the order in which the workers finish.
    runAttachmentBuild(QPointer<ChatInputView>(this), m_queue.add(), std::move(build));
}

QCoro::Task<> ChatInputView::runAttachmentBuild(QPointer<ChatInputView> self, quint64 ticket,
                                                std::function<AttachmentQueue::Outcome()> build)
{
    // Reading, decoding and rendering take as long as the file makes them: never on this thread.
    QFuture<AttachmentQueue::Outcome> building = QtConcurrent::run(std::move(build));
    // The coroutine resumes on the thread that started it, so the widget can be used below. The
    // composer may have been deleted meanwhile, which is why it is held through a QPointer.
    AttachmentQueue::Outcome outcome = co_await building;
    if (!self) {
        // The composer went while the file was being written: nobody will send it.
        if (outcome.attachment && outcome.attachment->type == AttachmentType::tempFile && outcome.attachment->fileURL)
            AttachmentService::removeTempFile(*outcome.attachment->fileURL);
        co_return;
    }
    // The result is filed under its ticket first; only then can releaseReadyAttachments take it
    // from the queue.
    self->m_queue.finish(ticket, std::move(outcome));
    self->releaseReadyAttachments();
}

void ChatInputView::releaseReadyAttachments()
{
    // The first match wins: an attachment is added, pasted text that could not be stored goes into
    // the editor, and a plain failure is logged, with an alert unless the outcome asks for quiet.
    for (const AttachmentQueue::Outcome &outcome : m_queue.takeReady()) {
        if (outcome.attachment) {
            appendAttachment(*outcome.attachment);
        } else if (outcome.inlineText) {
            clog("ChatInputView") << "could not keep pasted text in a file, inserted inline:" << outcome.failure;
            insertInline(*outcome.inlineText);
        } else if (!outcome.failure.isEmpty() && !outcome.alertOnFailure) {
            clog("ChatInputView") << "Failed to process pasted image:" << outcome.failure;
        } else if (!outcome.failure.isEmpty()) {
            clog("ChatInputView") << "could not attach a file:" << outcome.failure;
            showAttachmentError(outcome.failure);
        }
    }
}

void ChatInputView::showAttachmentError(const QString &description)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Cannot attach file"),
                                QStringLiteral("Cannot attach file"), QMessageBox::Ok, window());
    box->setInformativeText(description);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Opens without blocking, so no nested event loop runs while the queue is being emptied. The
    // box deletes itself when closed.
    box->open();
}

void ChatInputView::removeAttachment(const QUuid &id)
{
    const auto first = std::find_if(m_attachments.cbegin(), m_attachments.cend(),
                                    [&](const Attachment &a) { return a.id == id; });
    // Done before the erase, which would make the iterator invalid. Only the composer's own
    // temporary files are deleted; an image or PDF the user picked stays on disk.
    if (first != m_attachments.cend() && first->type == AttachmentType::tempFile && first->fileURL)
        AttachmentService::removeTempFile(*first->fileURL);
    m_attachments.erase(std::remove_if(m_attachments.begin(), m_attachments.end(),
                                       [&](const Attachment &a) { return a.id == id; }),
                        m_attachments.end());
    refreshAttachmentStrip();
    updateSendButton();
    updateHeight();
}

void ChatInputView::showAttachmentPicker()
{
    auto *dialog = new QFileDialog(window(), QStringLiteral("Attach Files"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Both spellings are listed because matching against the filter can be case-sensitive.
    dialog->setNameFilter(QStringLiteral("Images and PDF files (*.png *.jpg *.jpeg *.gif *.webp *.pdf "
                                         "*.PNG *.JPG *.JPEG *.GIF *.WEBP *.PDF)"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ChatInputView> self(this);
    // The dialog belongs to the window and may outlive the composer. With the composer as
    // receiver, Qt drops the connection when the composer goes.
    connect(dialog, &QFileDialog::urlsSelected, this, [self](const QList<QUrl> &urls) {
        if (self)
            self->addFileAttachments(urls);
    });
    dialog->open();
}

void ChatInputView::pastedImage(const QImage &image)
{
    buildAttachment([image] {
        AttachmentQueue::Outcome outcome;
        // A pasted image that cannot be attached is only logged; files chosen by the user keep the
        // alert.
        outcome.alertOnFailure = false;
        try {
            outcome.attachment = AttachmentService::createImageAttachment(image, QStringLiteral("Pasted Image.png"));
        } catch (const AttachmentError &error) {
            outcome.failure = error.errorDescription();
        }
        return outcome;
    });
}

void ChatInputView::pastedLargeText(const QString &text)
{
    // The file is written and flushed to disk on a worker; the chip joins in the order pasted.
    buildAttachment([text] {
        AttachmentQueue::Outcome outcome;
        try {
            outcome.attachment = AttachmentService::createTextAttachment(text);
        } catch (const AttachmentFileError &error) {
            outcome.failure = error.errorDescription();
            // The text travels back with the failure, so releaseReadyAttachments can put it in the
            // editor instead of losing it.
            outcome.inlineText = text;
        } catch (const AttachmentError &error) {
            outcome.failure = error.errorDescription();
            outcome.inlineText = text;
        }
        return outcome;
    });
}

void ChatInputView::insertInline(const QString &text)
{
    // Nothing pasted is lost: the text goes at the end of the editor.
    QTextCursor cursor(m_textView->document());
    // Works through a cursor of its own, so text that arrives late is not inserted at the caret or
    // over a selection. It also works while the composer is locked, as read-only stops only the
    // user's edits.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_placeholder->hide();
    updateSendButton();
    updateHeight();
}

// ---- drops

void ChatInputView::setDropHighlight(bool on)
{
    m_dropHighlight = on;
    // The container keeps its own flag for painting, so the two are set together and a repaint is
    // requested.
    static_cast<ComposerContainer *>(m_container)->highlighted = on;
    m_container->update();
}

void ChatInputView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only a drag with at least one acceptable file lights the border; others are refused here.
    if (ChatTextView::acceptedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    setDropHighlight(true);
    // Forces a copy, so that the source is not told its files were moved and does not remove them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ChatInputView::dragMoveEvent(QDragMoveEvent *event)
{
    // A looser test than on entry is enough, since a drag that was refused there gets no move
    // events here.
    if (!ChatTextView::carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ChatInputView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropHighlight(false);
    event->accept();
}

void ChatInputView::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here first, even if the
    // drop is then refused.
    setDropHighlight(false);
    const QList<QUrl> files = ChatTextView::acceptedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Only queues the files: they are read on workers, so the drop returns to its source without
    // waiting for them.
    addFileAttachments(files);
}

} // namespace corvane
