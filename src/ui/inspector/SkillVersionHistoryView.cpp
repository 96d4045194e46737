/*
 * Shows a skill's saved versions as a list, or a placeholder when there are none, and lets the
 * user preview, label, restore or delete one. Data takes one path: refresh() puts the selected
 * skill's sorted versions into the view model, and render() compares them with the list model and
 * replaces its rows when they differ. The context menu and the hover button are filled by the same
 * builder, whose entries lead to the action methods. The hovered row, the version whose label is
 * being edited and the version awaiting confirmation are kept between events, so each change to
 * the rows has to bring the first two back in line.
 */
#include "ui/inspector/SkillVersionHistoryView.h"

#include "ui/design/DestructiveConfirmation.h"

#include "library/SkillsService.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ModelContainer.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/SkillPageMetrics.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorPresenter.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillPageParts.h"
#include "ui/inspector/VersionRowView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace corvane {

namespace metrics = design::SkillPages;
using design::DesignColors;

namespace {

// Colour and pixel ratio are fixed when the icon is made. That is enough here, since the menus are
// filled anew each time they open.
QIcon menuIcon(const QString &symbol, const QWidget *widget)
{
    return design::SymbolIcon::icon(symbol, 16, DesignColors::of(widget).primary,
                                    widget->devicePixelRatioF());
}

// The history list: rows of varying height, padded inside its scroll area.
class VersionList : public QListView
{
public:
    // A subclass is needed because setViewportMargins() is protected.
    explicit VersionList(QWidget *parent)
        : QListView(parent)
    {
        setViewportMargins(metrics::historyPaddingH, metrics::historyPaddingV, metrics::historyPaddingH,
                           metrics::historyPaddingV);
    }
};

} // namespace

