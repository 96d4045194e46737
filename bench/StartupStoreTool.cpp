// Writes the start-up comparison's store (100,000 messages) into the support folder given.
// Usage: bench_startup_store <support folder>

#include "StartupStore.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_startup_store <support folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const QString file = corvane::bench::writeStartupStore(folder);
    std::printf("%s\n", qPrintable(file));
    return 0;
}
