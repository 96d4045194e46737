/*
 * Joins the step's name and, if known, the exception's text, read as UTF-8, into one unquoted log
 * line.
 */
#include "platform/Failure.h"

#include "platform/Log.h"

namespace corvane {

void logFailure(const char *tag, const QString &what, const std::exception &error)
{
    clog(tag).noquote() << what << "failed:" << QString::fromUtf8(error.what());
}

void logFailure(const char *tag, const QString &what)
{
    clog(tag).noquote() << what << "failed";
}

} // namespace corvane
