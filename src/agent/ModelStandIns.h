#pragma once

// TODO(model): `Attachment` is not in src/model yet; this stand-in carries the fields the drivers
// read and goes away when the model's attachment value lands. The other model values are the
// model's own.
#include "model/ClaudeQuestion.h"
#include "model/PermissionMode.h"
#include "model/SDKResult.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvane {

enum class AttachmentType { image, pdf, tempFile };

struct Attachment {
    QUuid id;
    AttachmentType type = AttachmentType::image;
    QString fileName;
    std::optional<QUrl> fileURL;
    QByteArray data;
    QString mediaType;
    qint64 fileSize = 0;
};

} // namespace corvane
