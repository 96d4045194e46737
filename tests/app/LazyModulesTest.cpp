// Libraries only one rarely used view needs stay out of the program until that view is first used.

#include "platform/LazyModule.h"
#include "platform/PdfPages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <link.h>

using namespace corvane;

namespace {

// The shared objects loaded into this process whose file name starts with `prefix`.
QStringList loadedLibraries(const char *prefix)
{
    struct Search {
        const char *prefix;
        QStringList found;
    } search { prefix, {} };
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const QString path = QString::fromLocal8Bit(info->dlpi_name);
            if (path.section(QLatin1Char('/'), -1).startsWith(QLatin1String(s->prefix)))
                s->found << path;
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

// The test program holds the whole shell, as the application does.
TEST(LazyModules, QtWebEngineLoadsWithTheFeedbackFormsModuleNotWithTheProgram)
{
#ifndef CORVANE_HAVE_WEB_VIEW
    GTEST_SKIP() << "this build has no web view";
#else
    EXPECT_EQ(loadedLibraries("libQt5WebEngine"), QStringList());
    ASSERT_TRUE(LazyModule::resolve(QStringLiteral("corvane_webform"), "corvaneCreateWebView"));
    EXPECT_FALSE(loadedLibraries("libQt5WebEngineWidgets").isEmpty());
#endif
}

TEST(LazyModules, PopplerLoadsWithTheFirstPdfPageDrawnNotWithTheProgram)
{
    EXPECT_EQ(loadedLibraries("libpoppler"), QStringList());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter pdf(path);
        QPainter painter(&pdf);
        painter.drawText(100, 100, QStringLiteral("One page"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<PdfPage> pages = renderPdfPages(file.readAll(), 3, 36);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_FALSE(pages.first().image.isNull());
    EXPECT_FALSE(loadedLibraries("libpoppler-qt5").isEmpty());
}

TEST(LazyModules, AMissingModuleOrFunctionIsNullNotACrash)
{
    EXPECT_FALSE(LazyModule::resolve(QStringLiteral("corvane_no_such_module"), "anything"));
#ifdef CORVANE_HAVE_WEB_VIEW
    EXPECT_FALSE(LazyModule::resolve(QStringLiteral("corvane_webform"), "noSuchFunction"));
#endif
}
