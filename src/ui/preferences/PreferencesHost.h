#pragma once

#include <QUrl>
#include <QUuid>

#include <memory>

namespace corvane {

namespace store {
class ModelContainer;
}

// What the settings window needs from the application shell, which this folder cannot see: the
// shell implements it and installs it at launch. Without one, the steps that need it are skipped.
class PreferencesHost
{
public:
    virtual ~PreferencesHost() = default;
    // The build's public pages; an empty address leaves its link row out.
    virtual QUrl roadmapAddress() const = 0;
    virtual QUrl donateAddress() const = 0;
    // The updater's automatic check, and a check the user asked for.
    virtual bool automaticUpdateChecks() const { return false; }
    virtual void setAutomaticUpdateChecks(bool) { }
    virtual void checkForUpdates() { }
    // The application's store, whose main context the archive panes list.
    virtual std::shared_ptr<store::ModelContainer> modelContainer() const { return nullptr; }
    // Brings a main window forward and restores the archived item there.
    virtual void restoreAndNavigateToChat(const QUuid &) { }
    virtual void restoreAndNavigateToWorkspace(const QUuid &) { }

    static PreferencesHost *installed();
    static void install(PreferencesHost *host);
};

} // namespace corvane
