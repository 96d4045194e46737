/*
 * Builds the three source-control dialogs (add account, account details, git settings) and the
 * label and card helpers they share. The add-account and git settings sheets keep no data of their
 * own: user edits go straight to a model, and the model's changed signal runs sync(), which writes
 * the model's state back into the widgets and refits the sheet's height. Their constructors
 * connect first and then call sync() once, so the widgets match the model before the first signal.
 * The detail sheet has no model; it shows one account, asks for confirmation, emits
 * deleteConfirmed and leaves the deletion to whoever listens, who reports a failure through
 * showDeleteFailure().
 */
#include "ui/preferences/SourceControlSheets.h"

#include "ui/design/PaletteFollower.h"

#include "ui/preferences/PreferencesPanes.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/preferences/SourceControlModels.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int sheetMargin = 20;
// The widths include the margin on both sides, so this sheet's column has 400 - 2 * 20 = 360
// points for its content.
constexpr int addSheetWidth = 400;
// The detail sheet is fixed in both directions and does not go through fitHeight(); a stretch
// above its buttons takes up the spare height.
constexpr QSize detailSheetSize { 380, 320 };
constexpr int gitSheetWidth = 460;
// The list keeps this height whatever it holds and scrolls beyond it, so adding patterns does not
// make the git settings sheet grow.
constexpr int patternListHeight = 120;
constexpr int detailLabelWidth = 70;

// The sheet's height follows its content at its fixed width.
void fitHeight(QDialog *sheet)
{
    // The sheet needs its layout and its fixed width before this runs, because the height is
    // worked out from sheet->width(). Both constructors that lead here set the width first.
    QLayout *layout = sheet->layout();
    // Showing, hiding or rewording a label only marks the layout as stale. Activating it makes the
    // size hints below count the current content.
    layout->activate();
    // Word-wrapped labels make the layout's height depend on its width, and their plain size hint
    // would not match the lines they take at this width. The size hint serves only a layout
    // without such content.
    sheet->setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                      : layout->totalSizeHint().height());
}

// Passing the sheet to the constructor installs the layout on it, so this can be called once per
// dialog and the sheet owns the result.
QVBoxLayout *sheetColumn(QDialog *sheet, int spacing)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    layout->setSpacing(spacing);
    return layout;
}

// A caption over a field, 4 points apart.
QVBoxLayout *captioned(const QString &caption, QWidget *field, QWidget *parent)
{
    // The group has no parent yet. The caller has to add it to another layout, which then takes
    // ownership.
    auto *group = new QVBoxLayout;
    group->setSpacing(4);
    group->addWidget(
        preferences::tonedLabel(caption, 11, QFont::Normal, preferences::TextTone::secondary, parent));
    group->addWidget(field);
    return group;
}

// A group of the git settings sheet: its header over its box, 6 points apart.
QVBoxLayout *group(const QString &header, QWidget *parent)
{
    // Only the header is in the returned layout. The caller adds the box below it and then adds
    // the whole group to the sheet's column.
    auto *layout = new QVBoxLayout;
    layout->setSpacing(6);
    layout->addWidget(
        preferences::tonedLabel(header, 11, QFont::DemiBold, preferences::TextTone::secondary, parent));
    return layout;
}

} // namespace

namespace preferences {

// Creates a label whose font and colour come from the design system. A primary label keeps the
// palette it inherits; the other tones set their own colour through followPalette, with red as the
// fallthrough for whatever is neither secondary nor tertiary.
QLabel *tonedLabel(const QString &text, qreal points, QFont::Weight weight, TextTone tone, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Account names and error messages are shown through these labels, so text that looks like
    // markup must appear as typed and not be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    design::followDesignFont(label, points, weight);
    if (tone != TextTone::primary) {
        design::followPalette(label, [label, tone](const design::DesignColors &colors) {
            const QColor colour = tone == TextTone::secondary ? colors.secondary
                : tone == TextTone::tertiary                  ? colors.tertiary
                                                              : colors.red;
            // Inside a button a label paints with the button's text role.
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, colour);
            palette.setColor(QPalette::ButtonText, colour);
            label->setPalette(palette);
        });
    }
    return label;
}

