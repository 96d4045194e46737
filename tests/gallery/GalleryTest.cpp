/*
 * Tests the gallery from outside and from within. One test runs the built program as a separate
 * process over a made-up user folder and compares that folder before and after. The others work in
 * this process, under a PrivateGalleryFiles of their own: one renders every registered view and
 * examines the pictures, the other builds the inspector views and looks through their widgets. The
 * static assertions fail at compile time if one of the presenter interfaces stops being abstract.
 */
#include "GalleryRegistry.h"
#include "GalleryRenderer.h"
#include "GallerySeed.h"

#include "TestSupport.h"
#include "app/AppInspectorPresenter.h"
#include "model/ModelContainer.h"
#include "ui/inspector/InspectorView.h"
#include "ui/planner/IssueDetailInspectorView.h"
#include "ui/planner/RunAgentPresenter.h"
#include "ui/sidebar/SidebarPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QSet>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Takes an image as blank when its sampled pixels show at most two colors, so a flat background
// with a one-color frame still counts as blank. It looks at every second pixel of every second row
// and stops at the third color, which comes early in a real view. An image without pixels is blank
// too.
bool isBlank(const QImage &image)
{
    QSet<QRgb> colors;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            colors.insert(image.pixel(x, y));
            if (colors.size() > 2)
                return false;
        }
    return true;
}

// Every file under `root` with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, since settings often live in them. Only files are listed, so a
    // new empty folder makes no difference.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Keys are relative to the root, and a file that can't be read gets "?" in place of its
        // bytes.
        files.insert(QDir(root).relativeFilePath(file.fileName()), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return files;
}

} // namespace

// The gallery program, run as a user runs it, leaves the user's settings and application folder
// exactly as they were, though its settings views set names and shortcuts.
TEST(GalleryTest, RunningTheGalleryLeavesTheUsersFilesAlone)
{
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    const QDir root(user.path());
    // Laid out as the XDG variables below will describe it, so a program that ignored its private
    // folder would write here.
    for (const char *sub : { "home", "config/Corvane", "data/Corvane", "cache" })
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
    QFile settings(root.filePath(QStringLiteral("config/Corvane/Corvane.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("{\n    \"appearanceMode\": \"dark\",\n    \"customKeyboardShortcuts\": {\n"
                   "        \"quickOpen\": \"cmd+shift+o\"\n    },\n    \"userFirstName\": \"Grace\",\n"
                   "    \"userLastName\": \"Hopper\"\n}\n");
    // Closing flushes the text to disk; the snapshot below must not catch a half-written file.
    settings.close();
    QFile note(root.filePath(QStringLiteral("data/Corvane/keep.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("mine");
    note.close();
    const auto before = filesUnder(root.path());

    QProcess gallery;
    // Starts from the real environment, so that the program still finds its libraries, and
    // replaces only what leads to the user's folders or to a screen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_QUIET_LOG"), QStringLiteral("1"));
    gallery.setProcessEnvironment(env);
    // The pictures go to a folder of their own, outside the one being compared.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    gallery.start(QStringLiteral(CORVANE_GALLERY_PROGRAM),
                  { QStringLiteral("--out"), out.path(), QStringLiteral("--only"), QStringLiteral("settings-*") });
    // Waits up to five minutes. A program that can't be started fails here as well, with its error
    // string.
    ASSERT_TRUE(gallery.waitForFinished(300000)) << gallery.errorString().toStdString();
    // Zero also means that the pattern matched at least one view.
    EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
    // Shows that the settings views really ran; files left alone by a program that drew nothing
    // would prove little.
    EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath(QStringLiteral("settings-shortcuts-light.png"))));

    const auto after = filesUnder(root.path());
    // The names catch files added or removed, the loop below catches changed bytes.
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

TEST(GalleryTest, EveryViewRendersInLightAndDark)
{
    // Made before anything is rendered, so the views in this process don't touch the files of
    // whoever runs the tests.
    const PrivateGalleryFiles privateFiles;
    modelSchema();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList failures;
    const QStringList rendered = renderGallery(dir.path(), {}, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
    const auto views = GalleryRegistry::shared().views();
    ASSERT_FALSE(views.empty());
    // Holds as long as design-controls has the lowest rank, or comes first by name among equals.
    EXPECT_EQ(views.front().name, "design-controls");
    EXPECT_EQ(rendered.size(), int(views.size()));
    for (const auto &view : views) {
        SCOPED_TRACE(view.name.toStdString());
        const QImage light(QDir(dir.path()).filePath(view.name + "-light.png"));
        const QImage dark(QDir(dir.path()).filePath(view.name + "-dark.png"));
        // A missing or unreadable picture loads as a null image, and the checks after it would
        // mean nothing, so the test stops here.
        ASSERT_FALSE(light.isNull());
        ASSERT_FALSE(dark.isNull());
        EXPECT_FALSE(isBlank(light));
        EXPECT_FALSE(isBlank(dark));
        // Both are brought to one format, so that the comparison is about pixels and not about how
        // each PNG was stored. Equal pictures would mean that the view ignores the appearance.
        EXPECT_NE(light.convertToFormat(QImage::Format_ARGB32), dark.convertToFormat(QImage::Format_ARGB32));
    }
}

// The presenters are interfaces: the application supplies every page, and nothing stands in.
static_assert(std::is_abstract_v<InspectorPresenter>);
static_assert(std::is_abstract_v<SidebarPresenter>);
static_assert(std::is_abstract_v<RunAgentPresenter>);

// The inspector pictures show the application's own pages: a planner issue in the issue
// inspector, with its Run Agent button, and no page that says it is missing.
TEST(GalleryTest, TheInspectorPicturesShowTheRealPages)
{
    const PrivateGalleryFiles privateFiles;
    modelSchema();
    for (const auto &view : GalleryRegistry::shared().views()) {
        if (!view.name.startsWith(QStringLiteral("inspector-")))
            continue;
        SCOPED_TRACE(view.name.toStdString());
        // Declared before the widget, so that the store is still there while the widget is
        // destroyed.
        GallerySeed seed;
        std::unique_ptr<QWidget> widget(view.make(seed, view.size));
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->resize(view.size);
        widget->show();
        QApplication::processEvents();
        auto *inspector = qobject_cast<InspectorView *>(widget.get());
        // findChild() looks only below the widget, so the case where the view is itself the
        // inspector is tried first.
        if (!inspector)
            inspector = widget->findChild<InspectorView *>();
        if (inspector) {
            // The cast gives null for any other presenter, so this fails if a view was built with
            // a substitute. Views without an inspector skip it but still have their labels read.
            EXPECT_TRUE(dynamic_cast<AppInspectorPresenter *>(&inspector->presenter()));
        }
        // Searches the whole tree, including labels on pages that are hidden at the moment.
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            EXPECT_FALSE(label->text().contains(QStringLiteral("not built yet")))
                << label->text().toStdString();
        }
        if (view.name != QStringLiteral("inspector-issue"))
            continue;
        const auto *issue = widget->findChild<IssueDetailInspectorView *>();
        ASSERT_TRUE(issue);
        // Needs the show() above: isVisible() is false while any ancestor is hidden.
        EXPECT_TRUE(issue->isVisible());
        const auto *run = issue->findChild<QAbstractButton *>(QStringLiteral("runAgent"));
        ASSERT_TRUE(run);
        // Asks whether the button would be seen once the top widget is, so a hidden panel in
        // between makes it fail as well as a hidden button.
        EXPECT_TRUE(run->isVisibleTo(widget.get()));
    }
}
