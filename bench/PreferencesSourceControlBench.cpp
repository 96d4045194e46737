#include "StretchMeter.h"

#include "ui/preferences/SourceControlModels.h"
#include "ui/preferences/SourceControlPreferencesView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

using namespace corvane;

namespace {

// A private HOME and global git configuration with a store helper holding one GitHub token.
struct GitHome {
    QTemporaryDir dir;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldGlobal = qgetenv("GIT_CONFIG_GLOBAL");

    GitHome()
    {
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("GIT_CONFIG_GLOBAL", dir.filePath("gitconfig").toLocal8Bit());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        QFile config(dir.filePath("gitconfig"));
        config.open(QIODevice::WriteOnly);
        config.write(
            "[user]\n\tname = Bench\n\temail = bench@example.com\n[credential]\n\thelper = store --file="
            + dir.filePath("credentials").toLocal8Bit() + "\n");
        config.close();
        QFile credentials(dir.filePath("credentials"));
        credentials.open(QIODevice::WriteOnly);
        credentials.write("https://ada:tok-1@github.com\n");
    }
    ~GitHome()
    {
        qputenv("HOME", oldHome);
        if (oldGlobal.isEmpty())
            qunsetenv("GIT_CONFIG_GLOBAL");
        else
            qputenv("GIT_CONFIG_GLOBAL", oldGlobal);
    }
};

// Answers every request with a login after a network-like delay.
class SlowGitHub : public QTcpServer
{
public:
    SlowGitHub()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    QTimer::singleShot(40, socket, [socket] {
                        const QByteArray body = R"({"login":"ada-lovelace"})";
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                      + "\r\nConnection: close\r\n\r\n" + body);
                        socket->disconnectFromHost();
                    });
                });
            }
        });
    }
    TokenCheckOptions options() const
    {
        return { QStringLiteral("http://127.0.0.1:%1").arg(serverPort()), 5000,
                 QStringLiteral("github.com") };
    }
};

void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

// The pane comes on screen: two global keys, the helper list and the credential through git, then
// the token check; the rows are rebuilt when it ends.
static void BM_SourceControlPaneAppearance(benchmark::State &state)
{
    GitHome home;
    SlowGitHub github;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        SourceControlPreferencesView pane(github.options());
        pane.resize(650, 700);
        // The first frame is the pane's own; the git and network work follow it.
        pane.show();
        QCoreApplication::processEvents();
        bench::StretchMeter meter;
        waitFor([&] { return !pane.isBusy() && !pane.model().isLoadingAccounts(); });
        QCoreApplication::processEvents();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        if (pane.model().accounts().size() != 1)
            state.SkipWithError("the account was not listed");
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_SourceControlPaneAppearance)->Unit(benchmark::kMillisecond)->Iterations(10);

// Signing in: the helper list, the token check, approve and its read-back.
static void BM_SourceControlSignIn(benchmark::State &state)
{
    GitHome home;
    SlowGitHub github;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        AddAccountSheetModel sheet(github.options());
        sheet.setAccountName(QStringLiteral("ada"));
        sheet.setToken(QStringLiteral("tok-2"));
        bench::StretchMeter meter;
        sheet.signIn();
        waitFor([&] { return !sheet.isBusy(); });
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        if (sheet.errorMessage())
            state.SkipWithError("the sign-in failed");
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_SourceControlSignIn)->Unit(benchmark::kMillisecond)->Iterations(10);

// The git settings sheet: three reads, then a pattern added (a read, a key, the file).
static void BM_GitSettingsLoadAndAdd(benchmark::State &state)
{
    GitHome home;
    double longest = 0;
    double longestCpu = 0;
    int round = 0;
    for (auto _ : state) {
        GitSettingsSheetModel sheet;
        bench::StretchMeter meter;
        sheet.load();
        waitFor([&] { return !sheet.isBusy(); });
        sheet.addIgnoredPattern(QStringLiteral("*.tmp%1").arg(++round));
        waitFor([&] { return !sheet.isBusy(); });
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_GitSettingsLoadAndAdd)->Unit(benchmark::kMillisecond)->Iterations(10);
