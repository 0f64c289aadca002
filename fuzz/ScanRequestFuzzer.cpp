// libFuzzer target for the scan-request endpoint: other programs of the user connect to
// it, and whatever they send is outside input. The first byte gives the number of
// connections (1 to 4), the rest is cut into that many messages, each sent over its own
// connection before it is closed. Every connection must count as exactly one scan
// request, whatever bytes came over it, and the endpoint must keep listening.

#include "common/ScanRequestServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Endpoint {
    Endpoint() {
        // The endpoint lives in the user's runtime folder: a private one for the fuzzer.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QObject::connect(&server, &common::ScanRequestServer::messageReceived,
                         [this] { ++messages; });
        if (!server.listen()) {
            std::abort();
        }
    }

    QTemporaryDir runtime;
    common::ScanRequestServer server;
    int messages = 0;
};

void send(const QString& path, const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) {
        std::abort(); // the endpoint stopped taking connections
    }
    if (!message.isEmpty()) {
        socket.write(message);
        socket.waitForBytesWritten(1000); // the endpoint may close first; that is allowed
    }
    socket.disconnectFromServer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "scan_request_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Endpoint endpoint;
    if (size < 1) {
        return 0;
    }
    const int connections = data[0] % 4 + 1;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    const qsizetype part = rest.size() / connections;
    endpoint.messages = 0;
    for (int i = 0; i < connections; ++i) {
        send(endpoint.server.socketPath(),
             i + 1 < connections ? rest.mid(i * part, part) : rest.mid(i * part));
    }
    // The messages arrive queued; wait for them with a time limit.
    QEventLoop loop;
    const QMetaObject::Connection arrived =
        QObject::connect(&endpoint.server, &common::ScanRequestServer::messageReceived, &loop, [&] {
            if (endpoint.messages >= connections) {
                loop.quit();
            }
        });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (endpoint.messages < connections) {
        loop.exec();
    }
    QObject::disconnect(arrived);
    QCoreApplication::processEvents(); // a surplus message would be queued by now
    if (endpoint.messages != connections || !endpoint.server.isListening()) {
        std::abort();
    }
    return 0;
}
