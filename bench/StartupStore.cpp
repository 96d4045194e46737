#include "StartupStore.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>

namespace corvane::bench {

QString writeStartupStore(const QString &supportFolder)
{
    AppPaths::setApplicationSupportOverride(supportFolder);
    auto container = openModelContainer().container;
    auto &context = container->mainContext();
    auto project = store::make<Project>(QStringLiteral("Bench"), QUrl::fromLocalFile(supportFolder), 0);
    project->setId(QUuid::createUuid());
    context.insert(project);
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    for (int c = 0; c < kStartupStoreChats; ++c) {
        auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("W%1").arg(c), start,
                                                start, c, WorkspacePlanStatus::backlog, std::nullopt, false,
                                                std::nullopt, std::nullopt);
        context.insert(workspace);
        workspace->setProject(project);
        auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Chat %1").arg(c), start, 0,
                                      std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
        context.insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspace);
        for (int m = 0; m < kStartupStoreMessagesPerChat; ++m) {
            auto message = store::make<Message>(QUuid::createUuid(), MessageRole::assistant,
                                                QStringLiteral("A reply of ordinary length, line %1.").arg(m),
                                                MessageContentType::text, std::nullopt,
                                                start.addSecs(qint64(m) * 3600 * 6), std::nullopt, true);
            context.insert(message);
            message->setChat(chat);
        }
    }
    context.save();
    const QString file = container->storePath();
    container.reset();
    AppPaths::setApplicationSupportOverride({});
    return file;
}

} // namespace corvane::bench
