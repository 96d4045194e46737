// The program draws without OpenGL: on X its first window is shown without the GL driver being
// loaded (Mesa's, with its compiler, was about half of the time to the first window). Run on a
// real X server of its own, as a user starts the program.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A private X server, on the display it picks itself.
class PrivateXServer
{
public:
    // On each failure this returns early and leaves the display empty, so the caller has one thing
    // to check whether Xvfb is absent, did not start or gave no number.
    PrivateXServer()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        // With `-displayfd 1` the server picks a free display and writes its number to standard
        // output, which QProcess captures.
        m_process.start(server, { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1600x1000x24") });
        if (!m_process.waitForStarted(30'000))
            return;
        // The display number is written once the server accepts connections.
        QByteArray out;
        // The number may arrive in pieces, so output is gathered until the newline; a wait that
        // times out, or a server that exits, ends the loop.
        while (!out.contains('\n') && m_process.waitForReadyRead(60'000))
            out += m_process.readAllStandardOutput();
        // Only a complete line counts: "99\n" becomes ":99".
        if (out.contains('\n'))
            m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    }
    // A polite stop comes first, then a kill after ten seconds; the last wait lets the process end
    // before its QProcess is destroyed.
    ~PrivateXServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished(10'000);
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// Whether a top-level window named "Corvane" is mapped on `display`.
bool namedWindowIsViewable(xcb_connection_t *connection)
{
    // Only direct children of the first screen's root are searched. That is enough here, as this
    // server has no window manager that would put the window inside a frame.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr),
            &std::free);
        // A window can be destroyed after the tree was queried; its reply is then null and it is
        // skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // The length is in 32-bit units, so 64 allows up to 256 bytes of title.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                   nullptr),
            &std::free);
        static constexpr char title[] = "Corvane";
        // The property has no terminating null, so the 7 bytes without the literal's own are
        // compared. Checking the length first rules out longer titles and keeps memcmp within the
        // value.
        if (name && xcb_get_property_value_length(name.get()) == int(sizeof title - 1)
            && std::memcmp(xcb_get_property_value(name.get()), title, sizeof title - 1) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(FirstWindowDriver, TheFirstWindowShowsWithoutLoadingAnOpenGLDriverUnlessTheUserAsksForOne)
{
    // Declared before the connection, so the server outlives it.
    PrivateXServer server;
    if (server.display().isEmpty())
        GTEST_SKIP() << "no X server (Xvfb) to show the window on";
    const QByteArray display = server.display().toLocal8Bit();
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so the
    // guard is set before the error check.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closing(connection, &xcb_disconnect);
    ASSERT_FALSE(xcb_connection_has_error(connection));

    // The user's own choice of GL integration is kept; it also shows the driver is seen when loaded.
    const struct {
        const char *integration;
        bool driverLoaded;
    } cases[] = { { nullptr, false }, { "xcb_glx", true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.integration ? c.integration : "as the program chooses");
        if (c.driverLoaded && !QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"))
            && !QFile::exists(QStringLiteral("/usr/lib/dri/swrast_dri.so")))
            continue; // no driver on this machine to load
        // Each run gets an empty home, so settings or caches from the user or the previous run
        // cannot affect it.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("CORVANE_QUIET_LOG"), QStringLiteral("1"));
        // A value inherited from the tester's environment would otherwise decide the first case,
        // which needs the variable unset.
        environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        if (c.integration)
            environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QString::fromLatin1(c.integration));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(CORVANE_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(30'000));

        QDeadlineTimer deadline(120'000);
        bool shown = false;
        while (!(shown = namedWindowIsViewable(connection)) && !deadline.hasExpired()
               && program.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(shown) << "the program's window never showed";

        // The kernel lists the files mapped into a process here while it lives, so this is read
        // after the window shows and before the program is ended.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        const bool driverLoaded = mapped.contains("_dri.so") || mapped.contains("libGLX_mesa");
        EXPECT_EQ(driverLoaded, c.driverLoaded);

        // Both cases share one server: a window left from this run would satisfy the next run's
        // wait at once.
        program.terminate();
        if (!program.waitForFinished(30'000))
            program.kill();
        program.waitForFinished(30'000);
    }
}
