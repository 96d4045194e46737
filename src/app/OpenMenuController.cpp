/*
 * Builds the menu that opens one folder in the file manager, a terminal or a detected editor.
 * buildMenu() stores the folder in m_currentPath and the click handlers read it only when
 * triggered, so building another menu redirects the items of an earlier one too. The editors come
 * from a shared InstalledEditors or from a fixed list given at construction. When the shared list
 * changes, the editor items of the remembered menu are replaced in place.
 */
#include "app/OpenMenuController.h"

#include "git/InstalledEditors.h"
#include "platform/RevealInFileManager.h"
#include "ui/design/SymbolIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace corvane {

OpenMenuController::OpenMenuController(QObject *parent)
    : OpenMenuController(&InstalledEditors::shared(), parent)
{
}

OpenMenuController::OpenMenuController(InstalledEditors *editors, QObject *parent)
    : QObject(parent)
    , m_editors(editors)
{
    // Without a source there is nothing to follow, and detectedIDEs() falls back to the
    // controller's own list, which is empty here.
    if (!editors)
        return;
    // Connected before the refresh, so a change it reports is not missed.
    connect(editors, &InstalledEditors::changed, this, &OpenMenuController::editorsChanged);
    // Start looking now, so the first showing already knows them.
    editors->refreshIfStale();
}

OpenMenuController::OpenMenuController(QList<IDE> detectedIDEs, QObject *parent)
    : QObject(parent)
    , m_detectedIDEs(std::move(detectedIDEs))
{
}

QList<IDE> OpenMenuController::detectedIDEs() const
{
    return m_editors ? m_editors->known() : m_detectedIDEs;
}

QIcon OpenMenuController::editorIcon(const IDE &ide)
{
    // A file's picture was read with the editor list: the menu reads no file.
    if (!ide.iconImage.isNull())
        return QIcon(QPixmap::fromImage(ide.iconImage));
    // An absolute path whose picture wasn't read gives an empty icon; only a plain name is looked
    // up in the theme.
    if (ide.iconName.isEmpty() || QFileInfo(ide.iconName).isAbsolute())
        return {};
    return QIcon::fromTheme(ide.iconName);
}

std::unique_ptr<QMenu> OpenMenuController::buildMenu(const QUrl &folder)
{
    m_currentPath = folder;
    // What is known shows now; a stale answer is renewed in the background.
    if (m_editors)
        m_editors->refreshIfStale();
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("openMenu"));
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    connect(menu->addAction(design::SymbolIcon::icon(QStringLiteral("folder"), 14, tint), revealTitle()),
            &QAction::triggered, this, &OpenMenuController::revealInFinderClicked);
    connect(menu->addAction(design::SymbolIcon::icon(QStringLiteral("terminal"), 14, tint),
                            QStringLiteral("Open in Terminal")),
            &QAction::triggered, this, &OpenMenuController::openInTerminalClicked);
    if (IDE::isITermInstalled()) {
        connect(menu->addAction(QStringLiteral("Open in iTerm")), &QAction::triggered, this,
                &OpenMenuController::openInITermClicked);
    }
    addEditorItems(*menu);
    // Remembered so that editors found while the menu is open can still be added to it.
    m_shownMenu = menu.get();
    return menu;
}

void OpenMenuController::addEditorItems(QMenu &menu)
{
    // This property marks the separator and editor items, so a rebuild removes just those and
    // leaves the fixed entries alone.
    static const char *editorItem = "corvaneEditorItem";
    // actions() returns a copy of the list, so removing items does not disturb the loop.
    for (QAction *action : menu.actions()) {
        if (action->property(editorItem).toBool()) {
            menu.removeAction(action);
            action->deleteLater();
        }
    }
    const QList<IDE> editors = detectedIDEs();
    if (!editors.isEmpty())
        menu.addSeparator()->setProperty(editorItem, true);
    for (const IDE &ide : editors) {
        QAction *item = menu.addAction(editorIcon(ide), QStringLiteral("Open in ") + ide.name);
        item->setProperty(editorItem, true);
        // The item carries its own editor, so a click does not depend on a position in a list that
        // may have changed.
        item->setData(QVariant::fromValue(ide));
        connect(item, &QAction::triggered, this, [this, item] { openInIDEClicked(item); });
    }
}

void OpenMenuController::editorsChanged()
{
    if (m_shownMenu)
        addEditorItems(*m_shownMenu);
}

void OpenMenuController::showMenu(const QUrl &folder, QWidget *anchor)
{
    if (!anchor)
        return;
    // popup() returns at once, so the menu must outlive this call: ownership is released and the
    // menu deletes itself when closed.
    QMenu *menu = buildMenu(folder).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opens at the anchor's lower edge, 60 pixels left of its middle: an anchor 100 wide and 30
    // high gives the point (-10, 30) in its own coordinates.
    menu->popup(anchor->mapToGlobal(QPoint(anchor->width() / 2 - 60, anchor->height())));
}

void OpenMenuController::revealInFinderClicked()
{
    if (m_currentPath)
        RevealInFileManager::showFolder(m_currentPath->toLocalFile());
}

void OpenMenuController::openInTerminalClicked()
{
    if (m_currentPath)
        IDE::openInTerminal(*m_currentPath);
}

void OpenMenuController::openInITermClicked()
{
    if (m_currentPath)
        IDE::openInITerm(*m_currentPath);
}

void OpenMenuController::openInIDEClicked(QAction *item)
{
    if (!m_currentPath || !item || !item->data().canConvert<IDE>())
        return;
    IDE::open(item->data().value<IDE>(), *m_currentPath);
}

} // namespace corvane
