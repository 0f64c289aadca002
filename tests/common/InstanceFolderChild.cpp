// A second instance for the instance-folder tests: takes its own cache folder again and
// again while cleaning up after other instances, and fails (exit 1) the moment another
// instance's clean-up has taken a folder of its own.
//
//   instance_folder_child ROUNDS

#include "common/ClientRoutines.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    for (int round = 0; round < rounds; ++round) {
        const QString folder = common::InstanceCacheFolder();
        if (folder.isEmpty()) {
            std::fprintf(stderr, "round %d: no instance folder\n", round);
            return 1;
        }
        QFile page(folder + QStringLiteral("/page.zst"));
        if (!page.open(QIODevice::WriteOnly) || page.write("pixels") != 6) {
            std::fprintf(stderr, "round %d: the folder went before it could be used\n", round);
            return 1;
        }
        page.close();
        common::RemoveEndedInstanceFolders();
        if (!QFile::exists(page.fileName())) {
            std::fprintf(stderr, "round %d: another instance removed a running folder\n", round);
            return 1;
        }
        common::RemoveInstanceCacheFolder();
    }
    return 0;
}
