/*
 * Runs the search for updates and the setup download for an UpdateHost. SearchForUpdates fetches
 * the information file into memory, and searchDone parses it; announce stores the newer build's
 * texts in m_state. Later, acDownloadExecute either opens UpPage or calls DownloadSetup, which
 * checks the address and digest, streams into a new folder while hashing, and hands over to
 * downloadDone. downloadDone verifies the file and calls AskInstallUpdate. m_transfer is the
 * single running transfer; setting it marks the object busy, and each finished handler clears it
 * before reporting.
 */
#include "update/UpdateCheck.h"

#include "common/ClientRoutines.h"
#include "common/Settings.h"
#include "common/UiServices.h"
#include "update/UpdateFolder.h"
#include "update/VendorLinks.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

namespace update {

// Log category for the digest mismatch warning and the started setup line.
Q_LOGGING_CATEGORY(lcUpdate, "folionix.update")

namespace {

bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"https" || url.scheme() == u"http");
}

} // namespace

// m_client is a child of this object and is deleted with it.
UpdateCheck::UpdateCheck(UpdateHost& host, ClientOptions options, QObject* parent)
    : QObject(parent), m_host(host), m_client(new UpdateClient(std::move(options), this)) {}

UpdateCheck::~UpdateCheck() {
    // The host may be half destroyed by now: end quietly, without reporting.
    if (m_transfer) {
        // Disconnecting first means any finished signal the abort causes reaches neither
        // searchDone nor downloadDone, so nothing is logged to the host.
        disconnect(m_transfer, nullptr, this, nullptr);
        m_transfer->abort();
    }
    // Removes a partial setup and its folder. After a successful download m_folder is still set,
    // so that folder is removed here too.
    discardDownload();
}

int UpdateCheck::dayNumber(const QDate& date) {
    // Counts days from 1 January of the year 1 in QDate's calendar. That date gives 0 + 1 = 1, and
    // 2 January of the year 1 gives 2.
    return static_cast<int>(date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1);
}

QByteArray UpdateCheck::userAgent(bool networkLogon) {
    // The capital L marks a user logged on by another machine (a domain controller).
    return networkLogon ? QByteArrayLiteral("Folionix Light 4")
                        : QByteArrayLiteral("Folionix light 4");
}

// The only place that marks the object busy. isRunning depends on m_transfer, and because it is a
// QPointer it also turns false if the transfer object is destroyed.
void UpdateCheck::startTransfer(Transfer* transfer) {
    m_transfer = transfer;
    emit runningChanged(true);
}

bool UpdateCheck::SearchForUpdates() {
    if (isRunning()) {
        return false;
    }
    m_host.clearLog();
    m_host.addLogLine(tr("Prüfe auf Updates.."));
    // LastLook is written for every search that starts, even when the address is refused just
    // below.
    common::settings::LastLook.write(dayNumber(QDate::currentDate()));
    // Read again for each search; the same flag picks the User-Agent for the search and for a
    // later download.
    m_state.DcNetworkPC = common::IsNetworkLogon();

    // StrictMode makes a malformed address invalid instead of repairing it, so the https check
    // below sees exactly the configured text.
    const QUrl address(VendorLinks::updateInfo(), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != u"https" || address.host().isEmpty()) {
        m_host.addLogLine(tr("Die Update-Information wird nur über https abgerufen, nicht von %1")
                              .arg(VendorLinks::updateInfo()));
        // No transfer was started, so runningChanged is not emitted. searchFinished(false) reaches
        // listeners before this call returns, and true is returned because the request was
        // answered.
        emit searchFinished(false);
        return true;
    }
    // The information file stays in memory: no file in a shared folder that another
    // program could plant or swap.
    auto body = std::make_shared<QByteArray>();
    // The shared buffer is held by both lambdas, so it lives until the finished handler has parsed
    // it. Every block is accepted, and kMaxInfoBytes limits the total.
    Transfer* transfer = m_client->get(address, userAgent(m_state.DcNetworkPC), kMaxInfoBytes,
                                       [body](QByteArrayView block) {
                                           body->append(block);
                                           return true;
                                       });
    connect(transfer, &Transfer::finished, this,
            [this, body](const TransferResult& result) { searchDone(*body, result); });
    startTransfer(transfer);
    return true;
}

void UpdateCheck::searchDone(const QByteArray& body, const TransferResult& result) {
    // Cleared before the signals below, so a slot reacting to runningChanged(false) or
    // searchFinished can start a new search at once.
    m_transfer = nullptr;
    bool newer = false;
    switch (result.status) {
    case TransferStatus::Ok: {
        const UpdateAnnouncement info = readUpdateAnnouncement(body);
        newer = info.isNewer();
        if (newer) {
            announce(info);
        } else {
            // Only a successful answer without a newer build clears NewUpdateExist. Failures leave
            // the previous search's state as it was.
            m_state.NewUpdateExist = false;
            m_host.addLogLine(tr("Im Moment ist kein Update verfügbar"));
        }
        break;
    }
    // The answer is refused rather than cut, so a partial file is never parsed.
    case TransferStatus::TooLarge:
        m_host.addLogLine(tr("Die Update-Information ist größer als %1 Bytes und wird nicht "
                             "gelesen")
                              .arg(kMaxInfoBytes));
        break;
    case TransferStatus::Aborted:
        m_host.addLogLine(tr("Die Suche nach Updates wurde abgebrochen"));
        break;
    case TransferStatus::Failed:
    case TransferStatus::Refused:
        addErrorLine(result);
        break;
    }
    emit runningChanged(false);
    emit searchFinished(newer);
}