SkillVersionHistoryView::SkillVersionHistoryView(store::Ref<Skill> skill, InspectorViewModel *inspector,
                                                 std::shared_ptr<store::ModelContainer> container,
                                                 std::shared_ptr<InspectorPresenter> presenter,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_skill(std::move(skill))
    , m_vm(inspector)
    , m_container(std::move(container))
    , m_presenter(std::move(presenter))
    , m_clock(&Clock::system())
{
    setObjectName(QStringLiteral("skillHistoryPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *banner = new skillpages::RoundedFill(
        0, [](const DesignColors &c) { return design::withAlpha(c.red, metrics::bannerFill); }, this);
    banner->setObjectName(QStringLiteral("restoreErrorBanner"));
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(metrics::bannerPaddingH, metrics::bannerPaddingV,
                                     metrics::bannerPaddingH, metrics::bannerPaddingV);
    bannerLayout->setSpacing(metrics::bannerGap);
    const auto red = [](const DesignColors &c) { return c.red; };
    bannerLayout->addWidget(skillpages::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                                    metrics::bannerFont, red, banner));
    m_bannerText = skillpages::textLabel(QString(), metrics::bannerFont, QFont::Normal, red, banner);
    m_bannerText->setObjectName(QStringLiteral("restoreErrorText"));
    m_bannerText->setWordWrap(true);
    bannerLayout->addWidget(m_bannerText, 1);
    auto *close = new QToolButton(banner);
    close->setObjectName(QStringLiteral("dismissRestoreError"));
    close->setAutoRaise(true);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    const qreal closeSide = design::DesignScale::scaled(metrics::bannerClose);
    close->setIcon(
        design::SymbolIcon::icon(QStringLiteral("xmark"), closeSide, DesignColors::of(this).secondary));
    close->setIconSize(QSize(qCeil(closeSide), qCeil(closeSide)));
    connect(close, &QToolButton::clicked, this, &SkillVersionHistoryView::dismissRestoreError);
    bannerLayout->addWidget(close);
    // The banner stays hidden until setRestoreError() is given a message.
    banner->hide();
    m_banner = banner;
    layout->addWidget(banner);

    m_body = new QStackedWidget(this);
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("noVersionHistory"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(metrics::emptyGap);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(skillpages::symbolLabel(
                               QStringLiteral("clock.arrow.circlepath"), metrics::placeholderSymbol,
                               [](const DesignColors &c) { return c.tertiary; }, m_empty),
                           0, Qt::AlignHCenter);
    emptyLayout->addWidget(skillpages::textLabel(
                               tr("No Version History"), metrics::placeholderTitle, QFont::Medium,
                               [](const DesignColors &c) { return c.primary; }, m_empty),
                           0, Qt::AlignHCenter);
    auto *hint = skillpages::textLabel(
        tr("Versions are saved automatically\nwhen you edit and save a skill."), metrics::placeholderText,
        QFont::Normal, [](const DesignColors &c) { return c.secondary; }, m_empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(hint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(m_empty);

    m_list = new VersionList(m_body);
    m_list->setObjectName(QStringLiteral("versionList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Rows differ in height, so scrolling by whole items would jump unevenly.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, mouse moves would arrive only while a button is held, and the hover button
    // would not follow the pointer.
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new SkillVersionListModel(this);
    m_rowView = new VersionRowView(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_rowView);
    // An item view gets its mouse events on the viewport, so the filter has to sit there and not
    // on the list.
    m_list->viewport()->installEventFilter(this);
    // The position is in viewport coordinates, which is why it is used for indexAt() as it is and
    // mapped to the screen from the viewport. A click below the last row finds no version and
    // opens no menu.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const store::Ref<SkillVersion> version = m_model->versionAt(m_list->indexAt(pos));
        if (!version)
            return;
        auto *menu = new QMenu(this);
        // Each right click makes a new menu, which deletes itself once closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        buildVersionMenu(menu, version);
        menu->popup(m_list->viewport()->mapToGlobal(pos));
    });
    // Scrolling moves the rows under a resting pointer, so the hovered row is no longer known; the
    // button goes until the next mouse move.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { setHoveredRow(-1); });
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    // One menu button serves every row: it sits on the row under the pointer.
    m_menuButton = new design::KestoMenuButton(
        QStringLiteral("ellipsis"), QString(),
        design::KestoButtonStyle::toolbar(design::HoverButtonSize::small, design::ToolbarTint::secondary()),
        m_list->viewport());
    m_menuButton->setObjectName(QStringLiteral("versionMenuButton"));
    m_menuButton->hide();
    // The one menu is shared by the rows, so its entries are rebuilt for the row hovered at the
    // moment it opens. With no hovered row it is left empty.
    connect(m_menuButton->contentMenu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_menuButton->contentMenu();
        menu->clear();
        if (const store::Ref<SkillVersion> version = m_model->versionAt(m_model->index(m_hoveredRow)))
            buildVersionMenu(menu, version);
    });

    // The observer must exist before refresh(), which renders through it, and the list before
    // setClock(), which repaints it.
    m_render = new ui::RenderObserver(this, [this] { render(); });
    setClock(m_clock);
    refresh();
    m_render->render();
}

SkillVersionHistoryView::~SkillVersionHistoryView() = default;

// Null goes back to the system clock. The tick only repaints the visible rows; it doesn't read the
// versions again.
void SkillVersionHistoryView::setClock(Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
    // One tick moves every relative date on together.
    m_tick = m_clock->schedule(
        metrics::relativeDateTickMs, this, [this] { m_list->viewport()->update(); }, true);
    m_list->viewport()->update();
}

// The test is on the version number, not the position in the list. If the skill's current number
// is 5 and no row has that number, no row is marked.
bool SkillVersionHistoryView::isLatest(const SkillVersion &version) const
{
    return version.versionNumber() == m_skill->currentVersionNumber();
}

// Only stores the text for saveLabel(); an open editor is not updated until syncLabelEditor() next
// runs.
void SkillVersionHistoryView::setEditingLabelText(const QString &text)
{
    m_editingLabelText = text;
}

void SkillVersionHistoryView::render()
{
    const std::vector<store::Ref<SkillVersion>> versions = m_vm->skillVersions();
    // The current mark follows the skill's number.
    (void)m_skill->currentVersionNumber();
    // The model is replaced only when the list really differs, so an ordinary render leaves an
    // open label editor and the hover button alone.
    if (versions != m_model->versions()) {
        m_model->setVersions(versions);
        // The old index belongs to the replaced rows. Clearing it makes syncLabelEditor() treat
        // the editor as closed and open one on the row where the edited version now stands.
        m_editorIndex = QPersistentModelIndex();
        // The same row number may now mean another version.
        setHoveredRow(-1);
        syncLabelEditor();
    }
    m_body->setCurrentWidget(versions.empty() ? m_empty : static_cast<QWidget *>(m_list));
    // Repainted even when the list is unchanged, since the current mark may have moved.
    m_list->viewport()->update();
}

// Reads from the view model's selected skill, not from m_skill. With nothing selected the versions
// stay as they are, and only the render follows.
void SkillVersionHistoryView::refresh()
{
    if (const store::Ref<Skill> selected = m_vm->selectedSkill())
        m_vm->setSkillVersions(selected->sortedVersions());
    // The rows follow at once, so that what the user did shows before the next turn.
    if (m_render)
        m_render->render();
}

void SkillVersionHistoryView::buildVersionMenu(QMenu *menu, const store::Ref<SkillVersion> &version)
{
    const QPointer<SkillVersionHistoryView> self(this);
    const auto entry = [&](const QString &text, const QString &symbol, auto action) {
        QAction *item = menu->addAction(menuIcon(symbol, this), text);
        // The handler holds its own reference to the version, so the entry still acts on the right
        // one if the rows change while the menu is open.
        connect(item, &QAction::triggered, this, [self, version, action] {
            if (self)
                (self->*action)(version);
        });
        return item;
    };
    entry(tr("Preview"), QStringLiteral("eye"), &SkillVersionHistoryView::preview);
    entry(tr("Restore This Version"), QStringLiteral("arrow.uturn.backward"),
          &SkillVersionHistoryView::askRestore);
    // Both texts start the same edit; only the wording depends on whether a label is set.
    entry(version->label() ? tr("Edit Label") : tr("Add Label"), QStringLiteral("tag"),
          &SkillVersionHistoryView::startEditLabel);
    menu->addSeparator();
    QAction *remove
        = entry(tr("Delete Version"), QStringLiteral("trash"), &SkillVersionHistoryView::deleteVersion);
    remove->setObjectName(QStringLiteral("destructive"));
}

// Starting on a second version while a first is being edited drops the first one's unsaved text,
// as the id and the text are both overwritten. syncLabelEditor() then moves the editor over.
void SkillVersionHistoryView::startEditLabel(const store::Ref<SkillVersion> &version)
{
    m_editingLabelVersionId = version->id();
    m_editingLabelText = version->label().value_or(QString());
    syncLabelEditor();
}

// Blank input removes the label: " beta " is stored as "beta", while two spaces trim to nothing
// and store no label, after which the menu offers "Add Label" again.
void SkillVersionHistoryView::saveLabel(const store::Ref<SkillVersion> &version)
{
    const QString text = skillpages::trimmedSpaces(m_editingLabelText);
    version->setLabel(text.isEmpty() ? std::nullopt : std::optional(text));
    // The id is cleared first, because syncLabelEditor() closes the editor only when the wanted
    // row is no longer the open one.
    m_editingLabelVersionId.reset();
    syncLabelEditor();
    refresh();
    // The row is looked up after the refresh, which may have moved it. It is reported by hand
    // because a new label alone need not make the version list differ in render().
    const QModelIndex index = m_model->indexOf(version->id());
    m_model->rowChanged(index.row());
}

// The typed text is left in m_editingLabelText; the next startEditLabel() overwrites it.
void SkillVersionHistoryView::cancelEditLabel()
{
    m_editingLabelVersionId.reset();
    syncLabelEditor();
}

// Brings the list's one persistent editor in line with m_editingLabelVersionId. If the editor is
// on row 0 and the id now belongs to row 2, row 0 is closed and reported as changed, then row 2 is
// reported, opened, filled and focused. With no id, or one that has no row, it stops after
// closing.
void SkillVersionHistoryView::syncLabelEditor()
{
    const QModelIndex wanted
        = m_editingLabelVersionId ? m_model->indexOf(*m_editingLabelVersionId) : QModelIndex();
    if (m_editorIndex.isValid() && m_editorIndex != wanted) {
        // The row number is read before the index is cleared, since the change must still be
        // reported for it.
        const int row = m_editorIndex.row();
        m_list->closePersistentEditor(m_editorIndex);
        m_editorIndex = QPersistentModelIndex();
        m_model->rowChanged(row);
    }
    if (!wanted.isValid())
        return;
    if (m_editorIndex != wanted) {
        m_editorIndex = wanted;
        // The row is reported before the editor opens, because a row's geometry takes into account
        // whether its label is being edited.
        m_model->rowChanged(wanted.row());
        m_list->openPersistentEditor(wanted);
    }
    // Runs for an editor that was already open too, so its text is set back to the stored one and
    // it regains the focus.
    if (auto *editor = qobject_cast<VersionLabelEditor *>(m_list->indexWidget(wanted))) {
        editor->field()->setText(m_editingLabelText);
        editor->field()->setFocus();
    }
}

void SkillVersionHistoryView::preview(const store::Ref<SkillVersion> &version)
{
    m_presenter->showSkillVersionPreview(version, m_skill->name(), window());
}

// Asks first and restores later: open() returns at once, so the chosen version waits in
// m_versionToRestore until a button is clicked. A confirmation still around from an earlier
// request is discarded, and the new version replaces the old one.
void SkillVersionHistoryView::askRestore(const store::Ref<SkillVersion> &version)
{
    m_versionToRestore = version;
    if (m_confirm)
        m_confirm->deleteLater();
    m_confirm = new QMessageBox(QMessageBox::NoIcon, tr("Restore Version"), tr("Restore Version"),
                                QMessageBox::NoButton, this);
    m_confirm->setObjectName(QStringLiteral("restoreConfirmation"));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm->setWindowModality(Qt::WindowModal);
    m_confirm->setInformativeText(
        tr("Restore to v%1? The current state will be saved as a new version first.")
            .arg(version->versionNumber()));
    QPushButton *cancel = m_confirm->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *restore = m_confirm->addButton(tr("Restore"), QMessageBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancelRestore"));
    restore->setObjectName(QStringLiteral("confirmRestore"));
    // Return restores and Escape cancels.
    m_confirm->setDefaultButton(restore);
    m_confirm->setEscapeButton(cancel);
    connect(m_confirm, &QMessageBox::buttonClicked, this, [this, restore](QAbstractButton *button) {
        if (button == restore)
            confirmRestore();
        else
            cancelRestore();
    });
    design::fitWindowTitle(m_confirm);
    m_confirm->open();
}

// With the version forgotten, a later confirmRestore() does nothing.
void SkillVersionHistoryView::cancelRestore()
{
    m_versionToRestore = nullptr;
}

void SkillVersionHistoryView::confirmRestore()
{
    // Takes the version and clears the member in one step, so a second call finds nothing to
    // restore.
    const store::Ref<SkillVersion> version = std::exchange(m_versionToRestore, nullptr);
    if (!version)
        return;
    store::ModelContext &context = m_container->mainContext();
    try {
        SkillsService::restoreVersion(*version, *m_skill, context);
    } catch (const LibraryError &error) {
        // A refused restore ends here with the banner showing the reason; nothing is saved,
        // reloaded or announced.
        setRestoreError(error.description());
        return;
    }
    try {
        context.save();
    } catch (const std::exception &error) {
        // The files are back either way; the store catches up with its next save.
        logFailure("InspectorVM", QStringLiteral("Saving after a restore"), error);
    }
    // Reached even when the save failed. The old error is cleared, the version list is read again,
    // the view model reloads the skill, and only then are listeners told, by which time this page
    // is up to date.
    setRestoreError(std::nullopt);
    refresh();
    m_vm->loadSkill(m_skill);
    NotificationCenter::shared().post(QStringLiteral("skillContentDidChange"),
                                      { { QStringLiteral("skillId"), m_skill->id() } });
}

// The refresh after the removal lets render() drop the row and hide the hover button that may have
// stood on it.
void SkillVersionHistoryView::deleteVersion(const store::Ref<SkillVersion> &version)
{
    m_container->mainContext().remove(version);
    refresh();
}

void SkillVersionHistoryView::dismissRestoreError()
{
    setRestoreError(std::nullopt);
}

void SkillVersionHistoryView::setRestoreError(const std::optional<QString> &error)
{
    m_restoreError = error;
    m_bannerText->setText(error.value_or(QString()));
    // Visibility depends on whether an error is present, not on its text: an empty message still
    // shows the banner, and only nullopt hides it.
    m_banner->setVisible(error.has_value());
}

// Row -1 means that no row is hovered.
void SkillVersionHistoryView::setHoveredRow(int row)
{
    if (m_menuButton->contentMenu()->isVisible())
        return; // the open menu keeps its row
    m_hoveredRow = row;
    placeMenuButton();
}

void SkillVersionHistoryView::placeMenuButton()
{
    const QModelIndex index = m_model->index(m_hoveredRow);
    const store::Ref<SkillVersion> version = m_model->versionAt(index);
    if (!version) {
        m_menuButton->hide();
        return;
    }
    // The rectangle is in viewport coordinates and the button is a child of the viewport, so the
    // geometry can be used without mapping.
    const QRect rowRect = m_list->visualRect(index);
    const VersionRowView::Geometry g = m_rowView->geometry(rowRect, *version, isLatest(*version),
                                                           m_editingLabelVersionId == version->id());
    m_menuButton->setGeometry(g.menu);
    m_menuButton->show();
    // The label editor is also a child of the viewport and could otherwise cover the button.
    m_menuButton->raise();
}

// Follows the pointer over the rows; empty space gives row -1 and hides the button. Moving onto
// the button itself sends the viewport no Leave event, as the button is its child, so it doesn't
// vanish under the pointer. A resize keeps the hovered row but changes its rectangle, so the
// button is only placed again.
bool SkillVersionHistoryView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseMove)
            setHoveredRow(m_list->indexAt(static_cast<QMouseEvent *>(event)->pos()).row());
        else if (event->type() == QEvent::Leave)
            setHoveredRow(-1);
        else if (event->type() == QEvent::Resize)
            placeMenuButton();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
