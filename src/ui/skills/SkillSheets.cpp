/*
 * Builds the modal forms for creating, cloning and importing a skill and for adding a page, all on
 * one shared frame. The values live in the page model: typing or picking writes to it, and each
 * render copies its state back into the widgets. A subclass constructor adds its fields first and
 * calls finishLayout last, because that call adds the buttons and starts the rendering. Confirming
 * and cancelling only call the model, and no sheet hides itself, so a sheet stays up with its
 * error until its owner takes it down.
 */
#include "ui/skills/SkillSheets.h"

#include "library/Frontmatter.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/skills/SkillsPageModel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using namespace design;

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    design::followDesignFont(label, ToolSheet::labelFont, QFont::Medium, false);
    useSecondaryTextColor(label);
    return label;
}

// The import source drawn like a field: an icon, the chosen item's name or a placeholder.
class SourceChooser : public QPushButton
{
public:
    explicit SourceChooser(QWidget *parent)
        : QPushButton(parent)
    {
        setFlat(true);
        setCursor(Qt::ArrowCursor);
        setObjectName(QStringLiteral("importSourceChooser"));
    }
    // No value brings up the placeholder. An empty string still counts as a chosen name and would
    // draw nothing.
    void setChosen(const std::optional<QString> &name)
    {
        m_chosen = name;
        update();
    }
    // Only the height follows the font. The width of 200 is a mere preference: the layout widens
    // the button, and painting shortens a name that does not fit.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(designFont(ToolSheet::chooserFont, QFont::Normal, false));
        return { 200, metrics.height() + 2 * ToolSheet::chooserPaddingV };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesignColors colors = DesignColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole border
        // inside the widget: at a width of 200 the outline runs from 0.5 to 199.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, ToolSheet::chooserRadius, ToolSheet::chooserRadius);
        painter.fillPath(shape, withAlpha(colors.primary, ToolSheet::chooserFill));
        painter.setPen(QPen(withAlpha(colors.primary, ToolSheet::chooserBorder), 1));
        painter.drawPath(shape);

        const QFont font = designFont(ToolSheet::chooserFont, QFont::Normal, false);
        const qreal iconSide = ToolSheet::chooserFont + 2;
        QRectF iconRect(ToolSheet::chooserPaddingH, (height() - iconSide) / 2, iconSide, iconSide);
        SymbolIcon::paint(painter, iconRect, QStringLiteral("folder.badge.plus"), ToolSheet::chooserFont,
                          colors.secondary);
        const qreal textLeft = iconRect.right() + ToolSheet::chooserSpacing;
        // What remains after the icon, its gap and the padding on both sides. The name is
        // shortened to this same width, so it ends before the border.
        const QRectF textRect(textLeft, 0, width() - textLeft - ToolSheet::chooserPaddingH, height());
        painter.setFont(font);
        painter.setPen(m_chosen ? colors.primary : colors.tertiary);
        // Shortening in the middle keeps both the start of a name and its suffix readable.
        const QString text = m_chosen
            ? QFontMetrics(font).elidedText(*m_chosen, Qt::ElideMiddle, int(textRect.width()))
            : QObject::tr("Select file or folder...");
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    std::optional<QString> m_chosen;
};

} // namespace

// ---- frame --------------------------------------------------------------------------------------

