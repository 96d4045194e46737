/*
 * Shows the profiles as a column of cards and carries out what the user picks on them. The first
 * display starts a deferred load that fetches the profiles, builds the cards, asks the monitor to
 * probe sign-ins and swaps the loading page for the list. Card signals lead to ProfileService, the
 * auth monitor, a sheet or the delete confirmation. Changes to profiles return through the
 * profilesDidChange notification, which reloads and rebuilds all cards, while sign-in changes only
 * update the existing ones. At most one sheet and one confirmation are tracked at a time, by
 * m_sheet and m_confirmation.
 */
#include "ui/preferences/ProfilesPreferencesView.h"

#include "agent/AgentProfile.h"
#include "platform/Failure.h"
#include "platform/Log.h"
#include "platform/RevealInFileManager.h"
#include "platform/RunOn.h"
#include "platform/store/ModelContainer.h"
#include "services/ProfileService.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/preferences/ProfileCard.h"
#include "ui/profiles/AddProfileSheetView.h"
#include "ui/profiles/CodexApiKeySheetView.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/profiles/RenameProfileSheetView.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using store::Ref;

namespace {

constexpr int kColumnWidth = 560;
constexpr int kLoadingGap = 8;
constexpr int kSpinner = 16;

} // namespace

ProfilesPreferencesView::ProfilesPreferencesView(QWidget *parent)
    : QWidget(parent)
    , m_authMonitor(new ProfileAuthMonitor(this))
    , m_home(QDir::homePath())
{
    setObjectName(QStringLiteral("profilesPane"));
    m_pages = new QStackedLayout(this);

    auto *loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    auto *spinner = new design::ProgressSpinner(kSpinner, loading);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLayout->addSpacing(kLoadingGap);
    m_loadingLabel = preferences::textLabel(tr("Loading profiles..."), 11, QFont::Normal, true, loading);
    m_loadingLabel->setObjectName(QStringLiteral("loadingProfiles"));
    loadingLayout->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    // The loading page must be added first: the page numbers 0 and 1 used here and in
    // finishLoading depend on the order of addition.
    m_pages->addWidget(loading);

    auto *loaded = new QWidget(this);
    m_column = preferences::makePaneColumn(loaded, kColumnWidth);
    m_notice = preferences::textLabel(QString(), 12, QFont::Normal, false, loaded);
    m_notice->setObjectName(QStringLiteral("profilesNotice"));
    m_notice->setWordWrap(true);
    // Lets the user copy an error text or a folder path out of the notice.
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette noticePalette = m_notice->palette();
    noticePalette.setColor(QPalette::WindowText, design::DesignColors::resolve(noticePalette).red);
    m_notice->setPalette(noticePalette);
    m_notice->hide();
    // The notice stays at index 0 of the column even while hidden, and rebuildCards counts on that
    // when it inserts cards from index 1.
    m_column->addWidget(m_notice);
    m_addButton = makeAddProfileButton(loaded);
    m_column->addWidget(m_addButton, 0, Qt::AlignLeft);
    // Takes up the spare height, so the cards and the button stay at the top.
    m_column->addStretch(1);
    m_pages->addWidget(loaded);
    m_pages->setCurrentIndex(0);
    connect(m_addButton, &QPushButton::clicked, this, &ProfilesPreferencesView::presentAddProfile);

    m_profilesObserver = NotificationCenter::shared().addObserver(
        profileNotifications::profilesDidChange, this, [this](const QString &, const QVariantMap &) {
            // Before the first display there is nothing shown; that display reads everything.
            if (m_isLoading)
                return;
            // Load before probing, so that a profile just added is in the list handed to the
            // monitor.
            loadProfiles();
            m_authMonitor->probeIfNeeded(m_profiles);
        });
    // Both signals lead to the same slot, which reads the Claude and the codex state of each card
    // together.
    connect(m_authMonitor, &ProfileAuthMonitor::statesChanged, this,
            &ProfilesPreferencesView::refreshAuthStates);
    connect(m_authMonitor, &ProfileAuthMonitor::codexStatesChanged, this,
            &ProfilesPreferencesView::refreshAuthStates);
}

