#include "ui/preferences/ShortcutsPreferencesView.h"

#include "ui/design/PaletteFollower.h"

#include "services/AppSettings.h"
#include "services/FixedMenuItems.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SettingsTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/preferences/PreferencesPanes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The text a key gives without modifiers, as combinations store it; empty for keys without one.
QString keyText(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QStringLiteral("\t");
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_Backspace:
        return QStringLiteral("\x7f");
    default:
        break;
    }
    // Qt's codes below the special range are the key's (upper-case) character.
    if (key <= 0 || key >= Qt::Key_Escape)
        return {};
    const QChar character(key);
    return character.isPrint() ? QString(character).toLower() : QString();
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

constexpr Qt::KeyboardModifiers recordingModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QString conflictText(const KeyCombo &combo, const QString &holder)
{
    return QObject::tr("%1 is already used by \"%2\"").arg(combo.displayString(), holder);
}

} // namespace

// ---- recorder ---------------------------------------------------------------------------------

ShortcutRecorderField::Decision ShortcutRecorderField::decide(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Escape)
        return { Outcome::cancel, {} };
    if (isModifierKey(key))
        return { Outcome::ignore, {} };
    if (!(modifiers & recordingModifiers))
        return { Outcome::refuse, {} };
    const QString text = keyText(key);
    if (text.isEmpty())
        return { Outcome::ignore, {} };
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= KeyCombo::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= KeyCombo::command;
    if (modifiers & Qt::AltModifier)
        flags |= KeyCombo::option;
    if (modifiers & Qt::MetaModifier)
        flags |= KeyCombo::control;
    return { Outcome::record, KeyCombo { text, flags } };
}

ShortcutRecorderField::ShortcutRecorderField(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shortcutRecorder"));
    setFocusPolicy(Qt::StrongFocus);
    // At least its own size, and as large as its text at the text size in force (sizeHint).
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = preferences::textLabel(tr("Press shortcut…"), 12, QFont::Normal, true, this);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    // The label's font follows a new text size: the field measures itself again.
    m_label->installEventFilter(this);
}

QSize ShortcutRecorderField::sizeHint() const
{
    const QFontMetrics metrics(m_label->font());
    const int insetH = design::Size::shortcutRecorderBorder + design::Spacing::shortcutChipPaddingH;
    const int insetV = design::Size::shortcutRecorderBorder;
    return { std::max(design::Size::shortcutRecorderWidth,
                      metrics.horizontalAdvance(m_label->text()) + 2 * insetH),
             std::max(design::Size::shortcutRecorderHeight, metrics.height() + 2 * insetV) };
}

QSize ShortcutRecorderField::minimumSizeHint() const
{
    return sizeHint();
}

bool ShortcutRecorderField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label && event->type() == QEvent::FontChange)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

bool ShortcutRecorderField::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claimed here, the press comes to this field as a key press and no menu item fires.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || (key->modifiers() & recordingModifiers)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        // Tab too: it is a key to record, not a move of the focus.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void ShortcutRecorderField::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    const Decision decision = decide(event->key(), event->modifiers());
    switch (decision.outcome) {
    case Outcome::cancel:
        Q_EMIT cancelled();
        break;
    case Outcome::record:
        Q_EMIT recorded(decision.combo);
        break;
    case Outcome::refuse:
        QApplication::beep();
        Q_EMIT refused();
        break;
    case Outcome::ignore:
        break;
    }
}

void ShortcutRecorderField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The field takes the keyboard the moment its row starts recording.
    setFocus(Qt::OtherFocusReason);
}

void ShortcutRecorderField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = design::Size::shortcutRecorderBorder / 2.0;
    painter.setPen(QPen(design::DesignColors::of(this).accent, design::Size::shortcutRecorderBorder));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), design::Radius::shortcutChip,
                            design::Radius::shortcutChip);
}

// ---- combination button -----------------------------------------------------------------------

QSize ShortcutComboButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 2 * design::Spacing::shortcutChipPaddingH,
             metrics.height() + 2 * design::Spacing::shortcutChipPaddingV };
}

void ShortcutComboButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const design::DesignColors colors = design::DesignColors::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::withAlpha(colors.primary, design::Alpha::shortcutChipFill));
    painter.drawRoundedRect(QRectF(rect()), design::Radius::shortcutChip, design::Radius::shortcutChip);
    painter.setPen(colors.primary);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- row --------------------------------------------------------------------------------------