SkillSheet::SkillSheet(SkillsPageModel *model, const QString &title, const QString &confirmTitle, bool wide,
                       QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
    , m_title(new QLabel(title, this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_confirm(new QPushButton(confirmTitle, this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    m_layout->setContentsMargins(ToolSheet::margin, ToolSheet::margin, ToolSheet::margin, ToolSheet::margin);
    m_layout->setSpacing(ToolSheet::spacing);
    // Ties the dialog to the layout's size hint: the user cannot resize it, and it grows or
    // shrinks as the error row comes and goes.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    design::followDesignFont(m_title, ToolSheet::titleFont, QFont::DemiBold, false);
    m_title->setAlignment(Qt::AlignCenter);
    // The title spans the form, which fixes the sheet's width.
    m_title->setFixedWidth((wide ? ToolSheet::wideWidth : ToolSheet::narrowWidth) - 2 * ToolSheet::margin);
    m_layout->addWidget(m_title);

    // The buttons are made here but placed by finishLayout. Being created before the subclass's
    // fields, they also precede them in the focus chain.
    m_cancel->setObjectName(QStringLiteral("sheetCancel"));
    // Push buttons in a dialog are auto-default, so Cancel would take Return whenever it had the
    // focus. Switched off, Return goes to the confirm button.
    m_cancel->setAutoDefault(false);
    m_confirm->setObjectName(QStringLiteral("sheetConfirm"));
    m_confirm->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &SkillSheet::reject);
    connect(m_confirm, &QPushButton::clicked, this, &SkillSheet::accept);
}

void SkillSheet::addField(QWidget *field)
{
    m_layout->addWidget(field);
}

QString SkillSheet::locationKey(const SkillLocation &location)
{
    return location.isGlobal() ? QString() : location.project->toString(QUrl::FullyEncoded);
}

// Adds a captioned picker, calls write with the user's choice and keeps read for later renders. A
// sheet tracks a single picker, so a second call would take the rendering away from the first.
QComboBox *SkillSheet::addLocationSection(const QString &label, const QList<QUrl> &projectPaths,
                                          std::function<SkillLocation()> read,
                                          std::function<void(SkillLocation)> write)
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ToolSheet::sectionSpacing);
    layout->addWidget(sectionLabel(label, section));
    auto *picker = new QComboBox(section);
    picker->setObjectName(QStringLiteral("locationPicker"));
    picker->setAccessibleName(label);
    picker->addItem(tr("Global"), locationKey(SkillLocation::global()));
    // The divider takes row 1: Global is row 0 and the projects start at row 2.
    picker->insertSeparator(1);
    for (const QUrl &path : projectPaths) {
        // A URL that ends in a slash has an empty file name, so the slash goes first:
        // /home/a/site/ is listed as site. The root folder has no last segment even then, and its
        // local path is shown instead.
        QString name = path.adjusted(QUrl::StripTrailingSlash).fileName();
        if (name.isEmpty())
            name = path.toLocalFile();
        picker->addItem(name, locationKey(SkillLocation::inProject(path)));
    }
    layout->addWidget(picker);
    m_layout->addWidget(section);

    // Items are told apart by the URL's text, so two folders of one name each keep their project.
    QHash<QString, QUrl> urls;
    for (const QUrl &path : projectPaths)
        urls.insert(locationKey(SkillLocation::inProject(path)), path);
    // The activated signal fires for a choice by the user but not for setCurrentIndex, so render
    // can move the picker without writing back to the model. The URL map is copied into the
    // handler and therefore stays as it was when the sheet was built.
    connect(picker, QOverload<int>::of(&QComboBox::activated), this, [picker, urls, write](int index) {
        const QString key = picker->itemData(index).toString();
        write(key.isEmpty() ? SkillLocation::global() : SkillLocation::inProject(urls.value(key)));
    });
    m_locationPicker = picker;
    m_readLocation = std::move(read);
    return picker;
}

// Has to be the last step of a subclass constructor. The first render runs in here and calls the
// subclass's renderFields and canConfirm, which need the fields to exist; called from this base
// class's constructor, it would not reach those overrides. Without an error row, errorMessage is
// never asked for.
void SkillSheet::finishLayout(bool hasErrorRow)
{
    if (hasErrorRow) {
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("sheetError"));
        design::followDesignFont(m_error, ToolSheet::errorFont, QFont::Normal, false);
        m_error->setWordWrap(true);
        m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_layout->addWidget(m_error);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    m_layout->addLayout(buttons);
    m_renderer = new ui::RenderObserver(this, [this] { render(); });
    m_renderer->render();
}

// Does nothing before finishLayout has made the observer, so a change during construction is left
// to the first render.
void SkillSheet::refresh()
{
    if (m_renderer)
        m_renderer->render();
}

// Setting widgets here must not feed back into the model. That holds because the sheets listen to
// textEdited and activated, and neither fires for a change made in code. A new field needs a
// signal of the same kind.
void SkillSheet::render()
{
    renderFields();
    m_confirm->setEnabled(canConfirm());
    if (m_locationPicker && m_readLocation) {
        // The lookup gives -1 for a project that is not among the items, and the picker then shows
        // row 0 instead of going blank.
        const int index = m_locationPicker->findData(locationKey(m_readLocation()));
        m_locationPicker->setCurrentIndex(index < 0 ? 0 : index);
    }
    if (m_error) {
        const std::optional<QString> message = errorMessage();
        // Layouts skip hidden widgets, so without a message the row leaves no gap and the sheet
        // shrinks to fit.
        m_error->setVisible(message.has_value());
        m_error->setText(message.value_or(QString()));
        // The red is looked up on each render, so the row takes the colours that apply at that
        // moment.
        QPalette palette = m_error->palette();
        palette.setColor(QPalette::WindowText, DesignColors::of(this).red);
        m_error->setPalette(palette);
    }
}

// Asks canConfirm again because accept can be called without going through the button. The base
// version is left out on purpose: it would close the dialog before the model had reported success
// or an error.
void SkillSheet::accept()
{
    if (!canConfirm())
        return;
    confirm();
}

// QDialog also sends its window's close request here, so closing the window cancels in the model
// just as Escape does.
void SkillSheet::reject()
{
    cancel();
}

// ---- new skill ----------------------------------------------------------------------------------

CreateSkillSheet::CreateSkillSheet(SkillsPageModel *model, const QList<QUrl> &projectPaths, QWidget *parent)
    : SkillSheet(model, tr("New Skill"), tr("Create"), true, parent)
    , m_name(new QLineEdit(this))
{
    setObjectName(QStringLiteral("createSkillSheet"));
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(tr("Name"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model->setCreateName(text);
        refresh();
    });
    addField(m_name);
    m_picker = addLocationSection(
        tr("Location"), projectPaths, [this] { return m_model->createLocation(); },
        [this](SkillLocation location) { m_model->setCreateLocation(location); });
    finishLayout(true);
    // The name is typed at once: the sheet opens with the keyboard in it, not on Cancel.
    m_name->setFocus(Qt::OtherFocusReason);
}

// A name made of spaces alone trims to nothing and keeps Create disabled.
bool CreateSkillSheet::canConfirm() const
{
    return !trimSpaces(m_model->createName()).isEmpty();
}

void CreateSkillSheet::confirm()
{
    // The model holds the text as typed and trimming waits until now, so a space typed between two
    // words is not taken away while the user is still typing.
    const QString name = trimSpaces(m_model->createName());
    if (name.isEmpty())
        return;
    m_model->createSkill(name, false, m_model->createLocation());
}

void CreateSkillSheet::cancel()
{
    m_model->cancelNewSkill();
}

std::optional<QString> CreateSkillSheet::errorMessage() const
{
    return m_model->createError();
}

void CreateSkillSheet::renderFields()
{
    // Setting the text puts the cursor at the end, even when the text is the same. The comparison
    // keeps the cursor in place while the user types in the middle of a name.
    if (m_name->text() != m_model->createName())
        m_name->setText(m_model->createName());
}

// ---- clone --------------------------------------------------------------------------------------

CloneSkillSheet::CloneSkillSheet(SkillsPageModel *model, const QString &skillName,
                                 const QList<QUrl> &projectPaths, QWidget *parent)
    : SkillSheet(model, tr("Clone") + QStringLiteral(" \"") + skillName + QLatin1Char('"'), tr("Clone"), true,
                 parent)
{
    setObjectName(QStringLiteral("cloneSkillSheet"));
    m_picker = addLocationSection(
        tr("Destination"), projectPaths, [this] { return m_model->cloneLocation(); },
        [this](SkillLocation location) { m_model->setCloneLocation(location); });
    finishLayout(true);
}

// The model works from the target and destination it already holds. No input can be missing here,
// so the base canConfirm applies and the button stays enabled.
void CloneSkillSheet::confirm()
{
    m_model->cloneSkill();
}

void CloneSkillSheet::cancel()
{
    m_model->cancelClone();
}

std::optional<QString> CloneSkillSheet::errorMessage() const
{
    return m_model->cloneError();
}

// ---- import -------------------------------------------------------------------------------------

ImportSkillSheet::ImportSkillSheet(SkillsPageModel *model, const QList<QUrl> &projectPaths, QWidget *parent)
    : SkillSheet(model, tr("Import Skill"), tr("Import"), true, parent)
    , m_chooser(new SourceChooser(this))
{
    setObjectName(QStringLiteral("importSkillSheet"));
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ToolSheet::sectionSpacing);
    layout->addWidget(sectionLabel(tr("Source"), section));
    layout->addWidget(m_chooser);
    addField(section);

    auto *menu = new QMenu(m_chooser);
    menu->setObjectName(QStringLiteral("importSourceMenu"));
    menu->addAction(tr("Choose File\u2026"), this, &ImportSkillSheet::chooseFile);
    menu->addAction(tr("Choose Folder\u2026"), this, &ImportSkillSheet::chooseFolder);
    // The local point (0, height) is the button's bottom left corner, so the menu opens right
    // below it. popup returns at once instead of running an event loop of its own.
    connect(m_chooser, &QPushButton::clicked, this,
            [this, menu] { menu->popup(m_chooser->mapToGlobal(QPoint(0, m_chooser->height()))); });

    m_picker = addLocationSection(
        tr("Destination"), projectPaths, [this] { return m_model->importLocation(); },
        [this](SkillLocation location) { m_model->setImportLocation(location); });
    finishLayout(true);
    // The source comes first: the sheet opens with the keyboard on it, not on Cancel.
    m_chooser->setFocus(Qt::OtherFocusReason);
}