void UpdateCheck::announce(const UpdateAnnouncement& info) {
    // Each newer announcement replaces the stored texts, Sha256 included, so an empty Sha256 from
    // the server removes an older digest.
    m_state.NewUpdateExist = true;
    m_host.addLogLine(tr("Neuere Version: ") + info.version);
    m_host.addLogLine(info.updateMsg);
    m_host.addLogLine(QString());
    m_host.addLogLine(
        tr("Klicken Sie auf Update, um eine neuere Version von Folionix zu erhalten"));
    m_state.DownLoadUrl = info.url;
    m_state.HomepageUrl = info.upPage;
    m_state.SetupFileName = info.fileName;
    m_state.Sha256 = info.sha256;
    // Turned on once and never off; downloadEnabledChanged is emitted only on that first change.
    if (!m_downloadEnabled) {
        m_downloadEnabled = true;
        emit downloadEnabledChanged(true);
    }
}

void UpdateCheck::addErrorLine(const TransferResult& result) {
    // Logs the transfer's code and text as one line, e.g. "404 Not Found".
    m_host.addLogLine(QStringLiteral("%1 %2").arg(result.code).arg(result.text));
}

void UpdateCheck::acDownloadExecute() {
    // A non-empty UpPage takes precedence: the setup is then never downloaded from this button.
    if (m_state.HomepageUrl.isEmpty()) {
        DownloadSetup();
        return;
    }
    // The page comes from the server: only a web address goes to the browser, never a
    // local file or another program's scheme.
    const QUrl page(m_state.HomepageUrl);
    if (isWebAddress(page)) {
        m_host.openUrl(page);
    } else {
        m_host.addLogLine(tr("Die Update-Seite ist keine Web-Adresse und wird nicht geöffnet: %1")
                              .arg(m_state.HomepageUrl));
    }
}

// Checks in order: the address shape, then a Sha256 that is present but malformed, then http
// without a digest. So https without a digest passes, http with a valid digest passes, and http
// without one fails.
bool UpdateCheck::downloadIsVerifiable(const QUrl& url) {
    const bool https = url.scheme() == u"https";
    const bool http = url.scheme() == u"http";
    const bool digest = isSha256Text(m_state.Sha256);
    if (!url.isValid() || url.host().isEmpty() || (!https && !http)) {
        m_host.addLogLine(tr("Das Setup wird nur über http oder https geladen, nicht von %1")
                              .arg(m_state.DownLoadUrl));
        return false;
    }
    if (!m_state.Sha256.isEmpty() && !digest) {
        m_host.addLogLine(tr("Die Prüfsumme des Setups in der Update-Information ist ungültig"));
        return false;
    }
    if (http && !digest) {
        m_host.addLogLine(tr("Das Setup von %1 kann nicht geprüft werden: keine https-Adresse "
                             "und keine Prüfsumme")
                              .arg(m_state.DownLoadUrl));
        return false;
    }
    return true;
}

void UpdateCheck::DownloadSetup() {
    // A later click while a transfer runs does nothing, so two downloads never share m_file.
    if (m_state.SetupFileName.isEmpty() || isRunning()) {
        return;
    }
    // setupFileName returns an empty text for a name it rejects, and that case is caught here.
    const QString name = setupFileName(m_state.SetupFileName);
    if (name.isEmpty()) {
        m_host.addLogLine(
            tr("Der Dateiname des Setups ist ungültig: %1").arg(m_state.SetupFileName));
        return;
    }
    const QUrl url(m_state.DownLoadUrl);
    if (!downloadIsVerifiable(url)) {
        // The reason was already logged, so an empty reason only opens the download page and shows
        // the message.
        downloadFailed(QString());
        return;
    }
    removeUpdateFolders();
    // A new folder for each attempt; NewOnly below then fails rather than writing into an existing
    // file.
    m_folder = makeUpdateFolder();
    if (m_folder.isEmpty()) {
        downloadFailed(tr("Für das Setup konnte kein Ordner angelegt werden"));
        return;
    }
    m_file = std::make_unique<QFile>(m_folder + u'/' + name);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString reason = m_file->errorString();
        // Removes the folder just created, so a failed open leaves nothing behind.
        discardDownload();
        downloadFailed(tr("Das Setup konnte nicht gespeichert werden: %1").arg(reason));
        return;
    }
    // The hash must cover only this download's bytes, and LocalFile is cleared so AskInstallUpdate
    // cannot start an earlier file.
    m_digest.reset();
    m_state.LocalFile.clear();
    m_host.setProgress(-1);
    Transfer* transfer = m_client->get(
        url, userAgent(m_state.DcNetworkPC), kMaxSetupBytes, [this](QByteArrayView block) {
            m_digest.addData(block);
            return m_file->write(block.data(), block.size()) == block.size();
        });
    connect(transfer, &Transfer::progress, this, [this](qint64 received, qint64 total) {
        // The product is computed in qint64, so 1 GiB times 100 does not overflow. For example,
        // 512 of 2048 bytes gives 25; an unknown total gives -1, which means busy.
        m_host.setProgress(total > 0 ? static_cast<int>(received * 100 / total) : -1);
    });
    connect(transfer, &Transfer::finished, this, &UpdateCheck::downloadDone);
    startTransfer(transfer);
}

