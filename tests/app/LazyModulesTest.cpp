// Libraries only one rarely used view needs stay out of the program until that view is first used.

#include "platform/LazyModule.h"
#include "platform/PdfPages.h"
#include "services/SpeechService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <link.h>

using namespace corvane;

namespace {

// The shared objects loaded into this process whose file name starts with `prefix`.
QStringList loadedLibraries(const char *prefix)
{
    // dl_iterate_phdr hands its callback a single untyped pointer, and a lambda converts to the C
    // function pointer it wants only without captures, so the prefix and the matches travel
    // together in this struct.
    struct Search {
        const char *prefix;
        QStringList found;
    } search { prefix, {} };
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const QString path = QString::fromLocal8Bit(info->dlpi_name);
            // Only the last path component is compared: "/usr/lib/libpoppler-qt5.so.1" is tested
            // as "libpoppler-qt5.so.1", so a directory name cannot match.
            if (path.section(QLatin1Char('/'), -1).startsWith(QLatin1String(s->prefix)))
                s->found << path;
            // A nonzero result would end the walk at this object and leave later matches out.
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

TEST(LazyModules, TheProgramLoadsNoneOfTheLibrariesItsModulesHoldAtStart)
{
    QProcess ldd;
    // ldd lists link-time dependencies, the indirect ones included, but not what a program opens
    // later with dlopen.
    ldd.start(QStringLiteral("ldd"), { QStringLiteral(CORVANE_PROGRAM) });
    ASSERT_TRUE(ldd.waitForFinished(60000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QString loaded = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // Shows that the listing is a real one; with empty output the absence checks below would pass
    // without proving anything.
    ASSERT_TRUE(loaded.contains(QLatin1String("libQt5Widgets")));
    for (const char *library : { "libQt5WebEngine", "libpoppler", "libpocketsphinx", "libQt5Multimedia" })
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
}

// The test program holds the whole shell; other tests may have opened the modules already.
TEST(LazyModules, EachModuleBringsItsLibrariesWithItsFirstUse)
{
#ifdef CORVANE_HAVE_WEB_VIEW
    ASSERT_TRUE(LazyModule::resolve(QStringLiteral("corvane_webform"), "corvaneCreateWebView"));
    EXPECT_FALSE(loadedLibraries("libQt5WebEngineWidgets").isEmpty());
#endif

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("page.pdf"));
    {
        // The scope ends the painter first, then the writer, so the PDF is complete on disk before
        // it is read back.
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

    const auto engine = makeQtAudioEngine();
    EXPECT_FALSE(loadedLibraries("libQt5Multimedia").isEmpty());
    const auto recognizer = makePocketSphinxRecognizer();
    // The skip comes last, so a machine without the model has still run the checks above.
    if (!recognizer->isAvailable())
        GTEST_SKIP() << "the pocketsphinx US-English model is not installed";
    EXPECT_FALSE(loadedLibraries("libpocketsphinx").isEmpty());
}

TEST(LazyModules, AMissingModuleOrFunctionIsNullNotACrash)
{
    EXPECT_FALSE(LazyModule::resolve(QStringLiteral("corvane_no_such_module"), "anything"));
#ifdef CORVANE_HAVE_WEB_VIEW
    // The first test of this module resolves a function from it, so here only the function name is
    // wrong.
    EXPECT_FALSE(LazyModule::resolve(QStringLiteral("corvane_webform"), "noSuchFunction"));
#endif
}
