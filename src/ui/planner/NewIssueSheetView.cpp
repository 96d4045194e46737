/*
 * Builds the new-issue card and the floating panel that carries it. Edits in the widgets are
 * written into a NewIssueForm, and render() copies the form's choices back to the pickers, the
 * due-date chip, the placeholder and the Create button. Shortcuts act on the form, whose changed
 * signal leads to the same render(). Title and description text flow one way only, from widget to
 * form. Creating an issue emits onCreate from the card; the panel then closes itself and passes
 * the issue on as created.
 */
#include "ui/planner/NewIssueSheetView.h"

#include "model/ModelContainer.h"
#include "model/Project.h"
#include "ui/design/CaretEndTextField.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoPicker.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ShortcutBadge.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/planner/IssueVocabulary.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

using namespace design;
using namespace planner;

namespace {

constexpr qreal kFlashAlpha = 0.15;
constexpr qreal kFlashRadius = 8;
constexpr int kHeaderHeight = 52;
constexpr int kPadding = 16;

// Holds one control and draws the accent behind it while its field flashes.
class FlashFrame : public QWidget
{
public:
    // The form is kept by reference and read at paint time, so it must be alive whenever the frame
    // paints. Adding the control to the layout makes this frame its parent, in place of the header
    // or footer it was built with.
    FlashFrame(QWidget *control, NewIssueForm::FlashField field, const NewIssueForm &form, QWidget *parent)
        : QWidget(parent)
        , m_field(field)
        , m_form(form)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control);
        // The class is local to this file, so the property lets other code tell which field a
        // plain QWidget frame belongs to.
        setProperty("flashField", int(field));
    }
    // An empty optional equals no field, so every frame answers false when there is no flash.
    bool isFlashing() const { return m_form.flashField() == m_field; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The frame keeps no flag or timer of its own. It shows a flash starting or ending only
        // because render() calls update() on it.
        if (!isFlashing())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kFlashRadius, kFlashRadius);
        p.fillPath(shape, scaledAlpha(DesignColors::of(this).accent, kFlashAlpha));
    }

private:
    NewIssueForm::FlashField m_field;
    const NewIssueForm &m_form;
};

