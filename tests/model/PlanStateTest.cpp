/*
 * Checks three parts of the plan model: that a used state can be reset, which text it offers as
 * plan or as revision notes, and how tasks are read from JSON. The state tests build a fresh
 * PlanState and set its fields directly. The task tests feed literal JSON through one helper to
 * PlanTask::fromJson, which answers with an empty optional when it rejects the object.
 */
#include "TestSupport.h"

#include "model/PlanState.h"

#include <QJsonDocument>

using namespace corvane;

namespace {

// Malformed text would reach fromJson as an empty object, so a case meant to break one rule has to
// be valid JSON otherwise.
std::optional<PlanTask> task(const char *json)
{
    return PlanTask::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

// A field added to PlanState needs a term here, or the reset test won't notice that it was left
// over.
bool isPristine(const PlanState &s)
{
    return !s.isActive && s.tasks.isEmpty() && !s.isAwaitingApproval && !s.planContent && !s.planFilePath
        && s.accumulatedText.isEmpty();
}

} // namespace

TEST(PlanStateTest, ResetGivesANewState)
{
    PlanState state;
    EXPECT_TRUE(isPristine(state));
    state.isActive = true;
    state.tasks.append(PlanTask { "1", "s", "d", std::nullopt, PlanTask::Status::pending, {}, {} });
    state.isAwaitingApproval = true;
    state.planContent = "plan";
    state.planFilePath = "/p.md";
    state.accumulatedText = "text";
    state.reset();
    EXPECT_TRUE(isPristine(state));
    EXPECT_STREQ(PlanState::didChangeNotification, "planStateDidChange");
}

TEST(PlanStateTest, PlanToShowAndRevisionNotes)
{
    struct Case {
        std::optional<QString> planContent;
        QString accumulated;
        std::optional<QString> effective;
        std::optional<QString> notes;
    };
    // Blank-trimmed accumulated text stands in for a missing or empty plan. It counts as notes
    // only if planContent holds a value, even an empty one: with "" and "word" both results are
    // "word", but with no value the notes stay absent.
    const Case cases[] = {
        { QString("The plan"), "  notes here\n", QString("The plan"), QString("notes here") },
        { std::nullopt, "  draft\n", QString("draft"), std::nullopt },
        { std::nullopt, " \n\t\n", std::nullopt, std::nullopt },
        { QString(""), "word", QString("word"), QString("word") },
        { QString(""), " ", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        PlanState state;
        state.planContent = c.planContent;
        state.accumulatedText = c.accumulated;
        EXPECT_EQ(state.effectivePlanContent(), c.effective) << c.accumulated.toStdString();
        EXPECT_EQ(state.revisionNotes(), c.notes) << c.accumulated.toStdString();
    }
}

TEST(PlanStateTest, TasksDecodeStrictly)
{
    const auto ok = task(R"({"id": "1", "subject": "S", "description": "", "status": "in_progress",
                             "blocks": ["2"], "blockedBy": [], "extra": 1})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->status, PlanTask::Status::inProgress);
    EXPECT_EQ(ok->activeForm, std::nullopt);
    EXPECT_EQ(ok->blocks, QStringList { "2" });

    const auto withForm = task(R"({"id": "1", "subject": "S", "description": "d", "status": "pending",
                                   "activeForm": "Doing", "blocks": [], "blockedBy": ["0"]})");
    ASSERT_TRUE(withForm.has_value());
    EXPECT_EQ(withForm->activeForm, QStringLiteral("Doing"));
    const auto back = PlanTask::fromJson(withForm->toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toJson(), withForm->toJson());
    EXPECT_EQ(ok->toJson().contains("activeForm"), false);

    // Each object breaks one rule: status spelling, status case, a missing list, a numeric id, a
    // non-string list element, and an activeForm that is present but not text.
    for (
        const char *bad : {
            R"({"id": "1", "subject": "S", "description": "", "status": "in-progress", "blocks": [], "blockedBy": []})",
            R"({"id": "1", "subject": "S", "description": "", "status": "Pending", "blocks": [], "blockedBy": []})",
            R"({"id": "1", "subject": "S", "description": "", "status": "pending", "blockedBy": []})",
            R"({"id": 1, "subject": "S", "description": "", "status": "pending", "blocks": [], "blockedBy": []})",
            R"({"id": "1", "subject": "S", "description": "", "status": "pending", "blocks": [1], "blockedBy": []})",
            R"({"id": "1", "subject": "S", "description": "", "status": "pending", "activeForm": 3, "blocks": [], "blockedBy": []})",
        })
        EXPECT_FALSE(task(bad).has_value()) << bad;
}
