// The loopback cloud server as a process of its own, for benchmarks that
// measure a client apart from the server. Listens on 127.0.0.1 at a free
// port and prints one line "FAKE_CLOUD_PORT <port>", then serves until
// killed. Options:
//   --account EMAIL:PASSWORD   an account (repeatable)
//   --db EMAIL:NAME            an empty cloud database of that account (repeatable)
//   --rows NAME:TABLE:COUNT    COUNT rows in TABLE of database NAME, as device 1
//   --page-size N              changes per cloud/sync page
//   --delay PATHS:MS           answer every request of these paths (comma-separated,
//                              e.g. cloud/dump,cloud/list) MS milliseconds late
//   --late PATHS:MS            do the work of these paths at once, answer MS late (a
//                              server whose client may give up while it works)
#include "support/cloud/fake_cloud_server.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeCloudServer server;
    if (server.port() == 0) {
        std::fprintf(stderr, "fake_cloud_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QStringList value = args[i + 1].split(QLatin1Char(':'));
        if (option == QLatin1String("--account") && value.size() == 2) {
            server.addAccount(value[0], value[1]);
        } else if (option == QLatin1String("--db") && value.size() == 2) {
            server.createDatabase(value[0], value[1]);
        } else if (option == QLatin1String("--rows") && value.size() == 3) {
            const int count = value[2].toInt();
            for (int n = 1; n <= count; ++n)
                server.injectChange(value[0], 1, value[1], QString::number(n), QStringLiteral("upsert"),
                                    {{"id", n}, {"name", "row " + std::to_string(n)}});
        } else if ((option == QLatin1String("--delay") || option == QLatin1String("--late")) && value.size() == 2) {
            const int ms = value[1].toInt();
            for (const QString& path : value[0].split(QLatin1Char(','), Qt::SkipEmptyParts))
                server.setFault(path, (option == QLatin1String("--delay") ? FakeCloudFault::delayed(ms)
                                                                          : FakeCloudFault::late(ms))
                                          .keep());
        } else if (option == QLatin1String("--page-size")) {
            server.model().pageSize = args[i + 1].toInt();
        } else {
            std::fprintf(stderr, "fake_cloud_server: unknown option %s\n", qPrintable(option));
            return 2;
        }
    }
    std::printf("FAKE_CLOUD_PORT %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
