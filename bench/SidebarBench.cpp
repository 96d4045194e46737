#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Observation.h"
#include "session/SessionManager.h"
#include "ui/foundation/RecordTreeModel.h"
#include "ui/foundation/WindowStateModel.h"
#include "../tests/common/SidebarPresenterDouble.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

using namespace corvane;
using store::Ref;

namespace {

// Counts the area a widget repaints, in rows of a given height.
class PaintedRows : public QObject
{
public:
    explicit PaintedRows(int rowHeight)
        : m_rowHeight(rowHeight)
    {
    }
    double rows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            qint64 area = 0;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += qint64(r.width()) * r.height();
            const int width = std::max(1, static_cast<QPaintEvent *>(event)->region().boundingRect().width());
            rows += double(area) / double(width) / m_rowHeight;
        }
        return false;
    }

private:
    int m_rowHeight;
};

constexpr int kProfiles = 5;
constexpr int kProjectsPerProfile = 40;
constexpr int kWorkspacesPerProject = 25;
constexpr int kChatsPerWorkspace = 4;
constexpr int kActivityEntries = 5000;

// 5 profiles × 40 projects × 25 workspaces × 4 chats, saved, with a sidebar model loaded over it.
struct SidebarStore {
    SidebarStore()
    {
        store::StoreConfiguration configuration;
        configuration.name = QStringLiteral("Corvane");
        configuration.folder = dir.path();
        container = store::ModelContainer::open(modelSchema(), configuration);
        auto &context = container->mainContext();
        context.setAutosaveEnabled(false);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        qint64 projectOrder = 0;
        for (int p = 0; p < kProfiles; ++p) {
            auto profile = context.insert(store::make<Profile>(QUuid::createUuid(), QStringLiteral("Profile %1").arg(p),
                                                               dir.filePath(QString::number(p)), std::nullopt,
                                                               std::nullopt, p, now, std::nullopt, std::nullopt,
                                                               p == 0, std::nullopt));
            for (int j = 0; j < kProjectsPerProfile; ++j) {
                auto project = context.insert(store::make<Project>(
                    QStringLiteral("Project %1").arg(j), QUrl::fromLocalFile(dir.filePath("p")), projectOrder++));
                project->setProfile(profile);
                for (int w = 0; w < kWorkspacesPerProject; ++w) {
                    auto workspace = context.insert(store::make<Workspace>(
                        QUuid::createUuid(), QStringLiteral("W%1").arg(w), now, now, w, WorkspacePlanStatus::backlog,
                        std::nullopt, false, std::nullopt, std::nullopt));
                    workspace->setProject(project);
                    workspaces.push_back(workspace);
                    for (int c = 0; c < kChatsPerWorkspace; ++c) {
                        auto chat = context.insert(store::make<Chat>(QUuid::createUuid(), QStringLiteral("C"), now, c,
                                                                     std::nullopt, std::nullopt, false, std::nullopt,
                                                                     std::nullopt));
                        chat->setWorkspace(workspace);
                        chat->setProject(project);
                        chatIds.push_back(chat->id());
                    }
                }
            }
        }
        context.save();
        model = std::make_unique<SidebarViewModel>(container);
        model->loadProjects();
    }

    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<SidebarViewModel> model;
    std::vector<Ref<Workspace>> workspaces;
    std::vector<QUuid> chatIds;
};

// Posts the chat's next activity change, alternating processing and idle.
void postActivityFlip(const QUuid &chat)
{
    static bool flip = false;
    flip = !flip;
    NotificationCenter::shared().post(
        QString::fromLatin1(SessionManager::chatActivityStateDidChange),
        QVariantMap { { QStringLiteral("chatId"), QVariant::fromValue(chat) },
                      { QStringLiteral("state"),
                        QVariant::fromValue(flip ? ChatActivityState::processing : ChatActivityState::idle) } });
}

SidebarStore &sharedStore()
{
    static SidebarStore store;
    return store;
}

} // namespace

// Loading the lists and every profile page's projects.
static void BM_LoadProjectsAndPages(benchmark::State &state)
{
    auto &s = sharedStore();
    size_t listed = 0;
    for (auto _ : state) {
        s.model->loadProjects();
        for (const auto &profile : s.model->profiles())
            listed += s.model->projects(*profile).size();
    }
    benchmark::DoNotOptimize(listed);
}
BENCHMARK(BM_LoadProjectsAndPages)->Unit(benchmark::kMillisecond);