// Takes the horizontal inset first, then the vertical one: 14, 12 gives 14 points left and right
// and 12 above and below. The cast is unchecked, so it relies on makeCard giving the box a
// QVBoxLayout; the sheets rely on the same when they cast a card's layout.
QWidget *insetCard(QWidget *parent, int h, int v, int spacing)
{
    QWidget *box = makeCard(parent);
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    layout->setContentsMargins(h, v, h, v);
    layout->setSpacing(spacing);
    return box;
}

} // namespace preferences

using preferences::TextTone;
using preferences::tonedLabel;

// --- Add account ---

SCAddAccountSheet::SCAddAccountSheet(AddAccountSheetModel *model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("addAccountSheet"));
    setWindowTitle(tr("Add GitHub Account"));
    // Window modality blocks the window the sheet belongs to and leaves the application's other
    // windows usable.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(addSheetWidth);
    QVBoxLayout *column = sheetColumn(this, 16);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(design::SymbolIcon::pixmap(QStringLiteral("arrow.triangle.branch"), 18,
                                                 design::DesignColors::of(this).secondary));
    header->addWidget(symbol);
    header->addWidget(tonedLabel(tr("Add GitHub Account"), 14, QFont::DemiBold, TextTone::primary, this));
    header->addStretch(1);
    column->addLayout(header);

    QWidget *fields = preferences::insetCard(this, 14, 12, 12);
    m_account = new QLineEdit(fields);
    m_account->setObjectName(QStringLiteral("accountField"));
    m_account->setPlaceholderText(tr("username"));
    m_token = new QLineEdit(fields);
    m_token->setObjectName(QStringLiteral("tokenField"));
    m_token->setPlaceholderText(tr("Personal access token"));
    m_token->setEchoMode(QLineEdit::Password);
    // QLayout has no addLayout, so the card's layout is cast back to the box layout that insetCard
    // set up.
    auto *fieldsLayout = static_cast<QVBoxLayout *>(fields->layout());
    fieldsLayout->addLayout(captioned(tr("Account"), m_account, fields));
    fieldsLayout->addLayout(captioned(tr("Token"), m_token, fields));
    column->addWidget(fields);

    QWidget *permissions = preferences::insetCard(this, 14, 10, 6);
    permissions->layout()->addWidget(
        tonedLabel(tr("Required Token Permissions"), 11, QFont::Medium, TextTone::secondary, permissions));
    QLabel *scopes
        = tonedLabel(tr("Scopes: repo, read:org"), 11, QFont::Normal, TextTone::primary, permissions);
    design::followDesignFont(scopes, 11, QFont::Normal, true, true);
    permissions->layout()->addWidget(scopes);
    QLabel *where
        = tonedLabel(tr("Create a personal access token at Settings → Developer settings → Personal "
                        "access tokens → Tokens (classic)."),
                     11, QFont::Normal, TextTone::tertiary, permissions);
    where->setWordWrap(true);
    permissions->layout()->addWidget(where);
    column->addWidget(permissions);

    // Starts empty and takes no room, since sync() hides it until the model has an error.
    m_error = tonedLabel(QString(), 12, QFont::Normal, TextTone::red, this);
    m_error->setObjectName(QStringLiteral("addAccountError"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    // The spinner and its text sit in one widget so that sync() can show or hide them together.
    // The zero margins keep the row in line with the rest of the column.
    m_validating = new QWidget(this);
    auto *validating = new QHBoxLayout(m_validating);
    validating->setContentsMargins(0, 0, 0, 0);
    validating->setSpacing(6);
    validating->addWidget(new design::ProgressSpinner(14, m_validating));
    validating->addWidget(
        tonedLabel(tr("Validating..."), 12, QFont::Normal, TextTone::secondary, m_validating));
    validating->addStretch(1);
    column->addWidget(m_validating);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // A push button in a dialog is auto-default, which means Return presses it while it has focus.
    // Turning that off keeps Return on Sign In even when Cancel is focused.
    m_cancel->setAutoDefault(false);
    m_signIn = new QPushButton(tr("Sign In"), this);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_signIn);
    column->addLayout(buttons);

    // textEdited fires for the user's edits only, not for setText(), so text set by code would not
    // be sent to the model as an edit.
    connect(m_account, &QLineEdit::textEdited, model, &AddAccountSheetModel::setAccountName);
    connect(m_token, &QLineEdit::textEdited, model, &AddAccountSheetModel::setToken);
    connect(m_signIn, &QPushButton::clicked, model, &AddAccountSheetModel::signIn);
    // Cancel takes the same path as Escape, which QDialog also turns into reject().
    connect(m_cancel, &QPushButton::clicked, this, &SCAddAccountSheet::reject);
    connect(model, &AddAccountSheetModel::changed, this, &SCAddAccountSheet::sync);
    sync();
}

