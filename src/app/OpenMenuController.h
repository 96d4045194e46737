#pragma once

#include "git/IDE.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace corvane {

class InstalledEditors;

// The open-in menu of a chat's folder: the desktop's file manager, the terminal, and every
// detected editor with its icon. Built afresh at every showing from what is known of the editors,
// which are detected off the main thread; an open menu gains the editors when they arrive. Main
// thread only.
class OpenMenuController : public QObject
{
    Q_OBJECT
public:
    static QString revealTitle() { return QStringLiteral("Show in File Manager"); }

    // The installed editors as the shared detection knows them.
    explicit OpenMenuController(QObject *parent = nullptr);
    // The editors of the given detection (tests).
    OpenMenuController(InstalledEditors *editors, QObject *parent);
    // The given editors (tests).
    OpenMenuController(QList<IDE> detectedIDEs, QObject *parent);

    std::optional<QUrl> currentPath() const { return m_currentPath; }
    QList<IDE> detectedIDEs() const;

    // Remembers the folder, builds the menu and pops it up 60 px left of the anchor's middle,
    // under it.
    void showMenu(const QUrl &folder, QWidget *anchor);
    std::unique_ptr<QMenu> buildMenu(const QUrl &folder);

    void revealInFinderClicked();
    void openInTerminalClicked();
    void openInITermClicked();
    void openInIDEClicked(QAction *item);

    // The editor's icon from its desktop entry's "Icon" (read when it was detected); empty
    // without one.
    static QIcon editorIcon(const IDE &ide);

private:
    void addEditorItems(QMenu &menu);
    void editorsChanged();

    std::optional<QUrl> m_currentPath;
    QList<IDE> m_detectedIDEs;
    QPointer<InstalledEditors> m_editors;
    QPointer<QMenu> m_shownMenu;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::IDE)
