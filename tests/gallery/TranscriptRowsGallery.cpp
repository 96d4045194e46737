// The transcript's rows: the seeded chat row by row, replies with code and a table, tool rows and
// groups expanded, permission and subagent cards, and the markdown editor.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/MessageMetadata.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/ChatDisplayItem.h"
#include "ui/transcript/LiveMarkdownEditor.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/RowParts.h"
#include "ui/transcript/SubagentCardView.h"
#include "ui/transcript/ToolGroupView.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::transcript;
using namespace corvane::gallery;

namespace {

// Rows one under the other, each as tall as it asks for at the width.
class RowStack : public QWidget
{
public:
    // Takes ownership by making the row a child. The row is not positioned here; that happens at
    // the next resize or layout request.
    void add(QWidget *row)
    {
        row->setParent(this);
        m_rows.append(row);
    }

protected:
    // A row whose height changed asks for layout, as it will of the transcript.
    bool event(QEvent *event) override
    {
        // Qt posts this event to the parent when a child calls updateGeometry. There is no QLayout
        // to react to it, so the rows are placed here, and the event still goes on to the base
        // class.
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }
    // A new width changes how text wraps, so the heights are asked for again and not reused.
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Stacks the rows from the top without gaps: heights of 40 and 60 put the rows at 0 and 40.
    // Each row must implement heightForWidth, as a plain QWidget without a layout answers -1. The
    // stack does not change its own height, so rows beyond its bottom edge are cut off.
    void place()
    {
        int y = 0;
        for (QWidget *row : std::as_const(m_rows)) {
            const int height = row->heightForWidth(width());
            row->setGeometry(0, y, width(), height);
            y += height;
        }
    }

