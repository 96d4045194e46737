// The design system's controls: the first entries of the gallery.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/AutomationRun.h"
#include "model/ModelContainer.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "ui/workspace/AutomationRunBanner.h"
#include "ui/design/CaretEndTextField.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoDatePicker.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/KestoPicker.h"
#include "ui/design/KestoTabBar.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/ShortcutBadge.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::design;
using namespace corvane::gallery;

namespace {

// Fixed ids, in the order the controls are made.
QUuid nextId()
{
    // Counts up and pads to twelve digits, so the first id ends in 000000000001. The counter is
    // never reset: one call of controls() takes six ids, two for the chats and two for each
    // banner, and a second call in the same process goes on from the seventh.
    static int n = 0;
    return QUuid(QStringLiteral("{00000000-0000-4000-9000-%1}").arg(++n, 12, 10, QLatin1Char('0')));
}

// Lays out one line of the gallery. The caption has a fixed width, so the controls of all rows
// start at the same x. The layout makes the new widget the parent of everything passed in.
QWidget *row(const QString &caption, const QList<QWidget *> &widgets)
{
    auto *w = new QWidget;
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *label = new QLabel(caption);
    label->setFixedWidth(130);
    label->setFont(designFont(Size::titleFont, QFont::Normal));
    layout->addWidget(label);
    for (QWidget *x : widgets)
        layout->addWidget(x, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the controls stay together at the left instead of being spread
    // over the row.
    layout->addStretch();
    return w;
}

// Either string may be empty: the tinted button has no icon, and several toolbar buttons have no
// title.
KestoButton *button(const QString &icon, const QString &title, const KestoButtonStyle &style)
{
    return new KestoButton(icon, title, style);
}

// Builds the panel from top to bottom, one row for each kind of control. The controls are made
// without a parent and get one when their row is laid out. The size argument is unused, so the
// panel comes back without being resized here.
QWidget *controls(GallerySeed &seed, QSize)
{
    // Needed at the very end, for the colour of the separator.
    const QPalette palette = QApplication::palette();
    auto *panel = new VisualEffectBackground(VisualEffectBackground::Material::windowBackground);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Design controls"));
    title->setFont(designFont(15, QFont::DemiBold));
    v->addWidget(title);

    // The loading, badge and disabled states are reached through setters, so these three buttons
    // need variables; the others in the row are made in place.
    auto *loading = button(QStringLiteral("arrow.clockwise"), QStringLiteral("Syncing"),
                           KestoButtonStyle::filled(FilledTone::purple()));
    loading->setLoading(true);
    auto *withBadge = button(QStringLiteral("plus"), QStringLiteral("New Chat"),
                             KestoButtonStyle::filled(FilledTone::blue()));
    withBadge->setStaticShortcut(QStringLiteral("Ctrl+Shift+T"));
    withBadge->setTrailingBadge(QStringLiteral("3"));
    auto *disabled = button(QStringLiteral("trash"), QStringLiteral("Delete"),
                            KestoButtonStyle::filled(FilledTone::red()));
    disabled->setEnabled(false);
    v->addWidget(row(
        QStringLiteral("KestoButton filled"),
        { withBadge,
          button(QStringLiteral("checkmark"), QStringLiteral("Approve"),
                 KestoButtonStyle::filled(FilledTone::green())),
          loading, disabled,
          button({}, QStringLiteral("Tinted"),
                 KestoButtonStyle::filled(FilledTone::tinted(QColor(QStringLiteral("#7B61FF")), 0.5))) }));

    // Seven buttons in all: an icon alone in each of the four sizes, then one with a title and
    // shortcut, and one each in the destructive and secondary tints.
    QList<QWidget *> toolbar;
    for (auto size : { HoverButtonSize::tabItem, HoverButtonSize::small, HoverButtonSize::regular,
                       HoverButtonSize::large })
        toolbar << button(QStringLiteral("terminal"), {}, KestoButtonStyle::toolbar(size));
    auto *titled = button(QStringLiteral("doc.text"), QStringLiteral("Open"), KestoButtonStyle::toolbar());
    titled->setStaticShortcut(QStringLiteral("Ctrl+O"));
    toolbar << titled
            << button(QStringLiteral("trash"), QStringLiteral("Discard"),
                      KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::destructive()))
            << button(QStringLiteral("ellipsis"), {},
                      KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary()));
    v->addWidget(row(QStringLiteral("KestoButton toolbar"), toolbar));