// Runs on each changed signal and once from the constructor. It only reads the model, and the
// height is fitted last because the lines before it decide which rows take up space.
void SCAddAccountSheet::sync()
{
    m_signIn->setEnabled(m_model->signInEnabled());
    const std::optional<QString> error = m_model->errorMessage();
    m_error->setText(error.value_or(QString()));
    // Visibility follows whether there is an error at all, not whether its text is empty.
    m_error->setVisible(error.has_value());
    m_validating->setVisible(m_model->isValidating());
    fitHeight(this);
}

// Replaces QDialog's behaviour and does not call it, so the sheet stays on screen after Cancel or
// Escape. Only the model is told, and closing the sheet is left to code that reacts to it.
void SCAddAccountSheet::reject()
{
    m_model->cancel();
}

// --- Account details ---

SCAccountDetailSheet::SCAccountDetailSheet(const SCAccount &account, QWidget *parent)
    : QDialog(parent)
    , m_account(account)
{
    setObjectName(QStringLiteral("accountDetailSheet"));
    setWindowTitle(account.title());
    setWindowModality(Qt::WindowModal);
    setFixedSize(detailSheetSize);
    QVBoxLayout *column = sheetColumn(this, 20);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(design::SymbolIcon::pixmap(symbolName(account.provider), 36,
                                                 design::DesignColors::of(this).secondary));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel *title = tonedLabel(account.title(), 16, QFont::DemiBold, TextTone::primary, this);
    title->setObjectName(QStringLiteral("accountTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);

    QWidget *details = preferences::insetCard(this, 14, 12, 8);
    const std::pair<QString, QString> rows[] = { { tr("Provider"), rawValue(account.provider) },
                                                 { tr("Server"), account.host },
                                                 { tr("Account"), account.username } };
    // Each pair becomes one row. The fixed-width, right-aligned name column makes all three values
    // start at the same x position, whatever the length of the translated labels.
    for (const auto &[label, value] : rows) {
        auto *row = new QHBoxLayout;
        QLabel *name = tonedLabel(label, 12, QFont::Normal, TextTone::secondary, details);
        name->setFixedWidth(detailLabelWidth);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(name);
        QLabel *text = tonedLabel(value, 12, QFont::Normal, TextTone::primary, details);
        // Lets the user select and copy the value with the mouse or the keyboard; a label is not
        // selectable by default.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(text, 1);
        static_cast<QVBoxLayout *>(details->layout())->addLayout(row);
    }
    column->addWidget(details);

    m_error = tonedLabel(QString(), 12, QFont::Normal, TextTone::red, this);
    m_error->setObjectName(QStringLiteral("accountDetailError"));
    m_error->setWordWrap(true);
    // There is no sync() here to hide the empty line, so it is done by hand. showDeleteFailure()
    // brings it back.
    m_error->hide();
    column->addWidget(m_error);
    // Takes the height left over in the fixed-size sheet and so keeps the buttons at the bottom
    // edge.
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    m_delete = new QPushButton(
        design::SymbolIcon::icon(QStringLiteral("trash"), 13, design::DesignColors::of(this).red),
        tr("Delete Account"), this);
    m_delete->setObjectName(QStringLiteral("deleteAccountButton"));
    // Keeps Return from pressing Delete while it has focus; the key goes to Done, the default
    // button.
    m_delete->setAutoDefault(false);
    // Works on a copy of the button's palette and changes one role, so the other colours stay as
    // they were.
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, design::DesignColors::of(this).red);
    m_delete->setPalette(red);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    connect(m_delete, &QPushButton::clicked, this, &SCAccountDetailSheet::confirmDelete);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
}

// With username "octo" and host "github.com" this reads "This will remove the credential for octo
// on github.com from the git credential store."
QString SCAccountDetailSheet::confirmationText(const SCAccount &account)
{
    return tr("This will remove the credential for ") + account.username + tr(" on ") + account.host
        + tr(" from the git credential store.");
}

// Asks before anything is deleted. Nothing is removed here: confirming only emits deleteConfirmed,
// and the sheet stays open for its owner to close or to report a failure on.
void SCAccountDetailSheet::confirmDelete()
{
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Delete Account?"), confirmationText(m_account),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("deleteAccountAlert"));
    // open() returns at once, so the alert cannot live on the stack. It is allocated here and
    // deletes itself when closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // As the only button with the reject role, Cancel is also what QMessageBox picks for Escape.
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *confirm = alert->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
    design::makeDestructiveConfirmation(alert);
    // The old error is cleared and the button disabled before the signal goes out. A slot that
    // fails immediately calls showDeleteFailure() inside the emit, and the reverse order would
    // then hide its message and leave Delete disabled. Disabling also prevents a second request
    // while the first is under way.
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_error->hide();
        m_delete->setEnabled(false);
        emit deleteConfirmed();
    });
    alert->open();
}