    QList<QWidget *> m_rows;
};

// Pads the number with zeros to the twelve digits of a UUID's last group, so 42 ends in
// 000000000042. The ids are the same in each run. The number must not be negative, as a minus sign
// would make the UUID invalid.
QUuid fixedId(int n)
{
    return QUuid(QStringLiteral("{00000000-0000-4000-a000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// Builds a message without putting it in a chat. The tool input is stored as compact JSON in the
// metadata, and without input the metadata stays unset instead of holding an empty object. The
// messages share one timestamp, so their order on screen comes from the order in which rows are
// added. Pass complete as false for a reply or tool call that is still under way.
store::Ref<Message> message(int id, MessageRole role, MessageContentType kind, const QString &content,
                            std::optional<QString> toolName = std::nullopt, std::optional<QJsonObject> input = std::nullopt,
                            bool complete = true)
{
    std::optional<QByteArray> metadata;
    if (input)
        metadata = QJsonDocument(*input).toJson(QJsonDocument::Compact);
    return store::make<Message>(fixedId(id), role, content, kind, toolName, GallerySeed::now(), metadata, complete);
}

// What the transcript's row factory will make for a display item.
QWidget *rowFor(const ChatDisplayItem &item)
{
    // Groups are handled first because the code below reads the item's single message.
    if (item.kind == ChatDisplayItem::Kind::toolGroup) {
        auto *group = new ToolGroupView;
        group->setGroup(item.group);
        return group;
    }
    const store::Ref<Message> &m = item.message;
    // A request and both of its outcomes use the same card, which tells them apart by the
    // message's type.
    switch (m->contentType()) {
    case MessageContentType::permissionRequest:
    case MessageContentType::permissionGranted:
    case MessageContentType::permissionDenied: {
        auto *card = new PermissionCardView;
        card->setMessage(m);
        return card;
    }
    case MessageContentType::subagentCard: {
        auto *card = new SubagentCardView;
        card->setMessage(m);
        return card;
    }
    // Other types are decided below, where the role matters as well.
    default:
        break;
    }
    // Both conditions are needed: a user's text or an assistant message of another type goes to
    // the general view below.
    if (m->role() == MessageRole::assistant && m->contentType() == MessageContentType::text) {
        auto *row = new AssistantMessageRowView;
        row->setMessage(m);
        return row;
    }
    auto *view = new MessageView;
    view->setMessage(m);
    return view;
}

// Runs the seeded chat through the same grouping and row choice for each item, so tool calls that
// are grouped appear as one row.
QWidget *seededChat(GallerySeed &seed, QSize)
{
    auto *stack = new RowStack;
    std::vector<store::Ref<Message>> messages;
    const auto chat = seed.transcriptChat();
    // Copied into a vector so that sorting leaves the chat's own collection alone.
    for (const auto &m : chat->messages())
        messages.push_back(m);
    // Put in time order before grouping, since the rows are added in the order the grouping
    // returns.
    std::sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    for (const ChatDisplayItem &item : groupMessagesIntoDisplayItems(messages))
        stack->add(rowFor(item));
    return stack;
}

// One reply that covers a heading, bold text, a named link, a bare URL, inline code, a code block
// and a table with a right-aligned column. The file name test_login_flow.py has underscores inside
// a word, which must stay as they are, while the double underscores next to it mark bold text.
const QString kReply = QStringLiteral(
    "## Login flow\n"
    "The session token was read **before** the refresh finished, so the first request used the "
    "stale one. See [the docs](https://example.com/auth) for the `refresh` call.\n"
    "\n"
    "The new case is in test_login_flow.py (run it with __pytest -k stale__); the log is at "
    "https://example.com/runs/42.\n"
    "\n"
    "```cpp\n"
    "auto token = co_await auth.refresh();\n"
    "client.setToken(token);\n"
    "```\n"
    "\n"
    "| File | Change | Lines |\n"
    "|------|--------|------:|\n"
    "| src/auth/Login.cpp | await the refresh | 12 |\n"
    "| src/auth/Token.h | new `expiresAt` | 4 |\n"
    "| tests/auth/LoginTest.cpp | a stale-token case | 38 |\n");

// Three assistant rows: a finished reply, one still being written, and one whose text is nothing
// but a marker line.
QWidget *replies(GallerySeed &, QSize)
{
    auto *stack = new RowStack;
    auto *done = new AssistantMessageRowView;
    done->setMessage(message(1, MessageRole::assistant, MessageContentType::text, kReply));
    stack->add(done);
    auto *streaming = new AssistantMessageRowView;
    // The text breaks off in the middle of a sentence and complete is false, as for a reply that
    // is still arriving.
    streaming->setMessage(message(2, MessageRole::assistant, MessageContentType::text,
                                  QStringLiteral("Running the tests now. The first two suites pass; the"),
                                  std::nullopt, std::nullopt, false));
    stack->add(streaming);
    auto *marker = new AssistantMessageRowView;
    // The marker stands alone between line breaks, which tests a row that has no prose around it.
    marker->setMessage(message(3, MessageRole::assistant, MessageContentType::text,
                               QStringLiteral("\n[CORVANE:REVIEW_VERDICT=approved]\n")));
    stack->add(marker);
    return stack;
}

// Shows single tool calls first and then groups, each in an expanded and an unexpanded form. The
// expanded state is kept in sets outside the rows, keyed by id, and outlives this function. The
// message ids used in this file are therefore kept distinct.
QWidget *tools(GallerySeed &, QSize)
{
    auto *stack = new RowStack;
    auto bash = message(10, MessageRole::tool, MessageContentType::toolComplete,
                        QStringLiteral("Bash: ctest -R auth\n100% tests passed, 0 tests failed out of 14\nTotal Test time = 2.31 sec"),
                        QStringLiteral("Bash"));
    // Inserted before the row gets its message, so that the row is already expanded when it is
    // first built.
    expandedToolMessageIds().insert(bash->id());
    auto *bashRow = new MessageView;
    bashRow->setMessage(bash);
    stack->add(bashRow);

    // One old line becomes two new ones, so the expanded row has both a removal and additions to
    // show.
    QJsonObject edit { { QStringLiteral("file_path"), QStringLiteral("src/auth/Login.cpp") },
                       { QStringLiteral("old_string"), QStringLiteral("auto token = auth.cached();") },
                       { QStringLiteral("new_string"), QStringLiteral("auto token = co_await auth.refresh();\nclient.setToken(token);") } };
    auto editCall = message(11, MessageRole::tool, MessageContentType::toolComplete,
                            QStringLiteral("Edit: src/auth/Login.cpp"), QStringLiteral("Edit"), edit);
    expandedToolMessageIds().insert(editCall->id());
    auto *editRow = new MessageView;
    editRow->setMessage(editCall);
    stack->add(editRow);

    // A started call with complete set to false and no result, which is a tool still running. Its
    // id is not inserted, so it is not expanded here.
    auto running = message(12, MessageRole::tool, MessageContentType::toolStart, QStringLiteral("Read: src/auth/Token.h"),
                           QStringLiteral("Read"), std::nullopt, false);
    auto *runningRow = new MessageView;
    runningRow->setMessage(running);
    stack->add(runningRow);

    ToolGroup group;
    QJsonObject write { { QStringLiteral("file_path"), QStringLiteral("tests/auth/StaleTokenTest.cpp") },
                        { QStringLiteral("content"), QStringLiteral("#include \"Login.h\"\n\nTEST(Login, StaleToken)\n{\n}\n") } };
    // Two finished calls and one still running, so the group has a mixed state to sum up.
    group.messages = { message(20, MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Grep: refresh"),
                               QStringLiteral("Grep")),
                       message(21, MessageRole::tool, MessageContentType::toolComplete,
                               QStringLiteral("Write: tests/auth/StaleTokenTest.cpp"), QStringLiteral("Write"), write),
                       message(22, MessageRole::tool, MessageContentType::toolStart, QStringLiteral("Bash: ctest"),
                               QStringLiteral("Bash"), std::nullopt, false) };
    // The group takes the id of its first message, so a group needs at least one message.
    group.id = group.messages.front()->id();
    // Two separate sets: the first opens the group, the second opens a message inside it. Index 1
    // is the Write call, the one member with input to show.
    expandedToolGroupIds().insert(group.id);
    expandedToolMessageIds().insert(group.messages[1]->id());
    auto *groupRow = new ToolGroupView;
    groupRow->setGroup(group);
    stack->add(groupRow);

    // The same kind of row as above, but its id is not put into the expanded set, so it appears in
    // its short form.
    ToolGroup collapsed;
    collapsed.messages = { message(30, MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Read: a.cpp"),
                                   QStringLiteral("Read")),
                           message(31, MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Read: b.cpp"),
                                   QStringLiteral("Read")),
                           message(32, MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Glob: *.h"),
                                   QStringLiteral("Glob")) };
    collapsed.id = collapsed.messages.front()->id();
    auto *collapsedRow = new ToolGroupView;
    collapsedRow->setGroup(collapsed);
    stack->add(collapsedRow);
    return stack;
}

// Permission cards in their different states, followed by two subagent cards.
QWidget *cards(GallerySeed &, QSize)
{
    auto *stack = new RowStack;
    // The command has four lines, so the card has to show more than a single line of input.
    const QJsonObject command { { QStringLiteral("command"),
                                  QStringLiteral("git fetch origin\ngit rebase origin/main\nctest --output-on-failure\n"
                                                 "git push --force-with-lease") },
                                { QStringLiteral("request_id"), QStringLiteral("req-1") } };
    // Type and completion are set separately. The first pair is a request still waiting for an
    // answer; the last is a request that was completed without becoming granted or denied.
    const std::pair<MessageContentType, bool> states[] = { { MessageContentType::permissionRequest, false },
                                                           { MessageContentType::permissionGranted, true },
                                                           { MessageContentType::permissionDenied, true },
                                                           { MessageContentType::permissionRequest, true } };
    // Counts on through the whole function: the four states take 40 to 43, the Read card 44 and
    // the subagent cards 45 and 46.
    int id = 40;
    for (const auto &[kind, complete] : states) {
        auto *card = new PermissionCardView;
        card->setMessage(message(id++, MessageRole::system, kind, QString(), QStringLiteral("Bash"), command, complete));
        stack->add(card);
    }
    // A pending request whose input is a file path instead of a command.
    auto *read = new PermissionCardView;
    read->setMessage(message(id++, MessageRole::system, MessageContentType::permissionRequest, QString(),
                             QStringLiteral("Read"), QJsonObject { { QStringLiteral("file_path"), QStringLiteral("/etc/hosts") } },
                             false));
    stack->add(read);
    // Still running, with a named agent and a task text of two lines.
    auto *running = new SubagentCardView;
    running->setMessage(message(id++, MessageRole::assistant, MessageContentType::subagentCard,
                                QStringLiteral("Find every caller of the token cache\nand list them"),
                                QStringLiteral("Explore"), std::nullopt, false));
    stack->add(running);
    // No agent name is given, and complete keeps its default of true, so this is the finished form
    // without a name.
    auto *finished = new SubagentCardView;
    finished->setMessage(message(id++, MessageRole::assistant, MessageContentType::subagentCard,
                                 QStringLiteral("Write the stale-token test"), std::nullopt));
    stack->add(finished);
    return stack;
}

// User messages with and without attachments, then thinking and system rows.
QWidget *userRows(GallerySeed &, QSize)
{
    auto *stack = new RowStack;
    MessageMetadata metadata;
    // The type is not set here, so the image keeps the reference's default type; the pasted text
    // below is marked as a temporary file explicitly.
    AttachmentReference image;
    image.id = fixedId(60);
    image.fileName = QStringLiteral("login-error.png");
    AttachmentReference pasted;
    // Ids 60 and 61 lie outside the range 50 to 55 that the messages of this function use.
    pasted.id = fixedId(61);
    pasted.type = AttachmentType::tempFile;
    pasted.fileName = QStringLiteral("Pasted text (812 chars)");
    metadata.attachments = QList<AttachmentReference> { image, pasted };
    metadata.taskContext = TaskContextReference { QStringLiteral("Login fails after the token expires"),
                                                  QStringLiteral("Bug"), QStringLiteral("High") };
    // The bracketed lines name the same two files as the attachments in the metadata, so names
    // changed in one place must be changed in the other.
    auto user = message(50, MessageRole::user, MessageContentType::text,
                        QStringLiteral("Why does the first request after a refresh fail? It only happens after an hour.\n"
                                       "[Image: login-error.png]\n[File: Pasted text (812 chars)]"));
    // Set afterwards because message() takes metadata in the form of a tool's input, and this is a
    // structure of its own with attachments and a task.
    user->setMetadata(QJsonDocument(metadata.toJson()).toJson(QJsonDocument::Compact));
    const std::pair<MessageRole, MessageContentType> others[] = {
        { MessageRole::thinking, MessageContentType::thinking },
        { MessageRole::system, MessageContentType::text },
        { MessageRole::system, MessageContentType::error },
        { MessageRole::system, MessageContentType::authError },
    };
    auto *view = new MessageView;
    view->setMessage(user);
    stack->add(view);
    // A short message without metadata, as a contrast to the long one above.
    auto *shortOne = new MessageView;
    shortOne->setMessage(message(51, MessageRole::user, MessageContentType::text, QStringLiteral("Thanks!")));
    stack->add(shortOne);
    int id = 52;
    // The text depends on the type, not the role: the two error types get their own wording, while
    // thinking and plain system text share "Session resumed".
    for (const auto &[role, kind] : others) {
        auto *row = new MessageView;
        row->setMessage(message(id++, role, kind,
                                kind == MessageContentType::authError ? QStringLiteral("Your session has expired. Sign in again to continue.")
                                : kind == MessageContentType::error   ? QStringLiteral("The agent stopped: exit code 1")
                                                                      : QStringLiteral("Session resumed")));
        stack->add(row);
    }
    return stack;
}

// The editor gets headings of two levels, bold and italic text, a list with inline code and a
// fenced block, so its live styling is seen on each of them.
QWidget *markdownEditor(GallerySeed &, QSize)
{
    auto *editor = new LiveMarkdownEditor;
    editor->setText(QStringLiteral("# Release notes\n\nThe **login flow** now waits for the token refresh.\n\n"
                                   "## Changes\n- `Login.cpp` awaits `refresh()`\n- a *stale token* test\n\n"
                                   "```cpp\nclient.setToken(co_await auth.refresh());\n```\n"));
    return editor;
}

// A lambda called on the spot, so the entries are registered while this constant is initialised.
// The results of add are ignored: a failed add does not keep the later entries from being added,
// and the constant is true in any case.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("transcript-seeded-chat"), QSize(720, 1000), &seededChat, 20 });
    registry.add({ QStringLiteral("transcript-replies"), QSize(720, 700), &replies, 20 });
    registry.add({ QStringLiteral("transcript-tools"), QSize(720, 560), &tools, 20 });
    registry.add({ QStringLiteral("transcript-cards"), QSize(720, 640), &cards, 20 });
    registry.add({ QStringLiteral("transcript-user-and-system"), QSize(720, 440), &userRows, 20 });
    registry.add({ QStringLiteral("transcript-live-markdown-editor"), QSize(560, 360), &markdownEditor, 20 });
    return true;
}();

} // namespace
