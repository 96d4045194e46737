/*
 * Shows the details of one archived chat or workspace, or a placeholder when neither is given. The
 * constructor lays out fixed places for the header and the body and ties a RenderObserver to each.
 * The observers call the render methods, which read the record afresh and replace what their place
 * holds: the header is rebuilt as a whole, a chat's messages go to the transcript list, and a
 * workspace's chats become a column of rows. The free functions at the top build the pieces, and
 * replaceContent swaps them in. The content has no setter, so another selection needs another
 * view.
 */
#include "ui/preferences/PreferencesInspectorView.h"

#include "model/Message.h"
#include "model/Project.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewRules.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/transcript/ReadOnlyMessageList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

using preferences::textLabel;

// Gives the label the colour that the member pointer picks from the design colours, resolved from
// the label's palette at the time of the call. It returns the same label, so it can wrap the call
// that makes it.
QLabel *tinted(QLabel *label, QColor design::DesignColors::*role)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, design::DesignColors::resolve(palette).*role);
    label->setPalette(palette);
    return label;
}

QString projectName(const store::Ref<Project> &project)
{
    return project ? project->name() : PreferencesInspectorView::tr("Unknown Project");
}

QString bullet()
{
    return QStringLiteral("\u2022");
}

// Name, the detail lines, and the archive date when there is one.
QWidget *header(const QString &name, const QList<QWidget *> &lines,
                const std::optional<QDateTime> &archivedAt, const QDateTime &now, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->setSpacing(4);
    QLabel *title = textLabel(name, 15, QFont::DemiBold, false, box);
    title->setObjectName(QStringLiteral("inspectorTitle"));
    layout->addWidget(title);
    for (QWidget *line : lines) {
        // The lines arrive either without a parent (from detailLine) or parented to the header's
        // place (the branch row). Moving them into the box means they are deleted with it when the
        // next render replaces it.
        line->setParent(box);
        layout->addWidget(line);
    }
    // Without a date the label is left out altogether, so no empty line remains.
    if (archivedAt) {
        QLabel *archived = tinted(
            textLabel(
                PreferencesInspectorView::tr("Archived %1").arg(overview::relativeTimeText(*archivedAt, now)),
                11, QFont::Normal, false, box),
            &design::DesignColors::tertiary);
        archived->setObjectName(QStringLiteral("inspectorArchived"));
        layout->addWidget(archived);
    }
    return box;
}

// The label has no parent yet, so the caller must hand it on to header(), which takes it into its
// box.
QLabel *detailLine(const QString &text)
{
    QLabel *label = textLabel(text, 11, QFont::Normal, true, nullptr);
    label->setObjectName(QStringLiteral("inspectorDetail"));
    return label;
}

// A fixed place in the column whose content a render replaces.
QWidget *holder(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return box;
}

// `content` is made inside `holder` (so it takes the holder's palette) and replaces what was there.
void replaceContent(QWidget *holder, QWidget *content)
{
    // findChildren returns a finished list, so deleting children inside the loop does not disturb
    // it. Only direct children are taken, since deeper ones go with their parents. `content` is
    // already a child at this point and has to be skipped. Deleting at once, not later, keeps the
    // old and new content from sharing the layout.
    for (QWidget *old : holder->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (old != content)
            delete old;
    holder->layout()->addWidget(content);
}

} // namespace

// The colour is worked out from the palette the line has inherited, so the parent has to be given
// when the line is made.
QWidget *preferences::dividerLine(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, design::separatorLineColor(palette));
    line->setPalette(palette);
    return line;
}

