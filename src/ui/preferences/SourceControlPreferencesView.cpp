/*
 * Shows the source-control preferences pane and keeps its widgets in step with a
 * SourceControlPaneModel, which holds the state. Clicks call the model; its changed() signal runs
 * sync(), which sets the switches and the error line, rebuilds the account rows and opens or
 * closes the sheets to match. A sheet that closes takes the way back: its destroyed() handler
 * resets the matching field in the model. Switches are known by position alone, so the order in
 * which build() creates them, its list of setters and the list of values in sync() must agree.
 */
#include "ui/preferences/SourceControlPreferencesView.h"

#include "ui/design/PaletteFollower.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SwitchToggle.h"
#include "ui/design/SymbolIcon.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/preferences/SourceControlSheets.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane {

namespace {

using preferences::TextTone;
using preferences::tonedLabel;

// Shared by the switch rows, the account rows and the Git Settings row, so that their contents
// line up at both edges.
constexpr int rowInsetH = 14;

// The Git Settings row: a box that is a button, clickable anywhere.
class BoxButton : public QAbstractButton
{
public:
    explicit BoxButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Expanding lets the box fill the width of the column, as a card does, instead of staying
        // as narrow as its text.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Before the row's layout is installed this gives an invalid size, which Qt reads as no
    // preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses. Only the background is drawn here; the
    // labels are child widgets and paint themselves on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor primary = design::DesignColors::of(this).primary;
        // While pressed, the fill gets stronger by the hover amount; that is the box's only sign
        // of a press.
        const qreal alpha = design::Alpha::cardFill + (isDown() ? design::Alpha::hoverFill : 0);
        painter.setBrush(design::withAlpha(primary, alpha));
        painter.drawRoundedRect(QRectF(rect()), design::Radius::card, design::Radius::card);
    }
};

// A switch row: the text, a flexible space and the switch.
QWidget *switchRow(const QString &text, design::SwitchToggle *toggle, int insetV, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowInsetH, insetV, rowInsetH, insetV);
    layout->addWidget(tonedLabel(text, 13, QFont::Normal, TextTone::primary, row));
    layout->addStretch(1);
    // Callers create the switch under another parent; from here on the row owns it and deletes it.
    toggle->setParent(row);
    // The label is a separate widget, so without this a screen reader would find a switch with no
    // name.
    toggle->setAccessibleName(text);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Returns the section's widget and hands back its layout through `items`, already holding the
// header, so that the caller can append below it. Whatever `items` pointed to before is
// overwritten.
QWidget *section(const QString &header, QVBoxLayout *&items, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    items = new QVBoxLayout(widget);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(6);
    QLabel *title = preferences::sectionHeader(header, widget);
    title->setContentsMargins(design::Spacing::sectionHeaderPaddingH, 0,
                              design::Spacing::sectionHeaderPaddingH, 0);
    items->addWidget(title);
    return widget;
}

} // namespace

SourceControlPreferencesView::SourceControlPreferencesView(QWidget *parent)
    : SourceControlPreferencesView(TokenCheckOptions::standard(), parent)
{
}

// The widgets must exist before sync() can touch them, so build() comes first. The model set its
// starting values before anything was connected, hence the one direct call to sync() at the end.
SourceControlPreferencesView::SourceControlPreferencesView(TokenCheckOptions options, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(options))
{
    setObjectName(QStringLiteral("sourceControlPane"));
    build();
    connect(&m_model, &SourceControlPaneModel::changed, this, &SourceControlPreferencesView::sync);
    sync();
}

SourceControlPreferencesView::~SourceControlPreferencesView()
{
    // The sheets go with the pane; what their closing would tell the pane's state no longer matters.
    for (QWidget *sheet : std::initializer_list<QWidget *> { m_addSheet, m_detailSheet, m_gitSheet }) {
        // The sheets are child widgets, deleted by the QWidget destructor after this class's own
        // members are gone. Their destroyed() handlers would then use m_model and the sheet
        // pointers when those no longer exist, so the connections are cut first. A pointer is null
        // when its sheet isn't open.
        if (sheet)
            disconnect(sheet, nullptr, this, nullptr);
    }
}