QFileDialog *ImportSkillSheet::fileDialog() const
{
    return m_dialog;
}

void ImportSkillSheet::chooseFile()
{
    runDialog(false);
}

void ImportSkillSheet::chooseFolder()
{
    runDialog(true);
}

// Opens the dialog without blocking; the result arrives through its signals. While m_dialog is set
// a further call does nothing, so there is one dialog at a time, and closing it clears the pointer
// for the next.
void ImportSkillSheet::runDialog(bool folders)
{
    if (m_dialog)
        return;
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("importSourceDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    // The desktop's own dialog would leave the process; ours also runs offscreen.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(tr("Select a skill file (.md) or folder to import"));
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    if (folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters({ tr("Markdown and text files (*.md *.markdown *.txt)") });
    }
    // The dialog is a child of the sheet and both connections have the sheet as their context, so
    // they end with it.
    const QPointer<ImportSkillSheet> self(this);
    connect(dialog, &QFileDialog::accepted, this, [self, dialog] {
        if (!self)
            return;
        // Accepting without a URL passes on an empty choice, not the one made before.
        const QList<QUrl> chosen = dialog->selectedUrls();
        self->m_model->setImportSelectedURL(chosen.isEmpty() ? std::nullopt
                                                             : std::optional<QUrl>(chosen.first()));
    });
    // finished comes after a cancel as well as after a choice. deleteLater keeps the dialog alive
    // until control is back in the event loop, so the accepted handler can still read the
    // selection whichever of the two signals arrives first.
    connect(dialog, &QDialog::finished, this, [self, dialog] {
        if (self && self->m_dialog == dialog)
            self->m_dialog = nullptr;
        dialog->deleteLater();
    });
    m_dialog = dialog;
    dialog->open();
}

bool ImportSkillSheet::canConfirm() const
{
    return m_model->importSelectedURL().has_value();
}

void ImportSkillSheet::confirm()
{
    m_model->importSkill();
}

void ImportSkillSheet::cancel()
{
    m_model->cancelImport();
}

std::optional<QString> ImportSkillSheet::errorMessage() const
{
    return m_model->importError();
}

// Shows just the last path segment: /home/a/notes/ appears as notes, and a file keeps its suffix.
void ImportSkillSheet::renderFields()
{
    const std::optional<QUrl> url = m_model->importSelectedURL();
    // The header declares the member as a plain QPushButton because SourceChooser is local to this
    // source. The cast holds as long as the constructor creates a SourceChooser.
    static_cast<SourceChooser *>(m_chooser)->setChosen(
        url ? std::optional<QString>(url->adjusted(QUrl::StripTrailingSlash).fileName()) : std::nullopt);
}

// ---- new page -----------------------------------------------------------------------------------

CreatePageSheet::CreatePageSheet(SkillsPageModel *model, QWidget *parent)
    : SkillSheet(model, tr("New Page"), tr("Create"), false, parent)
    , m_name(new QLineEdit(this))
{
    setObjectName(QStringLiteral("createPageSheet"));
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(tr("Filename (e.g. reference.md)"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model->setCreatePageName(text);
        refresh();
    });
    addField(m_name);
    // No error row, since this sheet does not override errorMessage.
    finishLayout(false);
    m_name->setFocus(Qt::OtherFocusReason);
}

bool CreatePageSheet::canConfirm() const
{
    return !trimSpaces(m_model->createPageName()).isEmpty();
}

void CreatePageSheet::confirm()
{
    // Nothing but the trimming is applied: no suffix is added, so reference is passed on as
    // reference and not as reference.md.
    const QString name = trimSpaces(m_model->createPageName());
    if (name.isEmpty())
        return;
    m_model->createPage(name);
}

void CreatePageSheet::cancel()
{
    m_model->cancelAddPage();
}

void CreatePageSheet::renderFields()
{
    if (m_name->text() != m_model->createPageName())
        m_name->setText(m_model->createPageName());
}

} // namespace corvane