// A chat takes precedence if both records are set, though neither of the `of` helpers sets both.
// The members for the parts that are not built stay null: m_list for a workspace, m_body for a
// chat, and both together with m_header for the placeholder.
PreferencesInspectorView::PreferencesInspectorView(const PreferencesInspectorContent &content,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_tick(this)
{
    using design::VisualEffectBackground;
    using preferences::dividerLine;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new VisualEffectBackground(VisualEffectBackground::Material::sidebar, this);
    outer->addWidget(background);
    // This layout belongs to the background widget, so the pieces added below must be children of
    // `background`, not of the view.
    m_layout = new QVBoxLayout(background);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addSpacing(design::Size::paneHeaderHeight);
    m_layout->addWidget(dividerLine(background));
    if (!m_content.chat && !m_content.workspace) {
        m_layout->addStretch(1);
        auto *symbol = new QLabel(background);
        symbol->setPixmap(design::SymbolIcon::pixmap(QStringLiteral("doc.text.magnifyingglass"), 28,
                                                     design::DesignColors::of(background).quaternary));
        symbol->setAlignment(Qt::AlignCenter);
        m_layout->addWidget(symbol);
        m_layout->addSpacing(8);
        QLabel *text = textLabel(tr("Select an item to view details"), 13, QFont::Normal, true, background);
        text->setObjectName(QStringLiteral("inspectorPlaceholder"));
        text->setAlignment(Qt::AlignCenter);
        m_layout->addWidget(text);
        m_layout->addStretch(1);
        return;
    }
    // Header and body follow their records, each on its own: a new message re-reads the counts
    // without rebuilding the transcript's rows, and the minute tick touches only the header.
    m_header = holder(background);
    m_layout->addWidget(m_header);
    m_layout->addSpacing(12);
    m_layout->addWidget(dividerLine(background));
    (new ui::RenderObserver(m_header, [this] { renderHeader(); }))->render();
    if (m_content.chat) {
        // The list must exist before its observer is set up, because renderChatMessages writes
        // straight into it.
        m_list = new transcript::ReadOnlyMessageList(background);
        m_list->setObjectName(QStringLiteral("inspectorTranscript"));
        m_layout->addWidget(m_list, 1);
        (new ui::RenderObserver(m_list, [this] { renderChatMessages(); }))->render();
    } else {
        m_body = holder(background);
        m_layout->addWidget(m_body, 1);
        (new ui::RenderObserver(m_body, [this] { renderWorkspaceChats(); }))->render();
    }
}

// Builds a complete new header under m_header and swaps it in at the end. The early returns come
// before any widget is made, so they leave nothing behind and the old header untouched.
void PreferencesInspectorView::renderHeader()
{
    // A record deleted while shown keeps its last face until the selection moves on.
    QWidget *built = nullptr;
    const QString sep = QLatin1Char(' ') + bullet() + QLatin1Char(' ');
    if (const auto &chat = m_content.chat) {
        if (chat->isDeleted())
            return;
        const QString details
            = projectName(chat->project()) + sep + tr("%1 messages").arg(qlonglong(chat->messages().size()));
        built = header(chat->name(), { detailLine(details) }, chat->archivedAt(), m_tick.now(), m_header);
    } else {
        const auto &workspace = m_content.workspace;
        if (workspace->isDeleted())
            return;
        const auto chats = workspace->chats();
        // Sums the messages over all chats: chats with 10, 0 and 5 messages give 15.
        qlonglong total = 0;
        for (const auto &chat : chats)
            total += qlonglong(chat->messages().size());
        const qlonglong count = qlonglong(chats.size());
        // For a project named Site with one chat of 12 messages the line reads "Site • 1 chat • 12
        // messages".
        QList<QWidget *> lines { detailLine(projectName(workspace->project()) + sep
                                            + (count == 1 ? tr("%1 chat") : tr("%1 chats")).arg(count) + sep
                                            + tr("%1 messages").arg(total)) };
        // A workspace without a branch keeps just the one detail line. The row is made under
        // m_header first so that the icon's colour can be read from an inherited palette; header()
        // then moves the row into its box.
        if (const auto branch = workspace->gitBranch()) {
            auto *row = new QWidget(m_header);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(4);
            auto *symbol = new QLabel(row);
            symbol->setPixmap(design::SymbolIcon::pixmap(QStringLiteral("arrow.triangle.branch"), 10,
                                                         design::DesignColors::of(row).secondary));
            rowLayout->addWidget(symbol);
            QLabel *name = textLabel(*branch, 11, QFont::Normal, true, row);
            name->setObjectName(QStringLiteral("inspectorBranch"));
            rowLayout->addWidget(name);
            rowLayout->addStretch(1);
            lines << row;
        }
        built = header(workspace->name(), lines, workspace->archivedAt(), m_tick.now(), m_header);
    }
    replaceContent(m_header, built);
}

// Runs only for a view made with a chat, so the reference is not checked for null here.
void PreferencesInspectorView::renderChatMessages()
{
    const auto &chat = m_content.chat;
    if (chat->isDeleted())
        return;
    // The messages are copied into a vector so that sorting does not touch the chat's own
    // collection.
    std::vector<store::Ref<Message>> messages;
    for (const auto &message : chat->messages())
        messages.push_back(message);
    // The sort is stable, so messages with the same timestamp keep the order in which the chat
    // gave them and do not change places between renders.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    m_list->setMessages(messages);
}

void PreferencesInspectorView::renderWorkspaceChats()
{
    if (m_content.workspace->isDeleted())
        return;
    replaceContent(m_body, workspaceChats(*m_content.workspace));
}

// Returns a new widget under m_body for replaceContent to install: a short note if there are no
// chats, otherwise a scrolling column of rows in sortOrder, where equal values keep the order the
// workspace gave.
QWidget *PreferencesInspectorView::workspaceChats(const Workspace &workspace)
{
    std::vector<store::Ref<Chat>> chats;
    for (const auto &chat : workspace.chats())
        chats.push_back(chat);
    if (chats.empty()) {
        auto *box = new QWidget(m_body);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 0, 16, 0);
        QLabel *none = tinted(textLabel(tr("No chats in this workspace"), 11, QFont::Normal, false, box),
                              &design::DesignColors::tertiary);
        none->setObjectName(QStringLiteral("inspectorNoChats"));
        layout->addWidget(none);
        layout->addStretch(1);
        return box;
    }
    std::stable_sort(chats.begin(), chats.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget(scroll);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 4, 0, 4);
    columnLayout->setSpacing(0);
    for (size_t i = 0; i < chats.size(); ++i) {
        const auto &chat = chats[i];
        auto *row = new QWidget(column);
        row->setObjectName(QStringLiteral("inspectorChatRow"));
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(16, 8, 16, 8);
        rowLayout->setSpacing(2);
        QLabel *name = textLabel(chat->name(), 12, QFont::Medium, false, row);
        name->setMinimumWidth(0);
        name->setWordWrap(false);
        rowLayout->addWidget(name);
        // Only a count of one takes the singular: "1 message", but "0 messages" and "2 messages".
        const qlonglong k = qlonglong(chat->messages().size());
        rowLayout->addWidget(
            textLabel((k == 1 ? tr("%1 message") : tr("%1 messages")).arg(k), 10, QFont::Normal, true, row));
        columnLayout->addWidget(row);
        // The line is wrapped in a widget whose side margins of 16 match the rows, so it starts
        // where the text does. The last row gets no line.
        if (i + 1 < chats.size()) {
            auto *line = new QWidget(column);
            auto *lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(16, 0, 16, 0);
            lineLayout->addWidget(preferences::dividerLine(line));
            columnLayout->addWidget(line);
        }
    }
    // Keeps a few rows together at the top when they do not fill the height.
    columnLayout->addStretch(1);
    // QScrollArea::setWidget turns on the widget's autoFillBackground, so switching it off has to
    // come after this call.
    scroll->setWidget(column);
    // The scroll area fills what it is given; the column stays on the inspector's background.
    column->setAutoFillBackground(false);
    return scroll;
}

} // namespace corvane