void SourceControlPreferencesView::build()
{
    QVBoxLayout *column = preferences::makePaneColumn(this, design::Size::paneMaxWidth);

    QWidget *master = preferences::makeCard(this);
    auto *enable = new design::SwitchToggle(this);
    enable->setObjectName(QStringLiteral("enableSourceControl"));
    master->layout()->addWidget(switchRow(tr("Enable Source Control"), enable, 12, master));
    column->addWidget(master);
    // Index 0. The six switches of the options card follow as 1 to 6.
    m_switches << enable;

    QVBoxLayout *accountItems = nullptr;
    QWidget *accounts = section(tr("Accounts"), accountItems, this);
    m_accountsBox = preferences::makeCard(accounts);
    m_accountsBox->setObjectName(QStringLiteral("accountsBox"));
    // The cast is unchecked: it holds only as long as makeCard() gives its card a QVBoxLayout. The
    // rows are later added and removed through this pointer.
    m_accountRows = static_cast<QVBoxLayout *>(m_accountsBox->layout());
    accountItems->addWidget(m_accountsBox);
    m_addAccount = new QPushButton(
        design::SymbolIcon::icon(QStringLiteral("plus"), 11, design::DesignColors::of(this).primary),
        tr("Add Account..."), accounts);
    m_addAccount->setObjectName(QStringLiteral("addAccountButton"));
    design::followDesignFont(m_addAccount, 11, QFont::Normal);
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(4, 0, 4, 0);
    addRow->addWidget(m_addAccount);
    addRow->addStretch(1);
    accountItems->addLayout(addRow);
    column->addWidget(accounts);

    QVBoxLayout *settingsItems = nullptr;
    QWidget *settings = section(tr("Settings"), settingsItems, this);
    auto *gitRow = new BoxButton(settings);
    gitRow->setObjectName(QStringLiteral("gitSettingsRow"));
    gitRow->setAccessibleName(tr("Git Settings"));
    auto *gitLayout = new QHBoxLayout(gitRow);
    gitLayout->setContentsMargins(rowInsetH, 10, rowInsetH, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(tonedLabel(tr("Git Settings"), 13, QFont::Medium, TextTone::primary, gitRow));
    texts->addWidget(
        tonedLabel(tr("Author information, ignored files"), 11, QFont::Normal, TextTone::secondary, gitRow));
    gitLayout->addLayout(texts);
    gitLayout->addStretch(1);
    auto *chevron = new QLabel(gitRow);
    design::showSymbol(chevron, QStringLiteral("chevron.right"), 10,
                       [](const design::DesignColors &colors) { return colors.tertiary; });
    gitLayout->addWidget(chevron);
    // Lets clicks on the labels and the chevron fall through to the button beneath. It reaches
    // only children that exist by now, so anything added to the row must be added above this loop.
    for (QWidget *child : gitRow->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gitSettings = gitRow;
    settingsItems->addWidget(gitRow);
    column->addWidget(settings);

    QWidget *options = preferences::makeCard(this);
    const QString texts6[]
        = { tr("Refresh local status automatically"), tr("Fetch and refresh server status automatically"),
            tr("Add and remove files automatically"), tr("Show Source Control changes"),
            tr("Prefer rebase when pulling"),         tr("Show merge commits in per-file log") };
    // Text i belongs to switch i + 1, because the master switch is already in the list: "Prefer
    // rebase when pulling" is text 4 and switch 5, which matches setters[5]. Dividers go before
    // every row but the first, so six rows get five.
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            options->layout()->addWidget(preferences::cardDivider(options));
        auto *toggle = new design::SwitchToggle(options);
        options->layout()->addWidget(switchRow(texts6[i], toggle, 8, options));
        m_switches << toggle;
    }
    column->addWidget(options);

    // Created empty; sync() fills it and hides it while there is no error, so it takes no space
    // then.
    m_error = tonedLabel(QString(), 12, QFont::Normal, TextTone::red, this);
    m_error->setObjectName(QStringLiteral("sourceControlError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(4, 0, 4, 0);
    column->addWidget(m_error);
    column->addStretch(1);

    using Setter = void (SourceControlPaneModel::*)(bool);
    const Setter setters[] = { &SourceControlPaneModel::setEnableSourceControl,
                               &SourceControlPaneModel::setRefreshLocalStatusAuto,
                               &SourceControlPaneModel::setFetchAndRefreshServerStatus,
                               &SourceControlPaneModel::setAddAndRemoveFilesAuto,
                               &SourceControlPaneModel::setShowSourceControlChanges,
                               &SourceControlPaneModel::setPreferRebaseOnPull,
                               &SourceControlPaneModel::setShowMergeCommitsInLog };
    for (int i = 0; i < 7; ++i) {
        // Copied out so that the lambda keeps the member pointer itself; the array ends with
        // build().
        const Setter setter = setters[i];
        // Clicks only: showing a value read from git is no change to write back.
        connect(m_switches[i], &QAbstractButton::clicked, this,
                [this, setter](bool on) { (m_model.*setter)(on); });
    }
    // The buttons only set a field in the model. The sheet itself is opened by syncSheets() when
    // the change comes back.
    connect(m_addAccount, &QPushButton::clicked, this, [this] { m_model.setShowAddAccountSheet(true); });
    connect(m_gitSettings, &QAbstractButton::clicked, this,
            [this] { m_model.setShowGitSettingsSheet(true); });
}

// The pointers are good only until the account rows are next rebuilt, which deletes the buttons.
QList<QPushButton *> SourceControlPreferencesView::detailButtons() const
{
    return m_detailButtons;
}

// The sheets' models count as well, even after their sheet has closed, because a model with work
// under way is kept until that work ends.
bool SourceControlPreferencesView::isBusy() const
{
    return m_model.isBusy() || (m_addModel && m_addModel->isBusy()) || (m_gitModel && m_gitModel->isBusy());
}

void SourceControlPreferencesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. They are no new appearance and must not reload the accounts.
    if (!event->spontaneous())
        m_model.appear();
}

void SourceControlPreferencesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Likewise, minimizing the window must not stop a running token check.
    if (!event->spontaneous())
        m_model.disappear();
}

void SourceControlPreferencesView::sync()
{
    const bool values[] = { m_model.enableSourceControl(),         m_model.refreshLocalStatusAuto(),
                            m_model.fetchAndRefreshServerStatus(), m_model.addAndRemoveFilesAuto(),
                            m_model.showSourceControlChanges(),    m_model.preferRebaseOnPull(),
                            m_model.showMergeCommitsInLog() };
    for (int i = 0; i < 7; ++i) {
        if (m_switches[i]->isChecked() != values[i]) {
            // The value comes from the model, so the switch shouldn't announce it as a toggle.
            const QSignalBlocker blocker(m_switches[i]);
            m_switches[i]->setChecked(values[i]);
        }
    }
    m_error->setText(m_model.errorMessage());
    m_error->setVisible(!m_model.errorMessage().isEmpty());
    rebuildAccounts();
    syncSheets();
}

void SourceControlPreferencesView::rebuildAccounts()
{
    // Sums up what the rows were built from: the helper state, the loading flag, and each
    // account's id and title. With no helper, no load running and no accounts it is "1-". An equal
    // key skips the rebuild. The open details account is left out, so a sync caused by a Details
    // click doesn't delete the button whose click is still being handled.
    QString key = QString::number(int(m_model.helperState())) + (m_model.isLoadingAccounts() ? u'L' : u'-');
    for (const SCAccount &account : m_model.accounts())
        key += account.id.toString() + account.title();
    if (key == m_shownAccounts)
        return;
    m_shownAccounts = key;
    // Emptied before the buttons are deleted below, so that the list never holds dangling
    // pointers.
    m_detailButtons.clear();
    // takeAt() only detaches an item from the layout; the widget and the item each have to be
    // deleted here.
    while (QLayoutItem *item = m_accountRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *box = m_accountsBox;
    const QList<SCAccount> &accounts = m_model.accounts();
    const bool noHelper = m_model.helperState() == SourceControlPaneModel::HelperState::none;
    // An empty list during a load gets just the spinner row at the end, since it is too early to
    // say that there are no accounts.
    if (accounts.isEmpty() && !m_model.isLoadingAccounts()) {
        auto *empty = new QWidget(box);
        auto *layout = new QVBoxLayout(empty);
        layout->setContentsMargins(rowInsetH, 16, rowInsetH, 16);
        layout->setSpacing(6);
        auto *symbol = new QLabel(empty);
        design::showSymbol(symbol, QStringLiteral("person.crop.circle.badge.questionmark"), 24,
                           [](const design::DesignColors &colors) { return colors.tertiary; });
        layout->addWidget(symbol, 0, Qt::AlignHCenter);
        QLabel *text
            = tonedLabel(noHelper ? GitCredentialStore::noHelperMessage : tr("No accounts configured"), 12,
                         QFont::Normal, TextTone::secondary, empty);
        text->setObjectName(QStringLiteral("accountsEmptyText"));
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        m_accountRows->addWidget(empty);
    }
    for (const SCAccount &account : accounts) {
        auto *row = new QWidget(box);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(rowInsetH, 8, rowInsetH, 8);
        layout->setSpacing(10);
        auto *symbol = new QLabel(row);
        symbol->setFixedWidth(28);
        symbol->setAlignment(Qt::AlignCenter);
        design::showSymbol(symbol, symbolName(account.provider), 20,
                           [](const design::DesignColors &colors) { return colors.secondary; });
        layout->addWidget(symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = tonedLabel(account.title(), 13, QFont::Medium, TextTone::primary, row);
        title->setObjectName(QStringLiteral("accountTitle"));
        texts->addWidget(title);
        QLabel *detail = tonedLabel(rawValue(account.provider) + QStringLiteral(" — ") + account.host, 11,
                                    QFont::Normal, TextTone::secondary, row);
        detail->setObjectName(QStringLiteral("accountDetail"));
        texts->addWidget(detail);
        layout->addLayout(texts);
        layout->addStretch(1);
        auto *details = new QPushButton(tr("Details"), row);
        design::followDesignFont(details, 11, QFont::Normal);
        layout->addWidget(details);
        m_detailButtons << details;
        // The account is captured by value, because the model's list may be replaced while the row
        // is still on screen.
        connect(details, &QPushButton::clicked, this, [this, account] { m_model.setDetailAccount(account); });
        m_accountRows->addWidget(row);
        // Puts dividers between accounts only: three accounts get two. last() is valid here since
        // the loop body runs only for a non-empty list.
        if (account.id != accounts.last().id)
            m_accountRows->addWidget(preferences::cardDivider(box));
    }
    // Comes after any accounts already listed, so these stay visible while a load runs.
    if (m_model.isLoadingAccounts()) {
        auto *loading = new QWidget(box);
        loading->setObjectName(QStringLiteral("accountsLoading"));
        auto *layout = new QHBoxLayout(loading);
        layout->setContentsMargins(rowInsetH, 10, rowInsetH, 10);
        layout->setSpacing(6);
        layout->addStretch(1);
        layout->addWidget(new design::ProgressSpinner(12, loading));
        layout->addWidget(
            tonedLabel(tr("Checking credentials..."), 11, QFont::Normal, TextTone::secondary, loading));
        layout->addStretch(1);
        m_accountRows->addWidget(loading);
    }
}

// Compares each sheet field of the model with the sheet that is open and acts only on a
// difference, so repeated calls are harmless. A sheet pointer stays set until the sheet is
// destroyed, which keeps a second one of the same kind from opening.
void SourceControlPreferencesView::syncSheets()
{
    // Add account.
    if (m_model.showAddAccountSheet() && !m_addSheet) {
        // The model outlives a sheet closed mid-way until its work has ended.
        auto *model = new AddAccountSheetModel(m_model.options(), this);
        // Kept apart from the sheet pointer so that isBusy() can still ask the model once the
        // sheet is gone.
        m_addModel = model;
        m_addSheet = new SCAddAccountSheet(model, this);
        // Deleting the sheet on close, whether by close() or accept(), is what fires the
        // destroyed() handler below.
        m_addSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(model, &AddAccountSheetModel::added, &m_model, &SourceControlPaneModel::addAccount);
        // Closed as a finished dialog: a close event would ask the sheet to cancel once more.
        connect(model, &AddAccountSheetModel::closeRequested, m_addSheet.data(), &QDialog::accept);
        // A sheet signalling destroyed() is no longer one: forget it before the model's change
        // comes back here to sync the sheets.
        connect(m_addSheet.data(), &QObject::destroyed, this, [this, model] {
            m_addSheet.clear();
            m_model.setShowAddAccountSheet(false);
            const auto release = [model] {
                if (!model->isBusy())
                    model->deleteLater();
            };
            // A busy model is asked again at each change until its work is over. The direct call
            // covers one that is already idle and might never signal again. Calling deleteLater()
            // twice still deletes only once.
            connect(model, &AddAccountSheetModel::changed, model, release);
            release();
        });
        m_addSheet->open();
    } else if (!m_model.showAddAccountSheet() && m_addSheet) {
        m_addSheet->close();
    }

    // Account details.
    const std::optional<SCAccount> &detail = m_model.detailAccount();
    // Closes the sheet when the model has dropped its account or moved on to another one.
    if (m_detailSheet && (!detail || detail->id != m_detailSheet->account().id))
        m_detailSheet->close();
    if (detail && !m_detailSheet) {
        m_detailSheet = new SCAccountDetailSheet(*detail, this);
        m_detailSheet->setAttribute(Qt::WA_DeleteOnClose);
        // `detail` refers into the model, where the field can be reset while the sheet is open, so
        // the handlers keep their own copy.
        const SCAccount account = *detail;
        connect(m_detailSheet.data(), &SCAccountDetailSheet::deleteConfirmed, this,
                [this, account] { deleteAccount(this, account); });
        // Resets the field only if it still names this sheet's account. If the sheet for A closed
        // because B was chosen, B must stay.
        connect(m_detailSheet.data(), &QObject::destroyed, this, [this, id = account.id] {
            m_detailSheet.clear();
            if (m_model.detailAccount() && m_model.detailAccount()->id == id)
                m_model.setDetailAccount(std::nullopt);
        });
        m_detailSheet->open();
    }

    // Git settings.
    if (m_model.showGitSettingsSheet() && !m_gitSheet) {
        // Follows the same lifetime as the add sheet's model: a git write still running when the
        // sheet closes can finish before the model is deleted.
        auto *model = new GitSettingsSheetModel(this);
        m_gitModel = model;
        m_gitSheet = new SCGitSettingsSheet(model, this);
        m_gitSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(model, &GitSettingsSheetModel::closeRequested, m_gitSheet.data(), &QDialog::accept);
        connect(m_gitSheet.data(), &QObject::destroyed, this, [this, model] {
            m_gitSheet.clear();
            m_model.setShowGitSettingsSheet(false);
            const auto release = [model] {
                if (!model->isBusy())
                    model->deleteLater();
            };
            connect(model, &GitSettingsSheetModel::changed, model, release);
            release();
        });
        // Each opening has a new model, so the values are read afresh every time.
        model->load();
        m_gitSheet->open();
    } else if (!m_model.showGitSettingsSheet() && m_gitSheet) {
        m_gitSheet->close();
    }
}

// A static coroutine with its parameters by value: they live in the coroutine's frame, while
// references could dangle across the wait. The caller drops the returned task, which QCoro allows,
// as the coroutine starts at once and runs on without it.
QCoro::Task<> SourceControlPreferencesView::deleteAccount(QPointer<SourceControlPreferencesView> self,
                                                          SCAccount account)
{
    // `self` needs no check yet, because this part runs inside the caller's own call. After the
    // wait the pane may be gone.
    const GitCredentialStore::Failure failure = co_await self->m_model.deleteAccount(account);
    if (!self)
        co_return;
    // The sheet may have been closed during the wait; the failure is then not shown in it. After a
    // success there is nothing to do here, since the model clears the details account and
    // syncSheets() closes the sheet.
    if (failure && self->m_detailSheet)
        self->m_detailSheet->showDeleteFailure(*failure);
}

} // namespace corvane