// The due-date chip: a calendar symbol and "Due Date" or the chosen date.
class DueDateChip : public QAbstractButton
{
public:
    explicit DueDateChip(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // A click on the chip leaves the keyboard focus where it was, so typing in the title or
        // description goes on.
        setFocusPolicy(Qt::NoFocus);
    }
    // The label's width changes with the date, so the layout is told to ask for the size hint
    // again, besides the repaint.
    void setDate(const std::optional<QDate> &date)
    {
        m_date = date;
        updateGeometry();
        update();
    }
    QString label() const
    {
        // The chip has no Q_OBJECT, so its own tr() would look the text up in the context of
        // QAbstractButton. The sheet's tr() keeps it with the card's other strings.
        return m_date ? QLocale().toString(*m_date, QLocale::ShortFormat) : NewIssueSheetView::tr("Due Date");
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(designFont(11, QFont::Medium, false));
        // The width is the left margin 6, the symbol 10, a gap of 3, the text and the right margin
        // 6. A label 48.2 wide gives 73.2, rounded up to 74. paintEvent() starts the text at 19 =
        // 6 + 10 + 3, so these numbers must change together.
        return QSize(int(std::ceil(6 + 10 + 3 + metrics.horizontalAdvance(label()) + 6)),
                     int(std::ceil(metrics.height() + 6)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        const QColor ink = m_date ? colors.primary : colors.secondary;
        // The 10-pixel symbol is centred vertically: in a chip 20 high it runs from 5 to 15.
        SymbolIcon::paint(p, QRectF(6, height() / 2.0 - 5, 10, 10), QStringLiteral("calendar"), 10, ink);
        p.setFont(designFont(11, QFont::Medium, false));
        p.setPen(ink);
        p.drawText(QRectF(19, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, label());
    }

private:
    std::optional<QDate> m_date;
};

// Gives all three pickers one look, including the type picker in the footer.
KestoPicker *headerPicker(QWidget *parent)
{
    auto *picker = new KestoPicker(parent);
    picker->setPickerStyle(KestoPickerStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()));
    return picker;
}

// No project becomes a null string, the value that render() also gives its "No Project" item. The
// format without braces must match the one render() uses for the project items, or the selection
// would name no item.
QString idValue(const std::optional<QUuid> &id)
{
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

} // namespace

// The container argument is moved into m_container first, so the form has to take its context from
// the member. This relies on m_container being declared before m_form.
NewIssueSheetView::NewIssueSheetView(std::shared_ptr<store::ModelContainer> container,
                                     IssueStatus defaultStatus, const store::Ref<Project> &defaultProject,
                                     Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_container(std::move(container))
    , m_form(std::make_unique<NewIssueForm>(m_container->mainContext(), defaultStatus, defaultProject, clock))
{
    setFixedWidth(cardWidth);
    const DesignColors colors = DesignColors::of(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The layout holds the card at its size hint, so the card follows its content when the hint
    // changes.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // Header: project at the leading end, priority at the trailing end.
    auto *header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kPadding, 0, kPadding, 0);
    m_project = headerPicker(header);
    m_project->setObjectName(QStringLiteral("newIssueProject"));
    m_project->setLeadingIcon(QStringLiteral("folder"));
    m_project->setPlaceholder(tr("No Project"));
    m_priority = headerPicker(header);
    m_priority->setObjectName(QStringLiteral("newIssuePriority"));
    m_priority->setShowsSelectedIcon(true);
    m_priority->setItems(priorityItems(colors));
    auto *projectFrame = new FlashFrame(m_project, NewIssueForm::FlashField::project, *m_form, header);
    auto *priorityFrame = new FlashFrame(m_priority, NewIssueForm::FlashField::priority, *m_form, header);
    headerRow->addWidget(projectFrame, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(priorityFrame, 0, Qt::AlignVCenter);
    stack->addWidget(header);

    // Body: title and description.
    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    bodyColumn->setSpacing(12);
    m_title = new CaretEndTextField(tr("Task title..."), designFont(15, QFont::Medium, false), body);
    // The panel gives the card the keyboard: the title takes it, so typing starts the issue.
    setFocusProxy(m_title);
    m_title->setObjectName(QStringLiteral("newIssueTitle"));
    m_title->setFixedHeight(20);
    bodyColumn->addWidget(m_title);
    auto *descriptionHolder = new QWidget(body);
    auto *holderLayout = new QVBoxLayout(descriptionHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_description = new InsetlessTextEditor(descriptionHolder);
    m_description->setObjectName(QStringLiteral("newIssueDescription"));
    design::followDesignFont(m_description, 12, QFont::Normal, false);
    m_description->setMinimumHeight(60);
    m_description->setMaximumHeight(120);
    holderLayout->addWidget(m_description);
    // The placeholder is a label of its own, left out of holderLayout so that it can lie over the
    // editor. That is why it is moved, sized and raised by hand below.
    m_descriptionPlaceholder
        = new QLabel(tr("Add your description, steps to reproduce, or attach files..."), descriptionHolder);
    design::followDesignFont(m_descriptionPlaceholder, 12, QFont::Normal, false);
    // Clicks on the placeholder text go through to the editor under it.
    m_descriptionPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette placeholderPalette = m_descriptionPlaceholder->palette();
    placeholderPalette.setColor(QPalette::WindowText, colors.tertiary);
    m_descriptionPlaceholder->setPalette(placeholderPalette);
    m_descriptionPlaceholder->move(0, 0);
    m_descriptionPlaceholder->adjustSize();
    m_descriptionPlaceholder->raise();
    bodyColumn->addWidget(descriptionHolder);
    stack->addWidget(body);

    // Footer: type, due date, then Cancel and Create.
    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kPadding, 10, kPadding, 10);
    footerRow->setSpacing(8);
    m_type = headerPicker(footer);
    m_type->setObjectName(QStringLiteral("newIssueType"));
    m_type->setShowsSelectedIcon(true);
    m_type->setItems(typeItems());
    auto *chip = new DueDateChip(footer);
    chip->setObjectName(QStringLiteral("newIssueDueDate"));
    // Kept as a QAbstractButton because DueDateChip is unknown outside this file; render() casts
    // it back.
    m_dueChip = chip;
    m_cancel = new KestoButton(QString(), tr("Cancel"),
                               KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary()),
                               footer);
    m_cancel->setStaticShortcut(cancelKeys());
    m_create = new KestoButton(QStringLiteral("plus"), tr("Create"),
                               KestoButtonStyle::filled(FilledTone::blue()), footer);
    m_create->setObjectName(QStringLiteral("newIssueCreate"));
    // The button and the QShortcut below both take their keys from createKeys(), so they stay in
    // step.
    m_create->setStaticShortcut(createKeys());
    auto *typeFrame = new FlashFrame(m_type, NewIssueForm::FlashField::type, *m_form, footer);
    auto *dueFrame = new FlashFrame(chip, NewIssueForm::FlashField::dueDate, *m_form, footer);
    footerRow->addWidget(typeFrame);
    footerRow->addWidget(dueFrame);
    footerRow->addStretch(1);
    footerRow->addWidget(m_cancel);
    footerRow->addWidget(m_create);
    stack->addWidget(footer);
    m_flashFrames = { projectFrame, priorityFrame, typeFrame, dueFrame };

    // Each shortcut belongs to the card but is active in its whole window, so it works whichever
    // field has the focus, including while the user types in the description.
    auto shortcut = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    // Qt reads "Ctrl" in a key sequence as the Command key on macOS, so one binding serves each
    // platform.
    shortcut(QKeySequence(QStringLiteral("Ctrl+P")), [this] { m_form->cycleProject(); });
    shortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")), [this] { m_form->cyclePriority(); });
    shortcut(QKeySequence(QStringLiteral("Ctrl+T")), [this] { m_form->cycleType(); });
    // The form flips its own flag; setHasDueDate() then gets the new value, writes the same value
    // back and adds what the form cannot do, opening or closing the calendar.
    shortcut(QKeySequence(QStringLiteral("Ctrl+D")), [this] {
        m_form->toggleDueDate();
        setHasDueDate(m_form->hasDueDate);
    });
    shortcut(createKeys().toKeySequence(), [this] {
        if (!m_form->title.isEmpty())
            createIssue();
    });
    // Qt tells the keypad's Enter apart from the main Return key, so Enter has a binding of its
    // own.
    shortcut(QKeySequence(QStringLiteral("Ctrl+Enter")), [this] {
        if (!m_form->title.isEmpty())
            createIssue();
    });
    // Bound apart from cancelKeys(), which here feeds only the Cancel button. A new cancel key has
    // to be set in both places.
    shortcut(QKeySequence(Qt::Key_Escape), [this] { Q_EMIT onDismiss(); });

    // textEdited reports only the user's typing. A title put in with setText() does not reach the
    // form, so code that does this must set form().title as well.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_form->title = text;
        render();
    });
    connect(m_description, &InsetlessTextEditor::boundTextChanged, this, [this](const QString &text) {
        m_form->descriptionText = text;
        render();
    });
    connect(m_project, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        // The "No Project" item has no id to parse, which gives a null QUuid and so clears the
        // selection.
        const QUuid id = QUuid::fromString(value.toString());
        m_form->selectedProjectId = id.isNull() ? std::nullopt : std::optional(id);
        render();
    });
    // The fallbacks here and for the type below are the same values the form starts with, medium
    // and task.
    connect(m_priority, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_form->priority = enumFromRaw(std::optional(value.toString()), IssuePriority::medium);
    });
    connect(m_type, &KestoPicker::selectionChanged, this, [this](const QVariant &value) {
        m_form->type = enumFromRaw(std::optional(value.toString()), IssueType::task);
    });
    connect(chip, &QAbstractButton::clicked, this, [this] { setHasDueDate(!m_form->hasDueDate); });
    connect(m_cancel, &QAbstractButton::clicked, this, &NewIssueSheetView::onDismiss);
    connect(m_create, &QAbstractButton::clicked, this, &NewIssueSheetView::createIssue);
    // This is how changes made by the form's own operations, such as the cycling shortcuts, reach
    // the widgets.
    connect(m_form.get(), &NewIssueForm::changed, this, &NewIssueSheetView::render);
    // The first call fills in the project list and the selections, which the code above leaves
    // unset.
    render();
}

