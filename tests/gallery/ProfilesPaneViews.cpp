// The Profiles pane: four profiles in the four sign-in states a card shows (signed in, checking,
// signed out, unreachable), and the pane with no profile to list.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Profile.h"
#include "ui/design/DesignTokens.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ProfileCard.h"
#include "ui/preferences/ProfilesPreferencesView.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;
using State = ProfileAuthMonitor::AuthState;

namespace {

// The cards as the pane lays them out; the states are given, not looked up, so the picture holds still.
QWidget *profileCards(GallerySeed &seed, QSize size)
{
    // Counted from the seed's fixed now and not from the system clock, so the age of the login is
    // the same in each run.
    const QDateTime login = GallerySeed::now().addDays(-2);
    const struct {
        const char *name;
        std::optional<QString> icon;
        std::optional<QString> color;
        std::optional<QString> email;
        std::optional<QString> codexEmail;
        bool isDefault;
        State claude;
        State codex;
    } rows[] = {
        { "Personal", QStringLiteral("person.fill"), std::nullopt, QStringLiteral("ada@example.com"),
          QStringLiteral("ada@example.com"), true, State::signedIn(QStringLiteral("ada@example.com")),
          State::signedIn(std::nullopt) },
        { "Work", QStringLiteral("briefcase.fill"), QStringLiteral("#FF9F0A"),
          QStringLiteral("ada@work.example"), std::nullopt, false, State::probing(), State::unknown() },
        { "Client A", std::nullopt, QStringLiteral("#bf5af2"), std::nullopt, std::nullopt, false,
          State::signedOut(), State::signedOut() },
        { "Lab", QStringLiteral("flask.fill"), QStringLiteral("#30D158"), std::nullopt, std::nullopt, false,
          State::error(), State::error() },
    };
    auto *pane = new QWidget;
    QVBoxLayout *column = preferences::makePaneColumn(pane, 560);
    // Taken from the table, so adding a row also moves the last-card flag below.
    const int count = int(std::size(rows));
    for (int i = 0; i < count; ++i) {
        const auto &row = rows[i];
        // The login date is given only together with an e-mail: Personal and Work get one, while
        // Client A and Lab get none. Each profile has its own folder, named after it.
        auto profile = store::make<Profile>(
            QUuid::createUuid(), QString::fromUtf8(row.name),
            seed.folder() + QStringLiteral("/Profiles/") + QString::fromUtf8(row.name), row.icon, row.color,
            i, GallerySeed::now(), row.email ? std::optional<QDateTime>(login) : std::nullopt, row.email,
            row.isDefault, std::nullopt);
        profile->setCodexAccountEmail(row.codexEmail);
        // The codex login follows the same rule with its own address, so only Personal gets a date
        // here.
        if (row.codexEmail)
            profile->setCodexLastLoginAt(login);
        seed.context().insert(profile);
        // The two flags mark the first and the last card: with four rows they are true for
        // Personal at 0 and Lab at 3. The two states go straight from the table to the card, one
        // for each tool.
        column->addWidget(new ProfileCard(profile, i == 0, i == count - 1, row.claude, row.codex, pane));
    }
    // Comes from the pane's own view class, so the picture shows the same button without building
    // that view.
    column->addWidget(ProfilesPreferencesView::makeAddProfileButton(pane), 0, Qt::AlignLeft);
    column->addStretch(1);
    // The hand-built column gets its header from the window controller; the empty entry below has
    // its whole pane made by makeTabPane() instead.
    QWidget *framed = PreferencesWindowController::framePane(PreferencesTab::profiles, pane, nullptr);
    framed->resize(size);
    return framed;
}

// Runs at program start; the empty pane is registered only if the first add() succeeds.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("settings-profiles"), QSize(650, 2300), &profileCards })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-profiles-empty"), QSize(650, 300), [](GallerySeed &, QSize size) {
             // No profile is inserted for this entry.
             QWidget *widget = PreferencesWindowController::makeTabPane(PreferencesTab::profiles, nullptr);
             widget->resize(size);
             return widget;
         } });

} // namespace
