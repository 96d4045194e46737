// A library reload reads the folders while the main thread does other work, and a file this
// process changes while they are read is listed as changed, not as the read found it before.

#include "MirrorTestSupport.h"

#include "library/AgentDefinitionsService.h"
#include "library/AutomationFlowsService.h"
#include "library/LibraryFiles.h"
#include "library/SkillsService.h"

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// One kind of library file: where it lies, its text with a given description, its service, and
// the description its service lists for it.
struct ScanKind {
    const char *name;
    QString file; // under the home folder
    std::function<QByteArray(const char *description)> text;
    std::function<std::unique_ptr<LibraryService>()> make;
    std::function<QString(LibraryService &, const QString &path)> listedDescription;
};

template<class Service, class List, class Field>
std::function<QString(LibraryService &, const QString &)> listedDescriptionOf(List (Service::*list)() const,
                                                                        Field field)
{
    return [list, field](LibraryService &service, const QString &path) {
        for (const auto &record : (static_cast<Service &>(service).*list)())
            if (record->filePath() == path)
                return QString(std::invoke(field, *record).value_or(QStringLiteral("<none>")));
        return QStringLiteral("<not listed>");
    };
}

template<class T> std::optional<QString> optionalText(const T &value)
{
    return value;
}

const std::vector<ScanKind> &scanKinds()
{
    static const std::vector<ScanKind> all {
        { "agents", "/.claude/agents/helper.md",
          [](const char *d) { return QByteArray("---\nname: helper\ndescription: ") + d + "\n---\nHelp\n"; },
          [] { return std::make_unique<AgentDefinitionsService>(); },
          listedDescriptionOf(&AgentDefinitionsService::agents,
                        [](const AgentDefinition &a) { return optionalText(a.descriptionText()); }) },
        { "flows", "/.claude/flows/Ship.md",
          [](const char *d) { return QByteArray("---\nname: Ship\ndescription: ") + d + "\n---\nCoordinate\n"; },
          [] { return std::make_unique<AutomationFlowsService>(); },
          listedDescriptionOf(&AutomationFlowsService::flows,
                        [](const AutomationFlow &f) { return optionalText(f.descriptionText()); }) },
        { "skills", "/.claude/skills/guide/SKILL.md",
          [](const char *d) { return QByteArray("---\nname: guide\ndescription: ") + d + "\n---\n\nBody\n"; },
          [] { return std::make_unique<SkillsService>(); },
          listedDescriptionOf(&SkillsService::skills, [](const Skill &s) { return s.skillDescription(); }) },
        { "commands", "/.claude/commands/deploy.md",
          [](const char *d) { return QByteArray("---\ndescription: ") + d + "\n---\nDeploy it"; },
          [] { return std::make_unique<SkillsService>(); },
          listedDescriptionOf(&SkillsService::skills, [](const Skill &s) { return s.skillDescription(); }) },
    };
    return all;
}

using LibraryScanTest = MirrorTest;

TEST_F(LibraryScanTest, FoldersAreReadOffTheMainThreadAndAChangeMadeMeanwhileIsListed)
{
    for (const ScanKind &kind : scanKinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = homePath() + kind.file;
        writeText(path, kind.text("before"));
        const std::unique_ptr<LibraryService> service = kind.make();
        // A first reload tells how many files a pass reads.
        const quint64 readsBefore = libraryfiles::filesRead();
        reloadAndWait(*service);
        const quint64 readsPerPass = libraryfiles::filesRead() - readsBefore;
        ASSERT_GT(readsPerPass, 0u);
        EXPECT_EQ(kind.listedDescription(*service, path), "before");

        // The main thread runs no event while the folders are read.
        const quint64 start = libraryfiles::filesRead();
        service->reload(mainContext(), {});
        QDeadlineTimer deadline(30'000);
        while (libraryfiles::filesRead() < start + readsPerPass && !deadline.hasExpired())
            QThread::msleep(2);
        ASSERT_GE(libraryfiles::filesRead(), start + readsPerPass) << "the folders were not read off the main thread";
        // Saved here after the read took the old text, before the read's records are taken in.
        libraryfiles::writeAtomically(path, QString::fromUtf8(kind.text("after")));
        ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }, 30'000));
        EXPECT_EQ(service->lastError(), std::nullopt);
        EXPECT_EQ(kind.listedDescription(*service, path), "after");
    }
}

} // namespace