ProfilesPreferencesView::~ProfilesPreferencesView() = default;

QPushButton *ProfilesPreferencesView::makeAddProfileButton(QWidget *parent)
{
    auto *button = new QPushButton(tr("Add Profile"), parent);
    button->setObjectName(QStringLiteral("addProfileButton"));
    design::followDesignFont(button, 13, QFont::Normal);
    button->setIcon(design::SymbolIcon::icon(
        QStringLiteral("plus"), 12, design::DesignColors::of(parent).primary, parent->devicePixelRatioF()));
    // Inside a QDialog push buttons are auto-default unless told otherwise, and Enter could then
    // open the add sheet.
    button->setAutoDefault(false);
    return button;
}

void ProfilesPreferencesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come each time the pane reappears; only the first may schedule the load. Later
    // changes arrive through the notification.
    if (m_firstShown)
        return;
    m_firstShown = true;
    // After this turn, so the window shows before the store is read.
    QTimer::singleShot(0, this, &ProfilesPreferencesView::finishLoading);
}

// Does the initial load once. It can also run ahead of the first show event: it sets m_firstShown
// itself, so that event then schedules nothing, and a second call returns at the m_isLoading
// check.
void ProfilesPreferencesView::finishLoading()
{
    if (!m_isLoading)
        return;
    m_firstShown = true;
    loadProfiles();
    m_authMonitor->probeIfNeeded(m_profiles);
    // Cleared only after the load, so a change notification that arrives during it is ignored by
    // the observer instead of loading again.
    m_isLoading = false;
    m_pages->setCurrentIndex(1);
}

// Null until loadProfiles has obtained a container from the host. The handlers that go through
// ProfileService check for this and do nothing without a context.
store::ModelContext *ProfilesPreferencesView::mainContext() const
{
    return m_container ? &m_container->mainContext() : nullptr;
}

void ProfilesPreferencesView::loadProfiles()
{
    if (PreferencesHost *host = PreferencesHost::installed()) {
        // A host without a container leaves the one obtained earlier in use.
        if (auto container = host->modelContainer())
            m_container = std::move(container);
    }
    store::ModelContext *context = mainContext();
    // Without a store the present list and cards stay as they are.
    if (!context)
        return;
    m_profiles = ProfileService(*context).fetchProfiles();
    rebuildCards();
}

// Finds the card by profile id, or gives null when no card shows that profile. The pointer is good
// only until the next rebuildCards, which discards every card, so it should not be kept.
ProfileCard *ProfilesPreferencesView::card(const QUuid &profileId) const
{
    for (ProfileCard *card : m_cards) {
        if (card->profile()->id() == profileId)
            return card;
    }
    return nullptr;
}