    // The constructor takes the style first and then icon and title, the reverse of KestoButton,
    // so arguments can't be copied over from the rows above.
    v->addWidget(row(
        QStringLiteral("KestoNSButton"),
        { new KestoNSButton(KestoButtonStyle::filled(FilledTone::blue()), QStringLiteral("play.fill"),
                            QStringLiteral("Run")),
          new KestoNSButton(KestoButtonStyle::filled(FilledTone::orange()), QStringLiteral("bolt.fill"), {}),
          new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::small),
                            QStringLiteral("sidebar.leading"), {}),
          new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary()),
                            QStringLiteral("paperclip"), QStringLiteral("Attach")) }));

    // Each menu gets one action, so neither button is shown with an empty menu. The menus stay
    // closed here.
    auto *menuFilled = new KestoMenuButton(QStringLiteral("plus"), QStringLiteral("Create"),
                                           KestoButtonStyle::filled(FilledTone::teal()));
    menuFilled->contentMenu()->addAction(QStringLiteral("Skill"));
    auto *menuToolbar = new KestoMenuButton(QStringLiteral("ellipsis"), {}, KestoButtonStyle::toolbar());
    menuToolbar->contentMenu()->addAction(QStringLiteral("Rename"));
    v->addWidget(row(QStringLiteral("KestoMenuButton"), { menuFilled, menuToolbar }));

    // An option is its id, its title and an optional icon. Selection goes by id, so the value
    // given to setSelection must be the id of one of the items.
    auto *picker = new KestoPicker;
    picker->setItems({ KestoPickerItem::option(QStringLiteral("opus"), QStringLiteral("Opus"),
                                               QStringLiteral("bolt.fill")),
                       KestoPickerItem::option(QStringLiteral("sonnet"), QStringLiteral("Sonnet")),
                       KestoPickerItem::divider(),
                       KestoPickerItem::option(QStringLiteral("haiku"), QStringLiteral("Haiku")) });
    // Shows in the picture because the selected item, "opus", is the one that has an icon.
    picker->setShowsSelectedIcon(true);
    picker->setSelection(QStringLiteral("opus"));
    auto *filledPicker = new KestoPicker;
    filledPicker->setPickerStyle(KestoPickerStyle::filled(FilledTone::blue()));
    // Ids can be numbers as well as strings; selecting 2 shows "Accept edits".
    filledPicker->setItems({ KestoPickerItem::option(1, QStringLiteral("Ask")),
                             KestoPickerItem::option(2, QStringLiteral("Accept edits")) });
    filledPicker->setSelection(2);
    auto *placeholder = new KestoPicker;
    placeholder->setItems({ KestoPickerItem::option(1, QStringLiteral("30 days")) });
    // No selection is made on this picker, so it shows the placeholder although it has an item.
    placeholder->setPlaceholder(QStringLiteral("Never"));
    v->addWidget(row(QStringLiteral("KestoPicker"), { picker, filledPicker, placeholder }));

    auto *datePicker = new KestoDatePicker;
    // A fixed date and time, so this picker looks the same whenever the gallery is rendered. The
    // other one in the row is left as constructed.
    datePicker->setDate(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    v->addWidget(row(QStringLiteral("KestoDatePicker"), { new KestoDatePicker, datePicker }));

    auto *tabs = new KestoTabBar;
    tabs->setTabs({ { 0, QStringLiteral("folder"), QStringLiteral("Files") },
                    { 1, QStringLiteral("checklist"), QStringLiteral("Plan") },
                    { 2, QStringLiteral("doc.badge.plus"), QStringLiteral("Modified") } });
    // Selects "Plan", the middle tab, so there is an unselected tab on either side of it.
    tabs->setSelectedIndex(1);
    tabs->setFixedWidth(200);
    v->addWidget(row(QStringLiteral("KestoTabBar"), { tabs }));

    auto *stop = new PulsingStopButton(28, 10);
    // The badge with std::nullopt covers a profile that has no colour; the last one differs from
    // the others in size as well.
    v->addWidget(
        row(QStringLiteral("Badges, stop"),
            { ShortcutBadge::fixed(QStringLiteral("Ctrl+Shift+T"), ShortcutBadgePalette::onTransparent),
              new ProfileColorBadge(QStringLiteral("#7B61FF"), 10), new ProfileColorBadge(std::nullopt, 10),
              new ProfileColorBadge(QStringLiteral("#FF9500"), 16), stop }));

    auto *field = new CaretEndTextField(QStringLiteral("Branch name"), designFont(13, QFont::Normal));
    field->setText(QStringLiteral("feature/gallery"));
    field->setFixedWidth(180);
    // Given two lines of text and a fixed size, so the row's height doesn't depend on the editor's
    // own size hint.
    auto *editor = new InsetlessTextEditor;
    editor->setFont(designFont(13, QFont::Normal));
    editor->setPlainText(QStringLiteral("An editor without insets.\nTab moves the focus."));
    editor->setFixedSize(220, 44);
    v->addWidget(row(QStringLiteral("Text wrappers"), { field, editor }));

    auto *tabBar = new WorkspaceTabBar;
    tabBar->setFixedSize(560, 36);
    // Makes a chat that is never inserted into the seed's store; it lives only through the
    // references to it. Its time comes from the seed's clock, so it doesn't change between runs.
    const auto makeChat = [&seed](const QString &name, const QString &model, const QString &agent) {
        auto chat = store::make<Chat>(nextId(), name, seed.clock().now(), 0,
                                      std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
        chat->setModelId(model);
        chat->setAgentTypeRaw(agent);
        return chat;
    };
    tabBar->setChats({ makeChat(QStringLiteral("Fix login"), QStringLiteral("claude:claude-opus-4-8"),
                     QStringLiteral("claude_code")),
            makeChat(QStringLiteral("Refactor"), QStringLiteral("codex:gpt-5.5"), QStringLiteral("codex")) });
    // The ids are read back from the bar, so setChats has to come first. The first chat is
    // selected and the last is processing, which puts the two states on different tabs.
    tabBar->setSelectedChatId(tabBar->chats().front()->id());
    tabBar->setActivityStates({ { tabBar->chats().back()->id(), ChatActivityState::processing } });
    // Only a name for the tab; this function creates no file there. The same URL goes into the
    // open and the dirty list, since the dirty mark has to match an open file.
    const QUrl file
        = QUrl::fromLocalFile(QStringLiteral("/work/project/src/SessionManagerConfiguration.cpp"));
    tabBar->setOpenFiles({ file });
    tabBar->setDirtyFiles({ file });
    // Called after the last setter, so the bar is brought up to date with all of them.
    tabBar->refresh();
    v->addWidget(row(QStringLiteral("WorkspaceTabBar"), { tabBar }));

    // Both runs get the same count, verdict and failure reason, so any difference between the two
    // banners comes from the status.
    for (const auto status : { AutomationRunStatus::awaitingUserReview, AutomationRunStatus::failed }) {
        auto workspace = store::make<Workspace>(nextId(), QStringLiteral("w"), QDateTime(),
                                                QDateTime(), 0, WorkspacePlanStatus::inProgress, std::nullopt,
                                                false, std::nullopt, std::nullopt);
        // The run is created for this workspace, and the banner below is handed the workspace
        // rather than the run. The status is therefore set on both, to keep them in agreement.
        auto run = AutomationRun::create(workspace, std::nullopt, nextId(), QStringLiteral("ship"),
                                         QString(), WorkspaceCreationMode::simple, status, status);
        run->setIterationCount(2);
        run->setReviewVerdictRaw(QStringLiteral("needsChanges"));
        run->setFailureReason(QStringLiteral("Gate \"tests\" failed three times."));
        workspace->setAutomationStatus(status);
        auto *banner = new AutomationRunBanner(workspace, nullptr);
        banner->setFixedWidth(360);
        v->addWidget(row(QStringLiteral("Run banner"), { banner }));
    }

    // A plain widget paints nothing by itself. Auto-fill makes it paint its Window colour, and
    // that colour is replaced in a copy of the palette, so no other widget is affected.
    auto *separator = new QWidget;
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette sp = palette;
    sp.setColor(QPalette::Window, separatorLineColor(palette));
    separator->setPalette(sp);
    v->addWidget(separator);
    // Collects the spare height below the last row, so the rows keep their spacing when the panel
    // is taller than its content.
    v->addStretch();
    return panel;
}

// The initializer adds the entry before main runs; the constant exists only to have one.
const bool registered = GalleryRegistry::shared().add({ QStringLiteral("design-controls"), QSize(760, 720), &controls, 0 });

} // namespace
