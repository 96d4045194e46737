// The Source Control settings pane (with an account; with no credential helper) and its sheets.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/SourceControlModels.h"
#include "ui/preferences/SourceControlPreferencesView.h"
#include "ui/preferences/SourceControlSheets.h"

#include <QLineEdit>
#include <QListWidget>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the Source Control settings pane and three of its sheets from fixed sample data, and
// registers each builder under a gallery name. A builder constructs the widget, fills its model
// directly or hands it a value, and returns it without a parent, so the caller takes it over. The
// pane entries go through one helper and differ in their accounts and helper state. The sample
// account gets a fresh id on each call, so two calls never yield the same account.
SCAccount sampleAccount()
{
    return SCAccount { QUuid::createUuid(), SCAccountProvider::github, gitHubHost(), QStringLiteral("ada"),
                       QStringLiteral("ada-lovelace") };
}

// Nothing reaches git or GitHub: the state is the one a load would leave.
QWidget *pane(QSize size, QList<SCAccount> accounts, SourceControlPaneModel::HelperState helpers)
{
    // The token check options name a loopback URL instead of GitHub's, so a check started from
    // this pane would stay on the machine.
    auto *view
        = new SourceControlPreferencesView(TokenCheckOptions { QStringLiteral("http://127.0.0.1:9"), 1, {} });
    view->model().showLoaded(std::move(accounts), helpers);
    // The frame wraps the view, so it is the frame that takes the requested size and is returned.
    QWidget *framed = PreferencesWindowController::framePane(PreferencesTab::sourceControl, view, nullptr);
    framed->resize(size);
    return framed;
}

QWidget *addAccountSheet(GallerySeed &, QSize size)
{
    auto *model = new AddAccountSheetModel(TokenCheckOptions { QStringLiteral("http://127.0.0.1:9"), 1, {} });
    auto *sheet = new SCAddAccountSheet(model);
    // The sheet's constructor needs the model, so the model is made first and parented afterwards;
    // from then on it is deleted with the sheet.
    model->setParent(sheet);
    sheet->accountField()->setText(QStringLiteral("ada"));
    // The text goes into both the field and the model. QLineEdit::setText emits textChanged but
    // not textEdited, so setting both keeps them equal however the sheet listens to its fields.
    model->setAccountName(QStringLiteral("ada"));
    sheet->tokenField()->setText(QStringLiteral("ghp_example"));
    model->setToken(QStringLiteral("ghp_example"));
    // The requested width is used, but the height is the sheet's own hint, read once the fields
    // are filled.
    sheet->resize(size.width(), sheet->sizeHint().height());
    return sheet;
}

QWidget *detailSheet(GallerySeed &, QSize)
{
    return new SCAccountDetailSheet(sampleAccount());
}

QWidget *gitSettingsSheet(GallerySeed &, QSize size)
{
    auto *model = new GitSettingsSheetModel;
    // Loaded before the sheet is constructed, so the sheet finds the name, email, patterns and
    // excludes file already in the model.
    model->showLoaded(
        QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
        { QStringLiteral(".DS_Store"), QStringLiteral("*.log"), QStringLiteral("node_modules/") },
        { GlobalExcludesFile::Source::configured, GlobalExcludesFile::expandTilde("~/.gitignore") });
    auto *sheet = new SCGitSettingsSheet(model);
    model->setParent(sheet);
    // The selected pattern has to be one of those loaded above.
    model->setSelectedPattern(QStringLiteral("*.log"));
    sheet->resize(size.width(), sheet->sizeHint().height());
    return sheet;
}

// Registration happens as a side effect of initialising this constant. The && chain stops at the
// first add that returns false, and the entries after it are then not added.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("settings-source-control"), QSize(650, 760),
                                      [](GallerySeed &, QSize size) {
                                          return pane(size, { sampleAccount() },
                                                      SourceControlPaneModel::HelperState::present);
                                      } })
    && GalleryRegistry::shared().add({ QStringLiteral("settings-source-control-no-helper"), QSize(650, 760),
                                       [](GallerySeed &, QSize size) {
                                           return pane(size, {}, SourceControlPaneModel::HelperState::none);
                                       } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-source-control-add-account"), QSize(400, 420), &addAccountSheet })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-source-control-account-details"), QSize(380, 320), &detailSheet })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-source-control-git-settings"), QSize(460, 480), &gitSettingsSheet });

} // namespace