NewIssueSheetView::~NewIssueSheetView() = default;

// Null until the calendar has been opened once; after that it is the same popup, whether shown or
// hidden.
QWidget *NewIssueSheetView::calendar() const
{
    return m_calendarPopup;
}

// Brings the widgets in line with the form. The projects are fetched anew on each call, so the
// list follows projects added or renamed in the meantime, and an empty result leaves just "No
// Project" and the divider. The items are set before the selection so that the selected id refers
// to the current list.
void NewIssueSheetView::render()
{
    QList<KestoPickerItem> projects { KestoPickerItem::option(QString(), tr("No Project"),
                                                              QStringLiteral("folder")),
                                      KestoPickerItem::divider() };
    for (const auto &project : m_form->projects())
        projects << KestoPickerItem::option(project->id().toString(QUuid::WithoutBraces), project->name(),
                                            QStringLiteral("folder"));
    m_project->setItems(projects);
    m_project->setSelection(idValue(m_form->selectedProjectId));
    m_priority->setSelection(rawValue(m_form->priority));
    m_type->setSelection(rawValue(m_form->type));
    static_cast<DueDateChip *>(m_dueChip)->setDate(m_form->hasDueDate ? std::optional(m_form->dueDate.date())
                                                                      : std::nullopt);
    m_descriptionPlaceholder->setVisible(m_form->descriptionText.isEmpty());
    // Only an empty title disables Create; a single space already counts as a title.
    m_create->setEnabled(!m_form->title.isEmpty());
    for (QWidget *frame : m_flashFrames)
        frame->update();
}