void UpdateCheck::downloadDone(const TransferResult& result) {
    m_transfer = nullptr;
    // Emitted before any branch, so the host is no longer busy even when a branch returns early.
    emit runningChanged(false);
    switch (result.status) {
    case TransferStatus::Ok:
        break;
    case TransferStatus::Aborted:
        discardDownload();
        m_host.setProgress(0);
        m_host.addLogLine(tr("Der Download wurde abgebrochen"));
        return;
    case TransferStatus::TooLarge:
        discardDownload();
        downloadFailed(tr("Das Setup ist größer als 1 GiB und wird nicht geladen"));
        return;
    case TransferStatus::Refused: {
        const QString reason = m_file->errorString();
        discardDownload();
        downloadFailed(tr("Das Setup konnte nicht gespeichert werden: %1").arg(reason));
        return;
    }
    case TransferStatus::Failed:
        discardDownload();
        addErrorLine(result);
        downloadFailed(QString());
        return;
    }
    m_file->close(); // flushes; a full disk shows here
    if (m_file->error() != QFileDevice::NoError) {
        const QString reason = m_file->errorString();
        discardDownload();
        downloadFailed(tr("Das Setup konnte nicht gespeichert werden: %1").arg(reason));
        return;
    }
    // toHex gives lowercase digits, so the expected text is lowered before the byte comparison; an
    // uppercase Sha256 from the server still matches.
    const QByteArray actual = m_digest.result().toHex();
    if (!m_state.Sha256.isEmpty() && actual != m_state.Sha256.toLower().toLatin1()) {
        qCWarning(lcUpdate) << "setup digest" << actual << "expected" << m_state.Sha256;
        discardDownload();
        downloadFailed(tr("Die Prüfsumme des Setups stimmt nicht mit der Update-Information "
                          "überein; das Setup wurde gelöscht"));
        return;
    }
    // LocalFile is taken before reset, and reset only closes the file handle, so the verified
    // setup stays on disk.
    m_state.LocalFile = m_file->fileName();
    m_file.reset();
    m_host.setProgress(100);
    AskInstallUpdate();
}

void UpdateCheck::discardDownload() {
    if (m_file) {
        // Closed before removal so the open handle does not keep the file in place.
        m_file->close();
        m_file->remove();
        m_file.reset();
    }
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
        m_folder.clear();
    }
}

void UpdateCheck::downloadFailed(const QString& reason) {
    // An empty reason means the cause was logged already.
    if (!reason.isEmpty()) {
        m_host.addLogLine(reason);
    }
    m_host.setProgress(0);
    // The page is opened only when it is a web address; the message naming the vendor's host is
    // shown either way.
    const QUrl page(VendorLinks::downloadPage());
    if (isWebAddress(page)) {
        m_host.openUrl(page);
    }
    m_host.ui().showMessage(tr("Bitte downloade und installiere das Setup von ") +
                            VendorLinks::hostName());
}

void UpdateCheck::AskInstallUpdate() {
    // Without a verified file, or on No, nothing starts and the program stays open.
    if (m_state.LocalFile.isEmpty() ||
        !m_host.ui().askYesNo(tr("Möchten Sie jetzt Folionix aktualisieren?"))) {
        return;
    }
    // Owner read, write and execute, so the downloaded file can be run where the file system
    // honours these bits.
    QFile::setPermissions(m_state.LocalFile,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Its own program: no shell, no arguments, nothing waits for it; it runs on after
    // this program has closed.
    QProcess setup;
    setup.setProgram(m_state.LocalFile);
    setup.setWorkingDirectory(QFileInfo(m_state.LocalFile).path());
    // Started detached, so it keeps running after this program ends. On failure the program stays
    // open and the error is logged.
    if (!setup.startDetached()) {
        m_host.addLogLine(
            tr("Das Setup konnte nicht gestartet werden: %1").arg(setup.errorString()));
        return;
    }
    qCInfo(lcUpdate) << "setup started:" << m_state.LocalFile;
    // closeProgram is called only after the setup has started.
    m_host.closeProgram();
}

// Does nothing while idle. The Aborted branches of searchDone and downloadDone log the end, and
// downloadDone's branch also removes the partial setup.
void UpdateCheck::abort() {
    if (m_transfer) {
        m_transfer->abort();
    }
}

} // namespace update
