#include "ui/preferences/PreferencesInspectorView.h"

#include "model/Message.h"
#include "model/Project.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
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

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, design::separatorLineColor(palette));
    line->setPalette(palette);
    return line;
}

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
                const std::optional<QDateTime> &archivedAt, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->setSpacing(4);
    QLabel *title = textLabel(name, 15, QFont::DemiBold, false, box);
    title->setObjectName(QStringLiteral("inspectorTitle"));
    layout->addWidget(title);
    for (QWidget *line : lines) {
        line->setParent(box);
        layout->addWidget(line);
    }
    if (archivedAt) {
        QLabel *archived
            = tinted(textLabel(PreferencesInspectorView::tr("Archived %1")
                                   .arg(overview::relativeTimeText(*archivedAt, ArchivedItemsPane::now())),
                               11, QFont::Normal, false, box),
                     &design::DesignColors::tertiary);
        archived->setObjectName(QStringLiteral("inspectorArchived"));
        layout->addWidget(archived);
    }
    return box;
}

QLabel *detailLine(const QString &text)
{
    QLabel *label = textLabel(text, 11, QFont::Normal, true, nullptr);
    label->setObjectName(QStringLiteral("inspectorDetail"));
    return label;
}

} // namespace

PreferencesInspectorView::PreferencesInspectorView(const PreferencesInspectorContent &content,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    using design::VisualEffectBackground;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new VisualEffectBackground(VisualEffectBackground::Material::sidebar, this);
    outer->addWidget(background);
    auto *layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(design::Size::paneHeaderHeight);
    layout->addWidget(divider(background));
    if (m_content.chat) {
        buildChat(*m_content.chat, layout);
    } else if (m_content.workspace) {
        buildWorkspace(*m_content.workspace, layout);
    } else {
        layout->addStretch(1);
        auto *symbol = new QLabel(background);
        symbol->setPixmap(design::SymbolIcon::pixmap(QStringLiteral("doc.text.magnifyingglass"), 28,
                                                     design::DesignColors::of(background).quaternary));
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
        layout->addSpacing(8);
        QLabel *text = textLabel(tr("Select an item to view details"), 13, QFont::Normal, true, background);
        text->setObjectName(QStringLiteral("inspectorPlaceholder"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch(1);
    }
}

void PreferencesInspectorView::buildChat(const Chat &chat, QVBoxLayout *layout)
{
    QWidget *parent = layout->parentWidget();
    std::vector<store::Ref<Message>> messages;
    for (const auto &message : chat.messages())
        messages.push_back(message);
    const QString details = projectName(chat.project()) + QLatin1Char(' ') + bullet() + QLatin1Char(' ')
        + tr("%1 messages").arg(qlonglong(messages.size()));
    layout->addWidget(header(chat.name(), { detailLine(details) }, chat.archivedAt(), parent));
    layout->addSpacing(12);
    layout->addWidget(divider(parent));
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    auto *list = new transcript::ReadOnlyMessageList(parent);
    list->setObjectName(QStringLiteral("inspectorTranscript"));
    list->setMessages(messages);
    layout->addWidget(list, 1);
}

void PreferencesInspectorView::buildWorkspace(const Workspace &workspace, QVBoxLayout *layout)
{
    QWidget *parent = layout->parentWidget();
    std::vector<store::Ref<Chat>> chats;
    for (const auto &chat : workspace.chats())
        chats.push_back(chat);
    qlonglong total = 0;
    for (const auto &chat : chats)
        total += qlonglong(chat->messages().size());
    const qlonglong count = qlonglong(chats.size());
    const QString sep = QLatin1Char(' ') + bullet() + QLatin1Char(' ');
    QList<QWidget *> lines { detailLine(projectName(workspace.project()) + sep
                                        + (count == 1 ? tr("%1 chat") : tr("%1 chats")).arg(count) + sep
                                        + tr("%1 messages").arg(total)) };
    if (const auto branch = workspace.gitBranch()) {
        auto *row = new QWidget;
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
    layout->addWidget(header(workspace.name(), lines, workspace.archivedAt(), parent));
    layout->addSpacing(12);
    layout->addWidget(divider(parent));
    if (chats.empty()) {
        QLabel *none = tinted(textLabel(tr("No chats in this workspace"), 11, QFont::Normal, false, parent),
                              &design::DesignColors::tertiary);
        none->setObjectName(QStringLiteral("inspectorNoChats"));
        none->setContentsMargins(16, 0, 16, 0);
        layout->addWidget(none);
        layout->addStretch(1);
        return;
    }
    std::stable_sort(chats.begin(), chats.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget(scroll);
    column->setAutoFillBackground(false);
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
        const qlonglong k = qlonglong(chat->messages().size());
        rowLayout->addWidget(
            textLabel((k == 1 ? tr("%1 message") : tr("%1 messages")).arg(k), 10, QFont::Normal, true, row));
        columnLayout->addWidget(row);
        if (i + 1 < chats.size()) {
            auto *holder = new QWidget(column);
            auto *holderLayout = new QHBoxLayout(holder);
            holderLayout->setContentsMargins(16, 0, 16, 0);
            holderLayout->addWidget(divider(holder));
            columnLayout->addWidget(holder);
        }
    }
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);
}

} // namespace corvane
