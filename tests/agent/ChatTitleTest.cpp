/*
 * Checks both ways a chat gets its title: cut from the words of the message, or asked of a
 * language model and then cleaned. The cutting and cleaning are tested as tables of input and
 * expected title. The model path runs once without a model, where it has to throw, and once with a
 * function standing in for the model, which shows the prompt that was sent.
 */
#include "TestSupport.h"

#include "agent/SimpleTitleGenerator.h"
#include "agent/TitleGeneratorService.h"
#include "platform/Coro.h"

using namespace corvane;

TEST(ChatTitleTest, WordBasedTitleTable)
{
    // Four of these with three blanks make 51 characters, one over the 50 a title may have. With
    // the dots for the fifth word it would be 54, so the cut at 47 leaves one set of dots, not
    // two.
    const QString twelve = QString(12, 'w');
    const struct {
        const char *name;
        QString text;
        QString title;
    } cases[] = {
        { "four words", "fix the login bug", "fix the login bug" },
        { "five words", "fix the login bug now", "fix the login bug..." },
        { "surrounding blanks and tabs", "  \tfix\t\tthe  bug \n", "fix the bug" },
        { "line feed joins", "first\nsecond", "first\nsecond" },
        { "line feed inside words", "a\nb c d e f", "a\nb c d e..." },
        { "one long word", QString(60, 'x'), QString(47, 'x') + "..." },
        { "four words of 55 characters",
          QString(13, 'a') + " " + QString(13, 'b') + " " + QString(13, 'c') + " " + QString(13, 'd'),
          (QString(13, 'a') + " " + QString(13, 'b') + " " + QString(13, 'c') + " " + QString(13, 'd'))
                  .left(47)
              + "..." },
        { "cut after the first dots", QStringList { twelve, twelve, twelve, twelve, "fifth" }.join(' '),
          (QStringList { twelve, twelve, twelve, twelve }.join(' ') + "...").left(47) + "..." },
        { "exactly 50", QString(50, 'e'), QString(50, 'e') },
        { "blank", " \n \n\t", "New Chat" },
        { "empty", "", "New Chat" },
    };
    // Blanks and tabs separate words but a line feed does not: "a\nb c d e f" counts as five
    // words, "a\nb" being the first, and keeps four.
    for (const auto &c : cases)
        EXPECT_EQ(SimpleTitleGenerator::fallbackTitle(c.text), c.title) << c.name;
}

TEST(ChatTitleTest, ModelAnswerCleanupTable)
{
    const struct {
        QString answer;
        QString title;
    } cases[] = {
        { "\"Login Bug Fix\"\n", "Login Bug Fix" },
        { "  'Refactor parser'  ", "Refactor parser" },
        { QString(50, 'm'), QString(50, 'm') },
        { QString(51, 'm'), QString(47, 'm') + "..." },
        { "\"\"''\"", "New Chat" },
        { "", "New Chat" },
    };
    // Quotes and blanks come off both ends before the length counts. 50 characters stay as they
    // are, 51 become 47 plus three dots, and an answer made of quotes alone falls back to "New
    // Chat".
    for (const auto &c : cases)
        EXPECT_EQ(TitleGeneratorService::cleanedTitle(c.answer), c.title) << c.answer.toStdString();
}

TEST(ChatTitleTest, NoLanguageModelOnThisSystem)
{
    EXPECT_FALSE(TitleGeneratorService::isSystemModelAvailable());
    const TitleGeneratorService service;
    EXPECT_FALSE(service.isAvailable());
    try {
        runBlocking(service.generateTitle(QStringLiteral("Fix the login bug")), 5000);
        // Reached only if the call returned normally; an exception of another type passes the
        // catch and fails the test too.
        ADD_FAILURE() << "no error";
    } catch (const LanguageModelError &error) {
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
}

TEST(ChatTitleTest, ModelIsAskedWithTheWholeMessage)
{
    // The "end" after a line break shows that the prompt is neither shortened nor stopped at the
    // first line.
    const QString message = QString(3000, 'q') + "\nend";
    // Shared, so the test reads the same string the function writes, even if the service holds a
    // copy of the function.
    auto asked = std::make_shared<QString>();
    // The prompt is taken by value so that it lives in the coroutine's frame. The capture lives in
    // the closure instead, so the service has to outlive the task.
    const TitleGeneratorService service([asked](QString prompt) -> QCoro::Task<QString> {
        *asked = prompt;
        co_return QStringLiteral("\"Long Question\"\n");
    });
    EXPECT_EQ(runBlocking(service.generateTitle(message), 5000), QStringLiteral("Long Question"));
    EXPECT_EQ(*asked,
              "Generate a brief 2-4 word title that summarizes this message. Return only the title, nothing "
              "else. No quotes, no punctuation at the end.\n\nMessage: "
                  + message);
}