void ProfilesPreferencesView::rebuildCards()
{
    // Later: a card's own action may have led here.
    for (ProfileCard *card : std::as_const(m_cards)) {
        // deleteLater leaves the old card alive until control returns to the event loop. It has to
        // be hidden and taken out of the layout now, or it would still show and shift the
        // positions of the new cards.
        card->hide();
        m_column->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    // With three profiles the cards take indexes 1 to 3, between the notice at 0 and the button at
    // 4. With none the loop does not run and the button directly follows the notice.
    const int count = int(m_profiles.size());
    for (int i = 0; i < count; ++i) {
        const Ref<Profile> &profile = m_profiles[std::size_t(i)];
        auto *card = new ProfileCard(profile, i == 0, i == count - 1, m_authMonitor->state(*profile),
                                     m_authMonitor->codexState(*profile), m_column->parentWidget());
        wireCard(card);
        // After the notice, in list order, before the button.
        m_column->insertWidget(1 + i, card);
        m_cards << card;
    }
}

// Updates the cards in place. No widget is replaced, so card pointers and connections stay valid,
// unlike after a reload.
void ProfilesPreferencesView::refreshAuthStates()
{
    for (ProfileCard *card : std::as_const(m_cards))
        card->setAuthStates(m_authMonitor->state(*card->profile()),
                            m_authMonitor->codexState(*card->profile()));
}

// Connects one card's signals to this pane. The lambdas hold the profile reference by value and
// never the card, because a handler can lead to a rebuild that discards the card while a sheet for
// the same profile is still open. Each new card must pass through here, since connections end with
// the old card.
void ProfilesPreferencesView::wireCard(ProfileCard *card)
{
    const Ref<Profile> profile = card->profile();
    connect(card, &ProfileCard::onRename, this, [this, profile] { presentRename(profile); });
    connect(card, &ProfileCard::onSetDefault, this, [this, profile] {
        store::ModelContext *context = mainContext();
        if (!context)
            return;
        ProfileService(*context).setDefaultProfile(profile);
        // What each card says of its sign-in is read again, not kept from before the change.
        for (const Ref<Profile> &each : m_profiles) {
            m_authMonitor->probeClaude(each);
            m_authMonitor->probeCodex(each);
        }
    });
    connect(card, &ProfileCard::onDelete, this, [this, profile] { presentDeletion(profile); });
    connect(card, &ProfileCard::onMoveUp, this, [this, profile] { moveProfile(profile, -1); });
    connect(card, &ProfileCard::onMoveDown, this, [this, profile] { moveProfile(profile, +1); });
    connect(card, &ProfileCard::onPickColor, this, [this, profile](ProfileColor color) {
        // The last argument is an empty optional because only the colour was picked; pickIcon does
        // the reverse.
        if (store::ModelContext *context = mainContext())
            ProfileService(*context).updateProfileAppearance(profile, color, std::nullopt);
    });
    connect(card, &ProfileCard::onPickIcon, this,
            [this, profile](const std::optional<QString> &icon) { pickIcon(profile, icon); });
    connect(card, &ProfileCard::onRevealConfigDir, this,
            [profile] { RevealInFileManager::showItem(profile->configDirPath()); });
    connect(card, &ProfileCard::onClaudeSignIn, this, [this, profile] { presentClaudeLogin(profile); });
    connect(card, &ProfileCard::onCodexSignIn, this, [this, profile] { presentCodexLogin(profile); });
    connect(card, &ProfileCard::onCodexUseApiKey, this, [this, profile] { presentCodexApiKey(profile); });
    connect(card, &ProfileCard::onRefreshClaudeAuth, this,
            [this, profile] { m_authMonitor->probeClaude(profile); });
    connect(card, &ProfileCard::onRefreshCodexAuth, this,
            [this, profile] { m_authMonitor->probeCodex(profile); });
    connect(card, &ProfileCard::onPickDefaultModel, this, [this, profile](const std::optional<QString> &id) {
        setModelField(profile, ModelField::defaultModel, id);
    });
    connect(card, &ProfileCard::onPickCommitMessageModel, this,
            [this, profile](const std::optional<QString> &id) {
                setModelField(profile, ModelField::commitMessageModel, id);
            });
}

void ProfilesPreferencesView::moveProfile(const Ref<Profile> &profile, int offset)
{
    store::ModelContext *context = mainContext();
    if (!context)
        return;
    // Works on a copy, so m_profiles keeps its order until the reload. The first profile with
    // offset -1, the last with +1 and a profile no longer listed all give no result and end the
    // move here.
    const auto moved = profilecard::movedProfiles(m_profiles, profile->id(), offset);
    if (!moved)
        return;
    // The new order comes back through the reload.
    ProfileService(*context).reorderProfiles(*moved);
}

void ProfilesPreferencesView::pickIcon(const Ref<Profile> &profile, const std::optional<QString> &iconName)
{
    // The outer optional is filled even when iconName is empty. An empty icon choice thus arrives
    // as a value that is itself empty, distinct from the bare std::nullopt passed for the icon
    // when only a colour is picked.
    if (store::ModelContext *context = mainContext())
        ProfileService(*context).updateProfileAppearance(profile, std::nullopt,
                                                         std::optional<std::optional<QString>>(iconName));
}

void ProfilesPreferencesView::setModelField(const Ref<Profile> &profile, ModelField field,
                                            const std::optional<QString> &modelId)
{
    // Every field other than defaultModel is written as the commit message model, so a new
    // ModelField value needs a branch of its own.
    if (field == ModelField::defaultModel)
        profile->setDefaultModelId(modelId);
    else
        profile->setCommitMessageModelId(modelId);
    // The profile's own context is saved, not mainContext(). A profile without a context keeps the
    // new value in memory only.
    if (store::ModelContext *context = profile->context()) {
        try {
            context->save();
        } catch (const std::exception &error) {
            logFailure("Profiles", QStringLiteral("Saving the profile's model"), error);
        }
    }
    // The model is set on the profile directly, not through ProfileService, so the change has to
    // be announced here. It goes out after a failed save too, since the object already holds the
    // new value.
    NotificationCenter::shared().post(profileNotifications::profilesDidChange);
}

// Deletes the profile and, when asked, its folder, in a fixed order: decide about the folder,
// delete the profile, then start removing files. A folder that must stay does not stop the
// deletion; the user is told why it was kept.
void ProfilesPreferencesView::removeProfile(const Ref<Profile> &profile, bool removeFiles)
{
    store::ModelContext *context = mainContext();
    // The menu disables deletion for the default profile, but the check is repeated here because
    // this is the step that deletes.
    if (!context || profile->isDefault())
        return;
    // Name and path are copied before the deletion, because the notices and the folder removal
    // need them afterwards.
    const QString name = profile->name();
    const QString folder = profile->configDirPath();
    // The service's own rule for what may go: only a folder Corvane made for this profile.
    std::optional<QString> keptReason;
    bool removeFolderLater = false;
    // Three outcomes: with no wish to remove files, or no existing folder, both variables stay
    // unset; a refusal sets keptReason and leaves the flag false; otherwise only the flag is set.
    if (removeFiles && !folder.isEmpty() && QFileInfo::exists(folder)) {
        keptReason = ProfileService::refusalToRemove(folder, profile->id());
        removeFolderLater = !keptReason;
    }
    // A message from an earlier action must not seem to belong to this one.
    m_notice->hide();
    try {
        // The folder is removed below, off this thread: it may hold many files.
        ProfileService(*context).deleteProfile(profile, false);
    } catch (const std::exception &error) {
        logFailure("Profiles", QStringLiteral("Deleting the profile"), error);
        // Both values go into one arg call, so a profile name that itself contains "%2" is not
        // taken for a placeholder.
        showNotice(tr("Could not delete the profile \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        // Leaves before any file is touched: a profile that could not be deleted keeps its folder.
        return;
    }
    if (keptReason)
        showNotice(*keptReason);
    if (removeFolderLater)
        removeFolder(this, folder);
}

// Parameters are taken by value because they must live in the coroutine frame across the
// suspension. The QPointer turns null if the pane is destroyed while the files are being removed,
// and the path no longer depends on the deleted profile.
QCoro::Task<> ProfilesPreferencesView::removeFolder(QPointer<ProfilesPreferencesView> pane, QString path)
{
    // The task in a statement of its own: GCC 12 destroys temporaries of a co_await expression twice.
    auto removal = runOn(*QThreadPool::globalInstance(), [path] { return QDir(path).removeRecursively(); });
    const bool removed = co_await std::move(removal);
    // removeRecursively goes on past entries it cannot remove and then returns false, so a failure
    // may leave part of the folder behind.
    if (removed)
        co_return;
    clog("Profiles") << "Could not remove the folder" << path;
    // The log entry is written in either case; the notice needs a pane that still exists.
    if (pane)
        pane->showNotice(
            tr("The profile was deleted, but its folder %1 could not be removed completely.").arg(path));
}

// An empty text hides the notice, so no blank line is left above the cards.
void ProfilesPreferencesView::showNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

// Common last step for all sheets. Callers check m_sheet first, note what the sheet is for and
// connect its signals, then hand it over; the dialog deletes itself once closed.
void ProfilesPreferencesView::presentSheet(QDialog *sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet goes, what it was open for is cleared.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // If another sheet has taken over meanwhile, the pending values belong to that one and
        // must not be cleared.
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        m_showAddSheet = false;
        m_pendingRename = nullptr;
        m_pendingClaudeLogin = nullptr;
        m_pendingCodexLogin = nullptr;
        m_pendingCodexApiKey = nullptr;
    });
    // Set before opening, so the guards in the present functions already see this sheet.
    // QDialog::open returns at once and the results arrive through signals.
    m_sheet = sheet;
    sheet->open();
}

void ProfilesPreferencesView::closeSheet()
{
    // done emits finished before it returns, so the handler from presentSheet has already cleared
    // m_sheet and the pending values by then. Without an open sheet nothing happens.
    if (QDialog *sheet = m_sheet)
        sheet->done(0);
}

void ProfilesPreferencesView::presentAddProfile()
{
    // A second request while any sheet is open is dropped, not queued.
    if (m_sheet)
        return;
    m_showAddSheet = true;
    auto *sheet = new AddProfileSheetView(window());
    connect(
        sheet, &ProfileSheetWidget::onCreateProfile, this,
        [this](const QString &name, ProfileColor color, const std::optional<QString> &iconName,
               const std::optional<QString> &configDirOverride) {
            m_showAddSheet = false;
            // The sheet closes before the profile is created, so a failure appears in the pane's
            // notice and the entered values are not offered again.
            closeSheet();
            store::ModelContext *context = mainContext();
            if (!context)
                return;
            m_notice->hide();
            try {
                ProfileService(*context).createProfile(name, color, iconName, configDirOverride);
            } catch (const ProfileError &error) {
                logFailure("Profiles", QStringLiteral("Creating the profile"), error);
                showNotice(tr("Could not create the profile \"%1\": %2").arg(name, error.description()));
            } catch (const std::exception &error) {
                logFailure("Profiles", QStringLiteral("Creating the profile"), error);
                showNotice(
                    tr("Could not create the profile \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
            }
        });
    connect(sheet, &ProfileSheetWidget::onCancelProfileSheet, this, [this] {
        m_showAddSheet = false;
        closeSheet();
    });
    presentSheet(sheet);
}

void ProfilesPreferencesView::presentRename(const Ref<Profile> &profile)
{
    if (m_sheet)
        return;
    m_pendingRename = profile;
    auto *sheet = new RenameProfileSheetView(profile->name(), window());
    // The profile is captured by the lambda, so the rename does not depend on m_pendingRename,
    // which closing the sheet clears.
    connect(sheet, &ProfileSheetWidget::onRenameProfile, this, [this, profile](const QString &name) {
        if (store::ModelContext *context = mainContext())
            ProfileService(*context).renameProfile(profile, name);
        m_pendingRename = nullptr;
        closeSheet();
    });
    connect(sheet, &ProfileSheetWidget::onCancelProfileSheet, this, [this] {
        m_pendingRename = nullptr;
        closeSheet();
    });
    presentSheet(sheet);
}

void ProfilesPreferencesView::presentClaudeLogin(const Ref<Profile> &profile)
{
    if (m_sheet)
        return;
    m_pendingClaudeLogin = profile;
    auto *sheet = new LoginSheetView(profile->configDirPath(), AgentProfile::from(profile),
                                     AgentType::claudeCode, window());
    connect(sheet, &LoginSheetView::onDismiss, this, [this, profile] {
        m_pendingClaudeLogin = nullptr;
        // Closing comes first and clears the sheet state; the captured profile keeps the probe
        // independent of it.
        closeSheet();
        // What the sheet did is only known by looking again.
        m_authMonitor->probeClaude(profile);
    });
    presentSheet(sheet);
}

void ProfilesPreferencesView::presentCodexLogin(const Ref<Profile> &profile)
{
    if (m_sheet)
        return;
    m_pendingCodexLogin = profile;
    // With no codex home on the profile and a home folder of /home/u, the sign-in runs in
    // /home/u/.codex.
    auto *sheet = new LoginSheetView(profilecard::codexLoginDirectory(profile->codexHomeDir(), m_home),
                                     AgentProfile::from(profile), AgentType::codex, window());
    connect(sheet, &LoginSheetView::onDismiss, this, [this, profile] {
        m_pendingCodexLogin = nullptr;
        closeSheet();
        m_authMonitor->probeCodex(profile);
    });
    presentSheet(sheet);
}

void ProfilesPreferencesView::presentCodexApiKey(const Ref<Profile> &profile)
{
    if (m_sheet)
        return;
    m_pendingCodexApiKey = profile;
    auto *sheet = new CodexApiKeySheetView(profile, window());
    // The signal carries no key. The sheet was given the profile, and all that is left here is to
    // probe the codex state again.
    connect(sheet, &CodexApiKeySheetView::onSaved, this, [this, profile] {
        m_pendingCodexApiKey = nullptr;
        closeSheet();
        m_authMonitor->probeCodex(profile);
    });
    // Nothing was saved, so no probe follows.
    connect(sheet, &CodexApiKeySheetView::onCancel, this, [this] {
        m_pendingCodexApiKey = nullptr;
        closeSheet();
    });
    presentSheet(sheet);
}

void ProfilesPreferencesView::presentDeletion(const Ref<Profile> &profile)
{
    // Guarded separately from m_sheet: this check only prevents a second confirmation.
    if (m_confirmation)
        return;
    m_pendingDeletion = profile;
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("deleteProfileConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(profilecard::deleteConfirmationTitle(profile->name()));
    // The question is repeated as the text because macOS does not show the window title of a
    // message box.
    box->setText(profilecard::deleteConfirmationTitle(profile->name()));
    box->setInformativeText(
        profilecard::deleteConfirmationMessage(profile->name(), profile->configDirPath()));
    // Both buttons have the same role, so the pointers are kept to tell the two answers apart
    // later.
    QPushButton *keepFiles = box->addButton(tr("Delete Profile"), QMessageBox::DestructiveRole);
    QPushButton *withFiles = box->addButton(tr("Delete Profile and Files"), QMessageBox::DestructiveRole);
    // As the only button with the reject role it is also what Escape triggers.
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    design::makeDestructiveConfirmation(box);
    connect(box, &QMessageBox::finished, this, [this, box, keepFiles, withFiles] {
        // Deferred, because this runs inside the box's own signal and clickedButton is still read
        // below.
        box->deleteLater();
        if (m_confirmation != box)
            return;
        m_confirmation = nullptr;
        // Takes the profile and clears the member in one step, before removeProfile runs, so the
        // pane is ready for another confirmation whatever the deletion leads to.
        const Ref<Profile> pending = std::exchange(m_pendingDeletion, nullptr);
        QAbstractButton *clicked = box->clickedButton();
        // Cancel, or a box closed without a button, matches neither pointer and deletes nothing.
        // The second comparison becomes removeFiles: false for "Delete Profile", true for "Delete
        // Profile and Files".
        if (pending && (clicked == keepFiles || clicked == withFiles))
            removeProfile(pending, clicked == withFiles);
    });
    m_confirmation = box;
    box->open();
}

} // namespace corvane
