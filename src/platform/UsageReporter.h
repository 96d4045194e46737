#pragma once

#include <QMap>
#include <QString>

namespace corvane {

// Usage signals: dotted lower-case names with text parameters ("app.launched", {"projectCount": "3"}).
// The default reporter sends nothing; a transport is installed by replacing the shared one.
class UsageReporter
{
public:
    using Parameters = QMap<QString, QString>;

    virtual ~UsageReporter() = default;
    virtual void signal(const QString &name, const Parameters &parameters = {});

    static UsageReporter &shared();
    // Tests and the application put their own in place (null restores the default).
    static void setShared(UsageReporter *reporter);
};

} // namespace corvane
