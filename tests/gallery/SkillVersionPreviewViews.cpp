// The read-only window of a stored skill version: a markdown file, a script, and a version
// without files.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/SkillVersion.h"
#include "ui/windows/SkillVersionPreviewWindowController.h"

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Shows stored skill versions in the preview view, built in memory without touching the seed's
// store. Each builder passes a file map and an optional label through sampleVersion(), which fixes
// the number at 7 and dates it two days before the seed's time, so pictures do not change from day
// to day. The script view also clicks a sidebar row, while the others keep the initial selection.
store::Ref<SkillVersion> sampleVersion(const store::StringMap &files, const std::optional<QString> &label)
{
    auto version = store::make<SkillVersion>(QUuid::createUuid(), 7, files, GallerySeed::now().addDays(-2));
    version->setLabel(label);
    return version;
}

// Mixes markdown, YAML, a shell script and plain text, so the sidebar lists several file types.
// script() depends on "run.sh" being here.
const store::StringMap sampleFiles {
    { QStringLiteral("SKILL.md"),
      QStringLiteral(
          "---\nname: review\ndescription: Reviews a change before it lands\n---\n\n# Review\n\n"
          "Read the diff, then:\n\n- run the tests\n- check the **style guide**\n- note open questions\n") },
    { QStringLiteral("style-guide.md"), QStringLiteral("# Style\n\nShort functions, clear names.\n") },
    { QStringLiteral("config.yaml"), QStringLiteral("strict: true\n") },
    { QStringLiteral("run.sh"), QStringLiteral("#!/bin/sh\nset -e\nmake test\n") },
    { QStringLiteral("notes.txt"), QStringLiteral("Ask before force-pushing.\n") },
};

QWidget *markdown(GallerySeed &, QSize)
{
    return new SkillVersionPreviewView(*sampleVersion(sampleFiles, QStringLiteral("before refactor")),
                                       QStringLiteral("review"));
}

QWidget *script(GallerySeed &, QSize)
{
    auto *view
        = new SkillVersionPreviewView(*sampleVersion(sampleFiles, std::nullopt), QStringLiteral("review"));
    // The row is looked up with the controller's own ordering instead of a fixed number, so adding
    // a sample file does not select the wrong one. A missing name would give -1.
    view->sidebar()->clickRow(int(SkillVersionPreviewWindowController::orderedFileNames(sampleFiles.keys())
                                      .indexOf(QStringLiteral("run.sh"))));
    return view;
}

// An empty map stands for a version without files, so there is no row to click.
QWidget *empty(GallerySeed &, QSize)
{
    return new SkillVersionPreviewView(*sampleVersion({}, std::nullopt), QStringLiteral("review"));
}

const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("windows-skill-version-preview"), QSize(900, 600), &markdown })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-skill-version-preview-text"), QSize(900, 600), &script })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-skill-version-preview-empty"), QSize(900, 600), &empty });

} // namespace