// One workspace's summed activity, with 5,000 chats holding activity entries.
static void BM_WorkspaceActivityState(benchmark::State &state)
{
    auto &s = sharedStore();
    QHash<QUuid, ChatActivityState> states;
    for (int i = 0; i < kActivityEntries; ++i)
        states.insert(s.chatIds[size_t(i) * 4 % s.chatIds.size()],
                      i % 3 == 0 ? ChatActivityState::processing : ChatActivityState::idle);
    s.model->setActivityStates(states);
    for (const auto &workspace : s.workspaces) // relationships loaded, as for rows on screen
        s.model->workspaceActivityState(*workspace);
    size_t next = 0;
    int processing = 0;
    for (auto _ : state) {
        const auto &workspace = *s.workspaces[next];
        next = (next + 1) % s.workspaces.size();
        processing += s.model->workspaceActivityState(workspace) == ChatActivityState::processing;
    }
    benchmark::DoNotOptimize(processing);
}
BENCHMARK(BM_WorkspaceActivityState)->Unit(benchmark::kNanosecond);

// One "chatActivityStateDidChange" delivered and handled, with a row observing that chat and
// rows observing others.
static void BM_ActivityNotificationHandled(benchmark::State &state)
{
    auto &s = sharedStore();
    std::vector<store::ObservationToken> rows;
    int heard = 0;
    for (size_t i = 0; i < 200; ++i) {
        const QUuid id = s.chatIds[i];
        rows.push_back(store::observe(store::trackAccess([&] { s.model->activityState(id); }), [&] { ++heard; }));
    }
    for (auto _ : state)
        postActivityFlip(s.chatIds[0]);
    state.counters["rows_told_per_post"] = double(heard) / double(state.iterations());
}
BENCHMARK(BM_ActivityNotificationHandled)->Unit(benchmark::kMicrosecond);

// Building a window's sidebar: the model's lists, one page per profile and the shown page's rows.
static void BM_BuildSidebarView(benchmark::State &state)
{
    auto &s = sharedStore();
    for (auto _ : state) {
        WindowStateModel windowState;
        SidebarViewModel model(s.container);
        SidebarView view(&model, &windowState, std::make_shared<test::SidebarPresenterDouble>());
        view.resize(280, 800);
        view.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.currentPage());
    }
}
BENCHMARK(BM_BuildSidebarView)->Unit(benchmark::kMillisecond);

// One activity notification for a shown workspace's chat, up to its row's repaint request.
static void BM_SidebarRowActivityRepaint(benchmark::State &state)
{
    auto &s = sharedStore();
    WindowStateModel windowState;
    SidebarViewModel model(s.container);
    SidebarView view(&model, &windowState, std::make_shared<test::SidebarPresenterDouble>());
    view.resize(280, 800);
    view.show();
    QCoreApplication::processEvents();
    ProfileProjectListPage *page = view.currentPage();
    auto *tree = page->treeModel();
    const QModelIndex first = tree->index(0, 0, tree->index(0, 0));
    const auto workspace = store::cast<Workspace>(tree->recordAt(first));
    const QUuid chat = workspace->activeChats().front()->id();
    // The row reads its cells once, as painting does.
    first.data(sidebar_roles::tint);
    first.data(sidebar_roles::symbol);
    int rowsChanged = 0;
    QObject::connect(tree, &QAbstractItemModel::dataChanged, tree,
                     [&](const QModelIndex &a, const QModelIndex &b) { rowsChanged += b.row() - a.row() + 1; });
    QWidget *viewport = page->findChild<QTreeView *>()->viewport();
    PaintedRows painted(page->findChild<QTreeView *>()->visualRect(first).height());
    viewport->installEventFilter(&painted);
    for (auto _ : state) {
        postActivityFlip(chat);
        QCoreApplication::processEvents();
        first.data(sidebar_roles::tint);
        first.data(sidebar_roles::symbol);
    }
    state.counters["rows_changed_per_post"] = double(rowsChanged) / double(state.iterations());
    state.counters["rows_painted_per_post"] = painted.rows / double(state.iterations());
    viewport->removeEventFilter(&painted);
}
BENCHMARK(BM_SidebarRowActivityRepaint)->Iterations(1000)->Unit(benchmark::kMicrosecond);
