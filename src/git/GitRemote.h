#pragma once

#include <QString>

namespace corvane {

struct GitRemote {
    QString name;
    QString url; // the fetch URL

    bool operator==(const GitRemote &) const = default;
};

} // namespace corvane
