#include "app/OpenMenuController.h"

#include "platform/RevealInFileManager.h"
#include "ui/design/SymbolIcon.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPalette>
#include <QTextStream>
#include <QWidget>

namespace corvane {

OpenMenuController::OpenMenuController(QObject *parent)
    : OpenMenuController(IDE::detectInstalled(), parent)
{
}

OpenMenuController::OpenMenuController(QList<IDE> detectedIDEs, QObject *parent)
    : QObject(parent)
    , m_detectedIDEs(std::move(detectedIDEs))
{
}

QIcon OpenMenuController::editorIcon(const IDE &ide)
{
    if (!ide.appURL)
        return {};
    QFile entry(ide.appURL->toLocalFile());
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream lines(&entry);
    bool inEntry = false;
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Icon="))) {
            const QString name = line.mid(5).trimmed();
            if (QFileInfo(name).isAbsolute())
                return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
            return QIcon::fromTheme(name);
        }
    }
    return {};
}

std::unique_ptr<QMenu> OpenMenuController::buildMenu(const QUrl &folder)
{
    m_currentPath = folder;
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
    if (!m_detectedIDEs.isEmpty())
        menu->addSeparator();
    for (const IDE &ide : m_detectedIDEs) {
        QAction *item = menu->addAction(editorIcon(ide), QStringLiteral("Open in ") + ide.name);
        item->setData(QVariant::fromValue(ide));
        connect(item, &QAction::triggered, this, [this, item] { openInIDEClicked(item); });
    }
    return menu;
}

void OpenMenuController::showMenu(const QUrl &folder, QWidget *anchor)
{
    if (!anchor)
        return;
    QMenu *menu = buildMenu(folder).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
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