// Shared by the chip's click and Ctrl+D. The popup does not exist before its first use, hence the
// check before closing it.
void NewIssueSheetView::setHasDueDate(bool on)
{
    m_form->hasDueDate = on;
    render();
    // Turning the date on opens the calendar; closing the calendar keeps the date.
    if (on)
        showCalendar();
    else if (m_calendarPopup)
        m_calendarPopup->close();
}

void NewIssueSheetView::showCalendar()
{
    // The popup and its calendar are built together on first use and then reused. The card is the
    // popup's parent and deletes it; as a Qt::Popup window it also closes on a click outside.
    if (!m_calendarPopup) {
        auto *popup = new QFrame(this, Qt::Popup);
        popup->setObjectName(QStringLiteral("newIssueCalendar"));
        auto *layout = new QVBoxLayout(popup);
        layout->setContentsMargins(8, 8, 8, 8);
        m_calendar = new QCalendarWidget(popup);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate &date) {
            // Only the day changes. A due time of 17:30 local stays 17:30 on the clicked day.
            m_form->dueDate = QDateTime(date, m_form->dueDate.toLocalTime().time());
            render();
        });
        m_calendarPopup = popup;
    }
    // The calendar is reused, so it is set to the form's date on each opening. Selecting a date in
    // code does not emit clicked, so the handler above does not run.
    m_calendar->setSelectedDate(m_form->dueDate.toLocalTime().date());
    m_calendarPopup->adjustSize();
    // The popup is a window of its own and needs global coordinates; it opens 4 pixels below the
    // chip, aligned with its left edge.
    m_calendarPopup->move(m_dueChip->mapToGlobal(QPoint(0, m_dueChip->height() + 4)));
    m_calendarPopup->show();
}

void NewIssueSheetView::createIssue()
{
    // The Create button and outside callers arrive here without the title check that the shortcuts
    // make.
    if (m_form->title.isEmpty())
        return;
    const auto issue = m_form->createIssue();
    Q_EMIT onCreate(issue);
}

void NewIssueSheetView::paintEvent(QPaintEvent *)
{
    paintPanelSheet(this);
}

NewIssueWindowController::NewIssueWindowController(std::shared_ptr<store::ModelContainer> container,
                                                   QWidget *parentWindow, IssueStatus status,
                                                   const store::Ref<Project> &project, Clock &clock)
    : FloatingPanel(parentWindow, QSize(NewIssueSheetView::cardWidth, 60))
    , m_sheet(new NewIssueSheetView(std::move(container), status, project, clock, this))
{
    setObjectName(QStringLiteral("newIssuePanel"));
    // The guarded pointer turns both handlers into no-ops once the panel is gone.
    const QPointer<NewIssueWindowController> self(this);
    connect(m_sheet, &NewIssueSheetView::onCreate, this, [self](const store::Ref<Issue> &issue) {
        if (!self)
            return;
        // Closing comes first, so receivers of created() run with the panel already closed. The
        // emit still uses the panel, so its deletion must not happen inside close().
        self->close();
        Q_EMIT self->created(issue);
    });
    connect(m_sheet, &NewIssueSheetView::onDismiss, this, [self] {
        if (self)
            self->close();
    });
    setSheet(m_sheet);
}

} // namespace corvane
