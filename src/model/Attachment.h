#pragma once

#include "model/RawEnum.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvane {

// Kind of content a user attaches to a message.
enum class AttachmentType { image, pdf, tempFile };

template<> struct EnumTexts<AttachmentType> {
    static constexpr std::array<const char *, 3> raw { "image", "pdf", "tempFile" };
};

// A file held by the composer until the message is sent; never stored.
struct Attachment {
    QUuid id;
    AttachmentType type = AttachmentType::image;
    QString fileName;
    std::optional<QUrl> fileURL;
    QByteArray data;
    QString mediaType;
    std::optional<QImage> thumbnail;
    qint64 fileSize = 0;
};

} // namespace corvane