ShortcutRow::ShortcutRow(KeyboardShortcutAction action, QWidget *parent)
    : QWidget(parent)
    , m_action(action)
{
    setObjectName(rawValue(action));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::shortcutRowPaddingV,
                               design::Spacing::cardPaddingH, design::Spacing::shortcutRowPaddingV);
    layout->setSpacing(design::Spacing::cardPaddingH);
    layout->addWidget(preferences::textLabel(title(action), 13, QFont::DemiBold, false, this));
    layout->addStretch(1);

    auto *reset = new QToolButton(this);
    reset->setObjectName(QStringLiteral("resetShortcut"));
    reset->setAutoRaise(true);
    reset->setCursor(Qt::PointingHandCursor);
    design::showSymbolIcon(reset, QStringLiteral("arrow.uturn.backward"), 10,
                           [](const design::DesignColors &colors) { return colors.secondary; });
    reset->setToolTip(tr("Reset to default"));
    m_resetButton = reset;
    connect(reset, &QAbstractButton::clicked, this, &ShortcutRow::resetRequested);

    m_comboButton = new ShortcutComboButton(this);
    m_comboButton->setObjectName(QStringLiteral("shortcutCombo"));
    m_comboButton->setCursor(Qt::PointingHandCursor);
    design::followDesignFont(m_comboButton, 12, QFont::Normal, true, true);
    connect(m_comboButton, &QAbstractButton::clicked, this, &ShortcutRow::startRecordingRequested);

    m_recorder = new ShortcutRecorderField(this);
    m_recorder->hide();
    connect(m_recorder, &ShortcutRecorderField::recorded, this, &ShortcutRow::recorded);
    connect(m_recorder, &ShortcutRecorderField::cancelled, this, &ShortcutRow::recordingCancelled);

    auto *trailing = new QHBoxLayout;
    trailing->setSpacing(design::Spacing::contentRow);
    trailing->addWidget(m_resetButton);
    trailing->addWidget(m_comboButton);
    trailing->addWidget(m_recorder);
    layout->addLayout(trailing);
}

void ShortcutRow::setState(const KeyCombo &currentCombo, bool isRecording, bool isDefault)
{
    m_isRecording = isRecording;
    m_comboButton->setText(currentCombo.displayString());
    m_comboButton->updateGeometry();
    m_comboButton->setVisible(!isRecording);
    m_resetButton->setVisible(!isRecording && !isDefault);
    m_recorder->setVisible(isRecording);
}

// ---- pane -------------------------------------------------------------------------------------

std::map<KeyboardShortcutAction, KeyCombo> ShortcutsPreferencesView::initialShortcuts()
{
    const QMap<QString, KeyCombo> custom = AppSettings::shared().customShortcuts();
    std::map<KeyboardShortcutAction, KeyCombo> result;
    for (KeyboardShortcutAction action : allKeyboardShortcutActions()) {
        const auto stored = custom.constFind(rawValue(action));
        // A stored combination no menu can take (no key text) leaves the default in force.
        const bool usable = stored != custom.cend() && !menuKeySequence(*stored).isEmpty();
        result[action] = usable ? *stored : defaultKeyCombo(action);
    }
    return result;
}

ShortcutsPreferencesView::ShortcutsPreferencesView(QWidget *parent)
    : QWidget(parent)
    , m_shortcuts(initialShortcuts())
{
    using namespace preferences;
    QVBoxLayout *column = makePaneColumn(this, design::Size::paneMaxWidth);

    for (ShortcutCategory category : allShortcutCategories()) {
        auto *section = new QWidget(this);
        section->setObjectName(rawValue(category));
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(0);
        sectionLayout->addWidget(sectionHeader(rawValue(category), section));
        QWidget *card = makeCard(section);
        QList<KeyboardShortcutAction> actions;
        for (KeyboardShortcutAction action : allKeyboardShortcutActions()) {
            if (corvane::category(action) == category)
                actions << action;
        }
        for (int i = 0; i < actions.size(); ++i) {
            const KeyboardShortcutAction action = actions.at(i);
            auto *row = new ShortcutRow(action, card);
            connect(row, &ShortcutRow::startRecordingRequested, this,
                    [this, action] { startRecording(action); });
            connect(row, &ShortcutRow::recorded, this,
                    [this, action](const KeyCombo &combo) { record(action, combo); });
            connect(row, &ShortcutRow::recordingCancelled, this, &ShortcutsPreferencesView::cancelRecording);
            connect(row, &ShortcutRow::resetRequested, this, [this, action] { reset(action); });
            m_rows[action] = row;
            card->layout()->addWidget(row);
            if (i < actions.size() - 1)
                card->layout()->addWidget(cardDivider(card));
        }
        sectionLayout->addWidget(card);
        column->addWidget(section);
    }

    m_warningRow = new QWidget(this);
    m_warningRow->setObjectName(QStringLiteral("shortcutWarning"));
    auto *warningLayout = new QHBoxLayout(m_warningRow);
    warningLayout->setContentsMargins(design::Spacing::warningRowPaddingH, 0,
                                      design::Spacing::warningRowPaddingH, 0);
    warningLayout->setSpacing(design::Spacing::contentRow);
    auto *symbol = new QLabel(m_warningRow);
    design::showSymbol(symbol, QStringLiteral("exclamationmark.triangle.fill"), 11,
                       [](const design::DesignColors &colors) { return colors.yellow; });
    warningLayout->addWidget(symbol, 0, Qt::AlignVCenter);
    m_warningText = textLabel(QString(), 11, QFont::Normal, true, m_warningRow);
    m_warningText->setWordWrap(true);
    warningLayout->addWidget(m_warningText, 1, Qt::AlignVCenter);
    column->addWidget(m_warningRow);

    auto *resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    m_resetAll = new QPushButton(tr("Reset All to Defaults"), this);
    m_resetAll->setObjectName(QStringLiteral("resetAllShortcuts"));
    design::followDesignFont(m_resetAll, 11, QFont::Normal);
    connect(m_resetAll, &QPushButton::clicked, this, &ShortcutsPreferencesView::resetAll);
    resetRow->addWidget(m_resetAll);
    column->addLayout(resetRow);
    column->addStretch(1);

    refresh();
}

