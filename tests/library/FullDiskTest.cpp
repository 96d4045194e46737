// Every library file a user edits (skills, their pages, agents, flows) keeps its old bytes when the
// disk has no room for the new ones, and the failure says why.

#include "FileSizeLimit.h"
#include "LibraryTestSupport.h"

#include "library/AgentFiles.h"
#include "library/FlowFiles.h"
#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "library/SkillFiles.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace corvane;
using namespace corvane::test;

// Runs each save in the case table twice over the same ground: first writeText puts the old text
// at the case's path, then the save runs while a FileSizeLimit is active. The limit stands in for
// a full disk, so the expected reason ends in the system's text for EFBIG. If a save throws
// nothing, the reason stays empty and the first check fails; if it cuts the file short, the
// comparison with the old text does.
TEST_F(CorvaneTest, LibraryFilesKeepTheirBytesWhenTheDiskIsFull)
{
    const QString skill = homePath() + "/.claude/skills/review/SKILL.md";
    const QString page = homePath() + "/.claude/skills/review/reference.md";
    const QString agent = homePath() + "/.claude/agents/old.md";
    const QString flow = homePath() + "/.claude/flows/old.md";
    const QByteArray old = "---\nname: old\n---\n\nold\n";
    struct Case {
        const char *title;
        QString path;
        std::function<void()> save;
    };
    const std::vector<Case> cases {
        { "skill", skill,
          [&] {
              skillfiles::saveSkillFile(skill, { "review", "Reviews diffs", "", "", "", "A longer body\n" });
          } },
        { "skill page", page, [&] { libraryfiles::writeAtomically(page, "A longer page text\n"); } },
        { "agent", agent,
          [&] {
              agentfiles::saveAgentFile(
                  agent, "old",
                  { "old", "", "Helps", "A longer prompt", std::nullopt, std::nullopt, "i", "c" });
          } },
        { "flow", flow,
          [&] {
              // Parsing the old file inside the limit works because the limit bears on writes. The
              // old text must stay a valid flow, since the result is dereferenced unchecked.
              FlowValues values = *flowfiles::parseFlowFile(flow);
              values.coordinatorPrompt = "A longer prompt";
              flowfiles::saveFlowFile(flow, "old", values);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        writeText(c.path, old);
        QString reason;
        {
            // The inner block ends the limit before the file is read back and before the next case
            // writes its old text.
            FileSizeLimit full(8);
            ASSERT_TRUE(full.isActive());
            try {
                c.save();
            } catch (const FileSystemError &error) {
                reason = error.description();
            }
        }
        EXPECT_TRUE(reason.endsWith(": " + QString::fromLocal8Bit(std::strerror(EFBIG))))
            << reason.toStdString();
        EXPECT_EQ(readText(c.path), QString::fromUtf8(old));
    }
}
