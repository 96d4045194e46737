/*
 * Holds the editable state behind the project settings window and writes it back to the project
 * record and to git. loadSettings() fills the icon and colour from the record, then loadGitInfo()
 * reads branches and remotes in the background; until that ends the model counts as loading and
 * saveSettings() does nothing. Setters change only the model's own fields; saveSettings() copies
 * them to the project and, if the origin address differs from the one loaded, goes on to
 * updateRemote(). Completion is told by onDismiss, a failed remote change by errorMessage(). One
 * observable source stands behind the state, so a change to one field notifies the readers of the
 * others too.
 */
#include "ui/sheets/ProjectSettingsModel.h"

#include "git/GitError.h"
#include "git/GitService.h"
#include "model/HexColor.h"
#include "model/Project.h"
#include "platform/Log.h"
#include "platform/store/ModelContext.h"

#include <QFileInfo>

namespace corvane {

namespace {
const char *const kTag = "ProjectSettings";
}

const QList<ProjectSettingsModel::ColorOption> &ProjectSettingsModel::colorOptions()
{
    // Built on the first call and kept, so the returned reference stays valid. Blue carries the
    // same text as defaultColorHex, so picking it is saved as no colour at all.
    static const QList<ColorOption> options {
        { QStringLiteral("Blue"), QStringLiteral("007AFF") },   { QStringLiteral("Purple"), QStringLiteral("AF52DE") },
        { QStringLiteral("Indigo"), QStringLiteral("5856D6") }, { QStringLiteral("Pink"), QStringLiteral("FF2D55") },
        { QStringLiteral("Red"), QStringLiteral("FF3B30") },    { QStringLiteral("Orange"), QStringLiteral("FF9500") },
        { QStringLiteral("Yellow"), QStringLiteral("FFCC00") }, { QStringLiteral("Green"), QStringLiteral("34C759") },
        { QStringLiteral("Teal"), QStringLiteral("5AC8FA") },   { QStringLiteral("Mint"), QStringLiteral("00C7BE") },
        { QStringLiteral("Brown"), QStringLiteral("A2845E") },  { QStringLiteral("Gray"), QStringLiteral("8E8E93") },
    };
    return options;
}

const QStringList &ProjectSettingsModel::iconOptions()
{
    // "folder.fill" is also defaultIconName, so picking it is saved as no icon.
    static const QStringList options {
        QStringLiteral("folder.fill"),      QStringLiteral("doc.fill"),
        QStringLiteral("tray.fill"),        QStringLiteral("archivebox.fill"),
        QStringLiteral("shippingbox.fill"), QStringLiteral("cube.fill"),
        QStringLiteral("hammer.fill"),      QStringLiteral("wrench.and.screwdriver.fill"),
        QStringLiteral("terminal.fill"),    QStringLiteral("chevron.left.forwardslash.chevron.right"),
        QStringLiteral("cpu"),              QStringLiteral("memorychip.fill"),
        QStringLiteral("globe"),            QStringLiteral("cloud.fill"),
        QStringLiteral("network"),          QStringLiteral("antenna.radiowaves.left.and.right"),
        QStringLiteral("server.rack"),      QStringLiteral("wifi"),
        QStringLiteral("photo.fill"),       QStringLiteral("camera.fill"),
        QStringLiteral("film.fill"),        QStringLiteral("music.note"),
        QStringLiteral("headphones"),       QStringLiteral("paintbrush.fill"),
        QStringLiteral("chart.bar.fill"),   QStringLiteral("chart.pie.fill"),
        QStringLiteral("cylinder.fill"),    QStringLiteral("tablecells.fill"),
        QStringLiteral("externaldrive.fill"), QStringLiteral("opticaldisc.fill"),
        QStringLiteral("star.fill"),        QStringLiteral("heart.fill"),
        QStringLiteral("bolt.fill"),        QStringLiteral("flame.fill"),
        QStringLiteral("leaf.fill"),        QStringLiteral("gamecontroller.fill"),
        QStringLiteral("book.fill"),        QStringLiteral("flag.fill"),
        QStringLiteral("tag.fill"),         QStringLiteral("bell.fill"),
    };
    return options;
}

std::shared_ptr<ProjectSettingsModel> ProjectSettingsModel::create(store::Ref<Project> project,
                                                                   store::ModelContext &context)
{
    // The constructor is private, which std::make_shared cannot reach, hence the plain new. The
    // shared owner is required: loadSettings() and saveSettings() take weak and shared pointers
    // from the object itself.
    return std::shared_ptr<ProjectSettingsModel>(new ProjectSettingsModel(std::move(project), context));
}

ProjectSettingsModel::ProjectSettingsModel(store::Ref<Project> project, store::ModelContext &context)
    : m_project(std::move(project))
    , m_context(context)
{
}

ProjectSettingsModel::~ProjectSettingsModel() = default;

QList<GitBranch> ProjectSettingsModel::branches() const
{
    // Marks the state as read, so that an observer running now is told of the next changed(). The
    // other getters do the same; one that left it out would leave its reader showing old values.
    m_source.access();
    return m_branches;
}

QString ProjectSettingsModel::remoteOriginURL() const
{
    m_source.access();
    return m_remoteOriginURL;
}

void ProjectSettingsModel::setRemoteOriginURL(const QString &url)
{
    // An equal value returns without notifying, which spares a render that would change nothing.
    if (url == m_remoteOriginURL)
        return;
    m_remoteOriginURL = url;
    changed();
}

QString ProjectSettingsModel::originalRemoteURL() const
{
    m_source.access();
    return m_originalRemoteURL;
}

QString ProjectSettingsModel::selectedBranch() const
{
    m_source.access();
    return m_selectedBranch;
}

void ProjectSettingsModel::setSelectedBranch(const QString &branch)
{
    if (branch == m_selectedBranch)
        return;
    m_selectedBranch = branch;
    changed();
}

bool ProjectSettingsModel::isLoading() const
{
    m_source.access();
    return m_isLoading;
}

bool ProjectSettingsModel::isSavingRemote() const
{
    m_source.access();
    return m_isSavingRemote;
}

std::optional<QString> ProjectSettingsModel::errorMessage() const
{
    m_source.access();
    return m_errorMessage;
}

QString ProjectSettingsModel::selectedIconName() const
{
    m_source.access();
    return m_selectedIconName;
}

void ProjectSettingsModel::setSelectedIconName(const QString &name)
{
    if (name == m_selectedIconName)
        return;
    m_selectedIconName = name;
    changed();
}

QString ProjectSettingsModel::selectedColorHex() const
{
    m_source.access();
    return m_selectedColorHex;
}

void ProjectSettingsModel::setSelectedColorHex(const QString &hex)
{
    if (hex == m_selectedColorHex)
        return;
    m_selectedColorHex = hex;
    changed();
}

QColor ProjectSettingsModel::effectiveColor() const
{
    // Reads through the getter rather than the field, so that the read is observed. The fallback
    // is the same blue as defaultColorHex, 007AFF.
    return colorFromHex(selectedColorHex()).value_or(QColor(0x00, 0x7A, 0xFF));
}

bool ProjectSettingsModel::isDoneDisabled() const
{
    m_source.access();
    return m_isLoading || m_isSavingRemote;
}

void ProjectSettingsModel::loadSettings()
{
    // A second run would replace choices not yet saved with the stored ones.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    m_selectedIconName = m_project->iconName().value_or(defaultIconName);
    m_selectedColorHex = m_project->colorHex().value_or(defaultColorHex);
    // Notifies before git is asked, so the stored icon and colour show while the lists are still
    // loading.
    changed();
    // Only a weak pointer goes along: reading the lists does not keep the model alive once its
    // owners have let go.
    loadGitInfo(weak_from_this(), m_project->path());
}

QCoro::Task<> ProjectSettingsModel::loadGitInfo(std::weak_ptr<ProjectSettingsModel> weak, QUrl folder)
{
    GitService git(folder);
    // Both start now; the service runs them in turn and they are awaited branches first.
    auto branchesTask = git.listBranches();
    auto remotesTask = git.listRemotes();
    QList<GitBranch> branches;
    std::optional<QString> origin;
    try {
        branches = co_await std::move(branchesTask);
    } catch (const std::exception &error) {
        // A folder that is not a repository simply offers no branches.
        clog(kTag) << "Could not list branches:" << userFacingDescription(error);
    }
    try {
        for (const GitRemote &remote : co_await std::move(remotesTask)) {
            if (remote.name == QLatin1String("origin")) {
                origin = remote.url;
                break;
            }
        }
    } catch (const std::exception &error) {
        clog(kTag) << "Could not list remotes:" << userFacingDescription(error);
    }
    // Taken only after both waits. If the model has gone meanwhile, the results are dropped.
    auto self = weak.lock();
    if (!self)
        co_return;
    self->m_branches = branches;
    // With no "origin", both addresses stay empty, and updateRemote() later takes the empty
    // original to mean that the remote must be added rather than changed.
    if (origin) {
        self->m_remoteOriginURL = *origin;
        self->m_originalRemoteURL = *origin;
    }
    // Set together with the end of loading, because saveSettings() writes an empty selection as
    // "no base branch". Until this line runs, the field does not yet reflect the record.
    self->m_selectedBranch = self->m_project->defaultNewBranch().value_or(QString());
    // Reached after a failed listing too, since both catch blocks fall through; a folder without a
    // repository therefore still gets a working "Done".
    self->m_isLoading = false;
    self->changed();
}

void ProjectSettingsModel::applyChosenFolder(const QUrl &folder)
{
    if (!folder.isValid() || folder.isEmpty())
        return;
    m_project->setPath(folder);
    // The project takes the name of its folder: choosing /home/me/app names it "app".
    m_project->setName(QFileInfo(folder.toLocalFile()).fileName());
    save("project folder");
}

// Reports a failure only to the log, where "what" names the thing being saved; callers carry on
// either way.
void ProjectSettingsModel::save(const char *what)
{
    try {
        m_context.save();
    } catch (const std::exception &error) {
        // The change stays in the context and goes out with its next save.
        clog(kTag) << "Failed to save the" << what << ":" << error.what();
    }
}

void ProjectSettingsModel::saveSettings()
{
    // Guards callers that do not go through the button, such as a request to close the window, and
    // stops a second remote change from starting while one runs.
    if (isDoneDisabled())
        return;
    // Defaults are stored as no value, which loadSettings() turns back into the default with
    // value_or. Picking "folder.fill" thus clears the icon, while "star.fill" is stored as it is.
    m_project->setIconName(m_selectedIconName == defaultIconName ? std::nullopt
                                                                 : std::optional<QString>(m_selectedIconName));
    m_project->setColorHex(m_selectedColorHex == defaultColorHex ? std::nullopt
                                                                 : std::optional<QString>(m_selectedColorHex));
    m_project->setDefaultNewBranch(m_selectedBranch.isEmpty() ? std::nullopt
                                                              : std::optional<QString>(m_selectedBranch));
    // Comes before the remote change, so icon, colour and base branch are handed to the store even
    // when git then fails and the sheet stays open.
    save("project settings");
    if (m_remoteOriginURL == m_originalRemoteURL) {
        Q_EMIT onDismiss();
        return;
    }
    m_isSavingRemote = true;
    // Clears the message of an earlier attempt, so a retry does not run beneath an old error.
    m_errorMessage.reset();
    changed();
    // Hands over a shared pointer, which keeps the model alive until git has finished, even if the
    // sheet goes first.
    updateRemote(shared_from_this(), m_project->path(), m_remoteOriginURL.trimmed());
}

// Picks the git command from the old and the new address. Empty to "x" adds the remote, "x" to "y"
// changes it, and "x" to empty removes it. Empty to blanks only, which arrive here trimmed to
// nothing, runs no command and simply dismisses.
QCoro::Task<> ProjectSettingsModel::updateRemote(std::shared_ptr<ProjectSettingsModel> self, QUrl folder,
                                                 QString address)
{
    GitService git(folder);
    const QString origin = QString::fromUtf8("origin");
    const QStringList removeArguments { QString::fromUtf8("remote"), QString::fromUtf8("remove"), origin };
    try {
        if (address.isEmpty()) {
            // git reports an error when asked to remove a remote that does not exist, so this runs
            // only if one was loaded.
            if (!self->m_originalRemoteURL.isEmpty())
                co_await git.run(removeArguments);
        } else if (self->m_originalRemoteURL.isEmpty()) {
            co_await git.addRemote(origin, address);
        } else {
            co_await git.setRemoteURL(origin, address);
        }
    } catch (const std::exception &error) {
        // Ends the saving state without onDismiss: the sheet stays open with the message, and
        // "Done" works again. The original address is left alone, so the next attempt still sees a
        // difference and chooses the same kind of command.
        self->m_isSavingRemote = false;
        self->m_errorMessage = QString::fromUtf8("Failed to update remote: ") + userFacingDescription(error);
        // git's text may quote the address, which can carry credentials: shown, not logged.
        clog(kTag) << "Failed to update remote \"origin\"";
        self->changed();
        co_return;
    }
    self->m_isSavingRemote = false;
    self->changed();
    // Emitted last, when the state is already settled. The coroutine's own pointer keeps the model
    // alive while the slots run, even if one of them destroys the sheet.
    Q_EMIT self->onDismiss();
}

} // namespace corvane
