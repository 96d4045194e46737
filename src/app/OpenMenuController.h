#pragma once

#include "git/IDE.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace corvane {

// The open-in menu of a chat's folder: the desktop's file manager, the terminal, and every
// detected editor with its icon. Built afresh at every showing. Main thread only.
class OpenMenuController : public QObject
{
    Q_OBJECT
public:
    static QString revealTitle() { return QStringLiteral("Show in File Manager"); }

    // The installed editors, detected once per process.
    explicit OpenMenuController(QObject *parent = nullptr);
    // The given editors (tests).
    OpenMenuController(QList<IDE> detectedIDEs, QObject *parent);

    std::optional<QUrl> currentPath() const { return m_currentPath; }
    const QList<IDE> &detectedIDEs() const { return m_detectedIDEs; }

    // Remembers the folder, builds the menu and pops it up 60 px left of the anchor's middle,
    // under it.
    void showMenu(const QUrl &folder, QWidget *anchor);
    std::unique_ptr<QMenu> buildMenu(const QUrl &folder);

    void revealInFinderClicked();
    void openInTerminalClicked();
    void openInITermClicked();
    void openInIDEClicked(QAction *item);

    // The editor's icon from its desktop entry's "Icon" key; empty without one.
    static QIcon editorIcon(const IDE &ide);

private:
    std::optional<QUrl> m_currentPath;
    QList<IDE> m_detectedIDEs;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::IDE)
