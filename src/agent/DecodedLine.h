#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace corvane {

// A line of a tool's JSON output, read.
struct DecodedLine {
    QJsonDocument document;
    bool parsed = false; // read without error
    qsizetype bytes = 0;

    static DecodedLine decode(const QByteArray &line);
};

} // namespace corvane