// Undoes what confirming did: Delete becomes usable again for another try, and the message stays
// until the next confirmation hides it.
void SCAccountDetailSheet::showDeleteFailure(const QString &message)
{
    m_delete->setEnabled(true);
    m_error->setText(message);
    m_error->show();
}

// --- Git settings ---

SCGitSettingsSheet::SCGitSettingsSheet(GitSettingsSheetModel *model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("gitSettingsSheet"));
    setWindowTitle(tr("Git Settings"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(gitSheetWidth);
    QVBoxLayout *column = sheetColumn(this, 16);
    column->addWidget(tonedLabel(tr("Git Settings"), 14, QFont::DemiBold, TextTone::primary, this));

    QVBoxLayout *author = group(tr("Author"), this);
    QWidget *authorBox = preferences::insetCard(this, 14, 12, 8);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    m_name = new QLineEdit(authorBox);
    m_name->setObjectName(QStringLiteral("authorName"));
    m_name->setPlaceholderText(tr("Your Name"));
    m_email = new QLineEdit(authorBox);
    m_email->setObjectName(QStringLiteral("authorEmail"));
    m_email->setPlaceholderText(tr("you@example.com"));
    // Equal stretch factors split the row evenly between name and email.
    fields->addLayout(captioned(tr("Name"), m_name, authorBox), 1);
    fields->addLayout(captioned(tr("Email"), m_email, authorBox), 1);
    static_cast<QVBoxLayout *>(authorBox->layout())->addLayout(fields);
    QLabel *authorNote
        = tonedLabel(tr("Used for git commits. Corresponds to git config --global user.name / user.email."),
                     11, QFont::Normal, TextTone::tertiary, authorBox);
    authorNote->setWordWrap(true);
    authorBox->layout()->addWidget(authorNote);
    author->addWidget(authorBox);
    column->addLayout(author);

    QVBoxLayout *ignored = group(tr("Ignored Files"), this);
    QWidget *ignoredBox = preferences::insetCard(this, 14, 12, 6);
    m_patterns = new QListWidget(ignoredBox);
    m_patterns->setObjectName(QStringLiteral("ignoredPatterns"));
    m_patterns->setFixedHeight(patternListHeight);
    // The model holds at most one selected pattern, so the list must not allow more.
    m_patterns->setSelectionMode(QAbstractItemView::SingleSelection);
    design::followDesignFont(m_patterns, 12, QFont::Normal, true, true);
    ignoredBox->layout()->addWidget(m_patterns);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(4);
    const QColor symbolColour = design::DesignColors::of(this).primary;
    m_add = new QToolButton(ignoredBox);
    m_add->setObjectName(QStringLiteral("addPattern"));
    m_add->setAutoRaise(true);
    m_add->setIcon(design::SymbolIcon::icon(QStringLiteral("plus"), 11, symbolColour));
    m_add->setToolTip(tr("Add Ignored Pattern"));
    m_remove = new QToolButton(ignoredBox);
    m_remove->setObjectName(QStringLiteral("removePattern"));
    m_remove->setAutoRaise(true);
    m_remove->setIcon(design::SymbolIcon::icon(QStringLiteral("minus"), 11, symbolColour));
    m_remove->setToolTip(tr("Remove Selected Pattern"));
    bar->addWidget(m_add);
    bar->addWidget(m_remove);
    bar->addStretch(1);
    static_cast<QVBoxLayout *>(ignoredBox->layout())->addLayout(bar);
    m_note = tonedLabel(QString(), 11, QFont::Normal, TextTone::tertiary, ignoredBox);
    m_note->setObjectName(QStringLiteral("ignoredNote"));
    m_note->setWordWrap(true);
    ignoredBox->layout()->addWidget(m_note);
    ignored->addWidget(ignoredBox);
    column->addLayout(ignored);

    m_error = tonedLabel(QString(), 12, QFont::Normal, TextTone::red, this);
    m_error->setObjectName(QStringLiteral("gitSettingsError"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setObjectName(QStringLiteral("gitSettingsDone"));
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    // Needed for eventFilter() to see Return before the fields and the dialog do.
    m_name->installEventFilter(this);
    m_email->installEventFilter(this);
    connect(m_name, &QLineEdit::textEdited, model, &GitSettingsSheetModel::editAuthorName);
    connect(m_email, &QLineEdit::textEdited, model, &GitSettingsSheetModel::editAuthorEmail);
    // The model keeps the selected pattern's text, not its row. Row -1, which the list reports
    // when nothing is current, and a row past the end of the model's list both become "no
    // selection" instead of an invalid at().
    connect(m_patterns, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < m_model->ignoredPatterns().size())
            m_model->setSelectedPattern(m_model->ignoredPatterns().at(row));
        else
            m_model->setSelectedPattern(std::nullopt);
    });
    connect(m_add, &QToolButton::clicked, this, &SCGitSettingsSheet::askForPattern);
    connect(m_remove, &QToolButton::clicked, model, &GitSettingsSheetModel::removeSelectedPattern);
    // Done goes to the model and not to accept(), so the click itself does not close the sheet.
    connect(m_done, &QPushButton::clicked, model, &GitSettingsSheetModel::done);
    connect(model, &GitSettingsSheetModel::changed, this, &SCGitSettingsSheet::sync);
    sync();
}

// Chooses the sentence by where the excludes file comes from: git's default location, or otherwise
// core.excludesFile. In the second case a display path of "~/.gitignore" gives "Patterns added to
// your global ~/.gitignore via core.excludesFile."
QString SCGitSettingsSheet::noteText(const GitSettingsSheetModel &model)
{
    if (model.excludesSource() == GlobalExcludesFile::Source::gitDefault)
        return tr("Patterns added to git's global ignore file, %1.").arg(model.excludesFileDisplayPath());
    return tr("Patterns added to your global %1 via core.excludesFile.").arg(model.excludesFileDisplayPath());
}

// Brings every widget in line with the model. Nothing written here returns to the model as a user
// edit: setText() does not emit textEdited, and the list's signals are blocked while it changes.
void SCGitSettingsSheet::sync()
{
    // The field is left alone only while it has focus and the model counts it as dirty, because
    // setText() would move the cursor and could replace what is being typed. In all other cases
    // the model's value wins. The email field follows the same rule.
    if (!m_name->hasFocus() || !m_model->nameDirty())
        m_name->setText(m_model->authorName());
    if (!m_email->hasFocus() || !m_model->emailDirty())
        m_email->setText(m_model->authorEmail());
    const QStringList &patterns = m_model->ignoredPatterns();
    QStringList shown;
    for (int i = 0; i < m_patterns->count(); ++i)
        shown << m_patterns->item(i)->text();
    // The list is refilled only when its texts differ from the model's, so a sync caused by
    // something else keeps the scroll position.
    if (shown != patterns) {
        // clear() changes the current row to -1. Unblocked, that would reach the currentRowChanged
        // handler and erase the model's selection before it is read below.
        const QSignalBlocker blocker(m_patterns);
        m_patterns->clear();
        m_patterns->addItems(patterns);
    }
    const std::optional<QString> selected = m_model->selectedPattern();
    // Finds the row by text. With patterns "*.log" and "build" and "build" selected, the row is 1;
    // with no selection, or a text that is no longer listed, it is -1, which clears the current
    // row. Of two equal patterns the first is taken.
    const int row = selected ? int(patterns.indexOf(*selected)) : -1;
    if (m_patterns->currentRow() != row) {
        // Blocked so that showing the model's selection does not set it on the model again.
        const QSignalBlocker blocker(m_patterns);
        m_patterns->setCurrentRow(row);
    }
    m_remove->setEnabled(m_model->removeEnabled());
    m_note->setText(noteText(*m_model));
    m_error->setText(m_model->errorMessage());
    m_error->setVisible(!m_model->errorMessage().isEmpty());
    fitHeight(this);
}

bool SCGitSettingsSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in a field writes that field at once and leaves the sheet open.
    if (event->type() == QEvent::KeyPress && (watched == m_name || watched == m_email)) {
        // Qt reports the main Return key and the keypad's Enter as different keys, so both are
        // checked.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_name)
                m_model->commitAuthorName();
            else
                m_model->commitAuthorEmail();
            // Consuming the key matters: passed on, it would reach the dialog, which presses its
            // default button, Done.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Opens the prompt without blocking and returns at once; the answer arrives later through the
// connection below.
void SCGitSettingsSheet::askForPattern()
{
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("addPatternAlert"));
    // The dialog frees itself on closing, whether it was accepted or cancelled, so no pointer to
    // it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(tr("Add Ignored Pattern"));
    dialog->setLabelText(tr("Enter a gitignore pattern (e.g., .DS_Store, *.log):"));
    dialog->setOkButtonText(tr("Add"));
    dialog->setCancelButtonText(tr("Cancel"));
    // QInputDialog has no setter for a placeholder, so its inner line edit is looked up. If none
    // is found, the prompt still works without the hint and the minimum width.
    if (auto *field = dialog->findChild<QLineEdit *>()) {
        field->setPlaceholderText(QStringLiteral("*.log"));
        field->setMinimumWidth(250);
    }
    // textValueSelected is emitted only when the dialog is accepted, so Cancel adds nothing. The
    // text goes to the model exactly as typed, even if empty; no check is made here.
    connect(dialog, &QInputDialog::textValueSelected, m_model, &GitSettingsSheetModel::addIgnoredPattern);
    dialog->open();
}

} // namespace corvane
