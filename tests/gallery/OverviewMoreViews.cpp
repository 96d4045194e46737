// The overview's worktrees and memory sections (one worktree card hovered; no memory files), and
// the memory-file editor with unsaved text and with a failed save.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewMemorySection.h"
#include "ui/overview/OverviewWorktreesSection.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/overview/ProjectOverviewViewModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds the overview's worktree and memory sections, and the project page with its memory-file
// editor open. The section builders fill a section with fixed data and return it inside this
// padded frame, where the stretch keeps it at the top at its own height. The editor goes through
// the real view model instead, so its unsaved and failed states come from the model's text and
// from an actual save attempt.
QWidget *padded(QWidget *content)
{
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    layout->addStretch();
    return frame;
}

QWidget *worktrees(GallerySeed &seed, QSize)
{
    // Both front() calls need something to return: the seed must hold a project, and that project
    // a workspace.
    auto project = seed.context().fetch<Project>().front();
    store::Ref<Workspace> linked = project->workspaces().toVector().front();
    // This is the path of the first worktree below, so the linked workspace and that worktree
    // agree.
    linked->setWorktreePath(QStringLiteral("/home/user/.local/share/Corvane/worktrees/feature-search"));
    auto *section = new ui::OverviewWorktreesSection;
    // The three entries differ on purpose: the first has a workspace linked to its path, the
    // second has no branch name and its flag set, and the third has a branch but no workspace.
    section->setWorktrees(
        { { QUrl::fromLocalFile(QStringLiteral("/home/user/.local/share/Corvane/worktrees/feature-search")),
            QStringLiteral("feature/search"), false },
          { QUrl::fromLocalFile(QStringLiteral("/home/user/src/corvane-release")), std::nullopt, true },
          { QUrl::fromLocalFile(QStringLiteral("/home/user/src/corvane-spike")),
            QStringLiteral("spike/parser"), false } },
        { linked });
    // The last card under the pointer: its buttons show, its width stays.
    QWidget *frame = padded(section);
    auto *card = section->cards().back()->findChild<ui::OverviewCard *>();
    // No pointer moves over the page, so the hover event is made by hand. sendEvent delivers it
    // before returning, which is why an event on the stack is enough and the card is already
    // hovered when the frame is returned.
    QEvent enter(QEvent::HoverEnter);
    QCoreApplication::sendEvent(card, &enter);
    return frame;
}

MemoryFileInfo memoryFile(const QString &name, MemoryFileInfo::MemorySource source, const QString &preview)
{
    MemoryFileInfo file;
    file.id = QUuid::createUuid();
    file.name = name;
    // The path is built from the name alone, whatever the source. The two CLAUDE.md entries on the
    // memory page therefore share a path and differ in id, source and preview.
    file.path = QUrl::fromLocalFile(QStringLiteral("/home/user/src/corvane/") + name);
    file.source = source;
    file.preview = preview;
    return file;
}

QWidget *memory(GallerySeed &, QSize)
{
    auto *section = new ui::OverviewMemorySection;
    section->setMemoryFiles(
        { memoryFile(QStringLiteral("CLAUDE.md"), MemoryFileInfo::MemorySource::project,
                     QStringLiteral(
                         "Build with ninja -C build -j3. Tests run offscreen; never sleep in a test, wait "
                         "for a condition. Colours come from the design system.")),
          memoryFile(QStringLiteral("MEMORY.md"), MemoryFileInfo::MemorySource::autoMemory,
                     QStringLiteral("The sidebar presenter builds the pinned grid.")),
          memoryFile(QStringLiteral("CLAUDE.md"), MemoryFileInfo::MemorySource::global,
                     QStringLiteral("Prefer small commits with one plain line.")) });
    return padded(section);
}

QWidget *memoryEmpty(GallerySeed &, QSize)
{
    auto *section = new ui::OverviewMemorySection;
    section->setMemoryFiles({});
    return padded(section);
}

// The page with a memory file open: edited and not yet written, or with a save that failed.
QWidget *editor(GallerySeed &seed, bool failedSave)
{
    auto *vm = new ProjectOverviewViewModel;
    // The seed owns the container. The deleter does nothing, so the model's shared pointer never
    // frees it, and the seed must outlive the model.
    vm->setModelContainer(
        std::shared_ptr<store::ModelContainer>(&seed.container(), [](store::ModelContainer *) {}));
    vm->load(seed.context().fetch<Project>().front());
    MemoryFileInfo file = memoryFile(QStringLiteral("CLAUDE.md"), MemoryFileInfo::MemorySource::project, {});
    // The "gone" folder is not created here, so the path lies in a folder that does not exist and
    // the save below has nowhere to write.
    if (failedSave)
        file.path = QUrl::fromLocalFile(seed.folder() + QStringLiteral("/gone/CLAUDE.md"));
    const QString saved
        = QStringLiteral("# Corvane\n\nBuild with `ninja -C build -j3`.\n\n## Tests\n\n- Run them "
                         "offscreen.\n- Never sleep; wait for a condition.\n");
    vm->setSelectedMemoryFile(file);
    vm->setMemorySavedText(saved);
    // The edited text is the saved text plus one line. That difference is what makes the file
    // count as unsaved.
    vm->setMemoryEditText(saved + QStringLiteral("- Colours come from the **design system**.\n"));
    if (failedSave)
        vm->saveMemoryFile(); // its folder is gone: the reason shows, "Save" stays
    auto *view = new ui::ProjectOverviewView(vm);
    vm->setParent(view);
    return view;
}

// The lambda runs once, when the flag is initialised. The results of add are ignored, so one
// refused page does not stop the others, and the flag is true in either case.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("overview-worktrees-hovered"), QSize(640, 300), &worktrees });
    registry.add({ QStringLiteral("overview-memory"), QSize(640, 300), &memory });
    registry.add({ QStringLiteral("overview-memory-empty"), QSize(640, 100), &memoryEmpty });
    registry.add({ QStringLiteral("overview-memory-editor-unsaved"), QSize(900, 400),
                   [](GallerySeed &s, QSize) { return editor(s, false); } });
    registry.add({ QStringLiteral("overview-memory-editor-error"), QSize(900, 400),
                   [](GallerySeed &s, QSize) { return editor(s, true); } });
    return true;
}();

} // namespace
