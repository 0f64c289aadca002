// Start-up to a shown window: runs the program's own start-up sequence in fresh child
// processes and measures, from the parent, the time from starting the process until
// the main window has been exposed and painted once. For scale it measures the same
// for a Qt main window holding one label (the floor any Qt program with text pays).
//
//   bench_startup [--runs N]          (default 10 per kind)
//   bench_startup --child full|bare   (one start, prints phase times; used internally)
#include "shell/FolionixApplication.h"
#include "shell/StartUp.h"
#include "shell/TMainFm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

QElapsedTimer& sinceMain() {
    static QElapsedTimer timer;
    return timer;
}

/// Prints the phase times and quits once `window` is exposed and has painted.
void reportWhenShown(QWidget& window, qint64 appMs, qint64 windowMs) {
    window.show();
    QWindow* handle = window.windowHandle();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, handle, poll, appMs, windowMs] {
        if (!handle->isExposed()) {
            return;
        }
        poll->stop();
        window.repaint(); // the first frame is on screen when this returns
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        std::printf("shown %lld app %lld window %lld cpu %.1f\n",
                    static_cast<long long>(sinceMain().elapsed()), static_cast<long long>(appMs),
                    static_cast<long long>(windowMs), cpuMs);
        std::fflush(stdout);
        window.close(); // the close sequence stores the settings a later start reads
        QCoreApplication::exit(0);
    });
    poll->start(0);
}

int runChild(int argc, char** argv, bool full) {
    shell::FolionixApplication app(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (full) {
        shell::PrepareApplication();
    }
    const qint64 appMs = sinceMain().elapsed();
    if (full) {
        window = shell::CreateMainWindow();
    } else {
        window = std::make_unique<QMainWindow>();
        window->resize(922, 690);
        window->setCentralWidget(new QLabel(QStringLiteral("Folionix"))); // text loads the fonts
    }
    const qint64 windowMs = sinceMain().elapsed();
    reportWhenShown(*window, appMs, windowMs);
    return app.exec();
}

struct Sample {
    double wallMs = 0;  ///< parent: process start to "shown"
    double innerMs = 0; ///< child: main() to shown
    double appMs = 0;
    double windowMs = 0;
    double cpuMs = 0; ///< child: processor time (user + system) until shown
};

/// One start in a fresh private settings, cache and runtime folder (a first start),
/// or in `home` when given (a later start with stored settings).
bool runOnce(const QString& kind, const QString& home, Sample& out) {
    QTemporaryDir fresh;
    const QString root = home.isEmpty() ? fresh.path() : home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = root + u'/' + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(var), dir);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    QElapsedTimer wall;
    wall.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind});
    if (!child.waitForStarted() || !child.waitForReadyRead(30000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    out.wallMs = wall.nsecsElapsed() / 1e6;
    const QStringList parts = QString::fromUtf8(child.readLine()).split(u' ', Qt::SkipEmptyParts);
    child.waitForFinished(10000);
    if (parts.size() < 8 || parts[0] != QLatin1String("shown")) {
        return false;
    }
    out.innerMs = parts[1].toDouble();
    out.appMs = parts[3].toDouble();
    out.windowMs = parts[5].toDouble() - out.appMs;
    out.cpuMs = parts[7].toDouble();
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void measure(const QString& label, const QString& kind, const QString& home, int runs) {
    std::vector<double> wall, inner, app, window, cpu;
    for (int i = 0; i < runs; ++i) {
        Sample s;
        if (!runOnce(kind, home, s)) {
            std::printf("%-28s run %d failed\n", qPrintable(label), i + 1);
            continue;
        }
        wall.push_back(s.wallMs);
        inner.push_back(s.innerMs);
        app.push_back(s.appMs);
        window.push_back(s.windowMs);
        cpu.push_back(s.cpuMs);
    }
    if (wall.empty()) {
        return;
    }
    std::printf("%-24s wall median %6.1f ms (min %6.1f, max %6.1f); CPU %6.1f ms; in main() "
                "%6.1f ms: application %5.1f, window created %5.1f\n",
                qPrintable(label), median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), median(cpu), median(inner),
                median(app), median(window));
}

} // namespace

int main(int argc, char** argv) {
    sinceMain().start();
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        return runChild(argc, argv, std::string(argv[2]) == "full");
    }
    QCoreApplication app(argc, argv);
    int runs = 10;
    const QStringList args = QCoreApplication::arguments();
    const int at = args.indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < args.size()) {
        runs = std::max(1, args[at + 1].toInt());
    }
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("(default)"));
    std::printf("Start-up to a shown, painted window; %d runs each; platform %s\n", runs,
                qPrintable(platform));

    QTemporaryDir warmHome;
    Sample first; // a first start that leaves stored settings behind for the later ones
    runOnce(QStringLiteral("full"), warmHome.path(), first);

    measure(QStringLiteral("LFolionix, first start"), QStringLiteral("full"), QString(), runs);
    measure(QStringLiteral("LFolionix, later start"), QStringLiteral("full"), warmHome.path(),
            runs);
    measure(QStringLiteral("Qt window with a label"), QStringLiteral("bare"), QString(), runs);
    return 0;
}