void ShortcutsPreferencesView::refresh()
{
    for (const auto &[action, row] : m_rows) {
        const KeyCombo combo = m_shortcuts.count(action) ? m_shortcuts.at(action) : defaultKeyCombo(action);
        row->setState(combo, m_recordingAction == action, combo == defaultKeyCombo(action));
    }
    m_warningText->setText(m_conflictWarning.value_or(QString()));
    // The warning stands under the row being recorded, where the eye is, not below every section.
    if (m_conflictWarning && m_recordingAction)
        placeWarningUnder(m_rows.at(*m_recordingAction));
    m_warningRow->setVisible(m_conflictWarning.has_value());
}

void ShortcutsPreferencesView::placeWarningUnder(ShortcutRow *row)
{
    auto *card = qobject_cast<QBoxLayout *>(row->parentWidget()->layout());
    if (!card)
        return;
    if (m_warningRow->parentWidget() == row->parentWidget() && card->indexOf(m_warningRow) == card->indexOf(row) + 1)
        return;
    // A new parent takes it out of the layout that held it.
    m_warningRow->setParent(row->parentWidget());
    // Inside the card it lines up with the rows' texts.
    m_warningRow->layout()->setContentsMargins(design::Spacing::cardPaddingH, 0, design::Spacing::cardPaddingH,
                                               design::Spacing::shortcutRowPaddingV);
    card->insertWidget(card->indexOf(row) + 1, m_warningRow);
}

void ShortcutsPreferencesView::startRecording(KeyboardShortcutAction action)
{
    m_recordingAction = action;
    m_conflictWarning.reset();
    refresh();
}

void ShortcutsPreferencesView::record(KeyboardShortcutAction action, const KeyCombo &combo)
{
    AppSettings &settings = AppSettings::shared();
    if (const auto holder = settings.conflictingAction(combo, action)) {
        m_conflictWarning = conflictText(combo, title(*holder));
        refresh();
        return;
    }
    // A fixed menu item keeps its combination, and the menu would give the action none: refused
    // the same way, naming the item.
    if (const auto fixed = fixedMenuItemUsing(combo)) {
        m_conflictWarning = conflictText(combo, fixed->title);
        refresh();
        return;
    }
    settings.setCustomShortcut(action, combo);
    m_shortcuts[action] = combo;
    m_recordingAction.reset();
    m_conflictWarning.reset();
    refresh();
}

void ShortcutsPreferencesView::cancelRecording()
{
    m_recordingAction.reset();
    m_conflictWarning.reset();
    refresh();
}

void ShortcutsPreferencesView::reset(KeyboardShortcutAction action)
{
    AppSettings::shared().removeCustomShortcut(action);
    m_shortcuts[action] = defaultKeyCombo(action);
    refresh();
}

void ShortcutsPreferencesView::resetAll()
{
    AppSettings &settings = AppSettings::shared();
    // The settings post on every write; with nothing custom there is nothing to write.
    if (!settings.customShortcuts().isEmpty())
        settings.setCustomShortcuts({});
    for (KeyboardShortcutAction action : allKeyboardShortcutActions())
        m_shortcuts[action] = defaultKeyCombo(action);
    m_recordingAction.reset();
    m_conflictWarning.reset();
    refresh();
}

} // namespace corvane
